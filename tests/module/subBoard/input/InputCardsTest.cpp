/*
 * Tests how four input cards turn board-information records into port signals, audio data, link
 * state, port numbers and hot-plug messages. A typical test creates a card through the device,
 * builds record bytes with the kit and hands them to updateVideoInfo, checkFpgaPhyLink or
 * updateAllData, then reads the outcome back from the returned flags, the card and its ports.
 * Behaviour that several cards share runs as parameterized tests over SCardKind rows, while rules
 * of a single card have tests of their own. A card remembers earlier records, so the order of
 * calls inside a test matters.
 */
#include "module/base/detectAnswer/CDetect0062.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/input/CInputBoardSimulator3GSDIx4.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI1_3x4.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI1p3x6.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI1p3x8_4_IN.h"
#include "module/subBoard/IO/input/CInputPortRecord.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "runtime/message/SelfMessager.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/subBoard/input/InputCardKit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <vector>

using boardinfo::packetOf;
using hostframe_test::LogCapture;
using inputkit::chipRecord;
using inputkit::CRecord;
using inputkit::kSlot;
using inputkit::SPort;
using inputkit::videoData;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using boardkit::HotPlugMessages;

namespace {

constexpr ESubBoardID kSdi = Board_3GSDIx4In;
constexpr ESubBoardID kHdmiX4 = Board_HDMIx4In;
constexpr ESubBoardID kHdmiX6 = static_cast<ESubBoardID>(0x31);
constexpr ESubBoardID kHdmiX84 = static_cast<ESubBoardID>(0x38);

// What the decoders of the four cards have in common, and where they differ.
struct SCardKind {
    // Becomes the suffix of the parameterized test names, so it must be unique among the rows and
    // hold only letters, digits and underscores.
    const char* name;
    ESubBoardID type;
    std::size_t minData;         // the shortest chip-0 data the card decodes
    std::vector<uint8_t> chips;  // the chips whose records make the card complete
    uint8_t maxPorts;
    EVideoPortType portType;
    bool formatBit5;
    bool audio;
    bool roundsSampleRate;
};

// The values follow the field order of SCardKind. The port maximum counts the whole card: the 4 of
// kX84Kind are two on each of its chips 0 and 1. Each minimum length leaves room for all the
// ports: four records end at 27 + 96 * 4 = 411, and the six of kX6Kind at 603, within its 754
// bytes.
const SCardKind kSdiKind{"Sdi3Gx4", kSdi, 528, {0, 1}, 4, 18, false, false, false};
const SCardKind kX4Kind{"Hdmi13x4", kHdmiX4, 560, {0, 1}, 4, 17, true, true, true};
const SCardKind kX6Kind{"Hdmi13x6", kHdmiX6, 754, {0, 1, 2}, 6, 17, true, true, true};
const SCardKind kX84Kind{"Hdmi13x8_4", kHdmiX84, 538, {0, 1, 2}, 4, 17, true, true, false};

class InputCards : public inputkit::InputCardTest {
protected:
    // The 3G-SDI card has a rule of its own on one product.
    boardkit::CScopedDeviceId m_product{EDeviceID::Moraine};

    void SetUp() override
    {
        // The base set-up has to come first, as the clean-up below already goes through device().
        // The product member is constructed before SetUp runs, so it is in force for both.
        InputCardTest::SetUp();
        // Cards load their file when they start: every test starts without one.
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing, and a directory that does
        // not exist is no error.
        std::filesystem::remove_all(device()->getDeviceSimulatorHelper()->getStoreDir() + "/inputBoard", ec);
    }

    // Gives null when the device creates no card or one of another class, so callers assert on it
    // before use. Hot-plug deliveries are drained before returning, so that those of the creation
    // do not run into the test body.
    CInputBoardSimulator* card(ESubBoardID type, uint16_t slot = kSlot)
    {
        auto* created =
            dynamic_cast<CInputBoardSimulator*>(device()->createSubBoardSimulator(slot, type, BoardSet_Input, 1));
        boardkit::drainHotPlugDeliveries();
        return created;
    }
    // The data of a chip-0 record of `kind` with these ports.
    static std::vector<uint8_t> data(const SCardKind& kind, const std::vector<SPort>& ports, uint8_t link = 1)
    {
        return videoData(kind.minData, ports, link);
    }
    // Records of every chip of the card, the video chips with `ports`, all linked.
    static std::vector<boardinfo::SRecord> completeRecords(const SCardKind& kind, const std::vector<SPort>& ports)
    {
        std::vector<boardinfo::SRecord> records;
        for (uint8_t chip : kind.chips) {
            // Chip 0 carries ports on every card, and chip 1 does so on the x8/4 card too. Other
            // chips get a record without data, because the card waits for a record from each chip
            // before it is complete.
            const bool video = chip == 0 || (kind.type == kHdmiX84 && chip == 1);
            records.push_back(chipRecord(kind.type, chip, video ? data(kind, ports) : std::vector<uint8_t>{}));
        }
        return records;
    }
    static CInputPortSimulator* port(CInputBoardSimulator& card, uint8_t boardIdx)
    {
        // The index counts over the whole board from 0, not per chip. Tests take null to mean that
        // the port does not exist.
        return card.getPortSimulator<CInputPortSimulator*>(boardIdx);
    }
};

class CardDecoder : public InputCards, public ::testing::WithParamInterface<SCardKind> {};

}  // namespace

TEST_P(CardDecoder, TurnsAPortRecordIntoTheSignalOfItsPort)
{
    const SCardKind& kind = GetParam();
    CInputBoardSimulator* c = card(kind.type);
    ASSERT_NE(c, nullptr);
    SPort p;
    p.signalType = 18;  // another kind than the card's ports: only the speed level follows it
    p.speedBit = true;
    p.formatHigh = 1;
    // The temporary CRecord owns the bytes behind the view and lives until the end of this full
    // expression, so the view must be used within the same call and not kept in a variable.
    const std::set<ESubBoardChangeFlag> flags =
        c->updateVideoInfo(CRecord(chipRecord(kind.type, 0, data(kind, {p}))).view());
    EXPECT_EQ(flags.count(SubBoardChange_Signal), 1u);

    CInputPortSimulator* first = port(*c, 0);
    ASSERT_NE(first, nullptr);
    // On the HDMI cards the record says 18 and the port still has type 17: the port type comes
    // from the card, not from the record.
    EXPECT_EQ(first->GetPortType(), kind.portType);
    const tagSVibEachSignalInfo signal = first->getVideoSource()->GetSignalInfo();
    EXPECT_EQ(signal.flags, 1);
    EXPECT_EQ(int{signal.width}, 1920);
    EXPECT_EQ(int{signal.height}, 1080);
    // The clock count is 125000000 / 60 = 2083333, a rate of 60 frames a second. The expected
    // value is that rate times 100 plus 0.5, hence 6000.5.
    EXPECT_NEAR(signal.freq, 6000.5F, 0.01F);
    // The low byte gives 3 and formatHigh adds bit 5, so 32 + 3 = 35. A card that does not read
    // bit 5 stays at 3.
    EXPECT_EQ(signal.videoFormat, kind.formatBit5 ? 35 : 3);
    EXPECT_EQ(signal.speedLevel, kind.type == kSdi ? 0 : 2);
    EXPECT_EQ(uint32_t{signal.clockCount}, 125000000U / 60);
    EXPECT_EQ(int{signal.hsyncNum}, 1125);
    EXPECT_EQ(int{signal.timingB}, 77);

    // The same record again changes nothing.
    EXPECT_EQ(
        c->updateVideoInfo(CRecord(chipRecord(kind.type, 0, data(kind, {p}))).view()).count(SubBoardChange_Signal), 0u);
}

TEST_P(CardDecoder, RefusesDataTooShortAndPortCountsAboveTheMaximum)
{
    const SCardKind& kind = GetParam();
    CInputBoardSimulator* c = card(kind.type);
    ASSERT_NE(c, nullptr);
    LogCapture log;
    // One port more than the card has, which makes videoData announce 5, or 7 for the x6 card.
    const std::vector<SPort> ports(kind.maxPorts + 1, SPort{});
    // One byte short.
    std::vector<uint8_t> shortData = videoData(kind.minData - 1, {SPort{}});
    // An empty flag set is how a refused record shows to the caller.
    EXPECT_THAT(c->updateVideoInfo(CRecord(chipRecord(kind.type, 0, shortData)).view()), IsEmpty());
    // A count above what the card has (the x8/4 card takes two ports per chip whatever it is told).
    std::vector<uint8_t> tooMany = videoData(std::max<std::size_t>(kind.minData, 27 + 96 * ports.size()), ports);
    // The length is not at fault here: five ports need 27 + 96 * 5 = 507 bytes and seven need 699,
    // both below the minimum of their cards, so the data has exactly minData bytes and only the
    // count can cause the refusal.
    const std::set<ESubBoardChangeFlag> flags = c->updateVideoInfo(CRecord(chipRecord(kind.type, 0, tooMany)).view());
    if (kind.type == kHdmiX84) {
        // Five ports are announced and the card creates the two of chip 0. Since nothing is
        // refused, the checks below do not apply to it.
        EXPECT_EQ(c->getPortSimulators<CInputPortSimulator*>().size(), 2u);
        return;
    }
    EXPECT_THAT(flags, IsEmpty());
    EXPECT_THAT(c->getPortSimulators<CInputPortSimulator*>(), IsEmpty());
    // The 3G-SDI and x6 cards take not even the link byte of a refused record; the x4 card keeps it.
    EXPECT_EQ(c->isNetportLinked(), kind.type == kHdmiX4);
    EXPECT_GE(log.count(spdlog::level::err, "ASSERT_PRINTF"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cards, CardDecoder, ::testing::Values(kSdiKind, kX4Kind, kX6Kind, kX84Kind),
                         [](const auto& info) { return std::string(info.param.name); });

// `reported` is the sample rate written into the port record, `stored` the rate expected in the
// port's audio source afterwards.
struct SAudioCase {
    const char* name;
    SCardKind kind;
    uint32_t reported;
    uint32_t stored;
};

class CardAudio : public InputCards, public ::testing::WithParamInterface<SAudioCase> {};

TEST_P(CardAudio, HandsThePortsAudioToItsSource)
{
    const SAudioCase& c = GetParam();
    CInputBoardSimulator* board = card(c.kind.type);
    ASSERT_NE(board, nullptr);
    SPort p;
    // A rate other than zero also makes videoData set byte 17 of the port record to 1.
    p.sampleRate = c.reported;
    p.maxLevel = 90;
    const std::set<ESubBoardChangeFlag> flags =
        board->updateVideoInfo(CRecord(chipRecord(c.kind.type, 0, data(c.kind, {p}))).view());
    EXPECT_EQ(flags.count(SubBoardChange_AudioInfo), 1u);
    const CAudioSource* audio = port(*board, 0)->getAudioSource();
    EXPECT_EQ(audio->getAudioInputBoardInfo().samplingRate, c.stored);
    EXPECT_EQ(audio->getAudioInputBoardInfo().channelNum, 2);
    EXPECT_EQ(audio->getAudioMaxSignalInfo(), 90);
}

// The two rounding rows approach 48000 from both sides, 48012 and 47999, so cutting off the low
// digits would fail the second. The SDI card has no row, as its `audio` field is false.
INSTANTIATE_TEST_SUITE_P(Rates, CardAudio,
                         ::testing::Values(SAudioCase{"X4RoundsTo48000", kX4Kind, 48012, 48000},
                                           SAudioCase{"X6Rounds47999Up", kX6Kind, 47999, 48000},
                                           SAudioCase{"X8_4PassesItOn", kX84Kind, 48012, 48012}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputCards, AnHdcpChangeAloneGivesFlag7WithoutFlag6)
{
    CInputBoardSimulator* c = card(kHdmiX4);
    ASSERT_NE(c, nullptr);
    SPort p;
    // The first record sets the baseline. Without it the second would also bring the signal as
    // new, and its flags could not show the HDCP change alone.
    c->updateVideoInfo(CRecord(chipRecord(kHdmiX4, 0, data(kX4Kind, {p}))).view());
    p.hdcp = 3;
    EXPECT_EQ(c->updateVideoInfo(CRecord(chipRecord(kHdmiX4, 0, data(kX4Kind, {p}))).view()),
              std::set<ESubBoardChangeFlag>{SubBoardChange_Hdcp});
    EXPECT_EQ(port(*c, 0)->getVideoSource()->GetHdcpMessage(), 3);
}

TEST_F(InputCards, TheX6AudioChipGivesEachPortTheMeanOfItsTwoReadings)
{
    CInputBoardSimulator* c = card(kHdmiX6);
    ASSERT_NE(c, nullptr);
    c->updateVideoInfo(CRecord(chipRecord(kHdmiX6, 0, data(kX6Kind, {SPort{}, SPort{}, SPort{}}))).view());
    // The measurement data needs at least 38 bytes. Port n has its two readings at bytes 4 + 2n
    // and 5 + 2n, so port 2 uses bytes 8 and 9.
    std::vector<uint8_t> readings(38, 0);
    readings[4 + 2 * 2] = 200;
    readings[5 + 2 * 2] = 101;
    c->updateVideoInfo(CRecord(chipRecord(kHdmiX6, 2, readings)).view());
    // The ports came from chip 0's record; they are numbered here so that port() can find number
    // 2.
    c->updateAllPortIdx();
    ASSERT_NE(port(*c, 2), nullptr);
    // (200 + 101) / 2 is 150.5, and the integer mean drops the half.
    EXPECT_EQ(port(*c, 2)->getAudioSource()->getAudioMaxSignalInfo(), 150);
    // A short measurement record changes nothing.
    readings.resize(37);
    // Had the 37-byte record been taken, the mean would fall to (0 + 101) / 2 = 50, so the
    // unchanged 150 proves that it was ignored.
    readings[4 + 2 * 2] = 0;
    c->updateVideoInfo(CRecord(chipRecord(kHdmiX6, 2, readings)).view());
    EXPECT_EQ(port(*c, 2)->getAudioSource()->getAudioMaxSignalInfo(), 150);
}

TEST(InputPortRecord, FrameRateIsZeroWithoutAClockCount)
{
    // Zero has to be handled on its own, since the rate is found by dividing by the clock count.
    EXPECT_EQ(CInputPortRecord::frameRate(0), 0.0F);
    EXPECT_NEAR(CInputPortRecord::frameRate(125000000 / 50), 5000.5F, 0.01F);
}

struct SLinkCase {
    const char* name;
    SCardKind kind;
    std::vector<std::pair<uint8_t, uint8_t>> chipLinks;  // (chip, link byte) in report order
    bool linked;
};

class CardLink : public InputCards, public ::testing::WithParamInterface<SLinkCase> {};

TEST_P(CardLink, IsDownWhileAVideoChipReportsItsLinkDown)
{
    const SLinkCase& c = GetParam();
    CInputBoardSimulator* board = card(c.kind.type);
    ASSERT_NE(board, nullptr);
    uint8_t result = 0;
    for (const auto& [chip, link] : c.chipLinks) {
        // Only the return value of the last record is kept, so it has to speak for the whole card:
        // when chip 0 of the x8/4 card reports its link up and chip 1 has not reported, it is
        // still 7.
        result =
            board->checkFpgaPhyLink(CRecord(chipRecord(c.kind.type, chip, videoData(c.kind.minData, {}, link))).view());
    }
    EXPECT_EQ(board->isNetportLinked(), c.linked);
    EXPECT_EQ(result, c.linked ? 0 : 7);
    // The error code follows the current state, not the history: in the UpAgainAfterDown row the
    // second record takes the error away again.
    EXPECT_EQ(board->getErrorCode().count(BoardError_FpgaLinkDown), c.linked ? 0u : 1u);
}

// Bit 0 of the link byte decides: 2 counts as down and 3 as up. The x8/4 card needs that bit from
// both of its video chips, and a chip that has never reported counts as down.
INSTANTIATE_TEST_SUITE_P(Links, CardLink,
                         ::testing::Values(SLinkCase{"X4Up", kX4Kind, {{0, 1}}, true},
                                           SLinkCase{"X4Down", kX4Kind, {{0, 0}}, false},
                                           SLinkCase{"SdiDown", kSdiKind, {{0, 2}}, false},
                                           SLinkCase{"X6Up", kX6Kind, {{0, 3}}, true},
                                           SLinkCase{"X8_4BothUp", kX84Kind, {{0, 1}, {1, 1}}, true},
                                           SLinkCase{"X8_4SecondDown", kX84Kind, {{0, 1}, {1, 0}}, false},
                                           SLinkCase{"X8_4SecondNeverReported", kX84Kind, {{0, 1}}, false},
                                           SLinkCase{"UpAgainAfterDown", kX4Kind, {{0, 0}, {0, 1}}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputCards, ExchangeIndexesFollowTheCardKind)
{
    CInputBoardSimulator* x6 = card(kHdmiX6);
    ASSERT_NE(x6, nullptr);
    x6->updateVideoInfo(CRecord(chipRecord(kHdmiX6, 0, data(kX6Kind, std::vector<SPort>(6)))).view());
    x6->updateAllPortIdx();
    std::vector<int> x6Exchange;
    for (uint8_t i = 0; i < 6; ++i) {
        ASSERT_NE(port(*x6, i), nullptr);
        x6Exchange.push_back(port(*x6, i)->getExchangeIdx());
    }
    // Exchange indexes are not always the board index: the sixth port of the x6 card skips 5 and
    // gets 6.
    EXPECT_THAT(x6Exchange, ElementsAre(0, 1, 2, 3, 4, 6));

    // The x6 card still holds kSlot, so this card goes into the next slot and its records name
    // that slot as well.
    CInputBoardSimulator* x84 = card(kHdmiX84, kSlot + 1);
    ASSERT_NE(x84, nullptr);
    // The second FPGA reports first: its ports still come after the first FPGA's.
    x84->updateVideoInfo(CRecord(chipRecord(kHdmiX84, 1, data(kX84Kind, {SPort{}, SPort{}}), kSlot + 1)).view());
    x84->updateVideoInfo(CRecord(chipRecord(kHdmiX84, 0, data(kX84Kind, {SPort{}, SPort{}}), kSlot + 1)).view());
    x84->updateAllPortIdx();
    std::vector<std::pair<int, int>> placed;
    for (uint8_t i = 0; i < 4; ++i) {
        CInputPortSimulator* p = port(*x84, i);
        ASSERT_NE(p, nullptr);
        // Packs chip and port into one number for a compact comparison: chip 1, port 0 becomes 10.
        placed.emplace_back(p->GetChipIdx().value * 10 + p->GetPortIdxToChip().value, p->getExchangeIdx());
    }
    // The second FPGA's exchange indexes start at 4 although the first uses just 0 and 1, so board
    // indexes 2 and 3 map to 4 and 5.
    EXPECT_THAT(placed, ElementsAre(std::pair{0, 0}, std::pair{1, 1}, std::pair{10, 4}, std::pair{11, 5}));
}

TEST_F(InputCards, PortsAreNumberedByChipThenPortOnTheChip)
{
    auto* c = putInService<CInputBoardSimulator>(kSlot, kHdmiX4, BoardSet_Input);
    ASSERT_NE(c, nullptr);
    // The ports are created in the reverse of their final order, so numbering them by creation
    // would fail the test.
    CInputPortSimulator* a = c->CreateInputPortSimulator(17, SAllChipIdx(1), SFpgaChipPort(0));
    CInputPortSimulator* b = c->CreateInputPortSimulator(17, SAllChipIdx(0), SFpgaChipPort(1));
    CInputPortSimulator* d = c->CreateInputPortSimulator(17, SAllChipIdx(0), SFpgaChipPort(0));
    EXPECT_TRUE(c->updateAllPortIdx());
    // Sorted by chip and then by port, `d` (0, 0) comes first, `b` (0, 1) second and `a` (1, 0)
    // last. On this card the exchange index equals the board index.
    EXPECT_EQ(std::vector<int>({a->GetPortIdxToBoard(), b->GetPortIdxToBoard(), d->GetPortIdxToBoard()}),
              std::vector<int>({2, 1, 0}));
    EXPECT_EQ(std::vector<int>({a->getExchangeIdx(), b->getExchangeIdx(), d->getExchangeIdx()}),
              std::vector<int>({2, 1, 0}));
    // The return value tells whether a number changed, so a second run over the same ports gives
    // false.
    EXPECT_FALSE(c->updateAllPortIdx());
}

TEST_F(InputCards, StartsOnItsFirstCompleteLinkedRecordsAndIsPulledOutWithoutSignals)
{
    // Set up before the card exists, so that no message from its start can be missed.
    HotPlugMessages messages;
    CInputBoardSimulator* c = card(kHdmiX4);
    ASSERT_NE(c, nullptr);
    // One packet holds the records of chips 0 and 1 with the link byte at 1, which is all the card
    // needs to become ready in a single update.
    const std::set<ESubBoardChangeFlag> flags = c->updateAllData(packetOf(completeRecords(kX4Kind, {SPort{}})));
    EXPECT_TRUE(c->isReady());
    EXPECT_EQ(flags.count(SubBoardChange_Signal), 1u);
    EXPECT_EQ(flags.count(SubBoardChange_VideoInfo), 1u);
    ASSERT_TRUE(port(*c, 0)->getVideoSource()->GetSignalInfo().hasSignal());

    c->pullOut();
    // Pulling out keeps the port object but resets its signal to the default-constructed value.
    EXPECT_EQ(port(*c, 0)->getVideoSource()->GetSignalInfo(), tagSVibEachSignalInfo{});
    const std::vector<Message::tagSBoardHotPlug> delivered = messages.delivered();
    std::vector<std::set<ESubBoardChangeFlag>> forCard;
    for (const Message::tagSBoardHotPlug& message : delivered) {
        for (const auto& [key, change] : message) {
            // The messages may hold entries of other boards; only those with this slot and type
            // count.
            if (key.slot == kSlot && key.type == kHdmiX4) {
                forCard.push_back(change.flags);
            }
        }
    }
    // Exactly two changes are expected, in order: the start, then the removal. The removal carries
    // its flag alone, with no signal flag beside it.
    ASSERT_EQ(forCard.size(), 2u);
    EXPECT_EQ(forCard[0].count(SubBoardChange_StartDone), 1u);
    EXPECT_EQ(forCard[1], std::set<ESubBoardChangeFlag>{SubBoardChange_PullOut});
}

TEST_F(InputCards, ACardOutsideTheInputSlotsCarriesError1)
{
    // 241 is the back board's slot in this fixture, and adding 1000 gives 1241, a number that is
    // no input slot.
    CInputBoardSimulator* c = card(kHdmiX4, 241 + 1000);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->isSlotValid());
    EXPECT_EQ(c->getErrorCode().count(BoardError_SlotMismatch), 1u);
}

TEST_F(InputCards, TheSubBoardListFlagsOnlyACardOutsideTheInputSlots)
{
    // Answer 0x0062: a 32-byte header, then 12 bytes per slot: bytes 2-3 the slot, byte 1 the
    // flags with bit 0 "a valid card is in" and bit 5 "the card is in a slot not allowed for it".
    // This product lets input cards into most output slots: take one that is only an output slot.
    const std::list<uint16_t> inputSlots = device()->getSlotConfig()->GetInputSlots();
    // Zero stands for "none found" and is asserted against below, so a product without such a slot
    // fails here and not in a confusing flag check.
    uint16_t outputSlot = 0;
    for (uint16_t slot : device()->getSlotConfig()->GetOutputSlots()) {
        if (std::find(inputSlots.begin(), inputSlots.end(), slot) == inputSlots.end()) {
            outputSlot = slot;
            break;
        }
    }
    ASSERT_NE(outputSlot, 0);
    ASSERT_NE(card(kHdmiX4), nullptr);
    ASSERT_NE(card(kHdmiX4, outputSlot), nullptr);
    CDetect0062 list("CDetect0062");
    // Room for the 32-byte header and 125 whole slot records; doDetect returns the length in use,
    // to which the buffer is then cut.
    std::vector<uint8_t> bytes(1536, 0);
    list.setAnswerData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    bytes.resize(list.doDetect());
    // `list` was declared before `bytes` and so outlives it; the buffer is taken away from it
    // while both still exist.
    list.setAnswerData(nullptr, 0);

    const auto flagsOf = [&bytes](uint16_t slot) -> int {
        for (std::size_t at = 32; at + 12 <= bytes.size(); at += 12) {
            // The slot is stored low byte first: 4096 is 0x1000, so its record has 0x00 at byte 2
            // and 0x10 at byte 3.
            if ((bytes[at + 2] | (bytes[at + 3] << 8)) == slot) {
                return bytes[at + 1];
            }
        }
        // The failure has to be recorded here, because the -1 returned next has all bits set and
        // would pass the 0x21 check of the misplaced card.
        ADD_FAILURE() << "no record for slot " << slot;
        return -1;
    };
    const int inItsSlot = flagsOf(kSlot);
    EXPECT_EQ(inItsSlot & 0x01, 0x01);
    EXPECT_EQ(inItsSlot & 0x20, 0) << "an input card in an input slot is allowed there";
    const int misplaced = flagsOf(outputSlot);
    // Both bits are set together: a misplaced card still counts as a valid card that is present.
    EXPECT_EQ(misplaced & 0x21, 0x21);
}

TEST_F(InputCards, TheSdiCardLogsAConnectionChangeOnce)
{
    CInputBoardSimulator* c = card(kSdi);
    ASSERT_NE(c, nullptr);
    LogCapture log;
    SPort off;
    off.signal = false;
    SPort on;
    // The three records take port 1 through on, on and off, while port 0 stays off. The repeated
    // record must not log again, which leaves one line for connecting and one for disconnecting.
    for (const std::vector<SPort>& ports :
         {std::vector<SPort>{off, on}, std::vector<SPort>{off, on}, std::vector<SPort>{off, off}}) {
        c->updateVideoInfo(CRecord(chipRecord(kSdi, 0, data(kSdiKind, ports))).view());
    }
    EXPECT_EQ(log.count(spdlog::level::info, "port=1, bConnection=1"), 1u);
    EXPECT_EQ(log.count(spdlog::level::info, "port=1, bConnection=0"), 1u);
}

TEST_F(InputCards, WorkModeRefusesModesAboveTwoAndTheCurrentOne)
{
    auto* c = putInService<CInputBoardSimulator>(kSlot, kHdmiX4, BoardSet_Input);
    ASSERT_NE(c, nullptr);
    LogCapture log;
    // 3 is the first value above the range; the refusal is logged as an error and leaves the mode
    // as it was.
    EXPECT_FALSE(c->setHDbaseTInWorkMode(3));
    EXPECT_EQ(log.count(spdlog::level::err, "setHDbaseTInWorkMode failed, workMode:3"), 1u);
    // A new card starts in mode 0, so asking for 0 is no change: it returns false too, but is
    // logged only as information.
    EXPECT_FALSE(c->setHDbaseTInWorkMode(0));
    EXPECT_EQ(log.count(spdlog::level::info, "pre value and curr value is same, workMode:0"), 1u);
    EXPECT_TRUE(c->setHDbaseTInWorkMode(2));
    EXPECT_EQ(c->getHDbaseTInWorkMode(), 2);
}
