#pragma once

// The virtual-pixel commands of a screen: mode and trace mode (0x1087/0x01), row and column offsets
// (0x1087/0x02). None answers the host; each pushes answer 0x0057 after its change.

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Payload: u8 screen id, u8 status (0-3), u8 trace mode (0-1), 6 unused.
class CHostToArmFrame108701 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame108701(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u8 offsets (bit 0 row, bit 1 column), 7 unused.
class CHostToArmFrame108702 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame108702(std::string className);
    FrameList localProcess() override;
};
