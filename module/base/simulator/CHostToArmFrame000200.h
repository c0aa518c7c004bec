#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

// Command 0x0002/0x00: accepted once the device parameters are ready, with no
// effect and no answer. Before that the parser drops it.
class CHostToArmFrame000200 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame000200(std::string className);

    bool isReady() override;
    FrameList localProcess() override;
};
