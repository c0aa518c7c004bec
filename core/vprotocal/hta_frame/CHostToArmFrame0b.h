#pragma once

#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"

// Base of the handlers of command group 0x0b (output ports and network ports).
class CHostToArmFrame0b : public CHostToArmBaseFrame {
public:
    explicit CHostToArmFrame0b(std::string className);

    FrameList process() override;
};
