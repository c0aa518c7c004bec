#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Command 0x100c/0x08: creates a screen. Payload: u8 screen type, u8 reserved, u8 layout mode,
// 3 reserved, u16 maximum frame rate (0.01 Hz), u32 canvas width and height, 2 reserved, u8 line
// and u8 column count of the output-port joint, 8 reserved, u32 name length (at most 2048), then
// the name. Answers status 0 with the new screen's id, 10 for a name that is too long, 12 with
// 0xFFFF when no further screen can be made.
class CHostToArmFrame100c08 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame100c08(std::string className);

    FrameList localProcess() override;
};
