/*
 * Matches firmware blocks to the chips of a card, turns the fitting ones into upgrade events and
 * follows those events to their end. matchFirmwarePack leaves its verdict on the chips, and
 * createUpgradeItems later reads those verdicts through fittingPack, so matching has to come
 * before event creation; firmwarePackReuse can spread verdicts between the two. The resulting
 * items wait in m_upgradeItems, and each finished event moves its chips to m_copmleteUpgradeVct
 * until nothing is pending. Both lists are shared between threads and are touched only under
 * m_upgradeMutex.
 */
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/ChipVersionCopy.h"
#include "module/base/upgrade/CFwFileUnpack.h"
#include "module/base/upgrade/CFwUpgradeBase.h"
#include "module/base/upgrade/CRKFrontBoardUpgrade.h"
#include "module/base/upgrade/CRKMainFwUpgrade.h"
#include "module/base/upgrade/CUpgradeManager.h"
#include "module/base/upgrade/CWEBUpgrade.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/mainBoard/CMianBoardArmChipUpgrade.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {
// Used only for FPGA blocks whose length differs from the one in the chip's version record.
constexpr EUnpackStatus kProgramLengthMisMatch = static_cast<EUnpackStatus>(4);
constexpr BetweenArmAndFpga1 kArmChips = static_cast<BetweenArmAndFpga1>(2);
constexpr ESubBoardID kFrontPanel = static_cast<ESubBoardID>(0xF8);

// The event class of a chip by its card's board type and its all-chip index.
std::shared_ptr<CFwUpgradeBase> makeBaseUpgradeEvent(ESubBoardID boardType, const SRkUpgradeProcessor& chip,
                                                     tagSFirmwarePack* pack, uint16_t cmdId, tagSInterface& iface,
                                                     CEventCreator* creator)
{
    // Each event gets exactly one chip, so a pending item and its event stand for the same single
    // chip.
    const std::vector<SRkUpgradeProcessor> chips{chip};
    if (boardType == kFrontPanel) {
        return std::make_shared<CRKFrontBoardUpgrade>(chips, pack, cmdId, iface, creator);
    }
    if (boardType != Board_Main) {
        return std::make_shared<CFlashBoardFwUpgrade>(chips, pack, cmdId, iface, creator);
    }
    // The choice rests on the all-chip index, not on the chip type, so the caller must have filled
    // in allChipIdx first. On the main board index 2, for example, yields a CWEBUpgrade, while
    // index 4 falls through to null and createUpgradeItems drops that chip.
    switch (chip.allChipIdx.value) {
        case 0: return std::make_shared<CFlashBoardFwUpgrade>(chips, pack, cmdId, iface, creator);
        case 1: return std::make_shared<CRKMainFwUpgrade>(chips, pack, cmdId, iface, creator);
        case 2: return std::make_shared<CWEBUpgrade>(chips, pack, cmdId, iface, creator);
        case 3: return std::make_shared<CMianBoardArmChipUpgrade>(chips, pack, cmdId, iface, creator);
        default: break;
    }
    spdlog::error("CUpgradeManager fwUpgrade type 0x{:02x} not supported", static_cast<int>(chip.chipType));
    return nullptr;
}

// The first block a chip holds with status 0, or null.
tagSFirmwarePack* fittingPack(CChipSimulator& chip)
{
    // List order decides when several blocks fit: with entries (3, A), (0, B), (0, C) the result
    // is B. An entry with status 0 but no block is passed over.
    for (const auto& [status, pack] : chip.GetFirmwareStatus()) {
        if (status == E_UnpackSuccess && pack != nullptr) {
            return pack;
        }
    }
    return nullptr;
}
}  // namespace

EUnpackStatus CSubBoardSimulator::matchFirmwarePack(tagSFirmwarePack* pack)
{
    spdlog::info("tarvik CSubBoardSimulator::isValidFirmwarePack boardType {}", static_cast<int>(m_boardType));
    if (pack == nullptr) {
        return E_ProgramTypeMisMatch;
    }
    const FirmwareDataHeader& header = pack->header;
    const EBoardChipType packChipType = CFwFileUnpack::chipTypeParse(header.chipType);
    const std::map<tagSBoardAndSlotChip, CChipSimulator*> chips = getChipSimluators();
    // Chips are tested independently, so one block can fit one chip of the card and be refused by
    // another.
    for (const auto& [key, chip] : chips) {
        // A copy: the FPGA frame thread rewrites the record while a package is matched.
        const std::optional<tagSEachFpgaVersion> version = chipVersionCopy(*this, key.allChipIdx, false);
        // Without a version record there is nothing to compare, so the chip gets no verdict at
        // all, not even a refusal.
        if (!version) {
            continue;
        }
        // The checks form a chain and the first failure decides. A block with the right type and
        // index but PCB version 2 against a recorded 1 ends as E_PCBVersionError, and its length
        // is never looked at.
        EUnpackStatus status = E_UnpackSuccess;
        if (!isSupportUpgrade(header.boardType) || version->chipType != packChipType ||
            version->sameTypeChipIdx != header.chipIndex) {
            // Only the log output is limited to all-chip index 0; every mismatching chip still
            // gets the refusal below.
            if (version->allChipIdx == 0) {
                spdlog::info("debugchip self boardtype={} chiptype = {} sameidx = {}", static_cast<int>(m_boardType),
                             version->chipType, version->sameTypeChipIdx);
                spdlog::info("debugchip firm boardtype={} chiptype = {} sameidx = {}",
                             static_cast<int>(header.boardType), static_cast<int>(packChipType), header.chipIndex);
            }
            status = E_ProgramTypeMisMatch;
        } else if (version->pcbVersion != header.PCBHVersion) {
            spdlog::error(
                "tarvik EUnpackStatus::E_PCBVersionError pChipVersionInfo->pcbVersion {} "
                "firmwarePack->header.PCBHVersion{}",
                version->pcbVersion, header.PCBHVersion);
            // The PCB version must be equal; a block for a lower or higher version is refused
            // alike.
            status = E_PCBVersionError;
        } else if (packChipType == BoardChipType_FPGA &&
                   static_cast<uint32_t>(version->programLengthHigh + version->programLengthLow) != header.dataLen) {
            spdlog::error("tarvik upgradeLength{} firmwarePack->header.dataLen{}",
                          static_cast<uint32_t>(version->programLengthHigh + version->programLengthLow),
                          header.dataLen);
            status = kProgramLengthMisMatch;
        }
        if (status != E_UnpackSuccess) {
            spdlog::warn("tarvik EUnpackStatus not Success boardType{} slot{} chipType{} chipIdx{} unpackStatus{}",
                         static_cast<int>(m_boardType), m_slot, version->chipType, version->allChipIdx,
                         static_cast<int>(status));
        }
        // Refusals are handed over as well as successes, together with the block they concern. The
        // chip receives the bare pointer, so the block has to outlive its use through the chip's
        // list.
        chip->SetChipFirmwarePackStatus(status, pack);
    }
    // The card's answer is read back from what the chips hold, in map order, and not taken from
    // the loop above. An early chip holding a refusal for this block therefore decides the return
    // value even if a later chip accepted it; the later chip can still be upgraded, because event
    // creation looks at each chip's own list.
    for (const auto& [key, chip] : chips) {
        for (const auto& [status, held] : chip->GetFirmwareStatus()) {
            if (held == pack) {
                return status;
            }
        }
    }
    spdlog::warn("tarvik item->SetChipFirmwarePackStatus(EUnpackStatus::E_ProgramTypeMisMatch,firmwarePack); {}",
                 __LINE__);
    return E_ProgramTypeMisMatch;
}

bool CSubBoardSimulator::isSupportUpgrade(ESubBoardID boardType)
{
    // Plain equality is the base rule. matchFirmwarePack asks it through the virtual call, so a
    // card kind that overrides it changes which blocks reach the further checks.
    return boardType == m_boardType;
}

std::vector<SRkUpgradeProcessor> CSubBoardSimulator::selectOwnerUpgradeItmes(
    const std::vector<SRkUpgradeProcessor>& selected)
{
    std::vector<SRkUpgradeProcessor> mine;
    for (const SRkUpgradeProcessor& p : selected) {
        if (p.slot == m_slot && p.boardType == m_boardType) {
            mine.push_back(p);
        }
    }
    return mine;
}

std::vector<CSubBoardSimulator::SUpgradeItem> CSubBoardSimulator::creatChipUpgradeEvent(
    std::vector<SUpgradeItem>& /*items*/, const std::vector<SRkUpgradeProcessor>& selected, uint16_t cmdId,
    tagSInterface& iface, CEventCreator* creator)
{
    const ESubBoardID boardType = m_boardType;
    // Capturing by reference holds here because createUpgradeItems calls the maker only while it
    // runs and does not keep it.
    return createUpgradeItems(selected, creator, [&](const SRkUpgradeProcessor& chip, tagSFirmwarePack* pack) {
        return makeBaseUpgradeEvent(boardType, chip, pack, cmdId, iface, creator);
    });
}

std::vector<CSubBoardSimulator::SUpgradeItem> CSubBoardSimulator::createUpgradeItems(
    const std::vector<SRkUpgradeProcessor>& selected, CEventCreator* creator, const UpgradeEventMaker& makeEvent)
{
    return createUpgradeItems(
        selected, creator, makeEvent,
        [](CChipSimulator& chip, const SRkUpgradeProcessor& /*item*/) { return fittingPack(chip); });
}

std::vector<CSubBoardSimulator::SUpgradeItem> CSubBoardSimulator::createUpgradeItems(
    const std::vector<SRkUpgradeProcessor>& selected, CEventCreator* creator, const UpgradeEventMaker& makeEvent,
    const PackChooser& choosePack)
{
    // A forecast's events are never run: the card's pending upgrade, which a finished upgrade's
    // end notice still completes, stays as it is.
    const auto* manager = dynamic_cast<const CUpgradeManager*>(creator);
    // A creator that is null or not a CUpgradeManager makes the cast yield null, which counts as a
    // real upgrade and replaces the pending items.
    const bool forecast = manager != nullptr && !manager->getRunUpgrade();
    const std::vector<SRkUpgradeProcessor> mine = selectOwnerUpgradeItmes(selected);
    // The old round is dropped before the new events exist, even if no new one gets made. The lock
    // is released while packs are chosen and events built, so other threads see an empty pending
    // list until the new items are stored below.
    if (!forecast) {
        std::lock_guard<std::mutex> lock(m_upgradeMutex);
        m_upgradeItems.clear();
        m_copmleteUpgradeVct.clear();
    }
    std::vector<SUpgradeItem> created;
    for (const SRkUpgradeProcessor& p : mine) {
        CChipSimulator* chip = GetChipSimluator(p.chipType, p.sameTypeChipIdx);
        // A selected chip the card does not have, a chip without a pack and a chip without an
        // event are each skipped, so the result can be shorter than the selection or empty.
        if (chip == nullptr) {
            continue;
        }
        tagSFirmwarePack* pack = choosePack(*chip, p);
        if (pack == nullptr) {
            continue;
        }
        SRkUpgradeProcessor q = p;
        // The index is looked up from chip type and same-type index, whatever the selection
        // carried. It must be set before makeEvent, since makeBaseUpgradeEvent picks the main
        // board's event class by it.
        q.allChipIdx = getAllChipIdx(p.chipType, p.sameTypeChipIdx);
        std::shared_ptr<CFwUpgradeBase> event = makeEvent(q, pack);
        if (event == nullptr) {
            continue;
        }
        event->updateUpgradeTime(0);
        created.push_back(SUpgradeItem{pack, std::move(event), q});
    }
    if (!forecast) {
        std::lock_guard<std::mutex> lock(m_upgradeMutex);
        // The card and the caller hold copies of the items but share the same event objects, which
        // is what lets allChipUpgradeEventDone recognise an event by its pointer.
        m_upgradeItems = created;
    }
    return created;
}

bool CSubBoardSimulator::allChipUpgradeEventDone(std::shared_ptr<CBaseEvent> event,
                                                 std::vector<SRkUpgradeProcessor>& completed)
{
    const auto upgrade = std::dynamic_pointer_cast<CFwUpgradeBase>(event);
    // An event of another kind leaves both lists untouched and never counts as completion.
    if (upgrade == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_upgradeMutex);
    // With chips A and B pending in separate events, the end of A moves A and returns false; the
    // end of B then empties the list and returns true with A and B in the order they finished.
    for (const SRkUpgradeProcessor& d : upgrade->GetUpgradeProcessor()) {
        // Comparing the event pointer as well as the chip keeps apart two rounds for the same
        // chip: a late notice from an earlier round, or from a forecast, matches no item and
        // removes nothing.
        const auto item = std::find_if(m_upgradeItems.begin(), m_upgradeItems.end(), [&](const SUpgradeItem& i) {
            return i.chip.slot == d.slot && i.chip.boardType == d.boardType &&
                   i.chip.sameTypeChipIdx == d.sameTypeChipIdx && i.chip.chipType == d.chipType &&
                   i.chip.slot == m_slot && i.chip.boardType == m_boardType && i.event == upgrade;
        });
        if (item == m_upgradeItems.end()) {
            continue;
        }
        m_upgradeItems.erase(item);
        m_copmleteUpgradeVct.push_back(d);
        spdlog::info("tarvik m_copmleteUpgradeVct.push_back(UpgradeItem) slot{} board{} chipidx{}", int32_t{d.slot},
                     static_cast<int>(d.boardType), d.allChipIdx.value);
    }
    // The test looks at the pending list alone. A notice that matched no item also returns true
    // when nothing is pending, with the completed list as it stands.
    if (!m_upgradeItems.empty()) {
        return false;
    }
    // The list is copied out and kept; it is emptied only when the next real upgrade is created.
    completed = m_copmleteUpgradeVct;
    spdlog::info("tarvik upgradeItems = m_copmleteUpgradeVct size{}", m_copmleteUpgradeVct.size());
    return true;
}

void CSubBoardSimulator::eventDone(const std::shared_ptr<CBaseEvent>& event)
{
    std::vector<SRkUpgradeProcessor> completed;
    // The mutex is already released when this returns, so the status lookups below run without it
    // on a private copy of the list.
    if (!allChipUpgradeEventDone(event, completed)) {
        return;
    }
    spdlog::info("allChipUpgradeEventDone(event, compeletUpgrades) 111 slot{} board{} compeletUpgradesSize{}", m_slot,
                 static_cast<int>(m_boardType), completed.size());
    for (const SRkUpgradeProcessor& c : completed) {
        spdlog::info("allChipUpgradeEventDone(event, compeletUpgrades) 222 slot{} board{} chipidx{} {} {}", m_slot,
                     static_cast<int>(m_boardType), c.allChipIdx.value, static_cast<int>(c.chipType),
                     c.sameTypeChipIdx.value);
        // The base allChipUpgradeEventDone delivers only chips of this card, but it is virtual,
        // and an override may fill the list differently.
        if (c.boardType != m_boardType || c.slot != m_slot) {
            continue;
        }
        // This runs on the upgrade's thread while the frame thread changes the records.
        const std::optional<uint8_t> status = GetChipUpgradeStatus(c.chipType, c.sameTypeChipIdx);
        // Only bit 0 counts: status 0x03 passes, 0x02 does not, and a chip without a status is
        // treated as not checked. The outcome affects the log only.
        const bool checked = status.has_value() && (*status & 0x01) != 0;
        if (checked) {
            spdlog::info(
                "allChipUpgradeEventDone(event, compeletUpgrades) 333 slot{} board{} chipIdx{} "
                "compeletUpgradesSize{}",
                m_slot, static_cast<int>(m_boardType), c.allChipIdx.value, completed.size());
        } else {
            spdlog::warn("cant send sendUpgradeNoPowerOff {} {} {} {}", static_cast<int>(c.chipType),
                         c.sameTypeChipIdx.value, !status.has_value(), checked);
        }
    }
}

void CSubBoardSimulator::resetChip(SAllChipIdx idx)
{
    spdlog::info("CSubBoardSimulator::resetChip; {}", __LINE__);
    // Called from the upgrade's thread: the exclusive lock keeps the frame thread, which
    // updates records under the shared lock, away while the record is cleared.
    std::unique_lock lock(m_chipMapMutex);
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        if (key.allChipIdx != idx) {
            continue;
        }
        // Only the version fields and the updated mark are zeroed. Chip type, indexes, PCB version
        // and program length stay, so matchFirmwarePack can still test blocks against this chip.
        if (tagSEachFpgaVersion* version = chip->GetChipVersionInfo()) {
            spdlog::info("CSubBoardSimulator::resetChip {}", __LINE__);
            version->majorVersion = 0;
            version->minorVersion = 0;
            version->value16 = 0;
            version->updated = 0;
        }
        // The search ends at the first chip with this index, whether or not it had a record to
        // clear.
        return;
    }
}

CSubBoardSimulator::ChipGroups CSubBoardSimulator::getChipSimulators(BetweenArmAndFpga1 selector)
{
    ChipGroups groups;
    if (selector != kArmChips) {
        return groups;
    }
    std::set<SAllChipIdx> arms;
    for (const auto& [key, chip] : getChipSimluators()) {
        if (key.chipType == BoardChipType_ARM) {
            arms.insert(key.allChipIdx);
        }
    }
    // The map entry is created only when there is an ARM chip, so a card without one returns an
    // empty map and not a group with an empty set.
    if (!arms.empty()) {
        groups[kArmChips][m_boardType] = std::move(arms);
    }
    return groups;
}

void CSubBoardSimulator::firmwarePackReuse(std::vector<SAllChipIdx> chips)
{
    std::vector<CChipSimulator*> group;
    // Unknown indexes are dropped and the order of the rest is kept, which matters because the
    // first chip with a fitting block becomes the lender.
    for (SAllChipIdx idx : chips) {
        if (CChipSimulator* chip = GetChipSimluator(idx)) {
            group.push_back(chip);
        }
    }
    CChipSimulator::FirmwarePackList lent;
    for (CChipSimulator* chip : group) {
        if (fittingPack(*chip) != nullptr) {
            // This has to be a copy: the loop below also sets packs on the lender itself, which
            // could change its list during the iteration.
            lent = chip->GetFirmwareStatus();
            break;
        }
    }
    // The lender's whole list is passed on with its statuses, not just the fitting block. If chip
    // 1 holds nothing, chip 2 fits P and chip 3 refused P, then chip 1 receives P and chip 3 is
    // skipped. When no chip has a fitting block the list is empty and nothing changes.
    for (const auto& [status, pack] : lent) {
        for (CChipSimulator* chip : group) {
            if (chip->hasRefusedPack(pack)) {
                spdlog::warn("firmwarePackReuse slot:{} board:{} chipIdx:{} refused the block itself, not lent", m_slot,
                             static_cast<int>(m_boardType), chip->getChipKey().allChipIdx.value);
                continue;
            }
            chip->SetChipFirmwarePackStatus(status, pack);
        }
    }
}

std::vector<std::shared_ptr<CFwUpgradeBase>> CSubBoardSimulator::getChipUpgradeEvents()
{
    // The returned pointers share ownership, so the events stay alive for the caller even if a new
    // round clears the pending items after the lock is released.
    std::lock_guard<std::mutex> lock(m_upgradeMutex);
    std::vector<std::shared_ptr<CFwUpgradeBase>> events;
    for (const SUpgradeItem& item : m_upgradeItems) {
        events.push_back(item.event);
    }
    return events;
}
