#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Command 0x100c/0x02: deletes a screen (payload: its id). Clears it on its output cards, resets
// it, sends its defaults to the FPGAs, deletes its pictures, removes it and tells the preview
// boards and the hosts. No answer frame: the hosts learn of it from the pushes.
class CHostToArmFrame100c02 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame100c02(std::string className);

    FrameList localProcess() override;
};
