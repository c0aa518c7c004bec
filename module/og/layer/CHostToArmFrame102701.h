#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Command 0x1027/0x01: adds layers to a screen (layer list of full layer items).
// No answer frame: the hosts learn the result from the pushes.
class CHostToArmFrame102701 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame102701(std::string className);

    FrameList localProcess() override;
};
