#pragma once

#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"

// Base of the handlers of command group 0x04 (input sources).
class CHostToArmFrame04 : public CHostToArmBaseFrame {
public:
    explicit CHostToArmFrame04(std::string className);

    FrameList process() override;
};
