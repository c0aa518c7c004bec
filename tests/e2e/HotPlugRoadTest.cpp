// A card plugged into the running chassis reaches the FPGAs as the frames of
// its start, in order; a card pulled out hears nothing more.
#include "core/udp/UdpTestPeer.h"
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/DemoChassis.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using chassisframes::framesBesidesBoardInfo;
using chassisframes::noScreenBatch;

constexpr uint16_t kSlot = 4096;
constexpr uint8_t kType = 0x11;

bool toCard(const Bytes& frame)
{
    return (frame[1] | (frame[2] << 8)) == kSlot && frame[6] == kType;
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
    const std::vector<Bytes> plugged = framesBesidesBoardInfo(sim, beforePlug);
    // The card's own start gives each of its three inputs its EDID (sent on their own, so they may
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
    EXPECT_EQ(edids, 3) << describe(plugged);
    EXPECT_EQ(cardKinds, (std::vector<int>{0x2E, 0x8C, 0x8C, 0x8C, 0x80, 0x6B, 0x6B})) << describe(plugged);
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
    const std::vector<Bytes> pulled = framesBesidesBoardInfo(sim, beforePull);
    EXPECT_TRUE(std::none_of(pulled.begin(), pulled.end(), toCard)) << describe(pulled);
    EXPECT_EQ(service.stop(), 0);
}
