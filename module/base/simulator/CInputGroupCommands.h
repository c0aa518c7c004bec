#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <cstddef>
#include <string>

// Commands on the input groups of the basic data: named sets of input ports, each member six
// bytes (u16 slot, board type, board index, port type, port index). Names are stored in UTF-8.
// A change pushes the group answers (0x0083, 0x007b, 0x35b1) as the command needs them and saves
// the basic data at once.

// Creates a group: member count at byte 1, 32-byte name at byte 8, members from byte 40. Answers the
// new id; 12 when ids 1 to 255 are taken, 0xFFFF without the device model.
class CHostToArmFrame005f01 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 40;
    explicit CHostToArmFrame005f01(std::string className = "CHostToArmFrame005f01");
    ~CHostToArmFrame005f01() override;
    FrameList localProcess() override;
};

// Deletes the group of byte 0.
class CHostToArmFrame005f02 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 4;
    explicit CHostToArmFrame005f02(std::string className = "CHostToArmFrame005f02");
    ~CHostToArmFrame005f02() override;
    FrameList localProcess() override;
};

// Replaces the members of the group of byte 0: count at byte 1, members from byte 8.
class CHostToArmFrame005f03 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 8;
    explicit CHostToArmFrame005f03(std::string className = "CHostToArmFrame005f03");
    ~CHostToArmFrame005f03() override;
    FrameList localProcess() override;
};

// Renames the group of byte 0 from the 32-byte field at byte 4.
class CHostToArmFrame005f04 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 36;
    explicit CHostToArmFrame005f04(std::string className = "CHostToArmFrame005f04");
    ~CHostToArmFrame005f04() override;
    FrameList localProcess() override;
};

// Creates a group with an i32 name length (0 to 2048) at byte 0 and the name from byte 4; the
// member count is byte 4 of the 12 bytes behind the name, the members follow them. Answers as
// 0x005f01, and 10 for a length out of range.
class CHostToArmFrame005f05 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 4;
    explicit CHostToArmFrame005f05(std::string className = "CHostToArmFrame005f05");
    ~CHostToArmFrame005f05() override;
    FrameList localProcess() override;
};

// Renames the group of byte 0 with a u32 name length (at most 2048) at byte 4 and the name from
// byte 8; answers only to refuse a longer name.
class CHostToArmFrame005f06 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 8;
    explicit CHostToArmFrame005f06(std::string className = "CHostToArmFrame005f06");
    ~CHostToArmFrame005f06() override;
    FrameList localProcess() override;
};
