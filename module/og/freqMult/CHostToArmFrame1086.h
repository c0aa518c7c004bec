#pragma once

// The frequency-multiplication commands of a screen (0x1086/0x01 to 0x08). None answers the host;
// each pushes answer 0x0056 after its change.

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

#define VORA_FREQ_MULT_COMMAND(Name)          \
    class Name : public CHostToArmFrame10 {   \
    public:                                   \
        explicit Name(std::string className); \
        FrameList localProcess() override;    \
    }

// u8 screen id, u8 enable.
VORA_FREQ_MULT_COMMAND(CHostToArmFrame108601);
// u8 screen id, u8 mode.
VORA_FREQ_MULT_COMMAND(CHostToArmFrame108602);
// u8 screen id, u8 multiple.
VORA_FREQ_MULT_COMMAND(CHostToArmFrame108603);
// u8 screen id, u8 frame-remapping enable.
VORA_FREQ_MULT_COMMAND(CHostToArmFrame108604);
// u8 screen id, u8 frame-remapping multiple.
VORA_FREQ_MULT_COMMAND(CHostToArmFrame108605);
// u8 screen id, u8 entry (0-9), u8 content.
VORA_FREQ_MULT_COMMAND(CHostToArmFrame108606);
// u8 screen id, u8 entry, u16 red, green, blue.
VORA_FREQ_MULT_COMMAND(CHostToArmFrame108607);
// u8 screen id, u8 entry, u32 x, u32 y.
VORA_FREQ_MULT_COMMAND(CHostToArmFrame108608);

#undef VORA_FREQ_MULT_COMMAND
