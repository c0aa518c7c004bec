/*
 * Checks how the cutter picks the next step from the bytes received so far: take a heartbeat, a
 * frame or a skip block, wait for more, or drop the buffer. The step's length says how many bytes
 * it covers, and is 0 when waiting.
 */
#include "core/libevent/CHostFrameCutter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
using Action = CHostFrameCutter::EAction;

struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    Action action;
    std::size_t length;
};

// Stores the length low byte first in bytes 3 and 4: 24 becomes 18 00. Needs a size of at least 5.
std::vector<uint8_t> withLength(std::size_t size, uint16_t declared)
{
    std::vector<uint8_t> bytes(size, 0x01);
    bytes[3] = uint8_t(declared & 0xFF);
    bytes[4] = uint8_t(declared >> 8);
    return bytes;
}

std::vector<uint8_t> skipBlock(std::size_t size)
{
    std::vector<uint8_t> bytes(size, 0x00);
    bytes[0] = 0xAA;
    bytes[1] = 0x44;
    bytes[3] = 0x20;  // would be a 32-byte frame if it were not a skip block
    return bytes;
}
}  // namespace

TEST(CHostFrameCutter, DecidesTheNextStep)
{
    // Sizes sit on the limits: 7 against 8 for a heartbeat, 15 against 16 for a frame, 261 against
    // 262 for a skip block.
    const std::vector<Case> cases = {
        {"heartbeat, byte 4 ignored", {0x99, 0x99, 0x00, 0x08, 0xFF, 1, 2, 3}, Action::Heartbeat, 8},
        {"heartbeat prefix of 7 bytes waits", {0x99, 0x99, 0x00, 0x08, 0, 0, 0}, Action::Wait, 0},
        {"15 non-heartbeat bytes wait", withLength(15, 16), Action::Wait, 0},
        {"exact frame", withLength(16, 16), Action::Frame, 16},
        {"frame with trailing bytes", withLength(40, 24), Action::Frame, 24},
        {"partial frame waits", withLength(20, 24), Action::Wait, 0},
        {"declared length 10 drops all", withLength(16, 10), Action::DropAll, 16},
        {"declared length 0 drops all", withLength(100, 0), Action::DropAll, 100},
        {"largest length", withLength(65535, 65535), Action::Frame, 65535},
        {"skip block", skipBlock(262), Action::Skip, 262},
        {"short skip block is framed by length", skipBlock(261), Action::Frame, 32},
    };
    for (const auto& c : cases) {
        const auto step = CHostFrameCutter::next(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(step.action, c.action) << c.name;
        EXPECT_EQ(step.length, c.length) << c.name;
    }
}
