/*
 * Checks how the head of a serial receive buffer is judged and how newly read bytes are written to
 * the log, using plain byte vectors and no device. Small helpers build raw buffers or host frames
 * and the log text expected for them. Each test runs a table of named cases through one static
 * function of the cutter, so no state passes from one case to the next.
 */
#include "core/usart/CUsartFrameCutter.h"

#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using Action = CUsartFrameCutter::EAction;
using hostframe_test::SHostFrame;

// The declared length is independent of `size`, which lets a case describe a partial, exact or
// overfull buffer. `size` must be at least 5, because bytes 3 and 4 are written unchecked. The low
// byte goes first: 16385 is stored as 01 40.
std::vector<uint8_t> withLength(std::size_t size, uint16_t declared)
{
    std::vector<uint8_t> bytes(size, 0x5A);
    bytes[3] = uint8_t(declared & 0xFF);
    bytes[4] = uint8_t(declared >> 8);
    return bytes;
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Covers the bytes from `from` up to but not including `to`, cut off at the end of the vector.
// Each byte leaves a trailing space, so pieces can be joined with a plain +.
std::string hex(const std::vector<uint8_t>& bytes, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    std::string text;
    for (std::size_t i = from; i < std::min(to, bytes.size()); ++i) {
        text += fmt::format("{:02x} ", bytes[i]);
    }
    return text;
}

std::vector<uint8_t> hostFrame(uint16_t cmd, uint8_t flags, const std::vector<uint8_t>& payload, int length = -1)
{
    SHostFrame frame;
    frame.cmd = cmd;
    frame.flags = flags;
    frame.bitmap[0] = 0x01;
    frame.payload = payload;
    frame.length = length;
    return frame.bytes();
}

// Three characters per byte, the same width and trailing space as in hex(), so both join into one
// expected line.
std::string hidden(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += "** ";
    }
    return text;
}
}  // namespace

TEST(CUsartFrameCutter, DecidesTheNextStep)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        Action action;
        // Bytes the step takes from the buffer: none for Wait, the declared length for Frame,
        // everything held for DropAll.
        std::size_t length;
    };
    // The length field counts only once 16 bytes are there, and is then accepted from 16 to 16384.
    // In the heartbeat case bytes 3 and 4 read 08 00, so the length is 8 and all 16 bytes go.
    const std::vector<Case> cases = {
        {"nothing", {}, Action::Wait, 0},
        {"15 bytes wait even with an impossible length", withLength(15, 3), Action::Wait, 0},
        {"shortest frame", withLength(16, 16), Action::Frame, 16},
        {"frame with trailing bytes", withLength(40, 32), Action::Frame, 32},
        {"partial frame waits", withLength(31, 32), Action::Wait, 0},
        {"longest frame", withLength(16384, 16384), Action::Frame, 16384},
        {"longest frame, one byte short", withLength(16383, 16384), Action::Wait, 0},
        {"length 15 drops all", withLength(20, 15), Action::DropAll, 20},
        {"length 0 drops all", withLength(16, 0), Action::DropAll, 16},
        {"length 16385 drops all", withLength(16, 16385), Action::DropAll, 16},
        {"length 65535 drops all", withLength(100, 65535), Action::DropAll, 100},
        // The heartbeat of the TCP channel means nothing on a serial line.
        {"heartbeat is framed by its length byte", concat({0x99, 0x99, 0x00, 0x08, 0x00}, std::vector<uint8_t>(11)),
         Action::DropAll, 16},
    };
    for (const auto& c : cases) {
        const auto step = CUsartFrameCutter::next(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(step.action, c.action) << c.name;
        EXPECT_EQ(step.length, c.length) << c.name;
    }
}

TEST(CUsartFrameCutter, ReceiveLogHidesTheCredentialsOfAccountAndLoginFrames)
{
    const std::vector<uint8_t> account(32, 'a');
    const std::vector<uint8_t> password(16, 'p');
    const auto credentials = concat(account, password);
    const auto login = hostFrame(0x0014, 0x08, credentials);       // 64 bytes
    const auto setAccount = hostFrame(0x0013, 0x00, credentials);  // 64 bytes
    const auto login48 = hostFrame(0x0014, 0x01, credentials);     // 96 bytes, 48-byte header
    const auto other = hostFrame(0x0015, 0x00, credentials);
    const auto loginBadLength = hostFrame(0x0014, 0x00, credentials, 20000);

    struct Case {
        const char* name;
        std::vector<uint8_t> buffer;
        // Offset of the first byte to log; those before it still decide which frame it belongs to.
        std::size_t from;
        std::string expected;
    };
    // In the second read, 40 bytes are held and logging starts at 10: bytes 10 to 15 finish the
    // header and the remaining 24 are masked. Starting at 60 of a 64-byte login masks its last 4
    // bytes, then shows the next frame.
    const std::vector<Case> cases = {
        {"login: header only", login, 0, hex(login, 0, 16) + hidden(48)},
        {"account setting: header only", setAccount, 0, hex(setAccount, 0, 16) + hidden(48)},
        {"unit bitmap belongs to the header", login48, 0, hex(login48, 0, 48) + hidden(48)},
        {"other commands show every byte", other, 0, hex(other)},
        {"second read of a login frame", std::vector<uint8_t>(login.begin(), login.begin() + 40), 10,
         hex(login, 10, 16) + hidden(24)},
        {"login behind another frame", concat(other, login), 0, hex(other) + hex(login, 0, 16) + hidden(48)},
        {"frame behind a login frame", concat(login, other), 60, hidden(4) + hex(other)},
        {"login with an impossible length stays hidden", loginBadLength, 0, hex(loginBadLength, 0, 16) + hidden(48)},
        {"bytes after an impossible length are shown", concat(withLength(16, 3), login), 0,
         hex(concat(withLength(16, 3), login))},
        {"start of a login header", std::vector<uint8_t>(login.begin(), login.begin() + 4), 0, hex(login, 0, 4)},
        {"nothing new", login, 64, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CUsartFrameCutter::describeReceived(c.buffer.data(), c.buffer.size(), c.from), c.expected) << c.name;
    }
}
