#pragma once

// The IP input card the demo chassis carries in the tests and the fuzz targets beside product 35's
// own cards: two decoding chips, and two chips of which the last has the card's two network ports
// at 127.0.0.2 and 127.0.0.3.
#include "sim/CChassis.h"

#include <cstdint>
#include <optional>
#include <string>

constexpr uint16_t kDemoIpCardSlot = 4104;

// Puts the IP input card in `chassis` at kDemoIpCardSlot; false, with the chassis unchanged, should
// the card's description not be read.
inline bool addDemoIpCard(CChassis& chassis, std::string* error = nullptr)
{
    const std::optional<CChassis> ipCard =
        CChassis::fromJson(R"({"deviceId": 35, "slots": [{"slot": 4104, "boardType": "0x24",
        "chips": [{"chipIdx": 0, "chipType": 1, "upgradeStatus": 5, "ipCard": {"dataLength": 528}},
                  {"chipIdx": 1, "chipType": 1, "upgradeStatus": 5},
                  {"chipIdx": 2, "chipType": 2, "upgradeStatus": 5},
                  {"chipIdx": 3, "chipType": 2, "upgradeStatus": 5, "ipCard": {"ports": [
                      {"chipPort": 0, "ip": "127.0.0.2", "mask": "255.0.0.0", "gateway": "127.0.0.1",
                       "mac": "02:00:00:00:24:01"},
                      {"chipPort": 1, "ip": "127.0.0.3", "mask": "255.0.0.0", "gateway": "127.0.0.1",
                       "mac": "02:00:00:00:24:02"}]}}]}]})",
                           error);
    if (!ipCard) {
        return false;
    }
    chassis.slots[kDemoIpCardSlot] = ipCard->slots.at(kDemoIpCardSlot);
    return true;
}
