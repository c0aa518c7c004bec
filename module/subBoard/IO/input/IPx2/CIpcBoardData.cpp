/*
 * Holds what each IP card last reported, in maps keyed by card, and next to them merged views that
 * look across the cards by camera id or search value. The setters write only the per-card maps; a
 * merged view changes when its Filter method rebuilds it, so a report must be stored and then
 * filtered before the merged getters show it. Around a verification, an init call sets up a
 * working copy of the camera list and a release call drops it, while small byte counters track
 * progress. One mutex that is not recursive guards all of it, so a locking method here must not
 * call another one.
 */
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"

#include <algorithm>

CIpcBoardData::~CIpcBoardData()
{
    ClearIpBoardIpcInfo();
}

// The comparison covers the whole vector in order, so the same cameras in another order count as a
// change. The lookup creates a missing entry, so a card whose first report is empty gets false
// back but is known to GetIpBoardIPCInfoByBoardKey from then on.
bool CIpcBoardData::SetIpBoardIPCInfo(const tagSBoardKey& key, const tagSIpBoardIPCInfos& infos)
{
    std::lock_guard lock(m_mutex);
    tagSIpBoardIPCInfos& stored = m_status[key];
    if (stored == infos) {
        return false;
    }
    stored = infos;
    return true;
}

void CIpcBoardData::SetIpBoardSearchOnvifInfo(const tagSBoardKey& key, const tagSIpBoardOnvifInfos& infos)
{
    std::lock_guard lock(m_mutex);
    m_search[key] = infos;
}

void CIpcBoardData::SetIpBoardOnvifVerifyInfo(const tagSBoardKey& key, const tagSIpBoardIPCInfos& infos)
{
    std::lock_guard lock(m_mutex);
    m_verify[key] = infos;
}

void CIpcBoardData::FilterIpBoardIPCInfo()
{
    std::lock_guard lock(m_mutex);
    m_statusMerged.clear();
    for (const auto& [key, infos] : m_status) {
        for (const tagSIpBoardEachIPCInfo& info : infos) {
            // emplace leaves an existing record alone, so the first card in key order wins a tie.
            // With decode flags 0, 1, 1 on three cards, the second card's record ends up in the
            // view.
            auto [it, inserted] = m_statusMerged.emplace(info.ipcId, info);
            // A card that decodes the camera wins over one that only knows it.
            if (!inserted && it->second.decodeFlag == 0 && info.decodeFlag != 0) {
                it->second = info;
            }
        }
    }
}

void CIpcBoardData::FilterIpBoardSearchOnvifInfo()
{
    std::lock_guard lock(m_mutex);
    m_searchMerged.clear();
    for (const auto& [key, values] : m_search) {
        // The set drops duplicates: a value found by two cards appears once.
        m_searchMerged.insert(values.begin(), values.end());
    }
}

void CIpcBoardData::FilterIpBoardOnvifVerifyInfo()
{
    std::lock_guard lock(m_mutex);
    m_verifyMerged.clear();
    for (const auto& [key, infos] : m_verify) {
        for (const tagSIpBoardEachIPCInfo& info : infos) {
            auto [it, inserted] = m_verifyMerged.emplace(info.ipcId, info);
            if (inserted) {
                continue;
            }
            // The ranking is success with decoding, then success without, then failure. Results 3,
            // 0 and 0 with decode flags 0, 0 and 1 replace the record twice and end on the third
            // card. When every card fails, the first card's failure code stays.
            const tagSIpBoardEachIPCInfo& taken = it->second;
            const bool successOverFailure = taken.result != 0 && info.result == 0;
            const bool decodingOverIdle =
                taken.result == 0 && taken.decodeFlag == 0 && info.result == 0 && info.decodeFlag != 0;
            if (successOverFailure || decodingOverIdle) {
                it->second = info;
            }
        }
    }
}

void CIpcBoardData::ClearIpBoardIpcInfoVector(const tagSBoardKey& key)
{
    std::lock_guard lock(m_mutex);
    // Only the card's own report goes; its cameras stay in the merged view until
    // FilterIpBoardIPCInfo runs again.
    m_status.erase(key);
}

void CIpcBoardData::ClearIpBoardSearchOnvifInfoMap()
{
    std::lock_guard lock(m_mutex);
    m_search.clear();
    m_searchMerged.clear();
}

void CIpcBoardData::ClearIpBoardSearchOnvifVerifyInfoMap()
{
    std::lock_guard lock(m_mutex);
    m_verify.clear();
    m_verifyMerged.clear();
}

// Drops the reports and their merged views together, but leaves the verification copy, the
// verification list and the counters as they are.
void CIpcBoardData::ClearIpBoardIpcInfo()
{
    std::lock_guard lock(m_mutex);
    m_status.clear();
    m_statusMerged.clear();
    m_search.clear();
    m_searchMerged.clear();
    m_verify.clear();
    m_verifyMerged.clear();
}

bool CIpcBoardData::GetIpBoardIPCInfoByBoardKey(const tagSBoardKey& key, tagSIpBoardIPCInfos& infos) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_status.find(key);
    if (found == m_status.end()) {
        return false;
    }
    infos = found->second;
    return true;
}

// Reads the card's own report and not the merged view, so no Filter call is needed first. If an id
// occurs twice the first record counts, and on false `info` is left unchanged.
bool CIpcBoardData::GetIpBoardIPCInfoById(const tagSBoardKey& key, uint16_t ipcId, tagSIpBoardEachIPCInfo& info) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_status.find(key);
    if (found == m_status.end()) {
        return false;
    }
    for (const tagSIpBoardEachIPCInfo& record : found->second) {
        if (record.ipcId == ipcId) {
            info = record;
            return true;
        }
    }
    return false;
}

bool CIpcBoardData::GetIpBoardIPCFilterInfoById(uint16_t ipcId, tagSIpBoardEachIPCInfo& info) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_statusMerged.find(ipcId);
    if (found == m_statusMerged.end()) {
        return false;
    }
    info = found->second;
    return true;
}

bool CIpcBoardData::GetIpBoardOnvifVerifyFilterInfoById(uint16_t ipcId, tagSIpBoardEachIPCInfo& info) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_verifyMerged.find(ipcId);
    if (found == m_verifyMerged.end()) {
        return false;
    }
    info = found->second;
    return true;
}

void CIpcBoardData::GetIpBoardSearchOnvifFilterInfo(std::set<uint32_t>& values) const
{
    std::lock_guard lock(m_mutex);
    values = m_searchMerged;
}

bool CIpcBoardData::InitOnvifVerifyEnv(const CIpcListData& list)
{
    std::lock_guard lock(m_mutex);
    // The verification gets its own copy, so changes made to it do not touch the caller's list.
    m_verifyCopy = std::make_unique<CIpcListData>(list);
    m_verifyList.cameras.clear();
    m_verify.clear();
    m_verifyMerged.clear();
    m_verifyCounters = {};
    return m_verifyCopy != nullptr;
}

bool CIpcBoardData::ReleaseOnvifVerifyEnv()
{
    std::lock_guard lock(m_mutex);
    // A pointer taken from getVerifyIpcList dangles from here on. The verification list and the
    // verify results stay readable until the next init or clear.
    m_verifyCopy.reset();
    m_verifyCounters = {};
    return true;
}

bool CIpcBoardData::AddVibIpcVerifyListIpcInfo(const tagSVibIpcInfo& camera)
{
    std::lock_guard lock(m_mutex);
    m_verifyList.cameras.push_back(camera);
    return true;
}

bool CIpcBoardData::GetVibIpcVerifyListInfo(tagSVibIpcVerifyList& list) const
{
    std::lock_guard lock(m_mutex);
    list = m_verifyList;
    return true;
}

// An index that is neither a counter nor DetectIdx_All is ignored. Takes no lock itself, so the
// caller must hold it.
void CIpcBoardData::setCounter(std::array<uint8_t, 3>& counters, tagESetDetectIdxType index, uint8_t value)
{
    if (index == DetectIdx_All) {
        counters.fill(value);
    } else if (index < counters.size()) {
        counters[index] = value;
    }
}

uint32_t CIpcBoardData::packCounters(const std::array<uint8_t, 3>& counters)
{
    // Counter 0 goes into the lowest byte and the top byte stays 0: counters 3, 2, 5 give
    // 0x050203.
    return static_cast<uint32_t>(counters[0]) | (static_cast<uint32_t>(counters[1]) << 8) |
           (static_cast<uint32_t>(counters[2]) << 16);
}

void CIpcBoardData::SetDetectIpBoardSearchInfoCnt(tagESetDetectIdxType index, uint8_t value)
{
    std::lock_guard lock(m_mutex);
    setCounter(m_searchCounters, index, value);
}

void CIpcBoardData::SetDetectIpBoardVerifyInfoCnt(tagESetDetectIdxType index, uint8_t value)
{
    std::lock_guard lock(m_mutex);
    setCounter(m_verifyCounters, index, value);
}

uint32_t CIpcBoardData::GetDetectIpBoardSearchInfoCnt() const
{
    std::lock_guard lock(m_mutex);
    return packCounters(m_searchCounters);
}

uint32_t CIpcBoardData::GetDetectIpBoardVerifyInfoCnt() const
{
    std::lock_guard lock(m_mutex);
    return packCounters(m_verifyCounters);
}

void CIpcBoardData::ClearDetectIpBoardSearchInfoCnt()
{
    std::lock_guard lock(m_mutex);
    m_searchCounters = {};
}

void CIpcBoardData::ClearDetectIpBoardVerifyInfoCnt()
{
    std::lock_guard lock(m_mutex);
    m_verifyCounters = {};
}
