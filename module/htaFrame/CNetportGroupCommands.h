#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <cstddef>
#include <string>

// Device-wide screen commands: the pending FPGA parameters sent again for every screen, the
// automatic brightness, the table of 16 net-port groups and the reset of the cards' error codes.
// None answers, pushes or saves: the group table lives in memory only.

// Sends the pending FPGA parameters, and those a factory reset left waiting, for all screens.
class CHostToArmFrame005200 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame005200(std::string className);
    FrameList localProcess() override;
};

// Automatic brightness: enable at byte 0, brightness at byte 1; only stored.
class CHostToArmFrame005600 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 2;
    explicit CHostToArmFrame005600(std::string className);
    FrameList localProcess() override;
};

// Net-port groups on or off; a change sends the net-port brightness again.
class CHostToArmFrame005700 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 1;
    explicit CHostToArmFrame005700(std::string className);
    FrameList localProcess() override;
};

// The batches of 0x0058-0x005a: a u16 count at byte 0 and `count` records from byte 2.
class CNetportGroupBatch00 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kMaxGroups = 16;
    explicit CNetportGroupBatch00(std::string className);

protected:
    // The count, logged as too high above 16 (the setters then change nothing).
    uint16_t groupCount(const std::vector<uint8_t>& payload, const char* prefix) const;
};

// Group names in fixed 32-byte fields (records of 34 bytes).
class CHostToArmFrame005800 : public CNetportGroupBatch00 {
public:
    static constexpr std::size_t kPayloadLength = 2 + 16 * 34;
    explicit CHostToArmFrame005800(std::string className);
    FrameList localProcess() override;
};

// Group contents (records of 34 bytes); a change sends the net-port brightness again.
class CHostToArmFrame005900 : public CNetportGroupBatch00 {
public:
    static constexpr std::size_t kPayloadLength = 2 + 16 * 34;
    explicit CHostToArmFrame005900(std::string className);
    FrameList localProcess() override;
};

// Group brightness (records of 4 bytes); a change sends the net-port brightness again.
class CHostToArmFrame005a00 : public CNetportGroupBatch00 {
public:
    static constexpr std::size_t kPayloadLength = 2 + 16 * 4;
    explicit CHostToArmFrame005a00(std::string className);
    FrameList localProcess() override;
};

// Group names of any length in the request's text encoding. A name longer than kMaxNameLength or
// reaching beyond the received frame ends the command there (status 10 when an answer is wanted):
// the entries after it cannot be found.
class CHostToArmFrame005b00 : public CNetportGroupBatch00 {
public:
    static constexpr std::size_t kEntryHeaderLength = 12;
    static constexpr uint32_t kMaxNameLength = 2048;
    static constexpr uint16_t kStatusRefused = 10;
    explicit CHostToArmFrame005b00(std::string className);
    FrameList localProcess() override;
};

// Clears the error codes of the cards given (slot at 8 + 8i, board type at 10 + 8i) or, for the
// count 0xFFFF, of every available output card.
class CHostToArmFrame005e01 : public CHostToArmFrame00 {
public:
    static constexpr uint16_t kAllCards = 0xFFFF;
    static constexpr std::size_t kEntryOffset = 8;
    static constexpr std::size_t kEntryLength = 8;
    explicit CHostToArmFrame005e01(std::string className);
    FrameList localProcess() override;
};
