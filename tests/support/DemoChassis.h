#pragma once

#include "SourceDir.h"
#include "sim/CChassis.h"

#include <gtest/gtest.h>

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
