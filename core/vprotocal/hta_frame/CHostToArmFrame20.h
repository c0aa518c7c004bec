#pragma once

#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"

// Base of the handlers of command group 0x20 (back board and fans).
class CHostToArmFrame20 : public CHostToArmBaseFrame {
public:
    explicit CHostToArmFrame20(std::string className);

    FrameList process() override;
};
