#pragma once

#include "module/subBoard/IO/input/videoSource/SVideoSourceHdr.h"
#include "module/subBoard/IO/input/videoSource/SVideoSourceTypes.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "module/subBoard/tagSBoardInfo.h"

#include "core/interface/SBoardHotPlug.h"

#include <cstddef>
#include <cstdint>
#include <set>

class CInputPortSimulator;

// The 96-byte record of one input port inside a chip's board information, as
// the input cards report it (little-endian; data offset 27 + 96 * port). Every
// read is bounded by the record, so a short record reads as zeros.
class CInputPortRecord {
public:
    static constexpr std::size_t kFirstPortOffset = 27;
    static constexpr std::size_t kLength = 96;

    CInputPortRecord(const F2A::tagSBoardInfo& record, std::size_t port)
        : m_record(record), m_base(F2A::tagSBoardInfo::kCommonLength + kFirstPortOffset + kLength * port)
    {
    }

    // The port kind the chip reports; it only chooses the speed level.
    uint8_t signalType() const { return u8(0); }
    // The port's number on its chip, for the cards that report it.
    uint8_t chipPort() const { return u8(1); }
    bool connected() const { return (u8(2) & 0x01) != 0; }
    uint8_t speedBit() const { return (u8(2) >> 1) & 0x01; }
    uint32_t clockCount() const { return u32(3); }
    uint8_t hdcp() const { return u8(16); }
    uint8_t maxAudioLevel() const { return u8(24); }
    uint32_t sampleRate() const { return u8(21) | (u8(22) << 8) | (static_cast<uint32_t>(u8(23)) << 16); }

    // The signal record of the port. With `formatBit5` bit 0 of byte 32 becomes bit 5 of the format;
    // without `timingB` the record's last word stays 0.
    tagSVibEachSignalInfo signalInfo(uint8_t speedLevel, bool formatBit5, bool timingB = true) const;
    // The audio record; `rounded` rounds the sample rate to a multiple of 100,
    // `repeatValueC` puts value C in place of value D.
    tagSInputBoardAudioInfo audioInfo(bool rounded, bool repeatValueC) const;
    // The HDR record: bytes 0 and 36 from byte 32, 35 from 33, 1 from 34, 2 from 35, 7 from 43.
    tagSVibVideoHDRInfo hdrInfo() const;

    // What a card kind takes of the record.
    struct SDecode {
        uint8_t speedLevel = 0;
        bool formatBit5 = false;
        bool timingB = true;
        bool hdr = false;
        bool hdcp = false;
        bool audio = false;
        bool roundSampleRate = true;
        bool repeatValueC = false;
        // Whether the record's level byte is the port's maximum audio level.
        bool maxLevel = true;
    };
    // Hands the record to the port's video source (flag 6 on a change), its
    // HDR record (flag 8), its HDCP byte (flag 7) and its audio to the audio source (flag 15); the flags.
    std::set<ESubBoardChangeFlag> applyTo(CInputPortSimulator& port, const SDecode& how) const;

    // (1.25e8 / count + 0.005) x 100 in single precision; 0 for a count of 0.
    static float frameRate(uint32_t clockCount);

private:
    uint8_t u8(std::size_t at) const { return m_record.u8(m_base + at); }
    uint16_t u16(std::size_t at) const { return m_record.u16(m_base + at); }
    uint32_t u32(std::size_t at) const { return u16(at) | (static_cast<uint32_t>(u16(at + 2)) << 16); }

    const F2A::tagSBoardInfo& m_record;
    const std::size_t m_base;
};
