#pragma once

#include "core/vprotocal/hta_frame/CEmptyHostToArmFrame00.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <string>

// Power on by plugging: payload byte 0 is the mode (1 switch on when mains is plugged in, 0 do
// not). The power module stores it; once stored the device's power state (0x0089) is pushed to
// the hosts. No standard answer either way.
class CHostToArmFrame00a403 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame00a403(std::string className);
    FrameList localProcess() override;
};

// Accepted and without effect.
using CHostToArmFrame00a401 = CEmptyHostToArmFrame00<0x00a401>;
using CHostToArmFrame00a402 = CEmptyHostToArmFrame00<0x00a402>;
