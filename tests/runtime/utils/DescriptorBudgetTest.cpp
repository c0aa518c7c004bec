#include "runtime/utils/DescriptorBudget.h"

#include <gtest/gtest.h>

// The limit covers two descriptors per host connection allowed, 128 kept and 16 for the listener:
// 256 connections need 656. A soft limit below it is raised as far as the hard limit lets; only
// past that is the connection limit lowered to what fits.
TEST(DescriptorBudget, TheSoftLimitIsRaisedToCoverTheConnectionsOrTheirLimitIsLowered)
{
    struct SCase {
        const char* what;
        std::size_t connections;
        rlim_t soft;
        rlim_t hard;
        rlim_t soft_after;
        std::size_t connections_after;
    };
    const SCase cases[] = {
        {"covered already", 256, 1024, 4096, 1024, 256},
        {"covered exactly", 256, 656, 656, 656, 256},
        {"no limit", 256, RLIM_INFINITY, RLIM_INFINITY, RLIM_INFINITY, 256},
        {"soft 400 under a high hard limit: raised", 256, 400, 1048576, 656, 256},
        {"soft 400 under an unlimited hard limit: raised", 256, 400, RLIM_INFINITY, 656, 256},
        {"hard 400: raised to it, connections lowered", 256, 400, 400, 400, 128},
        {"hard 500, soft 300: raised to 500, connections lowered", 256, 300, 500, 500, 178},
        {"hard 1 under the need by one: one connection fewer", 256, 655, 655, 655, 255},
        {"hard below what is kept: no connection", 256, 100, 100, 100, 0},
        {"fewer connections allowed: fewer needed", 32, 208, 208, 208, 32},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const descriptorbudget::SPlan plan = descriptorbudget::plan(c.connections, c.soft, c.hard);
        EXPECT_EQ(plan.soft, c.soft_after);
        EXPECT_EQ(plan.connections, c.connections_after);
    }
}
