#pragma once

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Command 0x100c/0x06: sets the maximum frame rate of a screen (payload: u8 screen id, u16 rate in
// 0.01 Hz, 9 reserved). Only 2398 to 24000 is taken. No answer frame.
class CHostToArmFrame100c06 : public CHostToArmFrame10 {
public:
    static constexpr std::size_t kPayloadLength = 12;

    explicit CHostToArmFrame100c06(std::string className);

    FrameList localProcess() override;
};
