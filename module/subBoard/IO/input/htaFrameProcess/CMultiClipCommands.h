#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame04.h"

#include <cstddef>
#include <string>

// The clips of one video source: clip 0, the main clip, and up to eight more that the host adds,
// switches, moves, renames and deletes. Every payload opens with the six-byte port address; the
// layers that show a clip get their frames again when its flag or rectangle changes or it is
// deleted, and every command that reaches its pushes reports the card's clips (0x000c, 0x0027)
// and saves the card at once.

// Adds a clip: 32-byte name, enable flag, u16 rectangle. Answers the new id; status 10 for a missing
// card or port, 65535 for a port without source, 12 when the source holds nine clips.
class CHostToArmFrame040701 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kPayloadLength = 47;
    explicit CHostToArmFrame040701(std::string className = "CHostToArmFrame040701");
    ~CHostToArmFrame040701() override;
    FrameList localProcess() override;
};

// Enable flag of one clip; the screens that show it are sent only on a change, the pushes and
// the save follow every request that finds the source.
class CHostToArmFrame040702 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kPayloadLength = 8;
    explicit CHostToArmFrame040702(std::string className = "CHostToArmFrame040702");
    ~CHostToArmFrame040702() override;
    FrameList localProcess() override;
};

// u16 rectangle of one clip; sizes below 64 are stored as 64. Everything only on a change.
class CHostToArmFrame040703 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kPayloadLength = 15;
    explicit CHostToArmFrame040703(std::string className = "CHostToArmFrame040703");
    ~CHostToArmFrame040703() override;
    FrameList localProcess() override;
};

// Deletes a clip other than clip 0; layers showing it stay, marked invalid, and their screens are
// pushed as 0x0036 before the clip answers.
class CHostToArmFrame040704 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kPayloadLength = 7;
    explicit CHostToArmFrame040704(std::string className = "CHostToArmFrame040704");
    ~CHostToArmFrame040704() override;
    FrameList localProcess() override;
};

// Name of one clip from a 32-byte field; pushed and saved on every request.
class CHostToArmFrame040705 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kPayloadLength = 39;
    explicit CHostToArmFrame040705(std::string className = "CHostToArmFrame040705");
    ~CHostToArmFrame040705() override;
    FrameList localProcess() override;
};

// Name of one clip with a u32 length at byte 10 (at most 2048) and the text from byte 14.
class CHostToArmFrame040706 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kPayloadLength = 14;
    explicit CHostToArmFrame040706(std::string className = "CHostToArmFrame040706");
    ~CHostToArmFrame040706() override;
    FrameList localProcess() override;
};

// Adds a clip: enable flag, i32 x and y, u32 width and height, a u32 name length at byte 32 (at
// most 2048) and the name from byte 36. Answers as 0x040701.
class CHostToArmFrame040707 : public CHostToArmFrame04 {
public:
    static constexpr std::size_t kPayloadLength = 36;
    explicit CHostToArmFrame040707(std::string className = "CHostToArmFrame040707");
    ~CHostToArmFrame040707() override;
    FrameList localProcess() override;
};
