#pragma once

#include <cstdint>
#include <vector>

// The input-video frame (command 0x32) in memory: the 16-byte FPGA frame
// header, six body bytes, then one 32-bit word per input port of the card.
// toBuffer() lays the bytes out, so the record's own layout is free.
struct tagSA2FSetInputVideo {
    uint8_t header[16] = {};
    uint8_t body[6] = {};
    std::vector<uint32_t> ports;

    // Header and body bytes as they lie, then each port word little-endian.
    std::vector<uint8_t> toBuffer() const;
};
