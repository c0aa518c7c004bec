/*
 * Drives a simulated card flash with hand-built command bodies and checks its memory and status
 * bits. Three builders lay out erase, write and check commands, and the single test applies them
 * in turn to one flash, so each expectation depends on the steps before it.
 */
#include "sim/CCardFlash.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// 23 bytes: the address sits at 2 but the length only at 15, with zeros between.
Bytes erase(uint32_t address, uint32_t length)
{
    Bytes body(19 + 4, 0);
    body[0] = CCardFlash::kCommand;
    body[1] = CCardFlash::kErase;
    put32(body, 2, address);
    put32(body, 15, length);
    return body;
}

// Carries no length: the 256 bytes after the 6-byte head are the data, 262 in all.
Bytes write(uint32_t address, uint8_t fill)
{
    Bytes body(6 + 256, fill);
    body[0] = CCardFlash::kCommand;
    body[1] = CCardFlash::kWrite;
    put32(body, 2, address);
    return body;
}

Bytes check(uint32_t address, uint32_t length, uint32_t crc)
{
    Bytes body(14, 0);
    body[0] = CCardFlash::kCommand;
    body[1] = CCardFlash::kCheck;
    put32(body, 2, address);
    put32(body, 6, length);
    put32(body, 10, crc);
    return body;
}

TEST(CardFlash, EraseWriteAndCheckSetTheStatusBitsACardReports)
{
    CCardFlash flash;
    EXPECT_TRUE(flash.apply(erase(0x1000, 0x10000).data(), 23));
    EXPECT_EQ(flash.status(), CCardFlash::kStatusEraseDone);
    EXPECT_TRUE(flash.apply(write(0x1000, 0xA5).data(), 262));
    EXPECT_TRUE(flash.apply(write(0x1100, 0x5A).data(), 262));
    EXPECT_EQ(flash.byteAt(0x10FF), 0xA5);
    EXPECT_EQ(flash.byteAt(0x1100), 0x5A);
    // Inside the erased range but just past the two written pages, so still blank.
    EXPECT_EQ(flash.byteAt(0x1200), 0xFF);

    Bytes written(512, 0xA5);
    std::fill(written.begin() + 256, written.end(), 0x5A);
    const auto crc = static_cast<uint32_t>(::crc32(0L, written.data(), 512));
    // One flipped CRC bit: the check counts as done but not as successful.
    EXPECT_TRUE(flash.apply(check(0x1000, 512, crc ^ 1).data(), 14));
    EXPECT_EQ(flash.status(), CCardFlash::kStatusEraseDone | CCardFlash::kStatusCheckDone);
    EXPECT_TRUE(flash.apply(check(0x1000, 512, crc).data(), 14));
    EXPECT_EQ(flash.status(),
              CCardFlash::kStatusEraseDone | CCardFlash::kStatusCheckDone | CCardFlash::kStatusCheckSuccess);

    // A new erase wipes what was written.
    EXPECT_TRUE(flash.apply(erase(0x1000, 0x100).data(), 23));
    // The second erase covers 0x1000 to 0x10FF only, so the page at 0x1100 keeps its fill.
    EXPECT_EQ(flash.byteAt(0x1000), 0xFF);
    EXPECT_EQ(flash.byteAt(0x1100), 0x5A);
    // Other frames and cut ones are not flash steps.
    Bytes other = write(0, 0);
    other[0] = 0x07;
    EXPECT_FALSE(flash.apply(other.data(), other.size()));
    EXPECT_FALSE(flash.apply(write(0x2000, 1).data(), 100));
}
}  // namespace
