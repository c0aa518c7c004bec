#pragma once

#include <cstdint>

// The address of one video input port anywhere in the device: the card's slot
// and board type, the port's index on the card and the port's kind. The empty
// address (slot 0, type 0, index 255, kind 0) marks a free video channel.
struct tagSBoardPort {
    static constexpr uint8_t kNoPort = 255;

    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t portIdx = kNoPort;
    uint8_t portType = 0;

    // Whether the address names a port at all.
    bool isValid() const { return slot != 0 && boardType != 0 && portType != 0 && portIdx != kNoPort; }
    friend bool operator==(const tagSBoardPort&, const tagSBoardPort&) = default;
};
