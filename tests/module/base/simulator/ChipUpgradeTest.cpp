/*
 * Tests how a card takes firmware blocks, from the offer of a block to the end of its last upgrade
 * event. A block goes to matchFirmwarePack, and the chip it is addressed to keeps a verdict with a
 * pointer to the block. firmwarePackReuse can lend accepted blocks to other chips, and
 * creatChipUpgradeEvent turns the blocks held by the selected chips into events that stay pending
 * until they are done. The order matters, because a chip that holds no block gets no event.
 * Separate tests cover the choice of event class, the version reset and the listing of ARM chips.
 */
#include "module/base/upgrade/CRKFrontBoardUpgrade.h"
#include "module/base/upgrade/CRKMainFwUpgrade.h"
#include "module/base/upgrade/CWEBUpgrade.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/subBoard/mainBoard/CMianBoardArmChipUpgrade.h"
#include "support/ChipRecord.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/support/BoardTestKit.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

using boardkit::COtherTestCard;
using boardkit::kTestBoardType;
using boardkit::kTestSlot;
using hostframe_test::LogCapture;

namespace {

constexpr uint8_t kPcb = 3;
// The program length the FPGAs report: 0x1FF00 + 0xFF.
constexpr uint32_t kFpgaProgram = 0x1FFFF;
// A block header has its own chip codes, which are not the EBoardChipType values the card and the
// selections use. The card has to translate between the two when it looks for the chip a block is
// for.
constexpr EFirmwareBlockChipType kBlockFpga = 1;
constexpr EFirmwareBlockChipType kBlockArm = 0;

// With the defaults the block fits an FPGA of the fixture below, so a test names only the field it
// wants to be wrong. A pack stays identified by its address later on, so the caller has to keep
// the returned object alive and in place.
tagSFirmwarePack block(EFirmwareBlockChipType chip, uint8_t chipIndex, uint8_t pcb = kPcb,
                       uint32_t dataLen = kFpgaProgram, ESubBoardID board = kTestBoardType)
{
    tagSFirmwarePack pack;
    pack.header.boardType = board;
    pack.header.chipType = chip;
    pack.header.chipIndex = chipIndex;
    pack.header.PCBHVersion = pcb;
    pack.header.dataLen = dataLen;
    return pack;
}

// Leaves allChipIdx at its default. A selection names a chip by type and by its index among chips
// of that type, and the card fills in the index among all chips when it creates the event.
SRkUpgradeProcessor selection(EBoardChipType chip, uint8_t sameType, ESubBoardID board = kTestBoardType,
                              uint16_t slot = kTestSlot)
{
    SRkUpgradeProcessor p;
    p.slot = slot;
    p.boardType = board;
    p.chipType = chip;
    p.sameTypeChipIdx = SSameTypeChipIdx(sameType);
    return p;
}

// A card that is not put in service: two FPGAs and an ARM, all reporting PCB version 3, the
// FPGAs a program of kFpgaProgram bytes.
class ChipUpgrade : public ::testing::Test {
protected:
    ChipUpgrade() : card(kTestSlot, kTestBoardType, BoardSet_Output, 1, nullptr)
    {
        card.InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                                 {SAllChipIdx(1), BoardChipType_FPGA},
                                 {SAllChipIdx(2), BoardChipType_ARM}});
        // Chips 0 and 1 are the FPGAs and chip 2 is the ARM, which gets a PCB version but no
        // program length. The two length parts add up to 0x1FF00 + 0xFF = 0x1FFFF, the default
        // length in block(), so an unchanged block passes the length check.
        for (uint8_t idx = 0; idx < 3; ++idx) {
            tagSEachFpgaVersion* v = chipRecord(card, SAllChipIdx(idx));
            v->pcbVersion = kPcb;
            if (idx < 2) {
                v->programLengthHigh = 0x1FF00;
                v->programLengthLow = 0xFF;
            }
        }
    }
    // The list pairs each verdict with the address of the block, so comparing two lists compares
    // which pack object is held and not what the pack contains.
    CChipSimulator::FirmwarePackList held(uint8_t idx) { return chip(idx)->GetFirmwareStatus(); }
    CChipSimulator* chip(uint8_t idx) { return card.GetChipSimluator(SAllChipIdx(idx)); }
    // The tests read the returned items; the vector passed as first argument is only there to
    // satisfy the signature. The command id 0x1234 is checked again on the created events.
    std::vector<CSubBoardSimulator::SUpgradeItem> create(const std::vector<SRkUpgradeProcessor>& selected)
    {
        std::vector<CSubBoardSimulator::SUpgradeItem> unused;
        return card.creatChipUpgradeEvent(unused, selected, 0x1234, from, nullptr);
    }

    // Each FPGA holds its own block and has its event pending.
    std::vector<CSubBoardSimulator::SUpgradeItem> bothFpgasPending()
    {
        // Matching comes before create(), since events are made only for chips that already hold
        // an accepted block. The items come back in the order of the selection, so items[0]
        // belongs to FPGA 0 and items[1] to FPGA 1.
        card.matchFirmwarePack(&fpga0);
        card.matchFirmwarePack(&fpga1);
        return create({selection(BoardChipType_FPGA, 0), selection(BoardChipType_FPGA, 1)});
    }

    COtherTestCard card;
    tagSInterface from;
    // The chips and the events refer to these packs by address, so they are members that last as
    // long as the test and not temporaries inside bothFpgasPending().
    tagSFirmwarePack fpga0 = block(kBlockFpga, 0);
    tagSFirmwarePack fpga1 = block(kBlockFpga, 1);
};

using Entry = std::pair<EUnpackStatus, tagSFirmwarePack*>;
using List = CChipSimulator::FirmwarePackList;

TEST_F(ChipUpgrade, EachBlockIsCheckedByTheChipItIsForAndTheCardAnswersForIt)
{
    struct Case {
        std::string name;
        tagSFirmwarePack pack;
        EUnpackStatus answer;
        int holder;  // the chip that keeps the answer; -1 none
        uint32_t upgradeLength;
    };
    // The FPGA length 0x1FFFF contains one whole 64 KiB block, hence the upgrade length 0x10000,
    // while the ARM keeps its 12345 bytes as they are. A refusal by an addressed chip stays with
    // that chip, but a block that finds no chip at all (missing index, other board, unknown code)
    // leaves every list empty and is answered with a mismatch by the card.
    std::vector<Case> cases{
        {"FPGA 0 fits", block(kBlockFpga, 0), E_UnpackSuccess, 0, 0x10000},
        {"FPGA 1 fits", block(kBlockFpga, 1), E_UnpackSuccess, 1, 0x10000},
        {"ARM fits whatever its length", block(kBlockArm, 0, kPcb, 12345), E_UnpackSuccess, 2, 12345},
        {"another PCB version", block(kBlockFpga, 0, kPcb + 1), E_PCBVersionError, 0, 0},
        {"another FPGA program length", block(kBlockFpga, 1, kPcb, kFpgaProgram - 1), static_cast<EUnpackStatus>(4), 1,
         0},
        {"a chip the card lacks", block(kBlockFpga, 2), E_ProgramTypeMisMatch, -1, 0},
        {"another board type", block(kBlockFpga, 0, kPcb, kFpgaProgram, static_cast<ESubBoardID>(0x82)),
         E_ProgramTypeMisMatch, -1, 0},
        {"an unknown chip code", block(3, 0), E_ProgramTypeMisMatch, -1, 0},
    };
    // Taken by non-const reference because a match writes upgradeLength into the pack, and because
    // the chips keep the address of this very element.
    for (Case& c : cases) {
        // Empties the lists between cases. Otherwise the verdicts of earlier rows would still be
        // there, and an earlier refusal would keep a later one from being recorded.
        for (uint8_t idx = 0; idx < 3; ++idx) {
            chip(idx)->InitChipFirmwarePackStatus();
        }
        EXPECT_EQ(card.matchFirmwarePack(&c.pack), c.answer) << c.name;
        for (uint8_t idx = 0; idx < 3; ++idx) {
            const List expected = int(idx) == c.holder ? List{Entry{c.answer, &c.pack}} : List{};
            EXPECT_EQ(held(idx), expected) << c.name << " chip " << int(idx);
        }
        // Only an accepted block carries the length its chip is upgraded with, whole 64 KiB
        // blocks for an FPGA.
        EXPECT_EQ(c.pack.upgradeLength, c.upgradeLength) << c.name;
    }
}

// Chip 0 keeps wrongPcb with its reason. For wrongLength it already has a refusal, so no second
// entry is added and the card falls back to the general mismatch, although the real difference is
// the program length. hasRefusedPack still knows the second block, which is what later keeps it
// from being lent to this chip.
TEST_F(ChipUpgrade, ARefusalIsKeptOnlyFirstSoTheCardAnswersMismatchForALaterRefusedBlock)
{
    tagSFirmwarePack wrongPcb = block(kBlockFpga, 0, kPcb + 1);
    tagSFirmwarePack wrongLength = block(kBlockFpga, 0, kPcb, 1);
    EXPECT_EQ(card.matchFirmwarePack(&wrongPcb), E_PCBVersionError);
    EXPECT_EQ(card.matchFirmwarePack(&wrongLength), E_ProgramTypeMisMatch);
    EXPECT_EQ(held(0), (List{Entry{E_PCBVersionError, &wrongPcb}}));
    EXPECT_TRUE(chip(0)->hasRefusedPack(&wrongLength));

    LogCapture log;
    // A null block is answered like one that fits no chip and leaves the recorded verdicts
    // untouched.
    EXPECT_EQ(card.matchFirmwarePack(nullptr), E_ProgramTypeMisMatch);
    EXPECT_EQ(held(0), (List{Entry{E_PCBVersionError, &wrongPcb}}));

    // Chips without a version record answer nothing.
    COtherTestCard bare(kTestSlot, kTestBoardType, BoardSet_Output, 1, nullptr);
    bare.InitChipSimulators({{SAllChipIdx(0), BoardChipType_HDBaseTReceiver}});
    tagSFirmwarePack receiver = block(4, 0);
    EXPECT_EQ(bare.matchFirmwarePack(&receiver), E_ProgramTypeMisMatch);
    // The capture covers both the null block and the receiver's block, and the warning is expected
    // once for the two calls together.
    EXPECT_EQ(
        log.count(spdlog::level::warn, "tarvik item->SetChipFirmwarePackStatus(EUnpackStatus::E_ProgramTypeMisMatch"),
        1u);
}

// Reuse works on a group of chip indices: the blocks of a chip with an accepted block are given to
// the others without a new check. That is how FPGA 0 can end up with a block whose header names
// chip 1.
TEST_F(ChipUpgrade, ReuseLendsTheFirstFittingChipsBlocksToTheGroupButNotToAChipThatRefusedThem)
{
    tagSFirmwarePack fits = block(kBlockFpga, 1);
    tagSFirmwarePack other = block(kBlockFpga, 1, kPcb + 1);
    // Neither chip holds a fitting block: nothing changes.
    card.firmwarePackReuse({SAllChipIdx(0), SAllChipIdx(1)});
    EXPECT_TRUE(held(0).empty());

    EXPECT_EQ(card.matchFirmwarePack(&fits), E_UnpackSuccess);
    // Index 9 does not exist on this card and must simply be passed over. Chip 1, the lender,
    // keeps exactly one entry and does not receive its own block a second time.
    card.firmwarePackReuse({SAllChipIdx(0), SAllChipIdx(1), SAllChipIdx(9)});
    EXPECT_EQ(held(0), (List{Entry{E_UnpackSuccess, &fits}}));
    EXPECT_EQ(held(1), (List{Entry{E_UnpackSuccess, &fits}}));

    // The ARM refused `other` after refusing an earlier block; that second refusal is not in its
    // list, yet the block is still not lent to it.
    tagSFirmwarePack first = block(kBlockArm, 0, kPcb + 1);
    // Setting the verdict directly bypasses the matching, so the ARM can be made to refuse a block
    // that is addressed to an FPGA.
    chip(2)->SetChipFirmwarePackStatus(E_PCBVersionError, &first);
    chip(2)->SetChipFirmwarePackStatus(E_PCBVersionError, &other);
    // Chip 1 now offers `other` as well as `fits`. The ARM takes only `fits`, and its recorded
    // refusal of `first` gives way to the lent block.
    chip(1)->SetChipFirmwarePackStatus(E_UnpackSuccess, &other);
    card.firmwarePackReuse({SAllChipIdx(1), SAllChipIdx(2)});
    EXPECT_EQ(held(2), (List{Entry{E_UnpackSuccess, &fits}}));
}

TEST_F(ChipUpgrade, EventsArePerSelectedChipWithABlockAndTheCardsPendingItems)
{
    tagSFirmwarePack fpga = block(kBlockFpga, 1);
    tagSFirmwarePack arm = block(kBlockArm, 0, kPcb, 1 << 20);
    ASSERT_EQ(card.matchFirmwarePack(&fpga), E_UnpackSuccess);
    ASSERT_EQ(card.matchFirmwarePack(&arm), E_UnpackSuccess);

    // Six selections go in and two events come out. The other four drop out because the chip has
    // no block, the board type or the slot is another one, or there is no sixth FPGA. The
    // surviving items keep the order of the selection, ARM first, although the FPGA has the lower
    // chip index.
    const std::vector<CSubBoardSimulator::SUpgradeItem> items = create({
        selection(BoardChipType_ARM, 0), selection(BoardChipType_FPGA, 0),   // holds no block
        selection(BoardChipType_FPGA, 1, static_cast<ESubBoardID>(0x82)),    // another card
        selection(BoardChipType_FPGA, 1, kTestBoardType, kTestSlot - 1),     // another slot
        selection(BoardChipType_FPGA, 1), selection(BoardChipType_FPGA, 5),  // no such chip
    });
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].pack, &arm);
    EXPECT_EQ(items[1].pack, &fpga);
    SRkUpgradeProcessor armChip = selection(BoardChipType_ARM, 0);
    // The index among all chips is filled in by the card: the first ARM is chip 2 and the second
    // FPGA is chip 1. The event has to name the same completed selection as the item.
    armChip.allChipIdx = SAllChipIdx(2);
    SRkUpgradeProcessor fpgaChip = selection(BoardChipType_FPGA, 1);
    fpgaChip.allChipIdx = SAllChipIdx(1);
    EXPECT_EQ(items[0].chip, armChip);
    EXPECT_EQ(items[1].chip, fpgaChip);
    EXPECT_EQ(items[0].event->GetUpgradeProcessor(), std::vector<SRkUpgradeProcessor>{armChip});
    EXPECT_EQ(items[1].event->GetUpgradeProcessor(), std::vector<SRkUpgradeProcessor>{fpgaChip});
    EXPECT_EQ(items[0].event->getCmdId(), 0x1234);
    // Each event has its estimate from its block.
    EXPECT_EQ(items[0].event->getUpgradeTime().totalTime, 338176u);
    // The card's pending list shares the event objects with the returned items, in the same order.
    // This identity is how a finished event is recognised later.
    EXPECT_EQ(card.getChipUpgradeEvents(),
              (std::vector<std::shared_ptr<CFwUpgradeBase>>{items[0].event, items[1].event}));

    // A selection without this card's chips starts over with nothing.
    EXPECT_TRUE(create({selection(BoardChipType_ARM, 0, kTestBoardType, kTestSlot - 1)}).empty());
    EXPECT_TRUE(card.getChipUpgradeEvents().empty());
}

// allChipUpgradeEventDone takes the finished event off the pending list and returns true only for
// the last one. Until then the completed chips are collected inside the card and the output vector
// stays empty.
TEST_F(ChipUpgrade, TheLastDoneEventHandsBackEveryCompletedChip)
{
    const auto items = bothFpgasPending();
    ASSERT_EQ(items.size(), 2u);

    std::vector<SRkUpgradeProcessor> completed;
    // Not an upgrade event, or an event the card did not create: nothing changes.
    EXPECT_FALSE(card.allChipUpgradeEventDone(std::make_shared<CBaseEvent>(EVENT_TYPE_UPGRADE, nullptr), completed));
    tagSInterface none;
    // The stranger has the same chips and the same pack as a pending event but is a different
    // object, so it must not be counted. Events are matched by identity, not by content.
    auto stranger =
        std::make_shared<CFlashBoardFwUpgrade>(items[0].event->GetUpgradeProcessor(), &fpga0, 1, none, nullptr);
    EXPECT_FALSE(card.allChipUpgradeEventDone(stranger, completed));
    EXPECT_EQ(card.getChipUpgradeEvents().size(), 2u);

    // The events end in reverse order on purpose: the completed list follows the order in which
    // they ended, chip 1 before chip 0, and not the order of creation.
    EXPECT_FALSE(card.allChipUpgradeEventDone(items[1].event, completed));
    EXPECT_TRUE(completed.empty());
    EXPECT_EQ(card.getChipUpgradeEvents(), std::vector<std::shared_ptr<CFwUpgradeBase>>{items[0].event});
    EXPECT_TRUE(card.allChipUpgradeEventDone(items[0].event, completed));
    EXPECT_EQ(completed, (std::vector<SRkUpgradeProcessor>{items[1].chip, items[0].chip}));
}

// Drives the same ending through eventDone, where the outcome shows in the log. Nothing is
// reported after the first event; after the second, one line gives the number of completed chips
// and another names a chip whose record has the success bit set.
TEST_F(ChipUpgrade, WhenTheUpgradeEndsEachChipsCheckResultIsLookedAt)
{
    const auto items = bothFpgasPending();
    ASSERT_EQ(items.size(), 2u);
    // Chip 0 passed its check, chip 1 did not.
    chipRecord(card, SAllChipIdx(0))->upgradeStatus = 0x01;

    LogCapture log;
    card.eventDone(items[0].event);
    EXPECT_EQ(log.count("allChipUpgradeEventDone(event, compeletUpgrades) 111"), 0u);
    card.eventDone(items[1].event);
    // The slot and the board type of the fixture's card appear here as written-out numbers, so
    // these texts must change together with kTestSlot and kTestBoardType.
    EXPECT_EQ(log.count(spdlog::level::info,
                        "allChipUpgradeEventDone(event, compeletUpgrades) 111 slot4095 board231 "
                        "compeletUpgradesSize2"),
              1u);
    EXPECT_EQ(log.count(spdlog::level::info,
                        "allChipUpgradeEventDone(event, compeletUpgrades) 333 slot4095 board231 "
                        "chipIdx0"),
              1u);
    EXPECT_EQ(log.count(spdlog::level::warn, "cant send sendUpgradeNoPowerOff 1 1 false false"), 1u);
}

// The same ARM chips give different event classes. The front panel uses one class for the indices
// tried, the main board chooses by the index among all chips, and other boards use the flash
// class.
TEST(ChipUpgradeEvents, TheEventClassFollowsTheBoardTypeAndTheAllChipIndex)
{
    struct Case {
        ESubBoardID board;
        uint8_t allChipIdx;
        // Empty where no class exists for the index; then no item is created and an error is
        // logged.
        std::optional<std::type_index> event;
    };
    const std::vector<Case> cases{
        {Board_FrontPanel, 0, typeid(CRKFrontBoardUpgrade)},
        {Board_FrontPanel, 3, typeid(CRKFrontBoardUpgrade)},
        {Board_Main, 0, typeid(CFlashBoardFwUpgrade)},
        {Board_Main, 1, typeid(CRKMainFwUpgrade)},
        {Board_Main, 2, typeid(CWEBUpgrade)},
        {Board_Main, 3, typeid(CMianBoardArmChipUpgrade)},
        {Board_Main, 4, std::nullopt},
        {kTestBoardType, 0, typeid(CFlashBoardFwUpgrade)},
        {kTestBoardType, 4, typeid(CFlashBoardFwUpgrade)},
    };
    tagSInterface from;
    for (const Case& c : cases) {
        COtherTestCard card(kTestSlot, c.board, BoardSet_Output, 1, nullptr);
        std::map<SAllChipIdx, EBoardChipType> chips;
        // All five chips are ARMs, so a chip's index among the ARMs equals its index among all
        // chips, and the one number in the case can serve both the selection and the lookup.
        for (uint8_t idx = 0; idx <= 4; ++idx) {
            chips[SAllChipIdx(idx)] = BoardChipType_ARM;
        }
        card.InitChipSimulators(chips);
        tagSFirmwarePack pack = block(kBlockArm, c.allChipIdx, 0, 256, c.board);
        // The block is set as accepted without a match, so its PCB version and length play no part
        // in the choice of the class.
        card.GetChipSimluator(SAllChipIdx(c.allChipIdx))->SetChipFirmwarePackStatus(E_UnpackSuccess, &pack);

        LogCapture log;
        std::vector<CSubBoardSimulator::SUpgradeItem> unused;
        const auto items =
            card.creatChipUpgradeEvent(unused, {selection(BoardChipType_ARM, c.allChipIdx, c.board)}, 1, from, nullptr);
        const std::string name = std::to_string(int(c.board)) + "/" + std::to_string(int(c.allChipIdx));
        if (!c.event) {
            EXPECT_TRUE(items.empty()) << name;
            EXPECT_EQ(log.count(spdlog::level::err, "CUpgradeManager fwUpgrade type 0x02 not supported"), 1u) << name;
            continue;
        }
        ASSERT_EQ(items.size(), 1u) << name;
        // typeid gives the dynamic class only through a dereferenced object or a reference;
        // applied to the pointer it would name the pointer type.
        const CFwUpgradeBase& event = *items[0].event;
        EXPECT_EQ(std::type_index(typeid(event)), *c.event) << name;
    }
}

// Reset clears the version numbers, value16 and the updated mark but keeps the PCB version, which
// must stay 3. Two log lines are expected for a chip with a record.
TEST(ChipUpgradeChips, ResetChipClearsTheVersionSoTheNextReportCountsAsAChange)
{
    COtherTestCard card(kTestSlot, kTestBoardType, BoardSet_Output, 1, nullptr);
    card.InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA}, {SAllChipIdx(1), BoardChipType_None}});
    tagSEachFpgaVersion* v = chipRecord(card, SAllChipIdx(0));
    v->pcbVersion = 3;
    v->majorVersion = 2;
    v->minorVersion = 9;
    v->value16 = 77;
    v->updated = 1;
    LogCapture log;
    card.resetChip(SAllChipIdx(0));
    EXPECT_EQ((std::vector<int>{v->pcbVersion, v->majorVersion, v->minorVersion, v->value16, v->updated}),
              (std::vector<int>{3, 0, 0, 0, 0}));
    EXPECT_EQ(log.count("CSubBoardSimulator::resetChip"), 2u);
    // A chip without a version record: only the first line.
    log.clear();
    card.resetChip(SAllChipIdx(1));
    EXPECT_EQ(log.count("CSubBoardSimulator::resetChip"), 1u);
}

// The result is nested: transfer kind, then board type, then the chip indices in ascending order.
// If there is no ARM, or the kind is another one, the outer map is empty and holds no entry with
// an empty list.
TEST(ChipUpgradeChips, OnlyTheArmChipsAreListedForTheArmTransferKind)
{
    struct Case {
        std::map<SAllChipIdx, EBoardChipType> chips;
        uint8_t selector;
        CSubBoardSimulator::ChipGroups expected;
    };
    const auto kArm = static_cast<BetweenArmAndFpga1>(2);
    const std::map<SAllChipIdx, EBoardChipType> mixed{{SAllChipIdx(0), BoardChipType_FPGA},
                                                      {SAllChipIdx(1), BoardChipType_ARM},
                                                      {SAllChipIdx(2), BoardChipType_FPGA},
                                                      {SAllChipIdx(3), BoardChipType_ARM}};
    const std::vector<Case> cases{
        {mixed, 2, {{kArm, {{kTestBoardType, {SAllChipIdx(1), SAllChipIdx(3)}}}}}},
        {mixed, 0x66, {}},
        {{{SAllChipIdx(0), BoardChipType_FPGA}}, 2, {}},
    };
    for (const Case& c : cases) {
        COtherTestCard card(kTestSlot, kTestBoardType, BoardSet_Output, 1, nullptr);
        card.InitChipSimulators(c.chips);
        EXPECT_EQ(card.getChipSimulators(static_cast<BetweenArmAndFpga1>(c.selector)), c.expected)
            << int(c.selector) << " " << c.chips.size();
    }
}

}  // namespace
