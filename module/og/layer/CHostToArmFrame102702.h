#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Command 0x1027/0x02: deletes layers of a screen by id or by position.
// No answer frame: the hosts learn the result from the pushes.
class CHostToArmFrame102702 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame102702(std::string className);

    FrameList localProcess() override;
};
