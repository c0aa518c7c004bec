#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The host's query command 0x0001/0x00 for answer `answerId`, addressed to
// every unit; `flags` bit 6 asks for the packet form, `sn` is the sequence
// number the answer must carry.
inline std::vector<uint8_t> queryFrame(uint16_t answerId, uint8_t flags, uint16_t sn)
{
    std::vector<uint8_t> bytes(40, 0);
    bytes[0] = 0x01;
    bytes[3] = uint8_t(bytes.size());
    bytes[7] = 0xFF;
    bytes[8] = 0xFF;
    bytes[9] = flags;
    bytes[12] = uint8_t(sn);
    bytes[13] = uint8_t(sn >> 8);
    bytes[16 + 6] = uint8_t(answerId);
    bytes[16 + 7] = uint8_t(answerId >> 8);
    return bytes;
}

// The query for answer `answerId` whose request carries `extra` from payload byte 18 on.
inline std::vector<uint8_t> queryFrameCarrying(uint16_t answerId, uint16_t sn, const std::vector<uint8_t>& extra)
{
    std::vector<uint8_t> bytes = queryFrame(answerId, 0x00, sn);
    bytes.resize(std::max(bytes.size(), 16 + 18 + extra.size()), 0);
    std::copy(extra.begin(), extra.end(), bytes.begin() + 16 + 18);
    bytes[3] = uint8_t(bytes.size());
    bytes[4] = uint8_t(bytes.size() >> 8);
    return bytes;
}

// The query for answer `answerId` naming one card: the card count (1) at payload byte 18, the card's
// slot and board type from byte 22.
inline std::vector<uint8_t> cardQueryFrame(uint16_t answerId, uint16_t sn, uint16_t slot, uint8_t boardType)
{
    return queryFrameCarrying(answerId, sn, {1, 0, 0, 0, uint8_t(slot), uint8_t(slot >> 8), boardType, 0});
}
