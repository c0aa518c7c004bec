/*
 * Feeds hand-made board-information packets to a device root and checks when a card is created,
 * pulled, put back or replaced. A slot counts in-place reports of one type and ignores the first
 * three, so most tests first call believe() to get a card in service. deliver() returns the change
 * flags per board, while Frame0AUpdateData takes the same packets and also sends the pushes that
 * CapturedPushes records. The last test drives the slot counter directly.
 */
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/ChipVersionCopy.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/support/BoardInfoPackets.h"
#include "tests/support/BoardTestKit.h"
#include "tests/support/CapturedPushes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <list>

using boardinfo::packetOf;
using boardinfo::SRecord;
using boardkit::CScopedBoardRegistration;
using boardkit::CTestCard;
using boardkit::kTestBoardType;
using boardkit::kTestSlot;
using hostframe_test::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Changes = CDeviceSimulator::SubBoardChangeMap;

namespace {

// Must differ from kTestBoardType, which is 231 or 0xE7 in the logs, because a change of type is
// what restarts the count and retires a card.
constexpr ESubBoardID kOtherType = static_cast<ESubBoardID>(0xE8);

SRecord report(ESubBoardID type, bool inPlace = true, uint16_t slot = kTestSlot)
{
    SRecord r;
    r.slot = slot;
    r.boardType = type;
    r.inPlace = inPlace;
    return r;
}

// A device root of its own (its per-slot counts and presence memory start
// empty) with test cards registered for two board types.
class BoardInfoRoad : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so deliveries still pending are drained
    // while the root and its cards exist.
    void TearDown() override { boardkit::drainHotPlugDeliveries(); }

    Changes deliver(const SRecord& record) { return root.updateDeviceSimulators({packetOf(record)}); }
    // The filter is off, so a pulled card is found here as well; with 1 it would be skipped as
    // invalid.
    CSubBoardSimulator* boardAtSlot() { return root.getSubBoardSimulator<CSubBoardSimulator*>(kTestSlot, 0); }
    // A card of `type` reported until it is believed.
    CSubBoardSimulator* believe(ESubBoardID type)
    {
        // Three reports are ignored and the fourth creates the card, which leaves the slot's count
        // at 4. Later checks depend on that number.
        for (int i = 0; i < 4; ++i) {
            deliver(report(type));
        }
        return boardAtSlot();
    }

    // Both registrations are declared before the root, so they are made first and destroyed last,
    // and the creators stay registered for the root's whole life.
    CScopedBoardRegistration testType{kTestBoardType, BoardSet_Input, CScopedBoardRegistration::creatorOf<CTestCard>()};
    CScopedBoardRegistration otherType{kOtherType, BoardSet_Input, CScopedBoardRegistration::creatorOf<CTestCard>()};
    CDeviceSimulator root;
};

}  // namespace

TEST_F(BoardInfoRoad, NewCardIsCreatedAtItsFourthReport)
{
    LogCapture log;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_THAT(deliver(report(kTestBoardType)), IsEmpty()) << "report " << i;
        EXPECT_EQ(boardAtSlot(), nullptr);
    }
    EXPECT_EQ(log.count(spdlog::level::info, "isSlotFrameIgnored:slot=4095,boardType=231, frameCount="), 3u);

    const Changes changes = deliver(report(kTestBoardType));
    CSubBoardSimulator* card = boardAtSlot();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->GetBoardType(), kTestBoardType);
    // Changes are keyed by slot and type together, so the new card's flags are found under its own
    // type.
    ASSERT_EQ(changes.count(SBoard{kTestSlot, kTestBoardType}), 1u);
    EXPECT_EQ(changes.at(SBoard{kTestSlot, kTestBoardType}).count(SubBoardChange_StartDone), 1u);
    EXPECT_EQ(log.count(spdlog::level::info, "onJudgeAndDealBoardPlug: board insert,slot = 4095,boardType = 231"), 1u);
}

TEST_F(BoardInfoRoad, GroupThatCreatesACardPushesTheSubBoardListOnce)
{
    // These three reports fall outside the capture, so the pushes recorded below belong to the
    // creating group alone.
    for (int i = 0; i < 3; ++i) {
        root.Frame0AUpdateData({packetOf(report(kTestBoardType))});
    }
    CapturedPushes pushes;
    root.Frame0AUpdateData({packetOf(report(kTestBoardType))});
    ASSERT_NE(boardAtSlot(), nullptr);
    // The new card's own walk (it is still starting) pushes first; the group's push comes last.
    EXPECT_THAT(pushes.names(), ElementsAre(ElementsAre("CUpload0062"), ElementsAre("CUpload0062", "CUpload00f0"),
                                            ElementsAre("CUpload0062")));
    for (EUploadMethod method : pushes.methods()) {
        EXPECT_EQ(method, UploadMethod_Active);
    }
}

TEST_F(BoardInfoRoad, PulledCardIsMarkedInvalidOnceAndStaysInService)
{
    auto* card = dynamic_cast<CTestCard*>(believe(kTestBoardType));
    ASSERT_NE(card, nullptr);
    LogCapture log;
    CapturedPushes pushes;
    // Pulling needs no count: a single report without the in-place bit is enough to mark the card
    // invalid.
    root.Frame0AUpdateData({packetOf(report(kTestBoardType, false))});

    EXPECT_FALSE(card->isBoardValid());
    EXPECT_EQ(card->pulls, 1);
    EXPECT_EQ(boardAtSlot(), card);
    EXPECT_THAT(pushes.names(), ElementsAre(ElementsAre("CUpload0062")));
    EXPECT_EQ(log.count(spdlog::level::info, "pSubBoard->pullOut slot4095 board231"), 1u);
    EXPECT_EQ(log.count(spdlog::level::info, "onJudgeAndDealBoardPlug: board pullout,slot = 4095"), 1u);

    pushes.clear();
    // The card is already invalid, so a repeat produces no change flags, no push and no second
    // pull-out call.
    EXPECT_THAT(deliver(report(kTestBoardType, false)), IsEmpty());
    root.Frame0AUpdateData({packetOf(report(kTestBoardType, false))});
    EXPECT_EQ(card->pulls, 1);
    EXPECT_THAT(pushes.names(), IsEmpty());
}

TEST_F(BoardInfoRoad, PulledFlagIsSetForThePulledCard)
{
    CSubBoardSimulator* card = believe(kTestBoardType);
    ASSERT_NE(card, nullptr);
    const Changes changes = deliver(report(kTestBoardType, false));
    ASSERT_EQ(changes.count(card->getBoardKey()), 1u);
    // The whole set is compared, so a pull-out must not bring version or temperature flags with
    // it.
    EXPECT_EQ(changes.at(card->getBoardKey()), std::set<ESubBoardChangeFlag>{SubBoardChange_PullOut});
}

TEST_F(BoardInfoRoad, CardPutBackIsBelievedAfterThreeReportsAndReKeyed)
{
    CSubBoardSimulator* card = believe(kTestBoardType);
    ASSERT_NE(card, nullptr);
    deliver(report(kTestBoardType, false));
    // The invalid type clears the slot's count. Without these reports the count would still stand
    // at 4 and the card would be believed at its first new report.
    deliver(report(Board_Invalid, false));
    deliver(report(Board_Invalid, false));
    for (int i = 0; i < 3; ++i) {
        EXPECT_THAT(deliver(report(kTestBoardType)), IsEmpty());
        EXPECT_FALSE(card->isBoardValid());
    }
    CapturedPushes pushes;
    root.Frame0AUpdateData({packetOf(report(kTestBoardType))});
    EXPECT_TRUE(card->isBoardValid());
    // The same object returns to service; no second card is created for the slot.
    EXPECT_EQ(boardAtSlot(), card);
    ASSERT_FALSE(pushes.names().empty());
    EXPECT_THAT(pushes.names().back(), ElementsAre("CUpload0062"));
}

TEST_F(BoardInfoRoad, PutBackSetsTheInsertedFlagUnderTheCardsKey)
{
    CSubBoardSimulator* card = believe(kTestBoardType);
    ASSERT_NE(card, nullptr);
    deliver(report(kTestBoardType, false));
    // One report of the invalid type is enough to restart the count, so three more are ignored and
    // the fourth carries the flag.
    deliver(report(Board_Invalid, false));
    for (int i = 0; i < 3; ++i) {
        deliver(report(kTestBoardType));
    }
    const Changes changes = deliver(report(kTestBoardType));
    ASSERT_EQ(changes.count(card->getBoardKey()), 1u);
    EXPECT_EQ(changes.at(card->getBoardKey()).count(SubBoardChange_StartDone), 1u);
}

TEST_F(BoardInfoRoad, AnotherTypeSendsTheOldBoardToThePool)
{
    CSubBoardSimulator* old = believe(kTestBoardType);
    ASSERT_NE(old, nullptr);
    for (int i = 0; i < 3; ++i) {
        deliver(report(kOtherType));
        // The lookup uses the filter, so the old card is not just present but still valid while
        // the new type is being counted.
        EXPECT_EQ(root.getSubBoardSimulator<CSubBoardSimulator*>(kTestSlot, 1), old);
    }
    LogCapture log;
    deliver(report(kOtherType));
    CSubBoardSimulator* now = boardAtSlot();
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, old);
    EXPECT_EQ(now->GetBoardType(), kOtherType);
    const auto pool = root.getInvaildSubBoardSimulators<CSubBoardSimulator*>();
    // The retired board is kept in the pool rather than destroyed, so the old pointer can still be
    // compared.
    EXPECT_NE(std::find(pool.begin(), pool.end(), old), pool.end());
    EXPECT_EQ(log.count(spdlog::level::info, "onJudgeAndDealBoardPlug: 01"), 1u);
}

TEST_F(BoardInfoRoad, MainBoardRecordsNeverCreateOrRetireAnything)
{
    CapturedPushes pushes;
    // Five reports are one more than a card in an ordinary slot needs, so a card would have
    // appeared by now.
    for (int i = 0; i < 5; ++i) {
        for (const auto& [key, flags] : root.updateDeviceSimulators({packetOf(report(kTestBoardType, true, 240))})) {
            EXPECT_EQ(flags.count(SubBoardChange_StartDone), 0u);
            EXPECT_EQ(flags.count(SubBoardChange_PullOut), 0u);
        }
    }
    EXPECT_EQ(root.getSubBoardSimulator<CSubBoardSimulator*>(240, kTestBoardType, 0), nullptr);
    // The slot's board is found under Board_Main, not under the type that the record names.
    EXPECT_NE(root.getSubBoardSimulator<CSubBoardSimulator*>(240, Board_Main, 0), nullptr);
    EXPECT_EQ(root.getSlotFrameCnt().count(240), 0u);
}

TEST_F(BoardInfoRoad, ShortRecordsAndShortPacketsAreSkipped)
{
    CSubBoardSimulator* card = believe(kTestBoardType);
    ASSERT_NE(card, nullptr);
    // A record of chip 1: had the card walked it, chip 1 would have a version now.
    SRecord record = report(kTestBoardType);
    record.chipIdx = 1;
    std::shared_ptr<SFrameWrapper> packet = packetOf(record);
    // Changing these two bytes makes the record count as short. It is skipped before the slot is
    // counted, so the count stays at the 4 left by believe().
    packet->data[22] = 24;
    packet->data[23] = 0;
    EXPECT_THAT(root.updateDeviceSimulators({packet}), IsEmpty());
    EXPECT_FALSE(chipVersionCopy(*card, SAllChipIdx(1), true));
    EXPECT_EQ(root.getSlotFrameCnt().at(kTestSlot).second, 4);

    LogCapture log;
    auto shortPacket = std::make_shared<SFrameWrapper>();
    // This time the packet itself is cut to 33 bytes, so it is dropped whole with an error in the
    // log.
    shortPacket->setData(packetOf(record)->data.get(), 33);
    EXPECT_THAT(root.updateDeviceSimulators({shortPacket}), IsEmpty());
    EXPECT_EQ(log.count(spdlog::level::err, "board-information packet of 33 bytes dropped"), 1u);
    EXPECT_EQ(root.getSlotFrameCnt().at(kTestSlot).second, 4);

    // The same record whole is walked.
    root.updateDeviceSimulators({packetOf(record)});
    EXPECT_TRUE(chipVersionCopy(*card, SAllChipIdx(1), true));
}

TEST_F(BoardInfoRoad, FirstPacketOfAGroupKeepsItsFlagsForACard)
{
    CSubBoardSimulator* card = believe(kTestBoardType);
    ASSERT_NE(card, nullptr);
    // The pull-out report leaves the count at 4, so the in-place report in the same group is
    // believed at once. The result still holds the first packet's flags alone, so a caller sees
    // the pull-out and not the return.
    const Changes changes =
        root.updateDeviceSimulators({packetOf(report(kTestBoardType, false)), packetOf(report(kTestBoardType))});
    ASSERT_EQ(changes.count(card->getBoardKey()), 1u);
    EXPECT_EQ(changes.at(card->getBoardKey()), std::set<ESubBoardChangeFlag>{SubBoardChange_PullOut});
    // The second packet was handled all the same: the card is back.
    EXPECT_TRUE(card->isBoardValid());
}

TEST(SlotFrameCount, ResetsOnTypeZeroAndHoldsWithoutTheInPlaceBit)
{
    CDeviceSimulator root;
    const uint16_t slot = kTestSlot;
    EXPECT_TRUE(root.isSlotFrameIgnored(slot, kTestBoardType, 1));
    EXPECT_TRUE(root.isSlotFrameIgnored(slot, kTestBoardType, 0));  // neither counts nor resets
    EXPECT_EQ(root.getSlotFrameCnt().at(slot).second, 1);
    EXPECT_TRUE(root.isSlotFrameIgnored(slot, kTestBoardType, 1));
    EXPECT_TRUE(root.isSlotFrameIgnored(slot, kTestBoardType, 1));
    // The fourth counted report is the first to be let through; the one without the in-place bit
    // did not add to the count.
    EXPECT_FALSE(root.isSlotFrameIgnored(slot, kTestBoardType, 1));
    EXPECT_FALSE(root.isSlotFrameIgnored(slot, kTestBoardType, 0));
    // A report of the invalid type is let through as well, which is how an empty slot is noticed,
    // and it sets the count back to 0.
    EXPECT_FALSE(root.isSlotFrameIgnored(slot, Board_Invalid, 0));
    EXPECT_EQ(root.getSlotFrameCnt().at(slot), (std::pair<ESubBoardID, int32_t>{Board_Invalid, 0}));
    EXPECT_TRUE(root.isSlotFrameIgnored(slot, kOtherType, 1));
}
