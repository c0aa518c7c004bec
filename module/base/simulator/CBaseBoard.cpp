/*
 * Keeps the chips of one card in a map and finds them by board-wide index, or by type plus number
 * within that type. InitChipSimulators and AddChipSimulator fill the map and number the chips;
 * incoming temperature and version records are then matched to a chip and stored there, and the
 * getters read from the same chips. Lookups hold m_chipMapMutex shared, while changes to the map
 * or to a record hold it exclusively. The mutex is not recursive, so code that holds it uses
 * lock-free helpers such as versionAt instead of the public lookups.
 */
#include "module/base/simulator/CBaseBoard.h"

#include "runtime/log/CLogThrottle.h"

#include <spdlog/spdlog.h>

#include <sstream>

namespace {
// Every board-information answer updates each chip: a chip the model does not
// have would otherwise be reported several times a second for as long as the
// card is in. Each text is written once, then once a minute.
CLogThrottle& chipUpdateLines()
{
    // Made on the first call and shared by all boards, not kept per board.
    static CLogThrottle throttle(CLogThrottle::kPeriodic);
    return throttle;
}
}  // namespace

CBaseBoard::~CBaseBoard()
{
    // The map owns its chips. No lock is taken, as no other thread may still use a board that is
    // being destroyed.
    for (auto& [key, chip] : m_chipsSimluatorMap) {
        delete chip;
    }
}

void CBaseBoard::SetBoardKey(uint16_t slot, ESubBoardID type, EBoardSET /*set*/, uint8_t valid)
{
    m_slot = slot;
    m_slotToFpga = slot;
    m_boardType = type;
    m_valid = valid;
}

bool CBaseBoard::SetBoardValid(uint8_t valid)
{
    // exchange stores the new value and returns the old one in a single step, so when two threads
    // both set 1 on a flag of 0, one gets true and the other false.
    return m_valid.exchange(valid) != valid;
}

bool CBaseBoard::hasChipInUpgradeCheck() const
{
    std::shared_lock lock(m_chipMapMutex);
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        if (chip->isUpgradeCheckCrcIng()) {
            return true;
        }
    }
    return false;
}

// Returns a new chip that the caller has to own. withVersionRecord makes a difference for the FPGA
// type only: ARM and RK chips get a record whatever is passed, and any other type returns early as
// a plain CChipSimulator, without the createVersionInfo call.
CChipSimulator* CBaseBoard::createChip(CBaseBoard* owner, EBoardChipType type, bool withVersionRecord)
{
    CChipSimulator* chip = nullptr;
    switch (type) {
        case BoardChipType_FPGA: chip = new CChipSimulatorFPGA(owner); break;
        case BoardChipType_ARM:
            chip = new CChipSimulatorARM(owner);
            withVersionRecord = true;
            break;
        case BoardChipType_RK:
            chip = new CChipSimulatorRK(owner);
            withVersionRecord = true;
            break;
        default: return new CChipSimulator(owner);
    }
    if (withVersionRecord) {
        chip->createVersionInfo();
    }
    return chip;
}

// Replaces all chips of the board with the given ones. The former chips are deleted, so no pointer
// to one of them may still be in use.
void CBaseBoard::InitChipSimulators(const std::map<SAllChipIdx, EBoardChipType>& chips)
{
    std::unique_lock lock(m_chipMapMutex);
    for (auto& [key, chip] : m_chipsSimluatorMap) {
        delete chip;
    }
    m_chipsSimluatorMap.clear();

    // Grouping by type first lets each group be numbered from 0. With index 0 an FPGA, 1 an ARM
    // and 2 an FPGA, the FPGA chips get the numbers 0 and 1 and the ARM chip gets 0.
    std::map<EBoardChipType, std::list<SAllChipIdx>> groups;
    for (const auto& [idx, type] : chips) {
        groups[type].push_back(idx);
    }
    for (const auto& [type, indexes] : groups) {
        uint8_t sameType = 0;
        for (const SAllChipIdx idx : indexes) {
            CChipSimulator* chip = createChip(this, type, true);
            const tagSBoardAndSlotChip key{idx, SSameTypeChipIdx(sameType), type};
            // The chip carries a copy of its map key. chipSimulatorSort rebuilds the map from
            // these copies, so the two have to agree.
            chip->setChipKey(key);
            spdlog::info("tarvik InitChipSimulators board{} sameTypeChipIdx{} chipType{} chipIdx{}",
                         static_cast<int>(m_boardType), sameType, static_cast<int>(type), idx.value);
            m_chipsSimluatorMap.emplace(key, chip);
            ++sameType;
        }
    }
}

// An index already on the board is refused whatever type is asked for, and the board stays as it
// was.
bool CBaseBoard::AddChipSimulator(const SAllChipIdx& idx, const EBoardChipType& type, bool withVersionRecord)
{
    std::unique_lock lock(m_chipMapMutex);
    // The map key joins index, number and type, so a search by the index alone has to walk the
    // entries.
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        spdlog::info("AddChipSimulator allChip {} tmpIdx{}", key.allChipIdx.value, idx.value);
        if (key.allChipIdx == idx) {
            return false;
        }
    }
    CChipSimulator* chip = createChip(this, type, withVersionRecord);
    // The number 0 is provisional. chipSimulatorSort below assigns the final one, so three chips
    // of one type end up as 0, 1 and 2.
    const tagSBoardAndSlotChip key{idx, SSameTypeChipIdx(0), type};
    chip->setChipKey(key);
    m_chipsSimluatorMap.emplace(key, chip);
    spdlog::info("AddChipSimulator m_chipsSimluatorMap size:{}", m_chipsSimluatorMap.size());
    chipSimulatorSort();
    return true;
}

// The keys of a map cannot be changed in place, so new numbers need a new map. The chip objects
// themselves are kept and pointers to them stay good, but a chip that sorts ahead of others of its
// type shifts their numbers: a same-type number should not be remembered across an addition.
void CBaseBoard::chipSimulatorSort()
{
    std::map<EBoardChipType, std::list<CChipSimulator*>> groups;
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        groups[key.chipType].push_back(chip);
    }
    std::map<tagSBoardAndSlotChip, CChipSimulator*> renumbered;
    for (const auto& [type, chips] : groups) {
        uint8_t sameType = 0;
        for (CChipSimulator* chip : chips) {
            // Working on a copy and handing it back with setChipKey keeps the chip's own key equal
            // to the one in the new map.
            tagSBoardAndSlotChip key = chip->getChipKey();
            key.sameTypeChipIdx = SSameTypeChipIdx(sameType++);
            chip->setChipKey(key);
            renumbered.emplace(key, chip);
        }
    }
    m_chipsSimluatorMap = std::move(renumbered);
}

std::map<tagSBoardAndSlotChip, CChipSimulator*> CBaseBoard::getChipSimluators()
{
    std::shared_lock lock(m_chipMapMutex);
    if (m_chipsSimluatorMap.empty()) {
        spdlog::warn("CBaseBoard::getChipSimluators() empty slot{} board{}", m_slot, static_cast<int>(m_boardType));
    }
    // The map is copied, so the caller can walk it without the lock; the pointers in it still lead
    // to the board's own chips.
    return m_chipsSimluatorMap;
}

std::map<EBoardChipType, std::list<CChipSimulator*>> CBaseBoard::getetChipSimluatorsMap()
{
    std::shared_lock lock(m_chipMapMutex);
    std::map<EBoardChipType, std::list<CChipSimulator*>> byType;
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        byType[key.chipType].push_back(chip);
    }
    return byType;
}

CChipSimulator* CBaseBoard::GetChipSimluator(SAllChipIdx idx)
{
    std::shared_lock lock(m_chipMapMutex);
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        if (key.allChipIdx == idx) {
            return chip;
        }
    }
    spdlog::warn("cant GetChipSimluator allChipIdx{} ", idx.value);
    // An unknown index is an ordinary outcome here, so callers have to test for null.
    return nullptr;
}

CChipSimulator* CBaseBoard::GetChipSimluator(EBoardChipType type, SSameTypeChipIdx idx)
{
    std::shared_lock lock(m_chipMapMutex);
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        if (key.chipType == type && key.sameTypeChipIdx == idx) {
            return chip;
        }
    }
    spdlog::warn("cant GetChipSimluator chipType{} chipIdx{} ", static_cast<int>(type), idx.value);
    return nullptr;
}

EBoardChipType CBaseBoard::GetChipTypeByChipIdx(SAllChipIdx idx)
{
    std::shared_lock lock(m_chipMapMutex);
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        if (key.allChipIdx == idx) {
            return key.chipType;
        }
    }
    return BoardChipType_None;
}

std::pair<EBoardChipType, SSameTypeChipIdx> CBaseBoard::getSameTypeChipIdx(SAllChipIdx idx)
{
    std::shared_lock lock(m_chipMapMutex);
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        if (key.allChipIdx == idx) {
            return {key.chipType, key.sameTypeChipIdx};
        }
    }
    chipUpdateLines().log(spdlog::level::warn, "CBaseBoard::getSameTypeChipIdx failed SAllChipIdx{} ", idx.value);
    // The type None is what marks the failure: the number 0 by itself also belongs to the first
    // chip of each type.
    return {BoardChipType_None, SSameTypeChipIdx(0)};
}

SAllChipIdx CBaseBoard::getAllChipIdx(EBoardChipType type, SSameTypeChipIdx idx)
{
    std::shared_lock lock(m_chipMapMutex);
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        if (key.chipType == type && key.sameTypeChipIdx == idx) {
            return key.allChipIdx;
        }
    }
    spdlog::warn("CBaseBoard::getAllChipIdxx failed chipType{}  sameTypeIdx{}", static_cast<int>(type), idx.value);
    return SAllChipIdx(0);
}

bool CBaseBoard::UpdateChipTempInfo(tagSBoardTempChipInfo info)
{
    // Exclusive: the reading is rewritten in place while other threads copy it.
    std::unique_lock lock(m_chipMapMutex);
    // Index, number and type must all agree. A reading with a known index but another type is not
    // stored; it is logged as failed and gives false.
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        if (key.allChipIdx.value == info.allChipIdx && key.sameTypeChipIdx.value == info.sameTypeChipIdx &&
            key.chipType == info.chipType) {
            return chip->SetChipTempInfo(info);
        }
    }
    chipUpdateLines().log(spdlog::level::warn,
                          " CBaseBoard::UpdateChipTempInfo failed board{} AllchipIdx{} chipType{} sameTypeChipIdx{}",
                          static_cast<int>(m_boardType), info.allChipIdx, info.chipType, info.sameTypeChipIdx);
    return false;
}

namespace {
bool validTemp(const tagSBoardTempChipInfo* info)
{
    // Only bit 0 of flags counts: 0x3 is valid, 0x2 is not. The null test has to stand first, as a
    // chip may have no reading.
    return info != nullptr && (info->flags & 0x1) != 0;
}
}  // namespace

// Null stands for three cases: no chip with this index, a chip without a reading, and a reading
// whose valid bit is clear.
tagSBoardTempChipInfo* CBaseBoard::GetChipTempInfo(SAllChipIdx idx)
{
    std::shared_lock lock(m_chipMapMutex);
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        if (key.allChipIdx == idx) {
            return validTemp(chip->GetChipTempInfo()) ? chip->GetChipTempInfo() : nullptr;
        }
    }
    return nullptr;
}

tagSBoardTempChipInfo* CBaseBoard::GetChipTempInfo(EBoardChipType type, SSameTypeChipIdx idx)
{
    std::shared_lock lock(m_chipMapMutex);
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        if (key.chipType == type && key.sameTypeChipIdx == idx) {
            return validTemp(chip->GetChipTempInfo()) ? chip->GetChipTempInfo() : nullptr;
        }
    }
    return nullptr;
}

std::list<tagSBoardTempChipInfo> CBaseBoard::GetChipTempInfoInfos(bool validOnly)
{
    std::shared_lock lock(m_chipMapMutex);
    std::list<tagSBoardTempChipInfo> infos;
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        const tagSBoardTempChipInfo* info = chip->GetChipTempInfo();
        // Without validOnly, readings with a clear valid bit are copied too, and only chips that
        // have no reading at all are left out.
        if (info != nullptr && (!validOnly || validTemp(info))) {
            infos.push_back(*info);
        }
    }
    if (infos.empty()) {
        // Boards whose chips report no temperature (the front panel) have none to give.
        spdlog::debug("tarvik CBaseBoard::GetChipTempInfoInfos empty !!");
    }
    return infos;
}

namespace {
// Folds a missing record and, on request, an empty one into null, so that callers need a single
// test.
tagSEachFpgaVersion* versionOf(CChipSimulator* chip, bool nonEmptyOnly)
{
    tagSEachFpgaVersion* version = chip->GetChipVersionInfo();
    if (version == nullptr || (nonEmptyOnly && version->isEmpty())) {
        return nullptr;
    }
    return version;
}

// The version record of chip `idx`; the caller holds m_chipMapMutex.
tagSEachFpgaVersion* versionAt(const std::map<tagSBoardAndSlotChip, CChipSimulator*>& chips, SAllChipIdx idx,
                               bool nonEmptyOnly)
{
    for (const auto& [key, chip] : chips) {
        if (key.allChipIdx == idx) {
            return versionOf(chip, nonEmptyOnly);
        }
    }
    return nullptr;
}
}  // namespace

tagSEachFpgaVersion* CBaseBoard::GetChipVersionInfo(SAllChipIdx idx, bool nonEmptyOnly)
{
    std::shared_lock lock(m_chipMapMutex);
    return versionAt(m_chipsSimluatorMap, idx, nonEmptyOnly);
}

tagSEachFpgaVersion* CBaseBoard::GetChipVersionInfo(EBoardChipType type, SSameTypeChipIdx idx, bool nonEmptyOnly)
{
    std::shared_lock lock(m_chipMapMutex);
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        if (key.chipType == type && key.sameTypeChipIdx == idx) {
            return versionOf(chip, nonEmptyOnly);
        }
    }
    return nullptr;
}

std::optional<uint8_t> CBaseBoard::GetChipUpgradeStatus(EBoardChipType type, SSameTypeChipIdx idx)
{
    std::unique_lock lock(m_chipMapMutex);
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        if (key.chipType == type && key.sameTypeChipIdx == idx) {
            const tagSEachFpgaVersion* version = versionOf(chip, true);
            // No value means the chip, its record or the record's content is missing, which keeps
            // those cases apart from a real status of 0.
            return version != nullptr ? std::optional<uint8_t>(version->upgradeStatus) : std::nullopt;
        }
    }
    return std::nullopt;
}

bool CBaseBoard::ClearChipVersionInfo(SAllChipIdx idx)
{
    std::unique_lock lock(m_chipMapMutex);
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        if (key.allChipIdx == idx) {
            if (tagSEachFpgaVersion* version = chip->GetChipVersionInfo()) {
                version->clearContent();
            }
            // True says that the chip exists, even when it has no record to empty.
            return true;
        }
    }
    return false;
}

std::list<tagSEachFpgaVersion> CBaseBoard::GetChipVersionInfos(bool nonEmptyOnly)
{
    std::shared_lock lock(m_chipMapMutex);
    // While a chip checks its new firmware its record may read empty; the
    // upgrade still needs to see it.
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        // One checking chip lifts the filter for the whole board, so empty records of its
        // neighbours are returned as well. This needs a pass of its own, because the checking chip
        // may come after others in the map.
        if (chip->GetChipVersionInfo() != nullptr && chip->isUpgradeCheckCrcIng()) {
            nonEmptyOnly = false;
        }
    }
    std::list<tagSEachFpgaVersion> versions;
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        if (const tagSEachFpgaVersion* version = versionOf(chip, nonEmptyOnly)) {
            versions.push_back(*version);
        }
    }
    return versions;
}

void CBaseBoard::ClearChipVersionInfos()
{
    std::unique_lock lock(m_chipMapMutex);
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        if (tagSEachFpgaVersion* version = chip->GetChipVersionInfo()) {
            version->clearContent();
        }
    }
}

// Stores an incoming record in the chip that matches it and notes in m_changeFlags what became
// new. The result is what SetChipVersionInfo reports; a record that fits no chip gives false and a
// throttled warning.
bool CBaseBoard::UpdateChipVersionInfo(tagSEachFpgaVersion version)
{
    const SAllChipIdx idx(version.allChipIdx);
    // Other threads copy records under the shared lock: a change takes the exclusive one.
    std::unique_lock lock(m_chipMapMutex);
    // Has to be taken before the store. Only its being null or not is used later, as it points to
    // the chip's record and is no copy of the old content.
    const tagSEachFpgaVersion* before = versionAt(m_chipsSimluatorMap, idx, true);
    bool changed = false;
    bool matched = false;
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        if (key.allChipIdx.value == version.allChipIdx && key.sameTypeChipIdx.value == version.sameTypeChipIdx &&
            key.chipType == version.chipType) {
            matched = true;
            changed = chip->SetChipVersionInfo(version);
            if (changed) {
                m_changeFlags.insert(SubBoardChange_Version);
            }
            break;
        }
    }
    const tagSEachFpgaVersion* after = versionAt(m_chipsSimluatorMap, idx, true);
    // The chip had no content before and has some now, so four kinds of change are noted at once.
    // When a record that was already filled changes, only SubBoardChange_Version is added, by the
    // loop above.
    if (before == nullptr && after != nullptr) {
        m_changeFlags.insert(
            {SubBoardChange_Temperature, SubBoardChange_Version, SubBoardChange_VideoInfo, SubBoardChange_StartDone});
        // These counts serve the log line only: with three records of which one is filled, it
        // shows 1 and 3.
        std::size_t nonEmpty = 0;
        std::size_t records = 0;
        for (const auto& [key, chip] : m_chipsSimluatorMap) {
            if (chip->GetChipVersionInfo() != nullptr) {
                ++records;
                nonEmpty += chip->GetChipVersionInfo()->isEmpty() ? 0 : 1;
            }
        }
        spdlog::info("tarvik updateSingle startChipTimer slot{} board{} allChipVaildSize{} allChipSize{} timerOUtMs{}",
                     m_slot, static_cast<int>(m_boardType), nonEmpty, records, m_timeOutCnt);
        spdlog::info("debugchip updateSingle chipidx = {} chiptype={} , pcbVersion = {}", after->allChipIdx,
                     after->chipType, after->pcbVersion);
    }
    if (!matched) {
        chipUpdateLines().log(
            spdlog::level::warn,
            " CBaseBoard::UpdateChipVersionInfo failed board{} AllchipIdx{} chipType{} sameTypeChipIdx{}",
            static_cast<int>(m_boardType), version.allChipIdx, version.chipType, version.sameTypeChipIdx);
    }
    return changed;
}

void CBaseBoard::ClearChipUpgradeFlag(EBoardChipType type, SSameTypeChipIdx idx)
{
    // The upgrade's thread writes a record that the frame thread reads and writes under the
    // shared lock: only the exclusive lock keeps them apart.
    std::unique_lock lock(m_chipMapMutex);
    for (const auto& [key, chip] : m_chipsSimluatorMap) {
        if (key.chipType == type && key.sameTypeChipIdx == idx) {
            // Only the status byte is reset and the rest of the record stays. A chip without a
            // record is passed over silently; the warning below is for a chip that is not on the
            // board.
            if (tagSEachFpgaVersion* version = chip->GetChipVersionInfo()) {
                version->upgradeStatus = 0;
            }
            return;
        }
    }
    spdlog::warn("CBaseBoard::ClearChipUpgradeFlag failed chipType{} chipIdx{}", static_cast<int>(type), idx.value);
}

// m_linkLogCnt counts the linked calls and is not reset here. The calls linked, linked, unlinked
// write one info line and then one error line, while an unlinked call before any link writes
// nothing, so a port that was never connected stays quiet.
void CBaseBoard::logNetportLinkInfo(bool linked)
{
    if (linked) {
        if (m_linkLogCnt++ == 0) {
            spdlog::info("{}, slot:0x{:02x}, boadType:0x{:02x}, first linked, {}", "logNetportLinkInfo", m_slot,
                         static_cast<int>(m_boardType), static_cast<const void*>(this));
        }
        return;
    }
    if (m_linkLogCnt >= 1) {
        std::ostringstream text;
        for (const auto& [idx, link] : m_netportLinkMap) {
            // Without the int conversion the stream would write the uint8_t link state as a
            // character instead of a number.
            text << "chipIdx=" << int(idx.value) << ",link=" << int(link) << ", ";
        }
        spdlog::error("{}, slot:0x{:02x}, boadType:0x{:02x}, {}", "logNetportLinkInfo", m_slot,
                      static_cast<int>(m_boardType), text.str());
    }
}
