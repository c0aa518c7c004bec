/*
 * Checks the arithmetic of small identifier and interval types: sums wrap at the width of the
 * stored value, and assignments between interval types convert units.
 */
#include "runtime/types/SIdentifierTypes.h"

#include <gtest/gtest.h>

TEST(SIdentifierTypes, IncrementsWrapAndReturnOldValue)
{
    SFpgaChipPort port(0xFFFF);
    EXPECT_EQ(port++.getValue(), 0xFFFF);
    EXPECT_EQ(port.getValue(), 0);

    SScreenGroupId screen(255);
    screen++;
    EXPECT_EQ(screen.getValue(), 0);

    SGlobalPort global(0xFFFF);
    global++;
    EXPECT_EQ(global.getValue(), 0);
    EXPECT_EQ((SGlobalPort(0xFFF0) + SGlobalPort(0x20)).getValue(), 0x10);
}

TEST(SIdentifierTypes, SumsAndComparisons)
{
    EXPECT_EQ((SAllChipIdx(250) + 10).getValue(), 4);
    // 250 + 262 = 512, which is 0 modulo 256, so the wide operand does not widen the result.
    EXPECT_EQ((SAllChipIdx(250) + uint64_t(262)).getValue(), 0);
    EXPECT_FALSE(SFpgaChipPort(0) < -1);  // int comparisons are signed
    EXPECT_TRUE(SFpgaChipPort(3) < 4);
    EXPECT_TRUE(SScreenGroupId(3) >= 3);
    EXPECT_TRUE(SOsdId(2) != 3);
}

TEST(SIdentifierTypes, Intervals)
{
    // Whole milliseconds, rounded down: 1999 / 1000 = 1.
    EXPECT_EQ(CframeIntervalUs(1999).toMs(), 1u);
    CFpgaFrameIntervalMs fpga;
    fpga = CframeIntervalMs(300);
    // 300 does not fit in eight bits: 300 - 256 = 44.
    EXPECT_EQ(fpga.getValue(), 44);
    CframeIntervalUs us;
    us = CFpgaFrameIntervalMs(40);
    EXPECT_EQ(us.getValue(), 40000u);
    us = CframeIntervalMs(7);
    EXPECT_EQ(us.getValue(), 7000u);
    EXPECT_EQ((CframeIntervalUs(1) - CframeIntervalUs(2)).getValue(), 0xFFFFFFFFu);
    EXPECT_EQ((CframeIntervalMs(21) * 3).getValue(), 63);
}
