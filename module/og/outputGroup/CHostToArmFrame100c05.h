#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Command 0x100c/0x05: sets the layout mode of a screen (payload: u8 screen id, u8 mode, 0 off and
// any other value on). No answer frame.
class CHostToArmFrame100c05 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame100c05(std::string className);

    FrameList localProcess() override;
};
