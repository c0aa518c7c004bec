// The net-port and fibre cards end to end: the demo chassis' RJ45 x20 card and a fibre card
// described to the simulator, answered to a host, the fibre mode and a backup port set by host
// commands, both on their way to the cards' FPGAs, into the cards' files, and back after a restart.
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

constexpr uint16_t kNetportSlot = 4106;  // the demo chassis' RJ45 x20 card, first output slot
constexpr uint8_t kRJ45x20 = 0x84;
constexpr uint16_t kFibreSlot = 4108;  // third output slot: fibres 8-11, net ports 80-119
constexpr uint8_t kFibre = 0x92;
constexpr uint16_t kBackupPort = 5;  // device-wide number of the RJ45 card's sixth net port

// Answer `answerId` to a query naming (slot, type); empty when none comes.
Bytes answer(uint16_t port, uint16_t answerId, uint16_t slot, uint8_t type)
{
    HostConnection host(port);
    const Bytes query = cardQueryFrame(answerId, 7, slot, type);
    return answerOf(host, query);
}

uint16_t u16(const Bytes& b, std::size_t at)
{
    return uint16_t(b.at(at) | (b.at(at + 1) << 8));
}

// The answer block in the answer data (the large form puts a packet header before it).
Bytes block(const Bytes& data, uint16_t answerId)
{
    return pushframes::answerIn(data, answerId);
}

// The fibre output mode answer 0x00a5 gives for the fibre card; empty while it lists none.
std::optional<int> fibreMode(uint16_t port)
{
    const Bytes a = block(answer(port, 0x00a5, 0, 0), 0x00a5);
    if (a.size() < 24 || u16(a, 12) < 1 || u16(a, 16) != kFibreSlot) {
        return std::nullopt;
    }
    return a[20];
}

// Byte 10 of the RJ45 card's net-port record for `cardIdx`; empty while the answer lacks it.
// The flags of the RJ45 card's net port `cardIdx` in a 0x00a1 block (records in the card's port
// order, which need not be the ports' numbering).
std::optional<int> netportFlagsIn(const Bytes& a, uint8_t cardIdx)
{
    for (std::size_t r = 32; r + 12 <= a.size(); r += 12) {
        if (u16(a, r) == kNetportSlot && a[r + 8] == cardIdx) {
            return a[r + 10];
        }
    }
    return std::nullopt;
}

std::optional<int> netportFlags(uint16_t port, uint8_t cardIdx)
{
    return netportFlagsIn(block(answer(port, 0x00a1, kNetportSlot, 0xFF), 0x00a1), cardIdx);
}

using filetext::readFile;
using pushframes::positionOf;
using pushframes::pushesUntil;

// The text of the card's file under <root>/.../outputBoard; empty when there is none.
std::string cardFile(const fs::path& root, uint16_t slot, uint8_t type)
{
    const std::string name = "s" + std::to_string(slot) + "b" + std::to_string(type) + "param";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == name && it->path().parent_path().filename() == "outputBoard") {
            return readFile(it->path());
        }
    }
    return {};
}

bool anyFileNamed(const fs::path& root, const std::string& folder, const std::string& name)
{
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == name && it->path().parent_path().filename() == folder) {
            return true;
        }
    }
    return false;
}

// FPGA commands sent to `slot` from frame `from` on.
std::vector<uint8_t> commandsTo(CChassisSimulator& sim, std::size_t from, uint16_t slot)
{
    std::vector<uint8_t> commands;
    const auto frames = sim.peer().frames();
    for (std::size_t i = from; i < frames.size(); ++i) {
        const Bytes& f = frames[i].bytes;
        if (f.size() > CChassisSimulator::kCommandOffset && u16(f, CFpgaLinkPeer::kHeaderSize + 1) == slot) {
            commands.push_back(f[CChassisSimulator::kCommandOffset]);
        }
    }
    return commands;
}

}  // namespace

TEST(NetportFibreRoad, FibreModeAndBackupReachTheCardsTheirFilesAndARestart)
{
    CChassis chassis = demoChassis();
    chassis.slots[kFibreSlot] = chassiscards::fibreCard();
    CChassisSimulator sim{chassis};
    ASSERT_TRUE(sim.valid());
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ServiceProcess service;
    uint16_t port = service.startUntilReady(90s);
    ASSERT_NE(port, 0) << service.output();
    const fs::path data = service.rootPath("/data");

    // Once parameters are ready the RJ45 card has its file, with its header, under outputBoard.
    EXPECT_TRUE(waitFor([&] {
        return cardFile(data, kNetportSlot, kRJ45x20).find("\"boardSlot\":4106") != std::string::npos;
    })) << service.output();
    EXPECT_FALSE(anyFileNamed(data, "subBoard", "s4106b132param"));

    // The answers see the real ports: four fibres numbered 8-11, twenty linked net ports.
    ASSERT_TRUE(waitFor([&] { return fibreMode(port) == 0; }, 60s)) << service.output();
    ASSERT_TRUE(waitFor([&] { return u16(block(answer(port, 0x00a0, kFibreSlot, kFibre), 0x00a0), 12) == 4; }))
        << service.output();
    const Bytes fibres = block(answer(port, 0x00a0, kFibreSlot, kFibre), 0x00a0);
    ASSERT_EQ(fibres.size(), 32u + 4 * 12);
    EXPECT_EQ(fibres[32 + 4], 8);
    EXPECT_EQ(fibres[32 + 12 * 3 + 4], 11);
    EXPECT_EQ(fibres[32 + 10] & 0x01, 1) << "linked";
    ASSERT_TRUE(waitFor([&] { return netportFlags(port, 19) == 0x09; })) << service.output();
    const Bytes fibreNets = block(answer(port, 0x00a1, kFibreSlot, kFibre), 0x00a1);
    ASSERT_EQ(u16(fibreNets, 12), 40);
    EXPECT_EQ(u16(fibreNets, 32 + 5), 80);

    // 0b3603 on the fibre card: 0x00a0 and 0x00a1 for it, then 0x00a5; the mode frames; its file.
    std::size_t before = sim.peer().frames().size();
    Bytes modePushes;
    {
        HostConnection host(port);
        ASSERT_TRUE(pushframes::subscribe(host, 5, 0x03));
        ASSERT_TRUE(host.send(pushframes::hostFrame(
            0x0b36, 0x03, 21, {uint8_t(kFibreSlot), uint8_t(kFibreSlot >> 8), kFibre, 0, 2, 0, 0, 0}, 0x04)));
        modePushes = pushesUntil(host, 0x00a5);
    }
    const std::ptrdiff_t a0 = positionOf(modePushes, 0x00a0);
    // Other pushes (the periodic ones) may come between: the three follow each other in order.
    const std::ptrdiff_t a1 = a0 < 0 ? -1 : positionOf(modePushes, 0x00a1, a0);
    const std::ptrdiff_t a5 = a1 < 0 ? -1 : positionOf(modePushes, 0x00a5, a1);
    EXPECT_TRUE(a0 >= 0 && a1 > a0 && a5 > a1) << a0 << " " << a1 << " " << a5;
    EXPECT_TRUE(waitFor([&] {
        const std::vector<uint8_t> c = commandsTo(sim, before, kFibreSlot);
        return std::find(c.begin(), c.end(), 0x56) != c.end();
    })) << "the link-mode frames";
    EXPECT_TRUE(waitFor([&] {
        return cardFile(data, kFibreSlot, kFibre).find("\"fibermode\":2") != std::string::npos;
    })) << service.output();
    EXPECT_EQ(fibreMode(port), 2);

    // 0b3100 on the RJ45 card's sixth net port: the backup frames, 0x00a1 with the backup bit, and
    // the mark saved with the card (nothing else saves that card here).
    before = sim.peer().frames().size();
    Bytes backupPush;
    {
        HostConnection host(port);
        ASSERT_TRUE(pushframes::subscribe(host, 5, 0x03));
        ASSERT_TRUE(host.send(pushframes::hostFrame(0x0b31, 0x00, 22, {uint8_t(kBackupPort), 0, 0x01}, 0x04)));
        // The command's push is the first 0x00a1 with the mark (other pushes of it may come first).
        for (int i = 0; i < 6; ++i) {
            // A batch that does not come in time leaves what was found so far.
            const std::optional<Bytes> push = pushframes::pushed(host, 0x00a1);
            if (push) {
                backupPush = *push;
            }
            if (netportFlagsIn(backupPush, kBackupPort).value_or(0) & 0x02) {
                break;
            }
        }
    }
    ASSERT_GE(backupPush.size(), 32u + 20 * 12);
    EXPECT_EQ(netportFlagsIn(backupPush, kBackupPort).value_or(0) & 0x02, 0x02);
    EXPECT_EQ(netportFlagsIn(backupPush, 4).value_or(0xFF) & 0x02, 0x00);
    EXPECT_TRUE(waitFor([&] {
        const std::vector<uint8_t> c = commandsTo(sim, before, kNetportSlot);
        return std::find(c.begin(), c.end(), 0x36) != c.end();
    })) << "the backup frames";
    EXPECT_TRUE(waitFor([&] {
        return cardFile(data, kNetportSlot, kRJ45x20).find("\"netportBackup\":1") != std::string::npos;
    })) << service.output();
    ASSERT_EQ(service.stop(), 0) << service.output();

    // Both are kept across a restart.
    ASSERT_TRUE(service.start());
    port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    EXPECT_TRUE(waitFor([&] { return fibreMode(port) == 2; }, 60s)) << service.output();
    EXPECT_TRUE(waitFor([&] {
        const std::optional<int> flags = netportFlags(port, kBackupPort);
        return flags && (*flags & 0x02) != 0;
    })) << service.output();
    EXPECT_EQ(service.stop(), 0);
}
