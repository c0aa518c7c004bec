// A card plugged into the running chassis reaches the FPGAs as the frames of
// its start, in order; a card pulled out hears nothing more. A subscribed host
// is told of every plug and pull while the service's threads look the cards up.
#include "core/udp/UdpTestPeer.h"
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/DemoChassis.h"
#include "support/PushFrames.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using chassisframes::framesBesidesBoardInfo;
using chassisframes::noScreenBatch;

namespace {
std::vector<Bytes> withoutBackgroundTraffic(std::vector<Bytes> frames)
{
    chassisframes::takeBackgroundTraffic(frames);
    return frames;
}
}  // namespace

constexpr uint16_t kSlot = 4096;
constexpr uint8_t kType = 0x11;

bool toCard(const Bytes& frame)
{
    return (frame[1] | (frame[2] << 8)) == kSlot && frame[6] == kType;
}

// A card as a pushed sub-board list (answer 0x0062) shows it: its type and whether it is valid.
using PushedCards = std::map<uint16_t, std::pair<uint8_t, bool>>;

// Reads what the service pushes to a subscribed host, keeping the connection alive with heartbeats,
// until a pushed sub-board list shows every card of `expected` as given; false after `timeout`.
bool awaitPushedList(HostConnection& host, const PushedCards& expected, std::chrono::seconds timeout)
{
    const Bytes heartbeat{0x99, 0x99, 0x00, 0x08, 0x01, 0x02, 0x03, 0x04};
    const Bytes marker{0xAB, 0xAB, 0xAB, 0xAB, 0x62, 0x00};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto lastBeat = std::chrono::steady_clock::time_point{};
    Bytes batch;
    while (std::chrono::steady_clock::now() < deadline) {
        // A host that stays silent is let go after ten seconds.
        if (std::chrono::steady_clock::now() - lastBeat > 3s) {
            if (!host.send(heartbeat)) {
                return false;
            }
            lastBeat = std::chrono::steady_clock::now();
        }
        Bytes head = host.receive(8, 1s);
        if (head.empty()) {
            continue;
        }
        const Bytes more = host.receive(8 - head.size());
        head.insert(head.end(), more.begin(), more.end());
        if (head.size() != 8) {
            return false;
        }
        if (head[0] == 0x99 && head[1] == 0x99) {
            continue;  // the heartbeat's answer
        }
        const std::size_t length = pushframes::u16(head, 3);
        if (pushframes::u16(head, 0) != 0x00F8 || length < 32) {
            return false;
        }
        const Bytes rest = host.receive(length - 8);
        if (rest.size() != length - 8) {
            return false;
        }
        // Packet header bytes 8-31, then data; byte 12 of the header marks a batch's last packet.
        batch.insert(batch.end(), rest.begin() + 24, rest.end());
        if (rest[12 - 8] != 1) {
            continue;
        }
        for (auto at = std::search(batch.begin(), batch.end(), marker.begin(), marker.end()); at != batch.end();
             at = std::search(at + 1, batch.end(), marker.begin(), marker.end())) {
            const Bytes list(at, batch.end());
            PushedCards cards;
            for (std::size_t r = 32; list.size() >= 32 && r + 12 <= list.size() && r < 32 + 12 * std::size_t(list[12]);
                 r += 12) {
                cards[uint16_t(list[r + 2] | (list[r + 3] << 8))] = {list[r + 4], (list[r + 1] & 0x01) != 0};
            }
            if (std::all_of(expected.begin(), expected.end(), [&cards](const auto& card) {
                    return cards.count(card.first) != 0 && cards.at(card.first) == card.second;
                })) {
                return true;
            }
        }
        batch.clear();
    }
    return false;
}

std::string describe(const std::vector<Bytes>& frames)
{
    std::string text;
    for (const Bytes& f : frames) {
        char line[64];
        std::snprintf(line, sizeof(line), "%04x/%02x cmd %02x %02x\n", f[1] | (f[2] << 8), f[6], f[16], f[17]);
        text += line;
    }
    return text;
}
}  // namespace

TEST(HotPlugRoad, APluggedInputCardGetsItsStartFramesAndAPulledOneNoMore)
{
    CChassis chassis = demoChassis();
    ASSERT_TRUE(chassis.slots.count(kSlot));
    const CChassis::SCard card = chassis.slots.at(kSlot);
    chassis.slots.erase(kSlot);
    CChassisSimulator sim{chassis};
    ASSERT_TRUE(sim.valid());
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    UdpTestPeer probe;
    ServiceProcess::Options options;
    options.args = {std::to_string(probe.port())};
    ServiceProcess service(options);
    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 90s)) << service.output();

    const std::size_t beforePlug = sim.peer().frames().size();
    sim.plugCard(kSlot, card);
    ASSERT_TRUE(service.waitForOutput("m_BoardHotPlugCallback slot4096 board17 boardSet4", 60s)) << service.output();
    // Two more answers: everything the start sends has left the queue by then.
    ASSERT_TRUE(sim.waitForBoardInfoRequests(sim.boardInfoRequests() + 3, 30s));
    // The preview sampling and the fans' frames of the refresh are not this test's concern, nor the
    // front light's frame that the end of start-up may send around the plug.
    std::vector<Bytes> plugged = withoutBackgroundTraffic(framesBesidesBoardInfo(sim, beforePlug));
    chassisframes::dropStartupTraffic(plugged);
    // The card's own start gives each of its four inputs its EDID (sent on their own, so they may
    // fall anywhere among the rest); the engine's hot-plug handling then sends the card's
    // parameters (its picture settings: balance, the adjustment of each input, brightness, grey
    // range; and, in the demo, which has no screens, the layer sequence's bracket for "no screen"
    // around the back board's crossbar), then the layers of the screens that use the card (again
    // the bracket around the crossbar). An input card has no net ports to darken.
    std::vector<int> cardKinds;
    std::vector<int> backBoardKinds;
    int edids = 0;
    for (const Bytes& f : plugged) {
        if (!toCard(f)) {
            backBoardKinds.push_back(f[16]);
        } else if (f[16] == 0x69) {
            ++edids;
        } else {
            cardKinds.push_back(f[16]);
        }
    }
    EXPECT_EQ(edids, 4) << describe(plugged);
    EXPECT_EQ(cardKinds, (std::vector<int>{0x2E, 0x8C, 0x8C, 0x8C, 0x8C, 0x80, 0x6B, 0x6B})) << describe(plugged);
    EXPECT_EQ(backBoardKinds, (std::vector<int>{0x48, 0x11, 0x49, 0x48, 0x11, 0x49})) << describe(plugged);
    const Bytes start = noScreenBatch(0x48), end = noScreenBatch(0x49);
    EXPECT_EQ(std::count(plugged.begin(), plugged.end(), start), 2) << describe(plugged);
    EXPECT_EQ(std::count(plugged.begin(), plugged.end(), end), 2) << describe(plugged);
    const std::string out = service.output();
    std::size_t at = 0;
    for (const std::string step :
         {"who15CArmToFpgaFrame m_BoardHotPlugCallback slot4096 board17 boardSet4",
          "tarvik CArmToFpgaFrame::SetParamToFpga start", "CArmToFpgaFrame::sendLayer_ex SBoard slot4096 board17",
          "qmd_preview insert or pullOut EVideoInputBoard"}) {
        const std::size_t found = out.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << out;
        at = found + step.size();
    }

    const std::size_t beforePull = sim.peer().frames().size();
    ASSERT_TRUE(sim.pullCard(kSlot));
    ASSERT_TRUE(service.waitForOutput("CSubBoardSimulator::pullOut slot4096", 60s)) << service.output();
    ASSERT_TRUE(sim.waitForBoardInfoRequests(sim.boardInfoRequests() + 3, 30s));
    const std::vector<Bytes> pulled = withoutBackgroundTraffic(framesBesidesBoardInfo(sim, beforePull));
    EXPECT_TRUE(std::none_of(pulled.begin(), pulled.end(), toCard)) << describe(pulled);
    EXPECT_EQ(service.stop(), 0);
}

// Plugged, pulled and plugged again; then two cards change places, so that the board object that
// served one slot is taken from the pool of removed boards for the other. Each time the service's
// upload thread looks the cards up for the pushes while the FPGA answers re-key them; the service
// must end cleanly (a ThreadSanitizer build makes any data race its exit status).
TEST(HotPlugRoad, ASubscribedHostIsToldOfEveryPlugAndPullOfACard)
{
    constexpr uint16_t kOtherSlot = 4097;
    CChassis chassis = demoChassis();
    ASSERT_TRUE(chassis.slots.count(kSlot) && chassis.slots.count(kOtherSlot));
    const CChassis::SCard card = chassis.slots.at(kSlot);
    const CChassis::SCard otherCard = chassis.slots.at(kOtherSlot);
    ASSERT_NE(card.boardType, otherCard.boardType);
    chassis.slots.erase(kSlot);
    CChassisSimulator sim{chassis};
    ASSERT_TRUE(sim.valid());
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    UdpTestPeer probe;
    ServiceProcess::Options options;
    options.args = {std::to_string(probe.port())};
    ServiceProcess service(options);
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 90s)) << service.output();
    HostConnection host(port);
    ASSERT_TRUE(pushframes::subscribe(host, 2, 0x01));

    sim.plugCard(kSlot, card);
    EXPECT_TRUE(awaitPushedList(host, {{kSlot, {card.boardType, true}}}, 90s)) << "plugged\n" << service.output();
    ASSERT_TRUE(sim.pullCard(kSlot));
    EXPECT_TRUE(awaitPushedList(host, {{kSlot, {card.boardType, false}}}, 90s)) << "pulled\n" << service.output();
    sim.plugCard(kSlot, card);
    EXPECT_TRUE(awaitPushedList(host, {{kSlot, {card.boardType, true}}}, 90s)) << "plugged again\n" << service.output();

    CChassis swapped = sim.chassis();
    std::swap(swapped.slots.at(kSlot), swapped.slots.at(kOtherSlot));
    sim.setChassis(swapped);
    EXPECT_TRUE(
        awaitPushedList(host, {{kSlot, {otherCard.boardType, true}}, {kOtherSlot, {card.boardType, true}}}, 90s))
        << "swapped\n"
        << service.output();

    EXPECT_EQ(service.stop(60s), 0) << service.output();
    EXPECT_EQ(service.output().find("ThreadSanitizer"), std::string::npos) << service.output();
}
