#pragma once

#include "sim/CBoardInfoPacketBuilder.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A chassis as the simulator plays it: the device id and, per slot, the card
// in it and what each of its chips reports. Read from a small JSON file:
//
//   {"deviceId": 35,
//    "slots": [{"slot": 4096, "boardType": 17, "inPlace": true,
//               "chips": [{"chipIdx": 0, "chipType": 1, "majorVersion": 1,
//                          "minorVersion": 2, "pcbVersion": 0,
//                          "temperature": "0xC198", "upgradeStatus": 5,
//                          "capabilities": 0, "extension": [1, 2]}]}]}
//
// The video chip of an input card may describe its ports in place of the
// extension bytes ("videoInput", see CChassis.cpp), the first chip of an
// audio card its rates and levels ("audioChip"). Numbers may be written as
// JSON numbers or as "0x" hexadecimal text.
struct CChassis {
    struct SChip {
        uint8_t chipIdx = 0;
        uint8_t chipType = 0;
        uint8_t majorVersion = 0;
        uint8_t minorVersion = 0;
        uint8_t pcbVersion = 0;
        uint16_t temperature = 0;
        uint8_t upgradeStatus = 0;
        uint8_t capabilities = 0;
        std::vector<uint8_t> extension;
    };
    struct SCard {
        uint8_t boardType = 0;
        bool inPlace = true;
        std::vector<SChip> chips;
    };

    // Files larger than this are not chassis descriptions.
    static constexpr std::size_t kMaxFileSize = 1 << 20;

    uint8_t deviceId = 0;
    std::map<uint16_t, SCard> slots;

    // The records one board-information answer carries: one per chip of each
    // card in place; a card pulled out reports its slot once, not in place.
    std::vector<CBoardInfoPacketBuilder::SRecord> records() const;

    // nullopt with the reason in `error` when the text is not a chassis.
    static std::optional<CChassis> fromJson(const std::string& text, std::string* error = nullptr);
    static std::optional<CChassis> loadFile(const std::string& path, std::string* error = nullptr);
};
