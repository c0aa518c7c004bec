// The input EDID frames: which ports of which cards get one, how each is
// addressed, what the EDID carries, and the pause that closes the list.
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/message/CMessageCenter.h"
#include "runtime/message/CMesssgBase.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>

#include <mutex>
#include <numeric>

using namespace framekit;

namespace {
// Puts simulated input cards in service, asks CArmToFpgaFrame for their EDID frames and compares
// the bytes with heads built by hand. inputCard sets up ports and their records,
// setInputVideoEDID_ex returns the frames and causes the notices, and heads or lanFrame turn the
// frames into bytes. EdidNotices::take then pumps the message center and hands over what arrived.
// That collector is shared by the whole process, so SetUp empties it before each test. The plain
// setInputVideoEDID returns nothing and is checked through what the fixture's out recorded.
constexpr EVideoPortType kHdmiPort = 17;  // EDID type 2: base block and CTA extension
// The EDID follows a 16-byte header and an 8-byte body head. With its 256 bytes the frame is 24 +
// 256 = 280 bytes, and the body length in the header is 8 + 256 = 264.
constexpr std::size_t kEdidAt = 24;

struct SNotice {
    uint16_t slot;
    uint8_t boardType;
    uint16_t port;
    bool operator==(const SNotice&) const = default;
};

// Every "MSG_SetInputEDID_Notify" delivered in this process, in order.
class EdidNotices {
public:
    // The function-local static is built on the first call, so the topic is subscribed once
    // however many tests run. The callback keeps this and nothing here unsubscribes, so a
    // collector per test would leave a dangling pointer behind.
    static EdidNotices& instance()
    {
        static EdidNotices notices;
        return notices;
    }
    // Delivers what the builders published and returns what reached the topic since the last call.
    std::vector<SNotice> take()
    {
        // Notices reach m_seen only when the center is pumped, so this must come before the read.
        // The round count is fixed rather than tied to an empty queue; a notice still waiting
        // after it would surface in a later take.
        for (int i = 0; i < 4096; ++i) {
            CMessageCenter::instance()->processMessage();
        }
        // Taken only after the pumping, because the callback locks the same non-recursive mutex
        // and would deadlock if it ran on this thread with the lock held. The exchange empties the
        // list under the lock, so each notice is returned once.
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_seen, {});
    }

private:
    EdidNotices()
    {
        CMessageCenter::instance()->subscribe("MSG_SetInputEDID_Notify", [this](std::shared_ptr<CMesssgBase> m) {
            // Slot, type and port exist only in the derived message. If the cast fails, ASSERT_NE
            // records the failure and leaves this lambda, not the running test, and no notice is
            // stored.
            auto* board = dynamic_cast<CMesssgBoard*>(m.get());
            ASSERT_NE(board, nullptr);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.push_back({board->slot, board->boardType, board->port});
        });
    }
    std::mutex m_mutex;
    std::vector<SNotice> m_seen;
};

tagSVibVideoEDID record1080p60()
{
    tagSVibVideoEDID record;
    record.freq = 6000;
    record.width = 1920;
    record.height = 1080;
    record.flag = 0x0200;  // timing from the fixed table
    return record;
}

// A record in raw mode: its data are the EDID itself.
tagSVibVideoEDID rawRecord()
{
    tagSVibVideoEDID record;
    record.flag = 2 << 12;
    for (std::size_t i = 0; i < sizeof record.data; ++i) {
        // Descending bytes make a shifted or rebuilt EDID visible. Over 256 bytes neither 128-byte
        // half sums to 0 modulo 256 (each leaves 192), so a checksum recomputed by the builder
        // would break the comparison.
        record.data[i] = static_cast<uint8_t>(255 - i);
    }
    return record;
}

// Header of an EDID frame (interval 10 ms, no screen, body 264), then the body head.
Bytes edidFrameHead(uint16_t slot, uint8_t type, uint8_t chip, uint8_t port)
{
    // Multi-byte fields are little-endian: slot 4300 is 0x10CC and gives 0xCC, 0x10. Bytes 14 and
    // 15 hold 0x0108 = 264, and bytes 22 and 23 hold 0x0100 = 256. Positions left at 0 are
    // compared too.
    Bytes bytes(kEdidAt, 0);
    bytes[0] = 1;
    bytes[1] = static_cast<uint8_t>(slot & 0xFF);
    bytes[2] = static_cast<uint8_t>(slot >> 8);
    bytes[3] = 10;
    bytes[6] = type;
    bytes[7] = chip;
    bytes[14] = 0x08;
    bytes[15] = 0x01;
    bytes[16] = 0x69;
    bytes[18] = port;
    bytes[22] = 0x00;
    bytes[23] = 0x01;
    return bytes;
}

// inputCard uses idx both as the port on the chip and as the port index on the card, so it must be
// unique across the chips of one card.
struct SPortPlace {
    uint8_t chip;
    uint8_t idx;
};
}  // namespace

class InputEdidFrames : public FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        // Runs after the base set-up. It also creates the collector if this is the first test, so
        // the subscription exists before a builder publishes.
        EdidNotices::instance().take();
    }

    // Returns null when the card could not be put in service, so each test asserts on the result
    // before it builds frames. Each port gets the same record.
    CInputBoardSimulator* inputCard(uint16_t slot, ESubBoardID type, std::initializer_list<SPortPlace> ports,
                                    const tagSVibVideoEDID& record = record1080p60())
    {
        auto* card = putInService<CInputBoardSimulator>(slot, type, BoardSet_Input);
        if (card == nullptr) {
            return nullptr;
        }
        for (const SPortPlace& p : ports) {
            auto* port = card->createPortSimulator<CInputPortSimulator>(kHdmiPort, SAllChipIdx(p.chip),
                                                                        SFpgaChipPort(p.idx), card);
            port->setPortIdxToBoard(p.idx);
            port->getVideoSource()->setVideoEDID(record);
        }
        return card;
    }

    // The head of each EDID frame (the delay entry last, as "delay <ms>").
    static std::vector<Bytes> heads(const CArmToFpgaFrame::FrameList& frames)
    {
        std::vector<Bytes> all;
        for (const auto& w : frames) {
            // A delay entry is turned into text so that one vector comparison covers content and
            // order together. The interval is in microseconds: 10000 / 1000 gives "delay 10".
            if (w->isDelayFrame != 0) {
                const std::string text = "delay " + std::to_string(w->interval.getValue() / 1000);
                all.emplace_back(text.begin(), text.end());
                continue;
            }
            const Bytes bytes = lanFrame(*w);
            // The minimum keeps a frame shorter than 24 bytes from being read past its end; it
            // then fails the comparison as a short head.
            all.emplace_back(bytes.begin(), bytes.begin() + std::min<std::size_t>(kEdidAt, bytes.size()));
        }
        return all;
    }

    static Bytes delayEntry()
    {
        // Must match the text that heads writes for a 10 ms pause, character for character.
        const std::string text = "delay 10";
        return Bytes(text.begin(), text.end());
    }
};

TEST_F(InputEdidFrames, A1080p60RecordGivesTheWholeFrameWithValidChecksums)
{
    // The requested port 1 sits on chip 1, so both address bytes are nonzero and cannot be
    // mistaken for zero-filled ones.
    ASSERT_NE(inputCard(4300, Board_HDMIx4In, {{0, 0}, {1, 1}}), nullptr);

    const auto frames = CArmToFpgaFrame::setInputVideoEDID_ex(4300, Board_HDMIx4In, 1);

    ASSERT_EQ(frames.size(), 2u);
    const SFrameWrapper& w = *frames.front();
    const Bytes bytes = lanFrame(w);
    ASSERT_EQ(bytes.size(), 280u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + kEdidAt), edidFrameHead(4300, 0x11, 1, 1));
    // The request: to the card itself, paced 10 ms, for the raw link.
    EXPECT_EQ(w.slot, 4300);
    EXPECT_EQ(w.boardType, Board_HDMIx4In);
    EXPECT_EQ(w.interval.getValue(), 10000u);
    EXPECT_EQ(w.channelType, FrameChannelType_ATF_LAN);

    const Bytes edid(bytes.begin() + kEdidAt, bytes.end());
    const Bytes edidHeader = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(Bytes(edid.begin(), edid.begin() + 8), edidHeader);
    // Both blocks sum to 0 modulo 256; the base block announces its one extension.
    EXPECT_EQ(std::accumulate(edid.begin(), edid.begin() + 128, 0u) % 256, 0u);
    EXPECT_EQ(edid[126], 1);
    EXPECT_EQ(edid[128], 0x02);
    EXPECT_EQ(std::accumulate(edid.begin() + 128, edid.end(), 0u) % 256, 0u);
    // The preferred timing: 148.5 MHz, 1920 x 1080.
    EXPECT_EQ(edid[54] | (edid[55] << 8), 14850);
    // Each size is split into a low byte and the high nibble of a later byte. 1920 is 0x780: 0x80
    // in byte 56, and 0x70 from byte 58 shifted left by 4 gives 0x700.
    EXPECT_EQ(edid[56] | ((edid[58] & 0xF0) << 4), 1920);
    EXPECT_EQ(edid[59] | ((edid[61] & 0xF0) << 4), 1080);

    EXPECT_EQ(frames.back()->isDelayFrame, 1);
    EXPECT_EQ(frames.back()->interval.getValue(), 10000u);
    EXPECT_EQ(EdidNotices::instance().take(), (std::vector<SNotice>{{4300, 0x11, 1}}));
}

TEST_F(InputEdidFrames, ARawRecordIsSentAsStored)
{
    ASSERT_NE(inputCard(4301, Board_HDMIx4In, {{0, 0}}, rawRecord()), nullptr);

    const auto frames = CArmToFpgaFrame::setInputVideoEDID_ex(4301, Board_HDMIx4In, 0);

    ASSERT_EQ(frames.size(), 2u);
    Bytes expected = edidFrameHead(4301, 0x11, 0, 0);
    const tagSVibVideoEDID raw = rawRecord();
    expected.insert(expected.end(), std::begin(raw.data), std::end(raw.data));
    EXPECT_EQ(lanFrame(*frames.front()), expected);
}

struct SSelectCase {
    const char* name;
    uint16_t slot;
    uint8_t boardType;
    uint16_t videoIdx;
    // Serves twice: as the frame heads and, through their slot, type and port bytes, as the
    // notices. A case with an empty list therefore also demands that no notice was published.
    std::vector<Bytes> expected;
    // Arguments the builder refuses give no pause either.
    bool refused = false;
};

// Two HDMI cards (slot 4310: seven ports on chips 0 and 1; slot 4311: one port) and a 3-in-1 card.
// A lookup that finds no card or port still ends with the pause.
class InputEdidSelection : public InputEdidFrames, public ::testing::WithParamInterface<SSelectCase> {};

TEST_P(InputEdidSelection, TakesThePortsTheArgumentsName)
{
    // The wildcard cases need these three to be the only input cards with ports in the model,
    // since another one would add frames.
    ASSERT_NE(inputCard(4310, Board_HDMIx4In, {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}}), nullptr);
    ASSERT_NE(inputCard(4311, Board_HDMIx4In, {{1, 0}}), nullptr);
    ASSERT_NE(inputCard(4312, Board_3IN1In, {{0, 0}}), nullptr);
    const SSelectCase& c = GetParam();

    const auto frames =
        CArmToFpgaFrame::setInputVideoEDID_ex(c.slot, static_cast<ESubBoardID>(c.boardType), c.videoIdx);

    std::vector<Bytes> expected = c.expected;
    if (!c.refused) {
        expected.push_back(delayEntry());
    }
    EXPECT_EQ(heads(frames), expected);
    std::vector<SNotice> notices;
    for (const Bytes& head : c.expected) {
        notices.push_back({static_cast<uint16_t>(head[1] | (head[2] << 8)), head[6], head[18]});
    }
    EXPECT_EQ(EdidNotices::instance().take(), notices);
}

// Slot 0xFFFF ignores the port argument and takes ports 0 to 5 of each matching card, so port 6 of
// slot 4310 gets no frame; type 0x00 then matches both card types. With a real slot, type 0x00 or
// port 6 gives an empty list, although slot 4310 does have a port 6. The 3-in-1 card's port was
// placed on chip 0, yet its frame names chip 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputEdidSelection,
    ::testing::Values(
        SSelectCase{"OnePortOfOneCard", 4310, 0x11, 2, {edidFrameHead(4310, 0x11, 0, 2)}},
        SSelectCase{"PortOnItsChip", 4310, 0x11, 4, {edidFrameHead(4310, 0x11, 1, 4)}},
        SSelectCase{"CardWithoutThatPort", 4311, 0x11, 3, {}},
        SSelectCase{"ThreeInOneCardNamesChip2", 4312, 0x12, 0, {edidFrameHead(4312, 0x12, 2, 0)}},
        SSelectCase{"AllSlotsOfOneTypeFirstSixPorts",
                    0xFFFF,
                    0x11,
                    5,
                    {edidFrameHead(4310, 0x11, 0, 0), edidFrameHead(4310, 0x11, 0, 1), edidFrameHead(4310, 0x11, 0, 2),
                     edidFrameHead(4310, 0x11, 1, 3), edidFrameHead(4310, 0x11, 1, 4), edidFrameHead(4310, 0x11, 1, 5),
                     edidFrameHead(4311, 0x11, 1, 0)}},
        SSelectCase{"AllSlotsAllTypes",
                    0xFFFF,
                    0x00,
                    0,
                    {edidFrameHead(4310, 0x11, 0, 0), edidFrameHead(4310, 0x11, 0, 1), edidFrameHead(4310, 0x11, 0, 2),
                     edidFrameHead(4310, 0x11, 1, 3), edidFrameHead(4310, 0x11, 1, 4), edidFrameHead(4310, 0x11, 1, 5),
                     edidFrameHead(4311, 0x11, 1, 0), edidFrameHead(4312, 0x12, 2, 0)}},
        SSelectCase{"RealSlotNeedsABoardType", 4310, 0x00, 2, {}, true},
        SSelectCase{"PortSixIsOutOfRange", 4310, 0x11, 6, {}, true}, SSelectCase{"NoCardInTheSlot", 4399, 0x11, 0, {}}),
    [](const ::testing::TestParamInfo<SSelectCase>& info) { return std::string(info.param.name); });

// The cards whose FPGA takes all its ports' EDIDs on a further chip are told how many chips carry ports.
TEST_F(InputEdidFrames, HdbaseTInputCardNamesItsChipCount)
{
    // Chips 0 and 1 carry the ports, so the chip byte is 2, although the requested port 3 sits on
    // chip 1.
    ASSERT_NE(inputCard(4320, static_cast<ESubBoardID>(0x36), {{0, 0}, {0, 1}, {1, 2}, {1, 3}}), nullptr);

    const auto frames = CArmToFpgaFrame::setInputVideoEDID_ex(4320, static_cast<ESubBoardID>(0x36), 3);

    EXPECT_EQ(heads(frames), (std::vector<Bytes>{edidFrameHead(4320, 0x36, 2, 3), delayEntry()}));
}

TEST_F(InputEdidFrames, PlainTwinSendsTheFramesAndThePauseAsOneUnit)
{
    ASSERT_NE(inputCard(4330, Board_HDMIx4In, {{0, 0}}), nullptr);

    CArmToFpgaFrame::setInputVideoEDID(4330, Board_HDMIx4In, 0);

    // One composite holding both entries keeps the pause directly behind its frame; two separate
    // sends would not show up as a single composite.
    ASSERT_EQ(out.composites.size(), 1u);
    const FrameWrapperList sent = wrappersOf(out.composites.front());
    ASSERT_EQ(sent.size(), 2u);
    const Bytes bytes = lanFrame(*sent.front());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + kEdidAt), edidFrameHead(4330, 0x11, 0, 0));
    EXPECT_EQ(sent.back()->isDelayFrame, 1);
}
