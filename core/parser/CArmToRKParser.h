#pragma once

#include "core/parser/CAbstractParser.h"

// Parser of the frames of the RK module on I2C bus 7. They carry FPGA frames
// and are handled by the FPGA answer handlers, with handler objects of this
// parser's own.
class CArmToRKParser : public CAbstractParser {
public:
    // The one parser, created on first use; it lives until the program ends.
    static CArmToRKParser* getInstance();

    CArmToRKParser();
    ~CArmToRKParser() override;
};
