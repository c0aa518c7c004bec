/*
 * Sends host frames with command 0x040a, sub-command 0x02, to simulated HDBaseT input cards and
 * checks the resulting work modes, the log and what goes back to the host. The helpers element()
 * and command() build a request byte by byte, and run() processes it with a frame object created
 * by name. An accepted change shows up as a captured push, a busy refusal as an answer frame. The
 * push and the 0x002D query use the same answer class, so answer() reads both.
 */
#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/CDetect002d.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDBaseTx4_IN.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI2_0X2_DP1_2X2.h"
#include "module/subBoard/IO/input/CInputSignalSettle.h"
#include "support/CapturedPushes.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/subBoard/input/InputCardKit.h"
#include "tests/module/toFpgaFrame/FpgaFrameTestOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace hostframe_test;
using inputkit::kSlot;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr ESubBoardID kHDBaseT = CInputBoardSimulatorHDBaseTx4_IN::kBoardType;
constexpr ESubBoardID kHdmi2x2 = CInputBoardSimulatorHDMI2_0X2_DP1_2X2::kBoardType;
constexpr uint16_t kOtherSlot = kSlot + 1;
constexpr uint16_t kSequence = 0x0BCD;

// One element of the command: slot, board type and the mode at byte 7, in `size` bytes (at least 16 taken).
Bytes element(uint16_t slot, ESubBoardID type, EHDBTInWorkMode mode, std::size_t size)
{
    Bytes e(std::max<std::size_t>(size, 16), 0);
    e[0] = static_cast<uint8_t>(slot);
    e[1] = static_cast<uint8_t>(slot >> 8);
    e[2] = static_cast<uint8_t>(type);
    e[7] = mode;
    // Bytes past the element size must not be read: fill them with a mode that would show.
    for (std::size_t i = size; i < e.size(); ++i) {
        // With size 4 this also overwrites byte 7: the mode 2 becomes 1. A reader that ignores the
        // element size would then set 1 and not the expected 0.
        e[i] = 1;
    }
    return e;
}

// The payload has a 16-byte head with the element size at 8 and the count at 12, both four bytes,
// low byte first; the elements follow back to back. Size and count are not derived from
// `elements`, so a test can announce values that the bytes do not match.
SHostFrame command(uint32_t elementSize, uint32_t count, const std::vector<Bytes>& elements,
                   uint8_t flags = 0x04 /* answer wanted */)
{
    SHostFrame f;
    f.cmd = 0x040a;
    f.sub = 0x02;
    f.sn = kSequence;
    f.flags = flags;
    f.payload.assign(16, 0);
    for (std::size_t i = 0; i < 4; ++i) {
        f.payload[8 + i] = static_cast<uint8_t>(elementSize >> (8 * i));
        f.payload[12 + i] = static_cast<uint8_t>(count >> (8 * i));
    }
    for (const Bytes& e : elements) {
        f.payload.insert(f.payload.end(), e.begin(), e.end());
    }
    return f;
}

class HDBaseTWorkModeCommand : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        InputCardTest::SetUp();
        std::error_code ec;
        // Must come before startDone(): a starting card reads its mode from a file, and one left
        // by an earlier test would replace the mode 0 expected of a new card. With `ec`, a failing
        // removal does not throw.
        std::filesystem::remove_all(device()->getDeviceSimulatorHelper()->getStoreDir() + "/inputBoard", ec);
        // The clock stands still, so no time passes for the settling however slow the run is. The
        // hook sits on a singleton, hence the reset in TearDown().
        CInputSignalSettle::getInstance()->setClockForTesting([] { return CInputSignalSettle::Clock::time_point{}; });
        m_card = dynamic_cast<CInputBoardSimulatorHDBaseTx4_IN*>(
            device()->createSubBoardSimulator(kSlot, kHDBaseT, BoardSet_Input, 1));
        if (m_card != nullptr) {
            m_card->startDone();
        }
        boardkit::drainHotPlugDeliveries();
    }
    void TearDown() override
    {
        CInputSignalSettle::getInstance()->setClockForTesting(nullptr);
        InputCardTest::TearDown();
    }
    static CBaseFrame::FrameList run(const SHostFrame& request)
    {
        auto frame = CObjectFactory::createSharedPtrObject<CBaseFrame>("CHostToArmFrame040a02");
        // ASSERT_NE does not compile in a function that returns a value, so the failure is
        // recorded here and the null case leaves by hand. The empty list looks like an accepted
        // command, but the test has already failed.
        EXPECT_NE(frame, nullptr);
        if (!frame) {
            return {};
        }
        frame->setFrameWrapper(makeFrame(request.bytes()));
        return frame->process();
    }

    CInputBoardSimulatorHDBaseTx4_IN* m_card = nullptr;
    RecordingFpgaOutput m_fpga;
};

std::vector<uint8_t> answer(CAbsDetect& detect, std::size_t capacity)
{
    // The 0xEE fill exposes bytes that the answer counts in its length but did not write, for
    // instance where the expected record has 0.
    std::vector<uint8_t> buffer(capacity, 0xEE);
    detect.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    const uint32_t length = detect.doDetect();
    detect.setAnswerData(nullptr, 0);
    buffer.resize(std::min<std::size_t>(length, capacity));
    return buffer;
}

Bytes query(const std::vector<SBoard>& cards)
{
    // A query has 22 bytes before the card list, the card count in byte 18 and four bytes per
    // card: slot, low byte first, type, and one byte left 0.
    Bytes bytes(22 + 4 * cards.size(), 0);
    bytes[18] = static_cast<uint8_t>(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        bytes[22 + 4 * i] = static_cast<uint8_t>(cards[i].slot);
        bytes[23 + 4 * i] = static_cast<uint8_t>(cards[i].slot >> 8);
        bytes[24 + 4 * i] = cards[i].type;
    }
    return bytes;
}

}  // namespace

TEST_F(HDBaseTWorkModeCommand, ElementsFollowEachOtherByTheirSizeButAtLeastSixteenBytes)
{
    ASSERT_NE(m_card, nullptr);
    struct Case {
        const char* name;
        uint32_t elementSize;
        std::vector<Bytes> elements;
        EHDBTInWorkMode mode;
    };
    const Case cases[] = {
        // Two changes: the second element, at offset 32, decides.
        {"size 8 takes 16 each", 8, {element(kSlot, kHDBaseT, 2, 8), element(kSlot, kHDBaseT, 1, 8)}, 1},
        // At offsets 16 and 40; of each only the first 16 bytes count.
        {"size 24 takes 24 each", 24, {element(kSlot, kHDBaseT, 2, 24), element(kSlot, kHDBaseT, 0, 24)}, 0},
        // The mode byte lies past an element of 4 bytes and reads as 0.
        {"size 4 hides the mode", 4, {element(kSlot, kHDBaseT, 2, 4)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The card starts in a mode other than the expected one, so a command without effect
        // cannot pass. The first case goes through 0, 2, 1, the second through 1, 2, 0.
        m_card->setHDbaseTInWorkMode(c.mode == 0 ? 1 : 0);
        CapturedPushes pushes;
        // The command asks for an answer, yet success returns no frame: the push with the
        // request's sequence number takes that role.
        EXPECT_TRUE(run(command(c.elementSize, static_cast<uint32_t>(c.elements.size()), c.elements)).empty());
        EXPECT_EQ(m_card->getHDbaseTInWorkMode(), c.mode);
        ASSERT_FALSE(pushes.objects().empty());
        EXPECT_EQ(pushes.objects().back().front()->getCmdID(), kSequence);
    }
}

TEST_F(HDBaseTWorkModeCommand, ElementsForOtherCardsAreLoggedAndSkipped)
{
    ASSERT_NE(m_card, nullptr);
    CapturedPushes pushes;
    LogCapture log;
    // The valid element comes last, so neither of the two rejected ones may end the loop.
    run(command(16, 3,
                {element(5, kHdmi2x2, 2, 16), element(kOtherSlot, kHDBaseT, 2, 16), element(kSlot, kHDBaseT, 2, 16)}));
    EXPECT_EQ(log.count(spdlog::level::err, "CHostToArmFrame040a02 board type is wrong, slot:5, boardType:50"), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, "cannot get subBoardSimulator, slot:4097, boardType:54"), 1u);
    EXPECT_EQ(m_card->getHDbaseTInWorkMode(), 2);
    EXPECT_EQ(pushes.objects().size(), 1u);

    // The same mode again is accepted silently and changes nothing.
    pushes.clear();
    run(command(16, 1, {element(kSlot, kHDBaseT, 2, 16)}));
    EXPECT_TRUE(pushes.names().empty());
}

TEST_F(HDBaseTWorkModeCommand, ACountBeyondTheReceivedBytesIsNotTrusted)
{
    ASSERT_NE(m_card, nullptr);
    LogCapture log;
    // Only one 16-byte element follows the head. It is still applied and the excess count is
    // logged once; an element read from beyond the payload would show up as a wrong board type.
    run(command(16, 0xFFFFFFFF, {element(kSlot, kHDBaseT, 2, 16)}));
    EXPECT_EQ(m_card->getHDbaseTInWorkMode(), 2);
    EXPECT_EQ(log.count(spdlog::level::err, "beyond the payload"), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, "board type is wrong"), 0u);
}

TEST_F(HDBaseTWorkModeCommand, TheAnswerListsTheHDBaseTCardsOfTheQueryByteForByte)
{
    ASSERT_NE(m_card, nullptr);
    ASSERT_TRUE(m_card->setHDbaseTInWorkMode(1));
    auto* other = device()->createSubBoardSimulator(kOtherSlot, kHdmi2x2, BoardSet_Input, 1);
    ASSERT_NE(other, nullptr);
    boardkit::drainHotPlugDeliveries();

    const Bytes both = query({{kOtherSlot, kHdmi2x2}, {kSlot, kHDBaseT}});
    SDetect data(both.data(), both.size());
    CDetect002d detect("CDetect002d");
    detect.setDetectData(&data);
    // 48 is a 32-byte header plus one 16-byte record. The header has the length at 6, the record
    // size at 8 and the count at 28. In the record the type is at 2 and the mode at 6, hence bytes
    // 34 and 38.
    Bytes expected(48, 0);
    const Bytes head{0xAB, 0xAB, 0xAB, 0xAB, 0x2D, 0x00, 48, 0x00, 16, 0, 0, 0};
    std::copy(head.begin(), head.end(), expected.begin());
    expected[28] = 1;
    expected[32] = static_cast<uint8_t>(kSlot);
    expected[33] = static_cast<uint8_t>(kSlot >> 8);
    expected[34] = 0x36;
    expected[38] = 1;
    EXPECT_EQ(answer(detect, 1024), expected);

    // Room for the header only: the card that does not fit is left out and the length says so.
    Bytes headerOnly(expected.begin(), expected.begin() + 32);
    headerOnly[6] = 32;
    headerOnly[28] = 0;
    EXPECT_EQ(answer(detect, 40), headerOnly);
    // No room even for the header: nothing.
    EXPECT_TRUE(answer(detect, 20).empty());

    const Bytes none = query({{kOtherSlot, kHdmi2x2}});
    SDetect noneData(none.data(), none.size());
    detect.setDetectData(&noneData);
    EXPECT_EQ(answer(detect, 1024), headerOnly);
}

TEST_F(HDBaseTWorkModeCommand, ThePushAfterAChangeReportsTheChangedCard)
{
    ASSERT_NE(m_card, nullptr);
    CapturedPushes pushes;
    run(command(16, 1, {element(kSlot, kHDBaseT, 2, 16)}));
    ASSERT_FALSE(pushes.objects().empty());
    // The test gives this object no query: the push itself knows which card changed.
    const std::shared_ptr<IDataToHost> push = pushes.objects().front().front();
    EXPECT_EQ(push->getClassName(), "CDetect002d");
    const Bytes b = answer(*push, 1024);
    ASSERT_EQ(b.size(), 48u);
    EXPECT_EQ(le16(b, 32), kSlot);
    EXPECT_EQ(b[38], 2);
}

// A card still starting reads its file when it starts: a mode set before would be answered and then
// overwritten. The request is refused as a whole with the busy status, and taken once the card started.
TEST_F(HDBaseTWorkModeCommand, ACardStillStartingRefusesTheRequestAsBusy)
{
    ASSERT_NE(m_card, nullptr);
    auto* starting = dynamic_cast<CInputBoardSimulatorHDBaseTx4_IN*>(
        device()->createSubBoardSimulator(kOtherSlot, kHDBaseT, BoardSet_Input, 1));
    ASSERT_NE(starting, nullptr);
    boardkit::drainHotPlugDeliveries();
    ASSERT_FALSE(starting->isReady());
    // The ready card is listed first. If elements were applied while they are being checked,
    // m_card would already be in mode 2 when the starting card is reached.
    const SHostFrame both = command(16, 2, {element(kSlot, kHDBaseT, 2, 16), element(kOtherSlot, kHDBaseT, 2, 16)});

    CapturedPushes pushes;
    const CBaseFrame::FrameList answers = run(both);
    ASSERT_EQ(answers.size(), 1u);
    // The standard answer 0x00EF: bytes 8-9 the sequence number, 10-11 the command word, 12 the
    // sub-command, 20-21 the status (13 busy).
    const Bytes busy = frameBytes(*answers.front());
    ASSERT_GE(busy.size(), 22u);
    EXPECT_EQ(le16(busy, 0), 0x00EF);
    EXPECT_EQ(le16(busy, 8), kSequence);
    EXPECT_EQ(le16(busy, 10), 0x040a);
    EXPECT_EQ(busy[12], 0x02);
    EXPECT_EQ(le16(busy, 20), 13);
    EXPECT_EQ(m_card->getHDbaseTInWorkMode(), 0);
    EXPECT_EQ(starting->getHDbaseTInWorkMode(), 0);
    EXPECT_TRUE(pushes.names().empty());
    // Asked without an answer: refused all the same, in silence.
    EXPECT_TRUE(run(command(16, 1, {element(kOtherSlot, kHDBaseT, 2, 16)}, 0)).empty());
    EXPECT_EQ(starting->getHDbaseTInWorkMode(), 0);

    starting->startDone();
    boardkit::drainHotPlugDeliveries();
    EXPECT_TRUE(run(both).empty());
    EXPECT_EQ(m_card->getHDbaseTInWorkMode(), 2);
    EXPECT_EQ(starting->getHDbaseTInWorkMode(), 2);
}
