// A changed input EDID on its way to the card, through the program's own event loop, output
// queue and FPGA link, to the chassis simulator. No host command sets an input's EDID yet, so the
// test changes the port's record in the device model of an in-process run and sends it as that
// command will; the input card is the one the simulator's chassis reports.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/InProcessLoop.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <thread>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

constexpr uint16_t kInputSlot = 4096;  // the demo chassis' HDMI x4 input card
constexpr std::size_t kEdidAt = 24;

// The power-on work runs on a worker of its own; the test goes on once it is over, so that
// neither its frames nor its end overlap the test's.
bool waitForParametersReady()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    for (int i = 0; i < 900; ++i) {
        if (hub->GetDeviceParamReady()) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

CInputBoardSimulator* waitForInputCard()
{
    for (int i = 0; i < 600; ++i) {
        if (auto* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardSimulator*>(
                kInputSlot, Board_HDMIx4In, 1)) {
            return card;
        }
        std::this_thread::sleep_for(100ms);
    }
    return nullptr;
}

// An EDID frame to the input card at kInputSlot whose first timing is 1280 x 720.
bool isChangedEdid(const CFpgaLinkPeer::Frame& f)
{
    const std::size_t at = CFpgaLinkPeer::kHeaderSize + kEdidAt;
    if (f.bytes.size() < at + 62 || f.bytes[CChassisSimulator::kCommandOffset] != 0x69) {
        return false;
    }
    const std::size_t slot = f.bytes[CFpgaLinkPeer::kHeaderSize + 1] | (f.bytes[CFpgaLinkPeer::kHeaderSize + 2] << 8);
    const auto* edid = &f.bytes[at];
    return slot == kInputSlot && (edid[56] | ((edid[58] & 0xF0) << 4)) == 1280 &&
           (edid[59] | ((edid[61] & 0xF0) << 4)) == 720;
}

void changedEdidReachesTheCard()
{
    CChassisSimulator sim{demoChassis()};
    ASSERT_TRUE(sim.valid());
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    struct StopLoop {
        ~StopLoop() { InProcessLoop::stop(); }
    } stopLoop;
    InProcessLoop::start();

    ASSERT_TRUE(waitForParametersReady());
    CInputBoardSimulator* card = waitForInputCard();
    ASSERT_NE(card, nullptr);
    auto* port = card->getPortSimulator<CInputPortSimulator*>(uint8_t{0});
    if (port == nullptr) {
        port =
            card->createPortSimulator<CInputPortSimulator>(EVideoPortType{17}, SAllChipIdx(1), SFpgaChipPort(0), card);
    }
    tagSVibVideoEDID record;
    // A size that no port reports at start, so that the frame of this change is told apart from
    // the power-on's EDID frames, which may still be on the link.
    record.freq = 6000;
    record.width = 1280;
    record.height = 720;
    record.flag = 0x0200;
    port->getVideoSource()->setVideoEDID(record);

    CArmToFpgaFrame::setInputVideoEDID(kInputSlot, Board_HDMIx4In, 0);

    const auto sent = sim.peer().waitForFrame(isChangedEdid, 30s);
    ASSERT_TRUE(sent.has_value());
    const Bytes frame(sent->bytes.begin() + CFpgaLinkPeer::kHeaderSize, sent->bytes.end());
    ASSERT_EQ(frame.size(), 280u);
    // Slot 4096, 10 ms, no screen, board type 0x11, the port's chip, body 264; EDID of port 0.
    const auto chip = port->GetChipIdx().getValue();
    const Bytes head = {1, 0x00, 0x10, 10,   0,    0, 0x11, chip, 0, 0, 0,    0,
                        0, 0,    0x08, 0x01, 0x69, 0, 0,    0,    0, 0, 0x00, 0x01};
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + kEdidAt), head);
    const Bytes edid(frame.begin() + kEdidAt, frame.end());
    EXPECT_EQ(Bytes(edid.begin(), edid.begin() + 8), (Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(std::accumulate(edid.begin(), edid.begin() + 128, 0u) % 256, 0u);
    EXPECT_EQ(std::accumulate(edid.begin() + 128, edid.end(), 0u) % 256, 0u);
    EXPECT_EQ(edid[56] | ((edid[58] & 0xF0) << 4), 1280);
    EXPECT_EQ(edid[59] | ((edid[61] & 0xF0) << 4), 720);

    // The output thread still holds the pause after the frame; the loop may end only once the
    // link is idle, so one more EDID frame without a pause goes behind it and is awaited.
    auto again = CArmToFpgaFrame::setInputVideoEDID_ex(kInputSlot, Board_HDMIx4In, 0);
    again.pop_back();
    CArmToFpgaFrame::sendNormalComposistSerialFrames(again);
    std::size_t seen = 0;
    const auto second = sim.peer().waitForFrame(
        [&seen](const CFpgaLinkPeer::Frame& f) { return isChangedEdid(f) && ++seen == 2; }, 30s);
    EXPECT_TRUE(second.has_value());
}
}  // namespace

// The run has a process of its own: the program's event loop and device start once per process.
TEST(InputEdidRoadDeathTest, ChangedEdidReachesTheCardAsItsFrame)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            changedEdidReachesTheCard();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
