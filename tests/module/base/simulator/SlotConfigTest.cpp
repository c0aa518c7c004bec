/*
 * Checks the slot layout of four products, then what the list of board positions reports once
 * cards sit in a device. The table tests have the factory create a configuration while a product
 * id is in force, with no device behind it, so they see preset values. The fixture test takes the
 * configuration of a built device instead, puts cards into three input slots and reads the
 * positions again. Both rely on the same order of that list: card slots first, then six fixed
 * boards.
 */
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "tests/support/BoardTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

using boardkit::BoardModelTest;
using boardkit::CScopedDeviceId;
using boardkit::CTestCard;
using boardkit::kTestBoardType;

namespace {

// The product id has to be in force while the factory runs, because it selects the configuration.
// It ends on return, and the configuration stays usable without it. The caller owns the result,
// which is null for an id with nothing registered.
std::unique_ptr<CDeviceSlotConfig> slotConfigOf(EDeviceID id)
{
    CScopedDeviceId product(id);
    return CDifferenceTypeFactory::createDifferenceTypeObj<CDeviceSlotConfig*>("CDeviceSlotConfig");
}

// Both ends are included if the step reaches them: range(4117, 4135, 2) gives ten slots, 4117 to
// 4135. A first slot above the last gives an empty list, and the step must not be 0. The 32-bit
// counter can pass 65535 without wrapping.
std::list<uint16_t> range(uint16_t first, uint16_t last, uint16_t step = 1)
{
    std::list<uint16_t> slots;
    for (uint32_t s = first; s <= last; s += step) {
        slots.push_back(static_cast<uint16_t>(s));
    }
    return slots;
}

// Appends without sorting or removing duplicates. The order matters, since the lists are compared
// element by element.
std::list<uint16_t> join(std::list<uint16_t> a, const std::list<uint16_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Layout {
    EDeviceID id;
    std::list<uint16_t> inputs;
    std::list<uint16_t> outputs;
    // The index counts positions in the output list, not slot numbers: for Tessel slot 4116 is 0
    // and slot 4134 is 9.
    uint16_t firstOutput;
    int lastOutputIndex;
    // Both ends are the last slot itself, not one past it.
    uint16_t slotEnd;
    uint16_t outputSlotEnd;
    int maxNetports;
    std::list<uint16_t> double4K;
    std::list<uint16_t> single4K;
    // Distinct card slots plus the six fixed boards. Larkin has 10 input and 5 output slots with
    // none shared, so 15 + 6 = 21. Moraine has 18 and 10 with 8 shared, so 20 + 6 = 26.
    std::size_t boardPositions;
    uint8_t backBoardFlags;
    uint8_t fanFlags;
};

// In each row the port maximum works out at 40 per output slot, as in 20 * 40 = 800 for Quillon,
// and the two 4K lists together make up the input list.
std::vector<Layout> layouts()
{
    return {
        {EDeviceID::Quillon,
         join(range(4096, 4115), range(4117, 4135, 2)),
         range(4096, 4134, 2),
         4096,
         19,
         4135,
         4134,
         800,
         join(range(4096, 4115), range(4117, 4135, 2)),
         {},
         46,
         0x80,
         0xC0},
        {EDeviceID::Tessel, join(range(4096, 4115), range(4117, 4135, 2)), range(4116, 4134, 2), 4116, 9, 4135, 4134,
         400, range(4096, 4103), join(range(4104, 4115), range(4117, 4135, 2)), 46, 0x80, 0xC0},
        {EDeviceID::Larkin,
         join(range(4096, 4101), range(4103, 4109, 2)),
         range(4102, 4110, 2),
         4102,
         4,
         4110,
         4110,
         200,
         join(range(4096, 4101), range(4103, 4109, 2)),
         {},
         21,
         0xC0,
         0x40},
        {EDeviceID::Moraine,
         join(range(4096, 4111), {4113, 4115}),
         range(4106, 4115),
         4106,
         9,
         4115,
         4115,
         400,
         join(range(4096, 4111), {4113, 4115}),
         {},
         26,
         0x80,
         0xC0},
    };
}

}  // namespace

TEST(SlotConfig, EachProductsLayout)
{
    for (const Layout& l : layouts()) {
        SCOPED_TRACE(int(l.id));
        auto config = slotConfigOf(l.id);
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->GetDifferenceType(), l.id);
        EXPECT_EQ(config->getClassName(), "CDeviceSlotConfig");
        EXPECT_EQ(config->GetInputSlots(), l.inputs);
        EXPECT_EQ(config->GetInputSlotCnt(), static_cast<int>(l.inputs.size()));
        EXPECT_EQ(config->GetOutputSlots(), l.outputs);
        EXPECT_EQ(config->GetOutputSlotIndex(l.firstOutput), 0);
        EXPECT_EQ(config->GetOutputSlotIndex(l.outputs.back()), l.lastOutputIndex);
        EXPECT_EQ(config->GetSubBoardSlotEnd(), l.slotEnd);
        EXPECT_EQ(config->GetOutputSubBoardSlotEnd(), l.outputSlotEnd);
        EXPECT_EQ(config->GetAllOutputBoardMaxNetportCnt(), l.maxNetports);
        EXPECT_EQ(config->getDouble4KInputSlots(), l.double4K);
        EXPECT_EQ(config->getSingle4KInputSlots(), l.single4K);

        const auto boards = config->GetBoardsIncludeInValid();
        // Checked with ASSERT because stepping back six places from the end needs at least six
        // entries.
        ASSERT_EQ(boards.size(), l.boardPositions);
        // Without a device model every position keeps its preset values.
        std::vector<tagSEachBoardTypeAndIdx> fixed(std::prev(boards.end(), 6), boards.end());
        // The fixed boards come last and in this order. Both fan control positions share one board
        // type and differ only in their slot. Two of the flag values depend on the product.
        const std::vector<std::tuple<uint16_t, uint8_t, uint8_t, EBoardSET>> expected = {
            {240, 0xF0, 0x81, BoardSet_Main},
            {248, 0xF8, 0x81, BoardSet_FrontPanel},
            {241, 0xF1, l.backBoardFlags, BoardSet_Back},
            {224, 0xC1, 0x80, BoardSet_Preview},
            {8192, 0xFB, l.fanFlags, BoardSet_FanControl},
            {8193, 0xFB, l.fanFlags, BoardSet_FanControl}};
        for (std::size_t i = 0; i < 6; ++i) {
            const auto& [slot, type, flags, set] = expected[i];
            EXPECT_EQ(uint16_t{fixed[i].slot}, slot);  // a copy: the record is packed
            EXPECT_EQ(fixed[i].boardType, type);
            EXPECT_EQ(fixed[i].flags, flags);
            EXPECT_EQ(fixed[i].boardSet, set);
            EXPECT_EQ(fixed[i].slotKind, set);
        }
        // Card positions: ascending, empty, and an input slot is never an output-only kind.
        uint16_t previous = 0;
        for (auto it = boards.begin(); it != std::prev(boards.end(), 6); ++it) {
            // Strictly greater also rules out a slot listed twice. The braces make a copy, as for
            // the fixed boards.
            EXPECT_GT(uint16_t{it->slot}, previous);
            previous = it->slot;
            EXPECT_EQ(it->flags, 0x80);
            EXPECT_EQ(it->boardType, Board_Invalid);
            const bool input = std::find(l.inputs.begin(), l.inputs.end(), it->slot) != l.inputs.end();
            const bool output = std::find(l.outputs.begin(), l.outputs.end(), it->slot) != l.outputs.end();
            // On Quillon, slot 4096 is in both lists and gives 10, 4116 is output only and gives
            // 5, and 4117 is input only and gives 4.
            const uint8_t kind = input && output ? 10 : (output ? 5 : 4);
            EXPECT_EQ(it->slotKind, kind) << it->slot;
            // A slot that serves both directions is listed as an output, so only the kind shows
            // that it takes input cards too.
            EXPECT_EQ(it->boardSet, output ? BoardSet_Output : BoardSet_Input) << it->slot;
        }
    }
}

TEST(SlotConfig, RefusedCardTypesPerProductAndSlot)
{
    const std::set<ESubBoardID> quillon{static_cast<ESubBoardID>(0x10), static_cast<ESubBoardID>(0x11),
                                        static_cast<ESubBoardID>(0x20), static_cast<ESubBoardID>(0x21),
                                        static_cast<ESubBoardID>(0x22), static_cast<ESubBoardID>(0x31)};
    const std::set<ESubBoardID> tessel{static_cast<ESubBoardID>(0x10), static_cast<ESubBoardID>(0x27),
                                       static_cast<ESubBoardID>(0x31), static_cast<ESubBoardID>(0x32)};
    struct Case {
        EDeviceID id;
        uint16_t slot;
        std::set<ESubBoardID> refused;
    };
    // Quillon gives the same set for slot 240, which is not a card slot. Tessel refuses nothing up
    // to 4103 and its set from 4104 on, the same border that divides its double and single 4K
    // slots.
    for (const Case& c : std::vector<Case>{{EDeviceID::Quillon, 4096, quillon},
                                           {EDeviceID::Quillon, 240, quillon},
                                           {EDeviceID::Tessel, 4096, {}},
                                           {EDeviceID::Tessel, 4103, {}},
                                           {EDeviceID::Tessel, 4104, tessel},
                                           {EDeviceID::Tessel, 4135, tessel},
                                           {EDeviceID::Larkin, 4100, {}},
                                           {EDeviceID::Moraine, 4100, {}}}) {
        EXPECT_EQ(slotConfigOf(c.id)->getLimitBoardTypes(c.slot), c.refused) << int(c.id) << " " << c.slot;
    }
}

TEST(SlotConfig, AProductThatRegisteredNothingGetsNone)
{
    // The factory answers with null rather than a default layout, so callers have to check the
    // pointer.
    EXPECT_EQ(slotConfigOf(static_cast<EDeviceID>(40)), nullptr);
}

using SlotConfigBoards = BoardModelTest;

TEST_F(SlotConfigBoards, PositionsShowTheBoardInTheirSlot)
{
    CDeviceSlotConfig* config = device()->getSlotConfig();
    ASSERT_NE(config, nullptr);
    const std::list<uint16_t> inputs = config->GetInputSlots();
    // Three slots are taken from the list below without further checks.
    ASSERT_GE(inputs.size(), 3u);
    auto slot = inputs.begin();
    const uint16_t first = *slot++;
    const uint16_t second = *slot++;
    const uint16_t third = *slot;
    // BoardSet_Audio differs from the preset of a card position, so finding it in the result shows
    // that the value came from the card.
    CTestCard* valid = putInService<CTestCard>(first, kTestBoardType, BoardSet_Audio);
    CTestCard* mismatched = putInService<CTestCard>(second, kTestBoardType, BoardSet_Audio);
    CTestCard* faulted = putInService<CTestCard>(third, kTestBoardType, BoardSet_Audio, 0);
    ASSERT_TRUE(valid && mismatched && faulted);
    // The errors are added after the cards are in service and before the list is read. Neither
    // takes away the 0x01 bit, not even for the third card, which was created with valid 0.
    mismatched->addErrorCode(BoardError_SlotMismatch);
    faulted->addErrorCode(BoardError_VersionsMissing);

    std::map<uint16_t, tagSEachBoardTypeAndIdx> bySlot;
    for (const auto& position : config->GetBoardsIncludeInValid()) {
        bySlot[position.slot] = position;
    }
    // The test cards do not claim to match their slot.
    EXPECT_EQ(bySlot[first].flags, 0x80 | 0x20 | 0x01);
    EXPECT_EQ(bySlot[first].boardType, kTestBoardType);
    EXPECT_EQ(bySlot[first].boardSet, BoardSet_Audio);
    // The kind belongs to the slot and stays at input only, while the board set now follows the
    // card.
    EXPECT_EQ(bySlot[first].slotKind, 4);
    EXPECT_EQ(bySlot[second].flags, 0x80 | 0x20 | 0x01);
    EXPECT_EQ(bySlot[third].flags & 0x01, 0x01);
    // The main board and the front panel are there and valid from the start.
    EXPECT_EQ(bySlot[240].flags & 0x01, 0x01);
    EXPECT_EQ(bySlot[248].flags & 0x01, 0x01);
    // An empty card slot keeps its preset.
    const uint16_t last = config->GetSubBoardSlotEnd();
    EXPECT_EQ(bySlot[last].flags, 0x80);
    EXPECT_EQ(bySlot[last].boardType, Board_Invalid);
}
