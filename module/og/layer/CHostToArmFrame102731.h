#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Command 0x1027/0x31: switches the layer at a position of a screen's order to another port of an input card.
// No answer frame: the hosts learn the result from the pushes.
class CHostToArmFrame102731 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame102731(std::string className);

    FrameList localProcess() override;
};
