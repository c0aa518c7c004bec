#pragma once

#include "module/base/detectAnswer/CDetectInputBoard.h"

#include <cstdint>
#include <list>
#include <string>

// The state answers of the input cards and their ports. Each writes the 32-byte input block header
// and its records (SInputAnswerBlock) for the cards getInputBoards names; a record that no longer
// fits ends the answer or that card's part of it, so the block length and the count always
// describe what was written.

// 0x0001: per port its identity and the first 64 bytes of its name (72-byte records).
class CDetect0001 : public CDetectInputBoard {
public:
    static constexpr uint16_t kAnswerId = 0x0001;
    static constexpr uint32_t kRecordLength = 72;
    static constexpr std::size_t kNameLength = 64;
    explicit CDetect0001(std::string className);
    uint32_t doDetect() override;
};

// 0x0026: per port a 16-byte head with the name's length, then the whole name.
class CDetect0026 : public CDetectInputBoard {
public:
    static constexpr uint16_t kAnswerId = 0x0026;
    static constexpr uint32_t kHeadLength = 16;
    explicit CDetect0026(std::string className);
    uint32_t doDetect() override;
};

// 0x0002: per port the signal state: presence, speed, picture controls, size, rate and format
// (28-byte records).
class CDetect0002 : public CDetectInputBoard {
public:
    static constexpr uint16_t kAnswerId = 0x0002;
    static constexpr uint32_t kRecordLength = 28;
    explicit CDetect0002(std::string className);
    uint32_t doDetect() override;
};

// 0x000d: per card a 28-byte head with its identification bytes, then the HDCP state of each port
// (8 bytes a port); a card's block is written whole or not at all.
class CDetect000d : public CDetectInputBoard {
public:
    static constexpr uint16_t kAnswerId = 0x000d;
    static constexpr uint32_t kCardHeadLength = 28;
    static constexpr uint32_t kPortLength = 8;
    explicit CDetect000d(std::string className);
    uint32_t doDetect() override;
};

// 0x0063: per kind of input card present, its type and the type and index of each port of its
// first ready card. Asks for no cards: it describes the kinds, not the cards.
class CDetect0063 : public CDetectInputBoard {
public:
    static constexpr uint16_t kAnswerId = 0x0063;
    static constexpr uint32_t kEntryLength = 2;
    explicit CDetect0063(std::string className);
    uint32_t doDetect() override;
};

// 0x002b: per VGA port of the VGA/CVBS cards named, its phase adjustment (20-byte records).
class CDetect002b : public CDetectInputBoard {
public:
    static constexpr uint16_t kAnswerId = 0x002b;
    static constexpr uint32_t kRecordLength = 20;
    explicit CDetect002b(std::string className);
    uint32_t doDetect() override;
    std::list<SBoard> getInputBoards() override;
};
