#pragma once

#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"

// Base of the handlers of command group 0x00 (system and device).
class CHostToArmFrame00 : public CHostToArmBaseFrame {
public:
    explicit CHostToArmFrame00(std::string className);

    FrameList process() override;
};
