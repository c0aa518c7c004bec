#pragma once

#include "SourceDir.h"
#include "sim/CChassis.h"
#include "sim/DemoIpCard.h"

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

// The demo chassis of product 35 with the IP input card in slot kDemoIpCardSlot (sim/DemoIpCard.h).
inline CChassis demoChassisWithIpCard()
{
    CChassis chassis = demoChassis(35);
    std::string error;
    EXPECT_TRUE(addDemoIpCard(chassis, &error)) << error;
    return chassis;
}
