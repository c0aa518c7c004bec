#pragma once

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
