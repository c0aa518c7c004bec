// The HDBaseT output card end to end: a card described to the simulator, its work mode set by a
// host (pushed, sent to the card, written to its file at once and kept across a restart), its
// output timing set, and its display-lock counters reset.
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/ChassisCards.h"
#include "support/DemoChassis.h"
#include "support/FileText.h"
#include "support/HostAnswers.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kSlot = 4108;  // third output slot of the demo chassis
constexpr uint8_t kHDBaseTOut = 0xA8;
constexpr uint8_t kBitWidthCommand = 0x2C;
constexpr uint8_t kResetErrCodeCommand = 0x3C;

uint16_t u16(const Bytes& b, std::size_t at)
{
    return uint16_t(b.at(at) | (b.at(at + 1) << 8));
}

// Answer `answerId` to a query naming the card; empty when none comes.
Bytes answer(uint16_t port, uint16_t answerId)
{
    HostConnection host(port);
    const Bytes query = cardQueryFrame(answerId, 7, kSlot, kHDBaseTOut);
    return pushframes::answerIn(answerOf(host, query), answerId);
}

// The card's work mode as answer 0x002e gives it; empty while it does not list the card.
std::optional<int> workMode(uint16_t port)
{
    const Bytes a = answer(port, 0x002e);
    if (a.size() < 48 || u16(a, 28) != 1 || u16(a, 32) != kSlot) {
        return std::nullopt;
    }
    return a[38];
}

using filetext::readFile;
using pushframes::positionOf;
using pushframes::pushesUntil;

std::string cardFile(const fs::path& root)
{
    const std::string name = "s" + std::to_string(kSlot) + "b" + std::to_string(kHDBaseTOut) + "param";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == name && it->path().parent_path().filename() == "outputBoard") {
            return readFile(it->path());
        }
    }
    return {};
}

// FPGA commands sent to the card from frame `from` on.
std::vector<uint8_t> commandsTo(CChassisSimulator& sim, std::size_t from)
{
    std::vector<uint8_t> commands;
    const auto frames = sim.peer().frames();
    for (std::size_t i = from; i < frames.size(); ++i) {
        const Bytes& f = frames[i].bytes;
        if (f.size() > CChassisSimulator::kCommandOffset && u16(f, CFpgaLinkPeer::kHeaderSize + 1) == kSlot) {
            commands.push_back(f[CChassisSimulator::kCommandOffset]);
        }
    }
    return commands;
}

bool sent(CChassisSimulator& sim, std::size_t from, uint8_t command)
{
    const std::vector<uint8_t> c = commandsTo(sim, from);
    return std::find(c.begin(), c.end(), command) != c.end();
}

}  // namespace

TEST(VideoOutputRoad, WorkModeTimingAndLockResetReachTheCardItsFileAndARestart)
{
    CChassis chassis = demoChassis();
    chassis.slots[kSlot] = chassiscards::hdbaseTOutputCard();
    CChassisSimulator sim{chassis};
    ASSERT_TRUE(sim.valid());
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ServiceProcess service;
    uint16_t port = service.startUntilReady(90s);
    ASSERT_NE(port, 0) << service.output();
    const fs::path data = service.rootPath("/data");
    ASSERT_TRUE(waitFor([&] { return workMode(port) == 0; }, 60s)) << service.output();

    // 040a03, mode 1: 0x0096 then 0x002e pushed with the new mode, the card's frames, its file at once.
    std::size_t before = sim.peer().frames().size();
    Bytes pushes;
    {
        HostConnection host(port);
        ASSERT_TRUE(pushframes::subscribe(host, 5, 0x03));
        Bytes p(16 + 16, 0);
        p[8] = 16;
        p[12] = 1;
        p[16] = uint8_t(kSlot);
        p[17] = uint8_t(kSlot >> 8);
        p[18] = kHDBaseTOut;
        p[23] = 1;
        ASSERT_TRUE(host.send(pushframes::hostFrame(0x040a, 0x03, 31, p, 0x04)));
        pushes = pushesUntil(host, 0x002e);
    }
    // The command's 0x0096 is the last one before its 0x002e (the card pushes of start-up carry
    // 0x0096 answers too).
    const std::ptrdiff_t modes = positionOf(pushes, 0x002e);
    std::ptrdiff_t timing = -1;
    for (std::ptrdiff_t at = positionOf(pushes, 0x0096); at >= 0 && at < modes;
         at = positionOf(pushes, 0x0096, at + 1)) {
        timing = at;
    }
    ASSERT_TRUE(timing >= 0 && modes > timing) << timing << " " << modes;
    const Bytes modeAnswer = pushframes::answerIn(Bytes(pushes.begin() + modes, pushes.end()), 0x002e);
    ASSERT_GE(modeAnswer.size(), 48u);
    EXPECT_EQ(modeAnswer[38], 1);
    const Bytes timingAnswer = pushframes::answerIn(Bytes(pushes.begin() + timing, pushes.end()), 0x0096);
    ASSERT_GE(timingAnswer.size(), 32u + 272);
    EXPECT_EQ(u16(timingAnswer, 32 + 8), 3840);
    EXPECT_TRUE(waitFor([&] { return sent(sim, before, kBitWidthCommand); })) << "the bit-width frame";
    EXPECT_TRUE(waitFor([&] { return cardFile(data).find("\"HDBTOutworkmode\":1") != std::string::npos; }, 5s))
        << service.output();
    ASSERT_EQ(service.stop(), 0) << service.output();

    // The mode is back after a restart.
    ASSERT_TRUE(service.start());
    port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    ASSERT_TRUE(waitFor([&] { return workMode(port) == 1; }, 60s)) << service.output();

    // 0b0300: 0x0096 pushed with the new timing.
    {
        HostConnection host(port);
        ASSERT_TRUE(pushframes::subscribe(host, 5, 0x03));
        Bytes p(272, 0);
        p[0] = uint8_t(kSlot);
        p[1] = uint8_t(kSlot >> 8);
        p[2] = kHDBaseTOut;
        p[6] = uint8_t(5000);
        p[7] = uint8_t(5000 >> 8);
        p[8] = uint8_t(1280);
        p[9] = uint8_t(1280 >> 8);
        p[10] = uint8_t(720);
        p[11] = uint8_t(720 >> 8);
        ASSERT_TRUE(host.send(pushframes::hostFrame(0x0b03, 0x00, 32, p, 0x04)));
        std::optional<Bytes> pushed;
        for (int i = 0; i < 6; ++i) {
            pushed = pushframes::pushed(host, 0x0096);
            if (pushed && pushed->size() >= 32u + 272 && u16(*pushed, 32 + 8) == 1280) {
                break;
            }
        }
        ASSERT_TRUE(pushed && pushed->size() >= 32u + 272);
        EXPECT_EQ(u16(*pushed, 32 + 8), 1280);
        EXPECT_EQ(u16(*pushed, 32 + 10), 720);
    }

    // 005e02 naming the card: the reset frames and 0x00f7 pushed.
    before = sim.peer().frames().size();
    {
        HostConnection host(port);
        ASSERT_TRUE(pushframes::subscribe(host, 5, 0x03));
        const Bytes p = {1, 0, 0, 0, 0, 0, 0, 0, uint8_t(kSlot), uint8_t(kSlot >> 8), kHDBaseTOut, 0, 0, 0, 0, 0};
        ASSERT_TRUE(host.send(pushframes::hostFrame(0x005e, 0x02, 33, p, 0x04)));
        const std::optional<Bytes> counters = pushframes::pushed(host, 0x00f7);
        ASSERT_TRUE(counters.has_value());
        EXPECT_GE(counters->size(), 32u);
    }
    EXPECT_TRUE(waitFor([&] { return sent(sim, before, kResetErrCodeCommand); })) << "the reset frames";
    EXPECT_EQ(service.stop(), 0);
}
