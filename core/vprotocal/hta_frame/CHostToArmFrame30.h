#pragma once

#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"

// Base of the handlers of command group 0x30 (audio presets).
class CHostToArmFrame30 : public CHostToArmBaseFrame {
public:
    explicit CHostToArmFrame30(std::string className);

    FrameList process() override;
};
