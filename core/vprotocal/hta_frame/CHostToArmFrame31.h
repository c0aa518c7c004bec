#pragma once

#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"

// Base of the handlers of command group 0x31 (audio ports).
class CHostToArmFrame31 : public CHostToArmBaseFrame {
public:
    explicit CHostToArmFrame31(std::string className);

    FrameList process() override;
};
