#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Command 0x1027/0x03: deletes all layers of a screen.
// No answer frame: the hosts learn the result from the pushes.
class CHostToArmFrame102703 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame102703(std::string className);

    FrameList localProcess() override;
};
