#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Command 0x1027/0x12: locks or unlocks several layers.
// No answer frame: the hosts learn the result from the pushes.
class CHostToArmFrame102712 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame102712(std::string className);

    FrameList localProcess() override;
};
