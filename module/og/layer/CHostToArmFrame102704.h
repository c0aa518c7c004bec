#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Command 0x1027/0x04: moves one layer of a screen directly before or after another.
// No answer frame: the hosts learn the result from the pushes.
class CHostToArmFrame102704 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame102704(std::string className);

    FrameList localProcess() override;
};
