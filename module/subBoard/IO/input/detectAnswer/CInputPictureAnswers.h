#pragma once

#include "module/base/detectAnswer/CDetectInputBoard.h"

#include <cstdint>
#include <string>

// The picture-setting answers of the input ports, on the input block of SInputAnswerBlock: the
// whole-picture clip, the EDID, brightness and colour, balance, and the further clips in a fixed
// and a variable form. Fixed-size answers check per card that all its records fit and end where
// they do not.

// 0x0003: clip 0 of each port (20-byte records).
class CDetect0003 : public CDetectInputBoard {
public:
    static constexpr uint16_t kAnswerId = 0x0003;
    static constexpr uint32_t kRecordLength = 20;
    explicit CDetect0003(std::string className);
    uint32_t doDetect() override;
};

// 0x0004: the EDID each port presents (272-byte records).
class CDetect0004 : public CDetectInputBoard {
public:
    static constexpr uint16_t kAnswerId = 0x0004;
    static constexpr uint32_t kRecordLength = 272;
    explicit CDetect0004(std::string className);
    uint32_t doDetect() override;
};

// 0x0007: brightness, colour temperature and gains, and the colour adjustment (32-byte records).
class CDetect0007 : public CDetectInputBoard {
public:
    static constexpr uint16_t kAnswerId = 0x0007;
    static constexpr uint32_t kRecordLength = 32;
    explicit CDetect0007(std::string className);
    uint32_t doDetect() override;
};

// 0x0008: the balance of each port (12-byte records).
class CDetect0008 : public CDetectInputBoard {
public:
    static constexpr uint16_t kAnswerId = 0x0008;
    static constexpr uint32_t kRecordLength = 12;
    explicit CDetect0008(std::string className);
    uint32_t doDetect() override;
};

// 0x000c: per port with clips a 10-byte head and a 44-byte record for each clip after clip 0.
class CDetect000c : public CDetectInputBoard {
public:
    static constexpr uint16_t kAnswerId = 0x000c;
    static constexpr uint32_t kPortHeadLength = 10;
    static constexpr uint32_t kClipLength = 44;
    static constexpr std::size_t kNameLength = 32;
    explicit CDetect000c(std::string className);
    uint32_t doDetect() override;
};

// 0x0027: per port with clips a 10-byte head, an 8-byte list head and a record of 25 bytes plus
// the whole name for each clip after clip 0. A full buffer ends a port's list after its last
// whole clip record; the lengths and counts say exactly what was written.
class CDetect0027 : public CDetectInputBoard {
public:
    static constexpr uint16_t kAnswerId = 0x0027;
    static constexpr uint32_t kPortHeadLength = 10;
    static constexpr uint32_t kListHeadLength = 8;
    static constexpr uint32_t kClipHeadLength = 9;
    static constexpr uint32_t kClipTailLength = 16;
    explicit CDetect0027(std::string className);
    uint32_t doDetect() override;
};
