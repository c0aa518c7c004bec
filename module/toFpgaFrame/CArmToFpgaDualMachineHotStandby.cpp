/*
 * Turns the dual-machine settings and the screen lists into command 0x43 frames for the back
 * board. The two entry points without arguments end in the overload that takes a screen list, the
 * board-level one after checking the backup level. That overload first collects one record per
 * screen, then writes each record out once per chip. Nothing is kept between calls: device, helper
 * and settings are looked up anew.
 */
#include "module/toFpgaFrame/CArmToFpgaDualMachineHotStandby.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/dualMachine/CDualMachineHoStandby.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/tagSA2FCmdDeal.h"

#include <algorithm>

namespace {
constexpr uint16_t kHotStandbyBackSlot = 0x00F1;
constexpr uint8_t kHotStandbyIntervalMs = 5;

// Filled by position in braces below, so reordering the fields would silently change what goes
// into the frame.
struct SHotStandbyRecord {
    uint8_t valid = 0;
    uint8_t screen = 0;
    uint8_t enable = 0;
    uint8_t trigger = 0;
};

CDeviceSimulatorHelper* hotStandbyHub()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    return device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
}

// Whether a live screen stands by, and on which trigger, first rule that applies.
SHotStandbyRecord hotStandbyRecordOf(const SDualMachineHoStandbyData& settings, uint8_t screen)
{
    SHotStandbyRecord record{1, screen, 0, 0};
    if (settings.funcEnable != 0) {
        return record;
    }
    // A non-zero workMode enables the screen without consulting screenGroupIds, and the trigger
    // stays 0.
    if (settings.workMode != 0) {
        record.enable = 1;
        return record;
    }
    const auto& ids = settings.screenGroupIds;
    // With screenGroupIds holding only 2 and backupSwitchTrigger 3, screen 2 yields {1, 2, 1, 3}
    // and screen 4 yields {1, 4, 0, 0}.
    if (std::find(ids.begin(), ids.end(), SScreenGroupId(screen)) != ids.end()) {
        record.enable = 1;
        record.trigger = settings.backupSwitchTrigger;
    }
    return record;
}
}  // namespace

CArmToFpgaDualMachineHotStandby::FrameList CArmToFpgaDualMachineHotStandby::setDualMachineHotStandby()
{
    CDeviceSimulatorHelper* h = hotStandbyHub();
    COutputGroupManger* screens = h != nullptr ? h->getOgManager() : nullptr;
    return setDualMachineHotStandby(screens != nullptr ? screens->getVectorOutputGroup()
                                                       : std::vector<std::shared_ptr<COutputGroup>>{});
}

CArmToFpgaDualMachineHotStandby::FrameList CArmToFpgaDualMachineHotStandby::setDualMachineHotStandby_boardLevel()
{
    CDeviceSimulatorHelper* h = hotStandbyHub();
    CDualMachineHoStandby* settings = h != nullptr ? h->getDualMachineHoStandby() : nullptr;
    if (settings == nullptr || settings->getBackupLevel() != DOdeV::DMHS::boardLevel) {
        return {};
    }
    return setDualMachineHotStandby();
}

CArmToFpgaDualMachineHotStandby::FrameList CArmToFpgaDualMachineHotStandby::setDualMachineHotStandby(
    const std::vector<std::shared_ptr<COutputGroup>>& screens)
{
    FrameList frames;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* h = hotStandbyHub();
    CDualMachineHoStandby* standby = h != nullptr ? h->getDualMachineHoStandby() : nullptr;
    CBackBoardSimulator* back =
        device != nullptr ? device->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) : nullptr;
    // Past this check h needs none of its own: standby can only be non-null when h is.
    if (back == nullptr || standby == nullptr) {
        return frames;
    }
    const SDualMachineHoStandbyData settings = standby->getSDualMachineHoStandbyData();

    std::vector<SHotStandbyRecord> records;
    if (COutputGroupManger* manager = h->getOgManager()) {
        // Invalid records go in first, so an index found in both lists, say 3, is sent as invalid
        // and then as valid; the reverse order would end on the invalid record.
        for (const auto& removed : manager->getRemovedOutputGroups()) {
            records.push_back(SHotStandbyRecord{0, removed->getOutputGroupIdx().getValue(), 0, 0});
        }
    }
    for (const auto& screen : screens) {
        if (screen != nullptr) {
            records.push_back(hotStandbyRecordOf(settings, screen->getOutputGroupIdx().getValue()));
        }
    }

    const std::vector<uint8_t> chips = back->getChipIdxToFpga(kCommand, 0);
    for (const SHotStandbyRecord& record : records) {
        // Three records and two chips give six frames, both chips of one record before the next
        // record; an empty chip list gives none.
        for (uint8_t chip : chips) {
            tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
            cmd.setHeader(kHotStandbyBackSlot, Board_Back, chip, kBodyLength, kCommand, 0, kHotStandbyIntervalMs,
                          record.valid != 0, record.screen);
            cmd.chipIdx = 0;
            cmd.priority = 0;
            // Offsets count from the start of the frame: with kFrameLength 21, positions 19 and 20
            // are its last two bytes.
            cmd.putU8(19, record.enable);
            cmd.putU8(20, record.trigger);
            frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setDualMachineHotStandby"));
        }
    }
    return frames;
}
