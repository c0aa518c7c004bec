// The whole program with the preview card of the demo chassis: the card's program (a TCP client
// that declared source 14) gets the ATP packets of the display commands in order, the FPGAs get
// the echo switch and the mode frame, a subscribed host gets the pushes, and the card's file keeps
// what the commands set over a restart.
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/DemoChassis.h"
#include "support/FakeGpio.h"
#include "support/FileText.h"
#include "support/HostAnswers.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <vector>

using Bytes = std::vector<uint8_t>;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kSlot = 224;
constexpr uint8_t kType = 0xC1;

// The next ATP packet on the card's connection, or nothing within `wait`.
std::optional<Bytes> readAtp(HostConnection& card, std::chrono::milliseconds wait)
{
    Bytes head = card.receive(32, wait);
    if (head.size() != 32 || head[0] != 0xFA) {
        return std::nullopt;
    }
    const std::size_t length = head[3] | (head[4] << 8);
    if (length > 32) {
        const Bytes rest = card.receive(length - 32, 2s);
        head.insert(head.end(), rest.begin(), rest.end());
    }
    return head;
}

// Every packet until the link has been quiet for a second.
std::vector<Bytes> drainAtp(HostConnection& card)
{
    std::vector<Bytes> packets;
    while (auto packet = readAtp(card, 1000ms)) {
        packets.push_back(*packet);
    }
    return packets;
}

// Port command 0063<sub> for output 0 of the card: port address, then `rest`.
Bytes portCommand(uint8_t sub, Bytes rest, uint16_t sn)
{
    Bytes payload = {uint8_t(kSlot), uint8_t(kSlot >> 8), kType, 0, 0xB0, 0, 0, 0};
    payload.insert(payload.end(), rest.begin(), rest.end());
    return pushframes::hostFrame(0x0063, sub, sn, payload);
}

std::optional<std::filesystem::path> cardFile(const std::filesystem::path& root)
{
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == "s224b193param" && it->path().string().find("Backup") == std::string::npos) {
            return it->path();
        }
    }
    return std::nullopt;
}

}  // namespace

TEST(PreviewLinkRoad, TheCardGetsItsPacketsTheFpgasTheirFramesAndTheFileKeepsTheValues)
{
    CChassisSimulator sim{demoChassis(39)};
    ASSERT_TRUE(sim.valid());
    FakeGpio gpio({{83, 1}, {84, 1}, {85, 0}, {86, 1}});
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ServiceProcess service;
    uint16_t port = service.startUntilReady(90s);
    ASSERT_NE(port, 0) << service.output();

    // The card's program declares itself; it is then sent the whole picture (layouts, modes, names).
    HostConnection card(port);
    ASSERT_TRUE(card.send(pushframes::subscription(14, 0)));
    std::vector<Bytes> first = drainAtp(card);
    bool layoutSeen = false;
    for (const Bytes& p : first) {
        layoutSeen = layoutSeen || p[2] == 0x01;
    }
    EXPECT_TRUE(layoutSeen) << service.output();

    HostConnection host(port);
    ASSERT_TRUE(pushframes::subscribe(host, 1, 0x01));

    // Custom mode with interval 7, then page 2: the card hears the mode before the page.
    ASSERT_TRUE(host.send(portCommand(0x03, {5, 7, 0}, 31)));
    ASSERT_TRUE(host.send(portCommand(0x04, {2}, 32)));
    std::vector<int> order;
    for (const Bytes& p : drainAtp(card)) {
        if (p.size() >= 32 + 16 && p[32] == uint8_t(kSlot) && p[36] == 0) {
            if (p[2] == 0x03 && p[32 + 8] == 5 && p[32 + 9] == 7) {
                order.push_back(3);
            } else if (p[2] == 0x0A && p[32 + 8] == 2) {
                order.push_back(0x0A);
            }
        }
    }
    EXPECT_EQ(order, (std::vector<int>{3, 0x0A})) << service.output();
    // The subscribed host gets the layers and the card's port answer.
    // The two pushes may come in either order, in batches of their own.
    Bytes pushes = pushframes::pushesUntil(host, 0x03CB);
    if (pushframes::positionOf(pushes, 0x009C) < 0) {
        const Bytes more = pushframes::pushesUntil(host, 0x009C);
        pushes.insert(pushes.end(), more.begin(), more.end());
    }
    EXPECT_GE(pushframes::positionOf(pushes, 0x03CB), 0);
    EXPECT_GE(pushframes::positionOf(pushes, 0x009C), 0);

    // The echo switch and the layer frame rate reach the FPGAs.
    const std::size_t before = sim.peer().frames().size();
    ASSERT_TRUE(host.send(pushframes::hostFrame(0x0063, 0x01, 33, {1})));
    ASSERT_TRUE(host.send(pushframes::hostFrame(0x0063, 0x14, 34, {uint8_t(kSlot), 0, kType, 0, 0, 0, 0, 0, 1, 0, 0})));
    bool echo = false;
    bool mode = false;
    EXPECT_TRUE(waitFor(
        [&] {
            for (const Bytes& f : chassisframes::framesBesidesBoardInfo(sim, before)) {
                echo = echo || (f.size() > 16 + 9 && f[16] == 0x71 && f[6] == kType && f[16 + 9] == 1);
                mode = mode || (f.size() > 16 + 17 && f[16] == 0x95 && f[16 + 5] == 6 && f[16 + 17] == 1);
            }
            return echo && mode;
        },
        20s))
        << service.output();

    // The card's file keeps the mode after a restart.
    std::optional<std::filesystem::path> file;
    ASSERT_TRUE(waitFor([&] {
        file = cardFile(service.rootPath("/data"));
        if (!file || !filetext::fileHolds(*file, "\"videoPortInfo\"")) {
            return false;
        }
        try {
            const json saved = json::parse(filetext::readFile(*file));
            return saved["previewBoardInfo"]["videoPortInfo"][0]["displayModeInfo"]["displayMode"] == 5;
        } catch (const std::exception&) {
            return false;
        }
    })) << service.output();
    ASSERT_EQ(service.stop(), 0) << service.output();
    port = service.startUntilReady(90s);
    ASSERT_NE(port, 0) << service.output();
    HostConnection again(port);
    ASSERT_TRUE(again.send(pushframes::subscription(14, 0)));
    bool restored = false;
    for (const Bytes& p : drainAtp(again)) {
        restored =
            restored || (p[2] == 0x03 && p.size() >= 32 + 24 && p[32 + 4] == 0 && p[32 + 8] == 5 && p[32 + 9] == 7);
    }
    EXPECT_TRUE(restored) << service.output();
    EXPECT_EQ(service.stop(), 0);
}
