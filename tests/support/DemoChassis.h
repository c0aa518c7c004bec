#pragma once

#include "SourceDir.h"
#include "sim/CChassis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

// The demo chassis of product `deviceId` (sim/chassis/device<id>.json); an empty chassis, and a
// failed test, when the file cannot be read.
inline CChassis demoChassis(int deviceId = 35)
{
    // Built with a stream: gcc 12 misreads the inlined concatenation.
    std::ostringstream path;
    path << testSourceDir() << "/sim/chassis/device" << deviceId << ".json";
    std::string error;
    std::optional<CChassis> chassis = CChassis::loadFile(path.str(), &error);
    EXPECT_TRUE(chassis) << error;
    return chassis.value_or(CChassis{});
}

// The demo chassis of product 35 with an IP input card in slot 4104 (`kDemoIpCardSlot`): its two
// decoding chips and its two network ports at 127.0.0.2 and 127.0.0.3.
constexpr uint16_t kDemoIpCardSlot = 4104;
inline CChassis demoChassisWithIpCard()
{
    CChassis chassis = demoChassis(35);
    const auto ipCard = CChassis::fromJson(R"({"deviceId": 35, "slots": [{"slot": 4104, "boardType": "0x24",
        "chips": [{"chipIdx": 0, "chipType": 1, "upgradeStatus": 5, "ipCard": {"dataLength": 528}},
                  {"chipIdx": 1, "chipType": 1, "upgradeStatus": 5},
                  {"chipIdx": 2, "chipType": 2, "upgradeStatus": 5},
                  {"chipIdx": 3, "chipType": 2, "upgradeStatus": 5, "ipCard": {"ports": [
                      {"chipPort": 0, "ip": "127.0.0.2", "mask": "255.0.0.0", "gateway": "127.0.0.1",
                       "mac": "02:00:00:00:24:01"},
                      {"chipPort": 1, "ip": "127.0.0.3", "mask": "255.0.0.0", "gateway": "127.0.0.1",
                       "mac": "02:00:00:00:24:02"}]}}]}]})");
    EXPECT_TRUE(ipCard);
    if (ipCard) {
        chassis.slots[kDemoIpCardSlot] = ipCard->slots.at(kDemoIpCardSlot);
    }
    return chassis;
}
