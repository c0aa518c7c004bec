#pragma once

#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"

// Base of the handlers of command group 0x10 (screens).
class CHostToArmFrame10 : public CHostToArmBaseFrame {
public:
    explicit CHostToArmFrame10(std::string className);

    FrameList process() override;
};
