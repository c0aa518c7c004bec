/*
 * Checks how typed lookups pick boards from a device root and ports from a card. The pointer type
 * in the template argument selects the class, and slot, type or index narrow the choice. For
 * boards a last argument of 1 hides invalid ones, except where a chip is in its upgrade check.
 * Results keep the order of the underlying list, so the tests compare whole lists, and the order
 * in which SetUp adds the cards matters.
 */
#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"
#include "tests/support/BoardTestKit.h"

#include <gtest/gtest.h>

#include <vector>

using boardkit::BoardModelTest;
using boardkit::COtherTestCard;
using boardkit::CTestCard;
using boardkit::CTestOutputPort;
using boardkit::CTestPort;
using boardkit::kTestBoardType;

namespace {

constexpr auto kOtherType = static_cast<ESubBoardID>(0xE8);

// Four test cards at 4100..4103 (the second invalid) and a card of another
// class at 4104, in that list order.
class BoardLookup : public BoardModelTest {
protected:
    void SetUp() override
    {
        BoardModelTest::SetUp();
        for (uint16_t slot = 4100; slot <= 4103; ++slot) {
            // cards[i] sits in slot 4100 + i. The last argument is the valid flag, so cards[1]
            // starts out invalid and the filter has something to skip.
            cards.push_back(putInService<CTestCard>(slot, kTestBoardType, BoardSet_Input, slot == 4101 ? 0 : 1));
            ASSERT_NE(cards.back(), nullptr);
        }
        other = putInService<COtherTestCard>(4104, kOtherType, BoardSet_Output);
        ASSERT_NE(other, nullptr);
    }
    std::list<CTestCard*> testCards(int onlyAvailable)
    {
        return device()->getSubBoardSimulators<CTestCard*>(onlyAvailable);
    }

    std::vector<CTestCard*> cards;
    COtherTestCard* other = nullptr;
};

}  // namespace

TEST_F(BoardLookup, FilterSkipsInvalidBoardsUnlessAChipChecksFirmware)
{
    EXPECT_EQ(device()->getSubBoardSimulator<CTestCard*>(4101, kTestBoardType, 1), nullptr);
    EXPECT_EQ(device()->getSubBoardSimulator<CTestCard*>(4101, 1), nullptr);
    EXPECT_EQ(device()->getSubBoardSimulator<CTestCard*>(4101, kTestBoardType, 0), cards[1]);
    // Board_broadcast stands for any type, so the slot alone decides.
    EXPECT_EQ(device()->getSubBoardSimulator<CTestCard*>(4101, Board_broadcast, 0), cards[1]);
    EXPECT_EQ(device()->getSubBoardSimulator<CTestCard*>(4101, kOtherType, 0), nullptr);
    // The slot holds a board, but of another class, so the answer is null even with the filter
    // off.
    EXPECT_EQ(device()->getSubBoardSimulator<COtherTestCard*>(4101, 0), nullptr);

    // One chip in its check is enough to make the invalid card available again, so a board in the
    // middle of an upgrade can still be reached.
    cards[1]->GetChipSimluator(SAllChipIdx(0))->setUpgradeCheckCrcIng(true);
    EXPECT_EQ(device()->getSubBoardSimulator<CTestCard*>(4101, kTestBoardType, 1), cards[1]);
    EXPECT_EQ(device()->getSubBoardSimulator<CTestCard*>(4101, 1), cards[1]);
}

TEST_F(BoardLookup, AChipInItsCheckTurnsTheFilterOffForTheRestOfTheWalk)
{
    // Slots 4101 and 4103 are now both invalid, one on each side of the card that enters its check
    // below.
    cards[3]->SetBoardValid(0);
    EXPECT_EQ(testCards(1), (std::list<CTestCard*>{cards[0], cards[2]}));
    // The check on the third card lets the fourth through, not the second.
    cards[2]->GetChipSimluator(SAllChipIdx(2))->setUpgradeCheckCrcIng(true);
    // The third card is invalid too and is listed because of its own chip. The walk had already
    // passed the second card by then, so that one stays out.
    cards[2]->SetBoardValid(0);
    EXPECT_EQ(testCards(1), (std::list<CTestCard*>{cards[0], cards[2], cards[3]}));
    EXPECT_EQ(testCards(0), (std::list<CTestCard*>{cards[0], cards[1], cards[2], cards[3]}));
}

TEST_F(BoardLookup, FirstLookupSkipsOtherClassesAndUnavailableBoards)
{
    cards[0]->SetBoardValid(0);
    // The first two cards are invalid, so the walk goes on to the third.
    EXPECT_EQ(device()->getFirstSubBoardSimulator<CTestCard*>(1), cards[2]);
    EXPECT_EQ(device()->getFirstSubBoardSimulator<CTestCard*>(0), cards[0]);
    EXPECT_EQ(device()->getFirstSubBoardSimulator<COtherTestCard*>(1), other);
    cards[1]->GetChipSimluator(SAllChipIdx(1))->setUpgradeCheckCrcIng(true);
    // The first card comes before the one in its check and is still skipped; the exception works
    // forwards only.
    EXPECT_EQ(device()->getFirstSubBoardSimulator<CTestCard*>(1), cards[1]);
    // Any slot and any type with the filter off: the first board of the class.
    EXPECT_EQ(device()->getSubBoardSimulator<CTestCard*>(0xFFFF, Board_broadcast, 0), cards[0]);
}

TEST_F(BoardLookup, ListFormsByTypeSlotAndKeys)
{
    const std::list<CTestCard*> all{cards[0], cards[1], cards[2], cards[3]};
    EXPECT_EQ(device()->getSubBoardSimulators<CTestCard*>(kTestBoardType, 0), all);
    EXPECT_EQ(device()->getSubBoardSimulators<CTestCard*>(Board_broadcast, 0), all);
    EXPECT_TRUE(device()->getSubBoardSimulators<CTestCard*>(kOtherType, 0).empty());
    // With slot 0xFFFF, meaning any slot, Board_Invalid also matches any type. With a definite
    // slot, as in the last check of this group, it matches nothing.
    EXPECT_EQ(device()->getSubBoardSimulators<CTestCard*>(0xFFFF, Board_Invalid, 0), all);
    EXPECT_EQ(device()->getSubBoardSimulators<CTestCard*>(0xFFFF, Board_broadcast, 0), all);
    EXPECT_EQ(device()->getSubBoardSimulators<CTestCard*>(4102, Board_broadcast, 0), std::list<CTestCard*>{cards[2]});
    EXPECT_TRUE(device()->getSubBoardSimulators<CTestCard*>(4102, Board_Invalid, 0).empty());

    // Keys out of order and repeated: each board once, in list order.
    const std::list<SBoard> keys{
        {4103, kTestBoardType}, {4100, kTestBoardType}, {4103, kTestBoardType}, {4104, kOtherType}, {4102, kOtherType}};
    // The key for 4102 names the wrong type and finds nothing: slot and type must both match.
    EXPECT_EQ(device()->getSubBoardSimulators<CSubBoardSimulator*>(keys, 0),
              (std::list<CSubBoardSimulator*>{cards[0], cards[3], other}));
    EXPECT_EQ(device()->getSubBoardSimulators<CTestCard*>(keys, 0), (std::list<CTestCard*>{cards[0], cards[3]}));

    // The filter is on, so the invalid card in slot 4101 is missing from the keys.
    EXPECT_EQ(device()->getSubBoardSimulatorsKey<CTestCard*>(1),
              (std::list<SBoard>{{4100, kTestBoardType}, {4102, kTestBoardType}, {4103, kTestBoardType}}));
    // An invalid card in service is not in the pool, which holds retired boards.
    EXPECT_TRUE(device()->getInvaildSubBoardSimulators<CSubBoardSimulator*>().empty());
}

TEST(PortLookup, WalkTakesSubPortsInPlaceOfTheirParent)
{
    CTestCard card(4100, kTestBoardType, BoardSet_Output, 1, nullptr);
    // Port 0: a plain port with index 1 on the card; port 1: an output port
    // with index 1 too; port 2: a parent of two output sub-ports.
    card.createPortSimulator<CTestPort>(EVideoPortType{17}, SAllChipIdx(0), SFpgaChipPort(0), &card)
        ->setPortIdxToBoard(1);
    auto* direct = card.createPortSimulator<CTestOutputPort>(SAllChipIdx(0), SFpgaChipPort(1), SGlobalPort(10), 1);
    auto* parent = card.createPortSimulator<CTestOutputPort>(SAllChipIdx(1), SFpgaChipPort(0), SGlobalPort(99), 2);
    // Has the same chip and chip port as its parent, so the lookup by that pair below shows which
    // of the two is answered.
    auto* subA = new CTestOutputPort(SAllChipIdx(1), SFpgaChipPort(0), SGlobalPort(11), 3);
    auto* subB = new CTestOutputPort(SAllChipIdx(1), SFpgaChipPort(1), SGlobalPort(12), 4);
    parent->addSubPort(subA);
    parent->addSubPort(subB);

    // The first port with index 1 is not an output port: no answer.
    EXPECT_EQ(card.getPortSimulator<COutputPortSimulator*>(uint8_t{1}), nullptr);
    EXPECT_NE(card.getPortSimulator<CAbstractPortSimulator*>(uint8_t{1}), nullptr);
    EXPECT_EQ(card.getPortSimulator<COutputPortSimulator*>(uint8_t{3}), subA);
    // Index 2 belongs to the parent, which the walk replaces by its sub-ports, so neither this
    // index nor global port 99 is found.
    EXPECT_EQ(card.getPortSimulator<COutputPortSimulator*>(uint8_t{2}), nullptr);

    EXPECT_EQ(card.getPortSimulator<COutputPortSimulator*>(SGlobalPort(12)), subB);
    EXPECT_EQ(card.getPortSimulator<COutputPortSimulator*>(SGlobalPort(99)), nullptr);
    EXPECT_EQ(card.getPortSimulator<COutputPortSimulator*>(SAllChipIdx(1), SFpgaChipPort(0)), subA);
    // The port at this position is the plain one, and the requested class rules it out.
    EXPECT_EQ(card.getPortSimulator<COutputPortSimulator*>(SAllChipIdx(0), SFpgaChipPort(0)), nullptr);

    const auto all = card.getPortSimulators<CAbstractPortSimulator*>();
    EXPECT_EQ(all, (std::vector<CAbstractPortSimulator*>{card.getPortSimulator<CAbstractPortSimulator*>(uint8_t{1}),
                                                         direct, subA, subB}));
    // The direct port and the two sub-ports; the plain port is of another class and the parent is
    // not walked.
    EXPECT_EQ(card.getPortSimulators<CTestOutputPort*>().size(), 3u);
}

TEST_F(BoardLookup, GlobalPortFindsTheOutputCardThatCarriesIt)
{
    auto* card = putInService<CNetportBoardSimulator>(4105, static_cast<ESubBoardID>(0xE9), BoardSet_Output);
    ASSERT_NE(card, nullptr);
    card->createPortSimulator<COutputPortSimulator>(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(5));
    EXPECT_EQ(device()->getGlobalNetportFiberBoardSimulator(SGlobalPort(5), 1), card);
    EXPECT_EQ(device()->getGlobalNetportFiberBoardSimulator(SGlobalPort(6), 1), nullptr);
    card->SetBoardValid(0);
    // Unlike the lookups above, this one skips an invalid board even when the last argument is 0.
    EXPECT_EQ(device()->getGlobalNetportFiberBoardSimulator(SGlobalPort(5), 0), nullptr);
}
