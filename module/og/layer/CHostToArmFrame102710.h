#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Command 0x1027/0x10: sets the window rectangle, restore rectangle and status of several layers.
// No answer frame: the hosts learn the result from the pushes.
class CHostToArmFrame102710 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame102710(std::string className);

    FrameList localProcess() override;
};
