#pragma once

// Fan records as the fan-control boards and the back board's chip 3 send them.
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/tagSBoardInfo.h"
#include "tests/support/BoardInfoPackets.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace fankit {

struct SFan {
    uint8_t number = 0;
    bool valid = true;
    uint16_t speed = 0;
};

// Record bytes 32 on: N, a spare byte, N 8-byte fan records, 17 spare bytes, the temperature's
// status byte and the temperature. `mode` is bit 0 of every record's byte 0.
inline std::vector<uint8_t> extension(const std::vector<SFan>& fans, uint8_t mode = 0, uint8_t status = 0,
                                      float temperature = 0.0F)
{
    std::vector<uint8_t> ext(2 + 8 * fans.size() + 17 + 5, 0);
    ext[0] = static_cast<uint8_t>(fans.size());
    for (std::size_t k = 0; k < fans.size(); ++k) {
        const std::size_t at = 2 + 8 * k;
        ext[at] = static_cast<uint8_t>((fans[k].number << 1) | (mode & 1));
        ext[at + 1] = fans[k].valid ? 1 : 0;
        ext[at + 2] = static_cast<uint8_t>(fans[k].speed);
        ext[at + 3] = static_cast<uint8_t>(fans[k].speed >> 8);
    }
    const std::size_t t = 2 + 8 * fans.size() + 17;
    ext[t] = status;
    std::memcpy(&ext[t + 1], &temperature, sizeof temperature);
    return ext;
}

// Fans 0 to count - 1 in position order, each valid (or not) at `speed`.
inline std::vector<SFan> fans(std::size_t count, uint16_t speed, bool valid = true)
{
    std::vector<SFan> list;
    for (std::size_t k = 0; k < count; ++k) {
        list.push_back({static_cast<uint8_t>(k), valid, speed});
    }
    return list;
}

inline std::vector<uint8_t> record(uint16_t slot, uint8_t boardType, uint8_t chip, std::vector<uint8_t> ext,
                                   uint8_t upgradeStatus = 0)
{
    boardinfo::SRecord r;
    r.slot = slot;
    r.boardType = boardType;
    r.chipIdx = chip;
    r.upgradeStatus = upgradeStatus;
    r.extension = std::move(ext);
    return boardinfo::recordBytes(r);
}

inline F2A::tagSBoardInfo view(const std::vector<uint8_t>& bytes)
{
    return F2A::tagSBoardInfo(bytes.data(), bytes.size());
}

// Gives chip 0 of `card` (an FPGA chip added when the card has none) a valid temperature of
// `hundredths` of a degree, negative below zero.
inline bool setChipTemperature(CSubBoardSimulator& card, int hundredths)
{
    card.AddChipSimulator(SAllChipIdx(0), BoardChipType_FPGA, false);
    const auto [type, sameType] = card.getSameTypeChipIdx(SAllChipIdx(0));
    tagSBoardTempChipInfo info;
    info.chipType = static_cast<uint8_t>(type);
    info.allChipIdx = 0;
    info.sameTypeChipIdx = sameType.value;
    info.flags = hundredths < 0 ? 3 : 1;
    info.temperature = static_cast<uint16_t>(hundredths < 0 ? -hundredths : hundredths);
    return card.UpdateChipTempInfo(info);
}

}  // namespace fankit
