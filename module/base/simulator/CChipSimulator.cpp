/*
 * Keeps the last known state of one chip and decides whether incoming data changes it. A
 * temperature reading is compared with the stored record, then passed through a filter working on
 * recent readings held per chip key, and the result is stored. The version record is created on
 * demand and takes its identity from the chip key. Upgrade results collect in lists guarded by one
 * mutex until InitChipFirmwarePackStatus empties them, while the two upgrade flags are atomics
 * that need no lock. Packs are held as plain pointers and are not deleted here.
 */
#include "module/base/simulator/CChipSimulator.h"

#include "module/base/simulator/CBaseBoard.h"
#include "module/base/upgrade/tagSFirmwarePack.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

bool operator==(const tagSEachFpgaVersion& a, const tagSEachFpgaVersion& b)
{
    return a.chipType == b.chipType && a.allChipIdx == b.allChipIdx && a.sameTypeChipIdx == b.sameTypeChipIdx &&
           a.upgradeStatus == b.upgradeStatus && a.statusFlag == b.statusFlag && a.pcbVersion16 == b.pcbVersion16 &&
           a.pcbVersion == b.pcbVersion && a.majorVersion == b.majorVersion && a.minorVersion == b.minorVersion &&
           a.value16 == b.value16 && a.programLengthHigh == b.programLengthHigh && a.value32 == b.value32 &&
           a.value16b == b.value16b && std::memcmp(a.bytes5, b.bytes5, sizeof(a.bytes5)) == 0 &&
           a.updated == b.updated && a.text == b.text;
}

// The chip type, both indexes, updated and text are not looked at, so a record that holds nothing
// else still counts as empty.
bool tagSEachFpgaVersion::isEmpty() const
{
    return upgradeStatus == 0 && statusFlag == 0 && pcbVersion16 == 0 && pcbVersion == 0 && majorVersion == 0 &&
           minorVersion == 0 && value16 == 0 && programLengthHigh == 0 && programLengthLow == 0 && value32 == 0 &&
           value16b == 0 && bytes5[0] == 0 && bytes5[1] == 0;
}

// Resets the record to its defaults but keeps which chip it belongs to.
void tagSEachFpgaVersion::clearContent()
{
    tagSEachFpgaVersion cleared;
    cleared.chipType = chipType;
    cleared.allChipIdx = allChipIdx;
    cleared.sameTypeChipIdx = sameTypeChipIdx;
    *this = cleared;
}

CChipSimulator::CChipSimulator(CBaseBoard* owner)
    : m_tempInfo(std::make_unique<tagSBoardTempChipInfo>()), m_owner(owner)
{
}

CChipSimulator::~CChipSimulator() = default;

// Both records carry a copy of the identity, so they are rewritten together with the key. The
// filter's history is looked up by key, so a renumbered chip continues with the history of its new
// key.
void CChipSimulator::setChipKey(const tagSBoardAndSlotChip& key)
{
    m_chipKey = key;
    m_tempInfo->chipType = key.chipType;
    m_tempInfo->allChipIdx = key.allChipIdx.value;
    m_tempInfo->sameTypeChipIdx = key.sameTypeChipIdx.value;
    if (m_versionInfo) {
        m_versionInfo->chipType = key.chipType;
        m_versionInfo->allChipIdx = key.allChipIdx.value;
        m_versionInfo->sameTypeChipIdx = key.sameTypeChipIdx.value;
    }
}

void CChipSimulator::createVersionInfo()
{
    if (!m_versionInfo) {
        m_versionInfo = std::make_unique<tagSEachFpgaVersion>();
        m_versionInfo->updated = 1;
        // Applies the stored key again, because a key set before this record existed could not
        // reach it.
        setChipKey(m_chipKey);
    }
}

bool CChipSimulator::SetChipTempInfo(tagSBoardTempChipInfo info)
{
    if (!m_tempInfo) {
        m_tempInfo = std::make_unique<tagSBoardTempChipInfo>();
        spdlog::info("tarvik CChipSimulator::SetChipTempInfo new SBoardChipTempInfo");
    }
    const tagSBoardTempChipInfo& stored = *m_tempInfo;
    // With 4000 stored, 4100 differs by 100 and is dropped, while 4101 goes on to the filter. A
    // dropped reading touches neither the history nor the anomaly count.
    if (stored.chipType == info.chipType && stored.allChipIdx == info.allChipIdx && stored.flags == info.flags &&
        stored.sameTypeChipIdx == info.sameTypeChipIdx &&
        std::abs(int(stored.temperature) - int(info.temperature)) < 101) {
        return false;
    }
    info.temperature = temperaturesFilter(info, m_chipKey);
    *m_tempInfo = info;
    return true;
}

// Returns the reading itself, or the mean of the history when the reading jumps too far from it.
// With a history of {4000}, a reading of 5500 is off by 1500, above the limit of 1000, so 4000 is
// returned. The fifth such jump restarts the history as {5500} but still returns 4000; the next
// 5500 is then accepted.
uint16_t CChipSimulator::temperaturesFilter(const tagSBoardTempChipInfo& info, const tagSBoardAndSlotChip& key)
{
    std::deque<uint16_t>& history = m_tempHistory[key];
    uint8_t& anomalies = m_anomalyCounts[key];
    const uint16_t reading = info.temperature;
    // The first reading of a key has nothing to be compared with and is taken as it is. This also
    // keeps the division below from dividing by zero.
    if (history.empty()) {
        history.push_back(reading);
        return reading;
    }
    const uint64_t sum = std::accumulate(history.begin(), history.end(), uint64_t{0});
    const auto mean = static_cast<uint16_t>(sum / history.size());
    if (std::abs(int(reading) - int(mean)) > m_jumpLimit) {
        ++anomalies;
        if (anomalies >= m_anomalyLimit) {
            // So many jumps in a row are a new level, not noise.
            history.clear();
            anomalies = 0;
            history.push_back(reading);
        }
        spdlog::info("Current temperature anomaly : {} {} {} {}", reading, mean, key.allChipIdx.value,
                     static_cast<int>(key.chipType));
        return mean;
    }
    anomalies = 0;
    // Dropping the oldest entry before adding keeps the history at five readings or fewer.
    if (history.size() >= m_historyLength) {
        history.pop_front();
    }
    history.push_back(reading);
    return reading;
}

bool CChipSimulator::SetChipVersionInfo(const tagSEachFpgaVersion& version)
{
    if (!m_versionInfo) {
        m_versionInfo = std::make_unique<tagSEachFpgaVersion>();
        m_versionInfo->updated = 1;
    }
    if (*m_versionInfo == version) {
        return false;
    }
    *m_versionInfo = version;
    m_versionInfo->updated = 1;
    return true;
}

void CChipSimulator::SetChipFirmwarePackStatus(EUnpackStatus status, tagSFirmwarePack* pack)
{
    std::lock_guard lock(m_packMutex);
    if (status != E_UnpackSuccess) {
        if (status != E_ProgramTypeMisMatch) {
            // Recorded before the list test below, so hasRefusedPack also knows refusals that
            // never enter m_failurePacks.
            m_refusedPacks.insert(pack);
            if (m_firmwarePacks.empty() && m_failurePacks.empty()) {
                m_failurePacks.emplace_back(status, pack);
            }
        }
    } else {
        const auto entry = std::make_pair(status, pack);
        // The same pack may be reported more than once; it is listed, and its upgrade length
        // worked out, just the first time.
        if (std::find(m_firmwarePacks.begin(), m_firmwarePacks.end(), entry) == m_firmwarePacks.end()) {
            m_firmwarePacks.push_back(entry);
            if (pack != nullptr) {
                // An FPGA is programmed in whole 64 KiB blocks.
                pack->upgradeLength = m_chipKey.chipType == BoardChipType_FPGA ? pack->header.dataLen & 0xFFFF0000U
                                                                               : pack->header.dataLen;
            }
        }
        spdlog::info(
            "tarvik EUnpackStatus::E_UnpackSuccess board{} firmwareBoard{} chipType{} chipIdx{} "
            "m_firmwarePacks size{}",
            m_owner != nullptr ? static_cast<int>(m_owner->GetBoardType()) : 0,
            pack != nullptr ? static_cast<int>(pack->header.boardType) : 0, m_versionInfo ? m_versionInfo->chipType : 0,
            m_versionInfo ? m_versionInfo->allChipIdx : 0, m_firmwarePacks.size());
    }
    // One fitting pack outweighs an earlier refusal, so the refusal leaves the list.
    // m_refusedPacks keeps it.
    if (!m_firmwarePacks.empty()) {
        m_failurePacks.clear();
    }
}

void CChipSimulator::InitChipFirmwarePackStatus()
{
    std::lock_guard lock(m_packMutex);
    m_firmwarePacks.clear();
    m_failurePacks.clear();
    m_refusedPacks.clear();
}

bool CChipSimulator::hasRefusedPack(const tagSFirmwarePack* pack) const
{
    std::lock_guard lock(m_packMutex);
    return m_refusedPacks.count(pack) != 0;
}

// Returns a copy, so the caller can walk it without the lock; the pack pointers in it are shared.
CChipSimulator::FirmwarePackList CChipSimulator::GetFirmwareStatus()
{
    std::lock_guard lock(m_packMutex);
    FirmwarePackList all = m_failurePacks;
    all.insert(all.end(), m_firmwarePacks.begin(), m_firmwarePacks.end());
    return all;
}

void CChipSimulator::setUpgradeCheckCrcIng(bool checking)
{
    // The exchange hands back the previous value in one step, so a change is logged once even when
    // two threads set the same value.
    if (m_upgradeCheckCrcIng.exchange(checking, std::memory_order_acq_rel) != checking) {
        spdlog::info("tarvik testUpgrade setUpgradeCheckCrcIng{}", checking);
    }
}

void CChipSimulator::setUpgradeIng(bool upgrading)
{
    if (m_upgradeIng.exchange(upgrading, std::memory_order_acq_rel) != upgrading) {
        spdlog::info("tarvik testUpgrade setUpgradeIng{}", upgrading);
    }
}
