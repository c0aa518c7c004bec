/*
 * Feeds board-info packets to a simulated card and checks what it takes from them: chip versions,
 * temperatures, error codes and the moment it counts as started. The packets are built from
 * records, some with false lengths, and enter through updateAllData. How a missing version or a
 * lost link is judged also depends on the number of present reports the device root has counted
 * for the slot, so tests on errors set that count before they send a packet. Results are read from
 * the card, the log, the captured pushes and the hot-plug messages.
 */
#include "module/base/detectAnswer/CDetectSubBoard.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/ChipVersionCopy.h"
#include "module/subBoard/tagSBoardInfo.h"
#include "runtime/message/SelfMessager.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/support/BoardInfoPackets.h"
#include "tests/support/BoardTestKit.h"
#include "tests/support/CapturedPushes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <vector>

using boardinfo::packetOf;
using boardinfo::SRecord;
using boardkit::CTestCard;
using boardkit::HotPlugMessages;
using boardkit::kTestBoardType;
using hostframe_test::LogCapture;
using ::testing::ElementsAre;

namespace {

// A slot no product has, so that no product refuses a card there.
constexpr uint16_t kSlot = boardkit::kTestSlot;

// A test card whose FPGA link can be taken down.
class CLinkTestCard : public CTestCard {
public:
    using CTestCard::CTestCard;
    // Ignores the record and answers from the switch alone: 1 stands for a lost link and leads to
    // BoardError_FpgaLinkDown once the report count is high enough.
    uint8_t checkFpgaPhyLink(const F2A::tagSBoardInfo& /*record*/) override { return linkDown ? 1 : 0; }
    bool linkDown = false;
};

// A well-formed record for the test card, differing only in chip index and temperature word. The
// card has all its versions once chips 0, 1 and 2 have been reported.
SRecord chip(uint8_t idx, uint16_t temperatureWord = 0)
{
    SRecord r;
    r.slot = kSlot;
    r.boardType = kTestBoardType;
    r.chipIdx = idx;
    r.temperatureWord = temperatureWord;
    return r;
}

// A card of a device root of its own, so that the per-slot report counts start empty.
class BoardInfoParse : public ::testing::Test {
protected:
    // Keyed as the device root keys the cards it creates.
    void SetUp() override { card.SetBoardKey(kSlot, kTestBoardType, BoardSet_Input, 1); }
    // Runs while root and card still exist, because gtest destroys the fixture's members only
    // after TearDown.
    void TearDown() override { boardkit::drainHotPlugDeliveries(); }

    // The root has seen `reports` consecutive present reports of the test card at its slot.
    void setReports(int reports)
    {
        // A report without a card comes first, so that the present ones form a new run. That
        // matters when a test calls this twice, as with 5 and later 60.
        root.isSlotFrameIgnored(kSlot, Board_Invalid, 0);
        for (int i = 0; i < reports; ++i) {
            root.isSlotFrameIgnored(kSlot, kTestBoardType, 1);
        }
    }
    // True once the card holds a version for the chip, which is how the tests tell that a record
    // was taken.
    bool hasVersion(uint8_t idx) { return chipVersionCopy(card, SAllChipIdx(idx), true).has_value(); }
    std::set<EBoardErrorCode> errors() const { return card.getErrorCode(); }

    // Declared before the card, which gets its address: members are destroyed in reverse order, so
    // the card goes while its root still exists.
    CDeviceSimulator root;
    CLinkTestCard card{kSlot, kTestBoardType, BoardSet_Input, 1, &root};
};

// Wraps the bytes as they are, without the header that packetOf builds, so a case can be shorter
// than any proper packet.
std::shared_ptr<SFrameWrapper> rawPacket(std::vector<uint8_t> bytes)
{
    auto packet = std::make_shared<SFrameWrapper>();
    packet->setData(bytes.data(), bytes.size());
    return packet;
}

// The fields chip0 and chip1 say whether each chip has a version after one packet. The two counts
// are of error lines from a failed check and of info lines about a record's length.
struct WalkCase {
    const char* name;
    std::shared_ptr<SFrameWrapper> packet;
    bool chip0;
    bool chip1;
    std::size_t assertLogs;
    std::size_t skipLogs;
};

class RecordWalk : public BoardInfoParse, public ::testing::WithParamInterface<WalkCase> {};

// The extension really holds the first number of bytes while the record declares the second. Equal
// numbers make a sound record; 8 and 9 make one whose extension claims a byte too many.
SRecord withExtension(uint8_t idx, std::size_t bytes, uint16_t declared)
{
    SRecord r = chip(idx);
    r.extension.assign(bytes, 0x5A);
    r.extensionLengthField = declared;
    return r;
}

// Changes only the stated length; the record keeps its real size in the packet.
SRecord withLength(uint8_t idx, uint16_t length)
{
    SRecord r = chip(idx);
    r.lengthField = length;
    return r;
}

}  // namespace

TEST_P(RecordWalk, TakesTheRecordsTheLengthsAllow)
{
    LogCapture log;
    // No reports were counted for the slot, so no error code holds the records back and the result
    // depends on the lengths alone.
    card.updateAllData(GetParam().packet);
    EXPECT_EQ(hasVersion(0), GetParam().chip0);
    EXPECT_EQ(hasVersion(1), GetParam().chip1);
    EXPECT_EQ(log.count(spdlog::level::err, "ASSERT_PRINTF"), GetParam().assertLogs);
    EXPECT_EQ(log.count(spdlog::level::info, "tarvik pBoardInfo->commonInfo.len"), GetParam().skipLogs);
}

// The second argument of packetOf is the stated payload length. A plain record takes 32 bytes:
// with 63 stated, 31 are left after the first, which ends the walk without an error line. Stating
// 40 for one record promises more than was received, so nothing is taken. A false extension costs
// only its own record and chip 1 is still read, whereas a zero length gives no way to reach the
// next record and ends the walk.
INSTANTIATE_TEST_SUITE_P(
    Lengths, RecordWalk,
    ::testing::Values(
        WalkCase{"PacketOf23Bytes", rawPacket(std::vector<uint8_t>(23, 0)), false, false, 1, 0},
        WalkCase{"PayloadLongerThanReceived", packetOf({chip(0)}, 40), false, false, 1, 0},
        WalkCase{"TwoRecords", packetOf({chip(0), chip(1)}), true, true, 0, 0},
        WalkCase{"ThirtyOneBytesLeftEndTheWalkQuietly", packetOf({chip(0), chip(1)}, 63), true, false, 0, 0},
        WalkCase{"RecordLongerThanThePayload", packetOf({chip(0)}, 16), false, false, 1, 0},
        WalkCase{"ExtensionThatFits", packetOf({withExtension(0, 8, 8), chip(1)}), true, true, 0, 0},
        WalkCase{"ExtensionThatDoesNotFit", packetOf({withExtension(0, 8, 9), chip(1)}), false, true, 1, 1},
        WalkCase{"ZeroLengthEndsTheWalk", packetOf({withLength(0, 0), chip(1)}), false, false, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The field complete chooses between records for all three chips and for chip 0 alone, and errors
// is the exact set expected, not a subset.
struct ErrorCase {
    const char* name;
    int reports;
    bool complete;
    bool linkDown;
    std::set<EBoardErrorCode> errors;
};

class ChipErrors : public BoardInfoParse, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ChipErrors, FollowTheReportCount)
{
    // The count has to stand before the packet goes in, since the card judges its errors while it
    // handles the packet.
    setReports(GetParam().reports);
    card.linkDown = GetParam().linkDown;
    const std::vector<SRecord> records =
        GetParam().complete ? std::vector<SRecord>{chip(0), chip(1), chip(2)} : std::vector<SRecord>{chip(0)};
    card.updateAllData(packetOf(records));
    EXPECT_EQ(errors(), GetParam().errors);
}

// The pairs at 59 and 60 reports fix the threshold. Below it a missing version and a lost link
// both show as BoardError_Starting; from 60 on each has its own code. A complete card with a good
// link has no error on either side, and with no reports counted even an incomplete card with a
// lost link has none.
INSTANTIATE_TEST_SUITE_P(Thresholds, ChipErrors,
                         ::testing::Values(ErrorCase{"StartingIncomplete", 59, false, false, {BoardError_Starting}},
                                           ErrorCase{"StartingLinkDown", 59, true, true, {BoardError_Starting}},
                                           ErrorCase{"StartingComplete", 59, true, false, {}},
                                           ErrorCase{
                                               "LastingIncomplete", 60, false, false, {BoardError_VersionsMissing}},
                                           ErrorCase{"LastingLinkDown", 60, true, true, {BoardError_FpgaLinkDown}},
                                           ErrorCase{"LastingComplete", 60, true, false, {}},
                                           ErrorCase{"NoCountForTheSlot", 0, false, true, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardInfoParse, StartingErrorTurnsIntoLastingOnesAtTheSixtiethReport)
{
    setReports(59);
    card.updateAllData(packetOf(chip(0)));
    EXPECT_EQ(errors(), std::set<EBoardErrorCode>{BoardError_Starting});
    // This one report makes it 60. The packet that follows is the same as before, so the change of
    // error comes from the count alone.
    root.isSlotFrameIgnored(kSlot, kTestBoardType, 1);
    card.updateAllData(packetOf(chip(0)));
    EXPECT_EQ(errors(), std::set<EBoardErrorCode>{BoardError_VersionsMissing});
    // Records of a faulted card do not reach the chips.
    card.updateAllData(packetOf(chip(0, 0xC198)));
    // The word 0xC198 gives 2550 in the temperature cases below, so the 0 shows that this record
    // was not applied.
    EXPECT_EQ(card.GetChipSimluator(SAllChipIdx(0))->GetChipTempInfo()->temperature, 0);
}

TEST_F(BoardInfoParse, CardStartsOnTheFirstPacketWithAllChipVersions)
{
    HotPlugMessages messages;
    // Any count from 1 to 59 would be expected to do: the card is then known to be present but
    // still has time to report its versions.
    setReports(5);
    card.updateAllData(packetOf(chip(0)));
    // Each packet brings one chip, so the card has to keep the versions of earlier packets; it
    // becomes ready with the third.
    card.updateAllData(packetOf(chip(1)));
    EXPECT_FALSE(card.isReady());
    EXPECT_EQ(errors(), std::set<EBoardErrorCode>{BoardError_Starting});
    card.updateAllData(packetOf(chip(2)));
    EXPECT_TRUE(card.isReady());
    EXPECT_TRUE(errors().empty());

    std::size_t started = 0;
    for (const auto& message : messages.delivered()) {
        // The start names the card by its slot toward the FPGA.
        const auto found = message.find(SBoard{card.GetSlotToFPGA(), kTestBoardType});
        // A message may name the card for another reason, so the flag is checked as well. Exactly
        // one start may be published, and the flags must be gone from the card afterwards.
        if (found != message.end() && found->second.flags.count(SubBoardChange_StartDone) != 0) {
            ++started;
        }
    }
    EXPECT_EQ(started, 1u);
    EXPECT_TRUE(card.getChangeFlags().empty());
}

TEST_F(BoardInfoParse, FaultedCardLogsItsTimeOutOncePerSixtyPackets)
{
    setReports(60);
    LogCapture log;
    // Packets go straight to the card and the root's count stays at 60, so the log interval is one
    // of packets: 59 write nothing and the sixtieth writes the line.
    for (int i = 0; i < 59; ++i) {
        card.updateAllData(packetOf(chip(0)));
    }
    EXPECT_EQ(log.count(spdlog::level::err, "CSubBoardSimulator::updateAllData timeOut error slot4095"), 0u);
    card.updateAllData(packetOf(chip(0)));
    EXPECT_EQ(log.count(spdlog::level::err, "CSubBoardSimulator::updateAllData timeOut error slot4095"), 1u);
    EXPECT_EQ(errors(), std::set<EBoardErrorCode>{BoardError_VersionsMissing});
}

TEST_F(BoardInfoParse, ReadyCardThatLosesItsLinkPushesTheListAndVersionsAndPublishesNothing)
{
    setReports(5);
    card.updateAllData(packetOf({chip(0), chip(1), chip(2)}));
    ASSERT_TRUE(card.isReady());
    // Delivers what the start published before the captures below begin, so that their empty
    // result speaks only of the lost link.
    boardkit::drainHotPlugDeliveries();

    HotPlugMessages messages;
    CapturedPushes pushes;
    setReports(60);
    card.linkDown = true;
    // One record is enough here. The versions of all three chips were taken before, so the only
    // error left is the lost link and not BoardError_VersionsMissing.
    card.updateAllData(packetOf(chip(0)));

    EXPECT_FALSE(card.isReady());
    EXPECT_EQ(errors(), std::set<EBoardErrorCode>{BoardError_FpgaLinkDown});
    EXPECT_THAT(pushes.names(), ElementsAre(ElementsAre("CUpload0062"), ElementsAre("CUpload0062", "CUpload00f0")));
    for (EUploadMethod method : pushes.methods()) {
        EXPECT_EQ(method, UploadMethod_Active);
    }
    // Picks the second object of the second push, the versions answer, and checks that it names
    // this card alone. The check of the names above makes sure of its place, but at() would still
    // throw if it were missing.
    const auto versions = std::dynamic_pointer_cast<CDetectSubBoard>(pushes.objects().at(1).at(1));
    ASSERT_NE(versions, nullptr);
    EXPECT_EQ(versions->_getSubBoards(), (std::list<SBoard>{{kSlot, kTestBoardType}}));
    EXPECT_TRUE(messages.delivered().empty());
    // The flags wait until the card is ready again.
    EXPECT_TRUE(card.getChangeFlags().count(SubBoardChange_ErrorCode) == 0);
}

// A fault raised (or raised and lowered again) between two walks leaves the walk's before and after
// alike; the list is still pushed when the card holds a slot fault (1) or a refused type (5).
TEST(BoardInfoFaults, ASlotFaultHeldAcrossAChangeBetweenWalksIsPushed)
{
    // The field between is the code raised between two walks; lowered tells whether it is taken
    // back before the next one, and pushed whether that walk has to send the list.
    struct Case {
        const char* name;
        EDeviceID product;
        ESubBoardID type;
        EBoardErrorCode between;
        bool lowered;
        bool pushed;
    };
    // The test type fits any slot of the product; the DVI card is refused outside the double-4K
    // input slots of its product.
    const Case cases[] = {
        {"slot fault raised", EDeviceID::Moraine, kTestBoardType, BoardError_SlotMismatch, false, true},
        {"refused type, another fault come and gone", EDeviceID::Tessel, Board_DVIx4In, BoardError_SlotUnsupported,
         true, true},
        {"another fault raised", EDeviceID::Moraine, kTestBoardType, BoardError_SlotUnsupported, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before root and card, so the product is set when they are built, and it is
        // destroyed after them. Each case has its own root and card, so no error passes to the
        // next one.
        boardkit::CScopedDeviceId product(c.product);
        CDeviceSimulator root;
        CLinkTestCard card(kSlot, c.type, BoardSet_Input, 1, &root);
        card.SetBoardKey(kSlot, c.type, BoardSet_Input, 1);
        SRecord r = chip(0);
        r.boardType = c.type;
        const auto packet = [&] { return packetOf(r); };
        // Two walks let the first errors and change flags be dealt with, so that the third,
        // captured below, has nothing left to push.
        card.updateAllData(packet());
        card.updateAllData(packet());
        {
            // Settled: the same faults and no change flag push nothing.
            CapturedPushes settled;
            card.updateAllData(packet());
            EXPECT_THAT(settled.names(), ::testing::IsEmpty());
        }
        const std::set<EBoardErrorCode> held = card.getErrorCode();
        // Raised directly on the card and not by a packet, so the next walk starts with the code
        // already there, or already gone again.
        card.addErrorCode(c.between);
        if (c.lowered) {
            card.removeErrorCode(c.between);
        }
        CapturedPushes pushes;
        card.updateAllData(packet());
        if (c.pushed) {
            EXPECT_THAT(pushes.names(),
                        ElementsAre(ElementsAre("CUpload0062"), ElementsAre("CUpload0062", "CUpload00f0")));
        } else {
            EXPECT_THAT(pushes.names(), ::testing::IsEmpty());
        }
        // Holds only if the card did not have the code before: one more than held when it stays,
        // the same number when it was lowered. A code already present would break the count.
        EXPECT_EQ(card.getErrorCode().size(), held.size() + (c.lowered ? 0 : 1));
        boardkit::drainHotPlugDeliveries();
    }
}

// The temperature is in hundredths of a degree, so 2550 is 25.50 degrees.
struct TemperatureCase {
    const char* name;
    uint16_t word;
    uint16_t temperature;
    uint16_t flags;
};

class TemperatureWords : public BoardInfoParse, public ::testing::WithParamInterface<TemperatureCase> {};

TEST_P(TemperatureWords, BecomeHundredthsOfADegree)
{
    // One packet with one chip is enough, since a reading does not wait for the card to be
    // complete. The checks after the value make sure it was filed under chip 1.
    card.updateAllData(packetOf(chip(1, GetParam().word)));
    const tagSBoardTempChipInfo* info = card.GetChipSimluator(SAllChipIdx(1))->GetChipTempInfo();
    EXPECT_EQ(info->temperature, GetParam().temperature);
    EXPECT_EQ(info->flags, GetParam().flags);
    EXPECT_EQ(info->chipType, BoardChipType_FPGA);
    EXPECT_EQ(info->allChipIdx, 1);
    EXPECT_EQ(info->sameTypeChipIdx, 1);
}

// 0xC198 and 0x4198 differ only in the top bit, and without it the reading is 0 with flags 0x2
// instead of 2550 with 0x1. 0xD198 has one more bit set than 0xC198 and gives 2549 with flags 0x3.
INSTANTIATE_TEST_SUITE_P(Formats, TemperatureWords,
                         ::testing::Values(TemperatureCase{"SensorWithFraction", 0xC198, 2550, 0x1},
                                           TemperatureCase{"KelvinSensorBelowZero", 0xA7D0, 2706, 0x3},
                                           TemperatureCase{"NegativeFraction", 0xD198, 2549, 0x3},
                                           TemperatureCase{"TenBitSensor", 0x8200, 8150, 0x1},
                                           TemperatureCase{"NotValid", 0x4198, 0, 0x2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BoardInfoTemperature, ThirdChipOfTheDviCardReportsZero)
{
    CDeviceSimulator root;
    CTestCard card(kSlot, Board_DVIx4In, BoardSet_Input, 1, &root);
    SRecord r = chip(2, 0xC198);
    // The record must carry the type of the card it is for; chip() fills in the test type. The
    // word is the one that gives 2550 elsewhere, and the flags are the same as there, so only the
    // value is held at 0 for this chip.
    r.boardType = Board_DVIx4In;
    card.updateAllData(packetOf(r));
    const tagSBoardTempChipInfo* info = card.GetChipSimluator(SAllChipIdx(2))->GetChipTempInfo();
    EXPECT_EQ(info->temperature, 0);
    EXPECT_EQ(info->flags, 0x1);
    boardkit::drainHotPlugDeliveries();
}

TEST_F(BoardInfoParse, VersionRecordTakesTheReportedFields)
{
    // Starts from a sound record for chip 1 and overwrites single bytes with distinct values, so a
    // field read from the wrong place would show.
    std::vector<uint8_t> bytes = boardinfo::recordBytes(chip(1));
    bytes[10] = 7;     // minor
    bytes[11] = 3;     // major
    bytes[12] = 0x02;  // program length, high part
    bytes[13] = 0x01;
    bytes[14] = 0x44;  // low byte
    bytes[15] = 0x10;  // value
    bytes[16] = 0x00;
    bytes[17] = 0xDB;  // status: check success, solid done, bit 3, bit 4, bits 6-7
    bytes[20] = 4;     // PCB, counted from 0
    const F2A::tagSBoardInfo record(bytes.data(), bytes.size());
    // Returns whether something changed: true for the first record, false when the same one comes
    // again.
    EXPECT_TRUE(card.updateBoardVersion(record));
    EXPECT_FALSE(card.updateBoardVersion(record));

    const std::optional<tagSEachFpgaVersion> v = chipVersionCopy(card, SAllChipIdx(1), true);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->chipType, BoardChipType_FPGA);
    EXPECT_EQ(v->sameTypeChipIdx, 1);
    // Bit 4 is taken out of the status byte, so 0xDB becomes 0xCB.
    EXPECT_EQ(v->upgradeStatus, 0xCB);
    EXPECT_EQ(v->statusFlag, 1);
    EXPECT_EQ(v->pcbVersion, 5);
    EXPECT_EQ(v->pcbVersion16, 5);
    EXPECT_EQ(v->majorVersion, 3);
    EXPECT_EQ(v->minorVersion, 7);
    // Bytes 12 and 13 are read low byte first as 0x0102 and moved up 16 bits, giving 0x01020000;
    // the low byte 0x44 is kept in its own field. The value at 15 and 16 is handled the same way.
    EXPECT_EQ(v->programLengthHigh, 0x0102u * 65536u);
    EXPECT_EQ(v->programLengthLow, 0x44);
    EXPECT_EQ(v->value32, 0x0010u * 65536u);
    // Comes from the high part of the program length: 258 times 64 is 16512, which still fits in
    // 16 bits.
    EXPECT_EQ(v->value16b, static_cast<uint16_t>(0x0102 * 64));

    bytes[4] = 0;  // not in place: nothing happens
    bytes[11] = 9;
    // The major version was set to 9 as well, so the 3 read afterwards shows that the record was
    // dropped whole.
    EXPECT_FALSE(card.updateBoardVersion(F2A::tagSBoardInfo(bytes.data(), bytes.size())));
    EXPECT_EQ(chipVersionCopy(card, SAllChipIdx(1), true)->majorVersion, 3);
}
