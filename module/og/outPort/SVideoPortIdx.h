#pragma once

#include <cstdint>

// The identity of one card port: the card (slot, board type, board index) and the port on it.
struct tagSVideoPortIdx {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t boardIdx = 0;
    uint8_t videoType = 0;
    uint8_t videoIdx = 0;

    bool operator==(const tagSVideoPortIdx&) const = default;
};
