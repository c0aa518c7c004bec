#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Command 0x100c/0x04: moves a screen to the place of another in the screen order (payload: u8 id
// of the screen to move, u8 id of the screen whose place it takes). No answer frame.
class CHostToArmFrame100c04 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame100c04(std::string className);

    FrameList localProcess() override;
};
