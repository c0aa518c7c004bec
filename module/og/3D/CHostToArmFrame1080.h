#pragma once

// The 3D commands of a screen (0x1080/0x01 to 0x05): switch, output order, right-eye position,
// right-eye sources and source format. None answers the host; each pushes answer 0x0053.

#include "module/og/outputGroup/CHostToArmFrame10.h"

#include <string>

// Payload: u8 screen id, u8 enable.
class CHostToArmFrame108001 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame108001(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u8 left-eye byte (the phase), u32 delay time.
class CHostToArmFrame108002 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame108002(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u8 mode, u16 row start, u16 line start.
class CHostToArmFrame108003 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame108003(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u8 count, 2 unused, then 10-byte entries (u16 slot, u8 board type, board
// index, video type, video index, clip, 3 unused).
class CHostToArmFrame108004 : public CHostToArmFrame10 {
public:
    static constexpr std::size_t kMaxEntries = 48;
    static constexpr std::size_t kEntryLength = 10;
    static constexpr std::size_t kPayloadLength = 4 + kMaxEntries * kEntryLength;
    explicit CHostToArmFrame108004(std::string className);
    FrameList localProcess() override;
};

// Payload: u8 screen id, u8 source format (0 or 1).
class CHostToArmFrame108005 : public CHostToArmFrame10 {
public:
    explicit CHostToArmFrame108005(std::string className);
    FrameList localProcess() override;
};
