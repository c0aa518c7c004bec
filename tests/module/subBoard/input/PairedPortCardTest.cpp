/*
 * Checks how a card with paired ports ties its ports together and which of them count as valid.
 * cardWith() builds the card, sets its work mode, creates the ports and numbers them, in that
 * order; partners() then turns the pairing into a list of board indexes that a test can compare.
 * The tests go on to the select flag, which decides validity only where ports are really paired:
 * an HDBaseT card in mode 1 and an ordinary card keep their ports valid with the flag off.
 */
#include "module/subBoard/IO/input/CPort2Sel1BoardBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CVideoPortSelect.h"
#include "tests/module/subBoard/input/InputCardKit.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using inputkit::kSlot;

namespace {

constexpr ESubBoardID kPairedCard = Board_3IN1In;
constexpr ESubBoardID kHDBaseTCard = static_cast<ESubBoardID>(0x36);

class PairedPorts : public inputkit::InputCardTest {
protected:
    // A paired-port card of `type` with `ports` ports on chip 0, numbered.
    CPort2Sel1BoardBoardSimulator* cardWith(ESubBoardID type, int ports, EHDBTInWorkMode mode = 0)
    {
        auto* card = putInService<CPort2Sel1BoardBoardSimulator>(kSlot, type, BoardSet_Input);
        if (card == nullptr) {
            return nullptr;
        }
        // The mode is set before the ports are made and numbered, since on the HDBaseT card it
        // decides whether they are paired at all.
        card->setHDbaseTInWorkMode(mode);
        for (int i = 0; i < ports; ++i) {
            card->CreateInputPortSimulator(17, SAllChipIdx(0), SFpgaChipPort(static_cast<uint16_t>(i)));
        }
        card->updateAllPortIdx();
        return card;
    }
    static CInputPortSimulator* port(CInputBoardSimulator& card, uint8_t idx)
    {
        // Yields the port by board index, so it is only useful after updateAllPortIdx().
        return card.getPortSimulator<CInputPortSimulator*>(idx);
    }
    // Board index of each port's partner (-1: none), in board-index order.
    static std::vector<int> partners(CInputBoardSimulator& card)
    {
        std::vector<int> out;
        for (CInputPortSimulator* p : card.getPortSimulators<CInputPortSimulator*>()) {
            CInputPortSimulator* partner = p->getMutexPort();
            out.push_back(partner != nullptr ? partner->GetPortIdxToBoard() : -1);
        }
        return out;
    }
};

// One card set-up and the partner list it must give; {1, 0, -1} means that ports 0 and 1 name each
// other and port 2 stands alone.
struct SPairCase {
    const char* name;
    ESubBoardID type;
    EHDBTInWorkMode mode;
    int ports;
    std::vector<int> partners;
};

class Pairing : public PairedPorts, public ::testing::WithParamInterface<SPairCase> {};

}  // namespace

TEST_P(Pairing, PairsPortsZeroOneAndTwoThreeWhenBothExist)
{
    // The mode comes last in cardWith(), so the fields are not passed in the order of the struct.
    CPort2Sel1BoardBoardSimulator* card = cardWith(GetParam().type, GetParam().ports, GetParam().mode);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(partners(*card), GetParam().partners);
}

INSTANTIATE_TEST_SUITE_P(Cards, Pairing,
                         ::testing::Values(SPairCase{"FourPorts", kPairedCard, 0, 4, {1, 0, 3, 2}},
                                           SPairCase{"ThirdPortAlone", kPairedCard, 0, 3, {1, 0, -1}},
                                           SPairCase{"OnePort", kPairedCard, 0, 1, {-1}},
                                           SPairCase{"HDBaseTMode0PairsNothing", kHDBaseTCard, 0, 4, {-1, -1, -1, -1}},
                                           SPairCase{"HDBaseTMode1PairsNothing", kHDBaseTCard, 1, 4, {-1, -1, -1, -1}},
                                           SPairCase{"HDBaseTMode2Pairs", kHDBaseTCard, 2, 4, {1, 0, 3, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PairedPorts, OnePortOfEachPairStaysActiveTheEarlierOne)
{
    CPort2Sel1BoardBoardSimulator* card = cardWith(kPairedCard, 4);
    ASSERT_NE(card, nullptr);
    // Created before they had partners, all four ports are active.
    EXPECT_TRUE(card->updatePortValid());
    // The first call settled the pairs and reported a change; the second finds nothing left to do
    // and returns false.
    EXPECT_FALSE(card->updatePortValid());
    std::vector<bool> active;
    std::vector<bool> valid;
    for (uint8_t i = 0; i < 4; ++i) {
        active.push_back(port(*card, i)->getVideoSelectActive()->getSelectActiveFlag());
        valid.push_back(port(*card, i)->getPortValid());
    }
    // Of the pairs 0-1 and 2-3 the lower index keeps its flag, and validity equals the flag for
    // all four ports.
    EXPECT_EQ(active, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(valid, active);
    EXPECT_EQ(card->getSelectActiveFlag(port(*card, 1)), false);
    EXPECT_EQ(card->getMutexPort(port(*card, 2)), port(*card, 3));
    EXPECT_TRUE(card->isPort2Sel1Board());

    // Choosing the later port of a pair makes the earlier one inactive.
    port(*card, 1)->getVideoSelectActive()->setSelectActiveFlag(true, true);
    // Setting the flag on port 1 is enough: the partner's validity follows without another
    // updatePortValid().
    EXPECT_FALSE(port(*card, 0)->getPortValid());
    EXPECT_TRUE(port(*card, 1)->getPortValid());
}

TEST_F(PairedPorts, OnTheHDBaseTCardInModes0And1EveryPortIsValid)
{
    CPort2Sel1BoardBoardSimulator* card = cardWith(kHDBaseTCard, 2, 1);
    ASSERT_NE(card, nullptr);
    // In mode 1 the two ports have no partner, so switching the flag off must not make the port
    // invalid.
    port(*card, 1)->getVideoSelectActive()->setSelectActiveFlag(false, false);
    EXPECT_TRUE(port(*card, 1)->getPortValid());
}

TEST_F(PairedPorts, APortOfAnOrdinaryCardIsAlwaysValid)
{
    auto* card = putInService<CInputBoardSimulator>(kSlot, Board_HDMIx4In, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    CInputPortSimulator* p = card->CreateInputPortSimulator(17, SAllChipIdx(0), SFpgaChipPort(0));
    // The flag can be switched off here too, but on a card without pairs it has no bearing on
    // validity.
    p->getVideoSelectActive()->setSelectActiveFlag(false, false);
    EXPECT_TRUE(p->getPortValid());
    EXPECT_FALSE(card->isPort2Sel1Board());
}
