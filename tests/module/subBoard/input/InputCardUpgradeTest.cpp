/*
 * Checks, for six kinds of input card, which FPGAs take a firmware block made for FPGA 0 and which
 * event class carries the upgrade. Each table row creates a card in a slot of its own, offers it
 * one block, then selects both FPGAs and asks for the upgrade events. The block has to be matched
 * before the events are requested, because each event item refers back to it. With holders {0, 1}
 * both chips get an event carrying the same block; with {0} chip 1 gets none.
 */
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/subBoard/IO/input/CHDBaseTx4FwUpgrade.h"
#include "module/subBoard/IO/input/CHDMI2_0X2_DP1_2X2FwUpgrade.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "tests/module/subBoard/input/InputCardKit.h"

#include <gtest/gtest.h>

#include <string>
#include <typeindex>
#include <vector>

using inputkit::kSlot;

namespace {

using InputCardUpgrade = inputkit::InputCardTest;

// Which chips of each input card take an FPGA block made for its FPGA 0, and which event class
// upgrades them.
TEST_F(InputCardUpgrade, EachCardSharesItsFpgaBlockAsItsChipsRunOneProgramAndUpgradesWithItsOwnEvent)
{
    struct Case {
        std::string name;
        ESubBoardID type;
        std::vector<uint8_t> holders;
        std::type_index event;
    };
    const std::vector<Case> cases{
        {"HDBaseT", static_cast<ESubBoardID>(0x36), {0, 1}, typeid(CHDBaseTx4FwUpgrade)},
        {"HDMI 2.0 / DP 1.2 x2", Board_DP1p2HDMI2p0_IN, {0, 1}, typeid(CHDMI2_0X2_DP1_2X2FwUpgrade)},
        {"HDMI 2.0 / DP 1.2", Board_3IN1In, {0}, typeid(CHDMI2_0X2_DP1_2X2FwUpgrade)},
        {"HDMI 1.3 x8/4", static_cast<ESubBoardID>(0x38), {0, 1}, typeid(CFlashBoardFwUpgrade)},
        {"HDMI 1.3 x4", Board_HDMIx4In, {0}, typeid(CFlashBoardFwUpgrade)},
        {"VGA / CVBS", EBoard_VGAx2_CVBSx2In, {0}, typeid(CFlashBoardFwUpgrade)},
    };
    uint16_t slot = kSlot;
    for (const Case& c : cases) {
        auto* card =
            dynamic_cast<CInputBoardSimulator*>(device()->createSubBoardSimulator(slot, c.type, BoardSet_Input, 1));
        boardkit::drainHotPlugDeliveries();
        ASSERT_NE(card, nullptr) << c.name;
        // The FPGAs report PCB version 0 and an empty program, as the block is made for FPGA 0.
        tagSFirmwarePack block;
        block.header.boardType = c.type;
        block.header.chipType = 1;
        EXPECT_EQ(card->matchFirmwarePack(&block), E_UnpackSuccess) << c.name;

        // Both FPGAs are selected on each card, so when a card yields one event, it is the card's
        // own matching that left chip 1 out, not the selection.
        std::vector<SRkUpgradeProcessor> selected;
        for (uint8_t fpga : {0, 1}) {
            SRkUpgradeProcessor p;
            p.slot = slot;
            p.boardType = c.type;
            p.chipType = BoardChipType_FPGA;
            p.sameTypeChipIdx = SSameTypeChipIdx(fpga);
            selected.push_back(p);
        }
        std::vector<CSubBoardSimulator::SUpgradeItem> unused;
        tagSInterface from;
        const auto items = card->creatChipUpgradeEvent(unused, selected, 9, from, nullptr);
        std::vector<uint8_t> upgraded;
        for (const auto& item : items) {
            EXPECT_EQ(item.pack, &block) << c.name;
            // typeid must see the object through a base reference to report its derived class;
            // applied to the pointer it would give the pointer's type.
            const CFwUpgradeBase& event = *item.event;
            EXPECT_EQ(std::type_index(typeid(event)), c.event) << c.name;
            upgraded.push_back(item.chip.allChipIdx.value);
        }
        EXPECT_EQ(upgraded, c.holders) << c.name;
        // Cards of earlier rows are not removed, so the next one needs a free slot.
        ++slot;
    }
}

}  // namespace
