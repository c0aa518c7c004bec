// The VGA phase command: its limits, when it sends, saves and pushes, and its failures.
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI1_3x4.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorVGAOrCVBS.h"
#include "module/subBoard/IO/input/port/CInputPortVGA.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "support/CapturedPushes.h"
#include "tests/module/subBoard/input/InputCardKit.h"
#include "tests/module/subBoard/input/InputCommandKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using hostframe_test::LogCapture;
using hostframe_test::SHostFrame;
using inputkit::CapturedSaves;
using inputkit::chipRecord;
using inputkit::CRecord;
using inputkit::kSlot;
using inputkit::SPort;
using inputkit::videoData;

namespace {

// Three tests send hand-built frames to CHostToArmFrame040a00 and watch what comes of them: the
// phase record kept by one port, the frames for the FPGA, the pushes and the save requests. Each
// test gets its own card with two analogue and two composite ports. command() addresses port 1 by
// default, the same port that stored() reads back. The cases of a table run in order against that
// port, so a case starts from the record the one before it left.
constexpr ESubBoardID kVga = EBoard_VGAx2_CVBSx2In;
constexpr uint16_t kSequence = 0x0A00;

// The six values in the order the host sends them. The defaulted comparison lets a test check a
// whole record at once, so an unexpected change in any one value fails it.
struct SAdjust {
    uint8_t type, rowPos, rowOffset, colPos, colOffset, phase;
    bool operator==(const SAdjust&) const = default;
};

// The slot goes low byte first: 4200 (0x1068) becomes 0x68, 0x10. The byte after each position,
// offset and phase keeps the 0xEE filler, so a handler that read one of them as a 16-bit value
// would get a wrong number and fail the checks.
SHostFrame command(uint8_t adjustNow, SAdjust a, uint16_t slot = kSlot, uint8_t videoIdx = 1, ESubBoardID type = kVga)
{
    SHostFrame f;
    f.cmd = 0x040a;
    f.sub = 0x00;
    f.sn = kSequence;
    f.payload.assign(20, 0xEE);  // bytes the command does not read
    f.payload[0] = static_cast<uint8_t>(slot);
    f.payload[1] = static_cast<uint8_t>(slot >> 8);
    f.payload[2] = static_cast<uint8_t>(type);
    f.payload[4] = 19;
    f.payload[5] = videoIdx;
    f.payload[7] = adjustNow;
    f.payload[8] = a.type;
    f.payload[9] = a.rowPos;
    f.payload[11] = a.rowOffset;
    f.payload[13] = a.colPos;
    f.payload[15] = a.colOffset;
    f.payload[17] = a.phase;
    return f;
}

class VgaPhaseCommand : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        InputCardTest::SetUp();
        std::error_code ec;
        // Cleared before the card is created, so no record stored by an earlier run is there to be
        // found. With the error code argument a failed removal does not throw.
        std::filesystem::remove_all(device()->getDeviceSimulatorHelper()->getStoreDir() + "/inputBoard", ec);
        m_card = putStarted<CInputBoardSimulatorVGAOrCVBS>(kSlot, kVga, BoardSet_Input);
        // If the card could not be created, m_port stays null. That is why every test first
        // asserts on m_port.
        if (m_card != nullptr) {
            SPort analogue;
            analogue.signalType = 19;
            SPort composite;
            composite.signalType = 20;
            m_card->updateVideoInfo(
                CRecord(chipRecord(kVga, 0, videoData(460, {analogue, analogue, composite, composite}))).view());
            m_card->updateAllPortIdx();
            // Index 1 is the second analogue port; indexes 2 and 3 are the composite ones.
            m_port = m_card->getPortSimulator<CInputPortVGA*>(1);
        }
    }
    SAdjust stored() const
    {
        F2A::SF2APhaseAdjust r;
        m_port->getPhaseAdjustInfo(r);
        return {r.type, r.rowPos, r.rowOffset, r.colPos, r.colOffset, r.phase};
    }
    std::size_t framesSent() const { return inputkit::frameSlots(m_fpga).size(); }

    CInputBoardSimulatorVGAOrCVBS* m_card = nullptr;
    CInputPortVGA* m_port = nullptr;
    RecordingFpgaOutput m_fpga;
};

}  // namespace

// Positions stop at 50 and the phase at 63. An offset is a sign in bit 7 and a size in the low
// seven bits, limited to 25: 0x9A is sign 1 with 26 and becomes 0x99, while 0x7F is sign 0 with
// 127 and becomes 0x19.
TEST_F(VgaPhaseCommand, ValuesAreLimitedKeepingTheOffsetSignAndOnlyTakenWithBitZeroOfTheType)
{
    ASSERT_NE(m_port, nullptr);
    struct Case {
        const char* name;
        SAdjust sent;
        SAdjust kept;
    };
    const Case cases[] = {
        {"at the limits", {1, 50, 0x19, 50, 0x99, 63}, {1, 50, 0x19, 50, 0x99, 63}},
        {"one above", {1, 51, 0x9A, 51, 0x1A, 64}, {1, 50, 0x99, 50, 0x19, 63}},
        {"far above", {3, 255, 0x7F, 90, 0xFF, 200}, {3, 50, 0x19, 50, 0x99, 63}},
        // Bit 0 clear: only the type byte is taken.
        {"type 2", {2, 5, 5, 5, 5, 5}, {2, 50, 0x19, 50, 0x99, 63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An adjust-now value of 2 stores without sending. The command also returns nothing to the
        // host.
        EXPECT_TRUE(inputkit::runCommand("CHostToArmFrame040a00", command(2, c.sent)).empty());
        EXPECT_EQ(stored(), c.kept);
    }
}

TEST_F(VgaPhaseCommand, AChangeIsSavedAndPushedAndSentOnlyWhenTheHostAsksForItNow)
{
    ASSERT_NE(m_port, nullptr);
    struct Case {
        const char* name;
        uint8_t adjustNow;
        SAdjust sent;
        bool changed;
        bool sends;
    };
    // Order matters here: the second case changes only the row position from 10 to 11, and the
    // last two repeat that record, so they are the unchanged ones.
    const Case cases[] = {
        {"changed, not now", 2, {1, 10, 0, 10, 0, 10}, true, false},
        {"changed, now", 1, {1, 11, 0, 10, 0, 10}, true, true},
        // Equal record: nothing saved or pushed, but a send when asked.
        {"unchanged, now", 1, {1, 11, 0, 10, 0, 10}, false, true},
        {"unchanged, stored only", 0, {1, 11, 0, 10, 0, 10}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Frames pile up in m_fpga across cases, so they are dropped before each command. The push
        // and save recorders are new for each case.
        inputkit::clearFrames(m_fpga);
        CapturedPushes pushes;
        CapturedSaves saves;
        inputkit::runCommand("CHostToArmFrame040a00", command(c.adjustNow, c.sent));
        EXPECT_EQ(framesSent() != 0, c.sends);
        if (c.changed) {
            // One push holding one upload. This must stop the test on failure, because the next
            // line indexes into the result.
            ASSERT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{{"CUpload002b"}}));
            const auto push = pushes.objects()[0][0];
            // The push carries the sequence number of the host frame that caused it.
            EXPECT_EQ(push->getCmdID(), kSequence);
            EXPECT_EQ(dynamic_cast<CUpload002b&>(*push).getInputBoards(), (std::list<SBoard>{{kSlot, kVga}}));
            const auto requests = saves.all();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].params, (std::set<IBaseStoreParam*>{m_card}));
            EXPECT_FALSE(requests[0].immediate);
        } else {
            EXPECT_TRUE(pushes.names().empty());
            EXPECT_TRUE(saves.all().empty());
        }
    }
}

TEST_F(VgaPhaseCommand, TheLogShowsTheValuesAsReceivedAndFailuresChangeNothing)
{
    ASSERT_NE(m_port, nullptr);
    auto* hdmi = putStarted<CInputBoardSimulatorHDMI1_3x4>(kSlot + 1, Board_HDMIx4In, BoardSet_Input);
    ASSERT_NE(hdmi, nullptr);
    {
        LogCapture log;
        // The log line splits the raw offset 0x9A into sign 1 and size 26 and shows row 90,
        // although 25 and 50 are what the limits allow.
        inputkit::runCommand("CHostToArmFrame040a00", command(0, {1, 90, 0x9A, 3, 0x05, 70}));
        EXPECT_EQ(log.count(spdlog::level::info,
                            "CHostToArmFrame040a00 adjustType=1 row = 90 sign = 1 offset=26 col "
                            "= 3 sign = 0 offset=5"),
                  1u);
        EXPECT_EQ(stored().rowPos, 50);
    }
    // Taken after the command above, so the record differs from the all-ones values in the failing
    // frames and a stray write would show.
    const SAdjust before = stored();
    struct Case {
        const char* name;
        SHostFrame frame;
        const char* error;
    };
    // All three ask for an immediate send, so a handler that went on after the error would also
    // leave a frame. A card of another kind gives the same error as an empty slot, even though the
    // frame names its type correctly.
    const Case cases[] = {
        {"no card in the slot", command(1, {1, 1, 1, 1, 1, 1}, 4200), "CHostToArmFrame040a00 ip is null"},
        {"not a VGA card", command(1, {1, 1, 1, 1, 1, 1}, kSlot + 1, 0, Board_HDMIx4In),
         "CHostToArmFrame040a00 ip is null"},
        // Port 2 is a composite input.
        {"not a VGA port", command(1, {1, 1, 1, 1, 1, 1}, kSlot, 2), "CHostToArmFrame040a00 portSim is null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        CapturedPushes pushes;
        CapturedSaves saves;
        inputkit::clearFrames(m_fpga);
        inputkit::runCommand("CHostToArmFrame040a00", c.frame);
        EXPECT_EQ(log.count(spdlog::level::err, c.error), 1u);
        EXPECT_EQ(stored(), before);
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(saves.all().empty());
        EXPECT_EQ(framesSent(), 0u);
    }
}
