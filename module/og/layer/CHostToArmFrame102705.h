#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Command 0x1027/0x05: replaces source, rectangles, flag, status and aspect ratio of several layers.
// No answer frame: the hosts learn the result from the pushes.
class CHostToArmFrame102705 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame102705(std::string className);

    FrameList localProcess() override;
};
