#pragma once

#include "core/interface/ESubBoardID.h"
#include "module/base/simulator/CIpcListData.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// One camera as one IP card reported it.
struct tagSIpBoardEachIPCInfo {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint16_t ipcId = 0;
    // 0: success (decoded, or verified); other values are the card's failure codes.
    uint8_t result = 0;
    std::array<uint8_t, 2> reserved{};
    // 1: this card decodes the camera.
    uint8_t decodeFlag = 0;
    uint16_t width = 0;
    uint16_t height = 0;

    bool operator==(const tagSIpBoardEachIPCInfo&) const = default;
};

using tagSIpBoardIPCInfos = std::vector<tagSIpBoardEachIPCInfo>;
using tagSIpBoardOnvifInfos = std::vector<uint32_t>;

// Progress counter indices of the search and verify operations.
enum tagESetDetectIdxType : uint8_t {
    DetectIdx_Sent = 0,
    DetectIdx_Received = 1,
    DetectIdx_Expected = 2,
    DetectIdx_All = 255,
};

// What the IP cards report, per card and merged into one device view, with the verification
// environment and the progress counters of the search and verify operations. A member of the hub.
// The card reports, the host commands and the long operations each come on their own thread, so
// every operation runs under the object's lock.
class CIpcBoardData {
public:
    CIpcBoardData() = default;
    ~CIpcBoardData();
    CIpcBoardData(const CIpcBoardData&) = delete;
    CIpcBoardData& operator=(const CIpcBoardData&) = delete;

    // True when the report differs from the card's stored one.
    bool SetIpBoardIPCInfo(const tagSBoardKey& key, const tagSIpBoardIPCInfos& infos);
    void SetIpBoardSearchOnvifInfo(const tagSBoardKey& key, const tagSIpBoardOnvifInfos& infos);
    void SetIpBoardOnvifVerifyInfo(const tagSBoardKey& key, const tagSIpBoardIPCInfos& infos);
    void FilterIpBoardIPCInfo();
    void FilterIpBoardSearchOnvifInfo();
    void FilterIpBoardOnvifVerifyInfo();
    void ClearIpBoardIpcInfoVector(const tagSBoardKey& key);
    void ClearIpBoardSearchOnvifInfoMap();
    void ClearIpBoardSearchOnvifVerifyInfoMap();
    void ClearIpBoardIpcInfo();

    bool GetIpBoardIPCInfoByBoardKey(const tagSBoardKey& key, tagSIpBoardIPCInfos& infos) const;
    bool GetIpBoardIPCInfoById(const tagSBoardKey& key, uint16_t ipcId, tagSIpBoardEachIPCInfo& info) const;
    bool GetIpBoardIPCFilterInfoById(uint16_t ipcId, tagSIpBoardEachIPCInfo& info) const;
    bool GetIpBoardOnvifVerifyFilterInfoById(uint16_t ipcId, tagSIpBoardEachIPCInfo& info) const;
    void GetIpBoardSearchOnvifFilterInfo(std::set<uint32_t>& values) const;

    // A fresh verification copy of `list`, an empty verification list and cleared verify data.
    bool InitOnvifVerifyEnv(const CIpcListData& list);
    bool ReleaseOnvifVerifyEnv();
    bool AddVibIpcVerifyListIpcInfo(const tagSVibIpcInfo& camera);
    bool GetVibIpcVerifyListInfo(tagSVibIpcVerifyList& list) const;
    // The copy a verification works on; null outside a verification.
    CIpcListData* getVerifyIpcList() { return m_verifyCopy.get(); }

    void SetDetectIpBoardSearchInfoCnt(tagESetDetectIdxType index, uint8_t value);
    void SetDetectIpBoardVerifyInfoCnt(tagESetDetectIdxType index, uint8_t value);
    uint32_t GetDetectIpBoardSearchInfoCnt() const;
    uint32_t GetDetectIpBoardVerifyInfoCnt() const;
    void ClearDetectIpBoardSearchInfoCnt();
    void ClearDetectIpBoardVerifyInfoCnt();

private:
    static void setCounter(std::array<uint8_t, 3>& counters, tagESetDetectIdxType index, uint8_t value);
    static uint32_t packCounters(const std::array<uint8_t, 3>& counters);

    mutable std::mutex m_mutex;
    std::unique_ptr<CIpcListData> m_verifyCopy;
    tagSVibIpcVerifyList m_verifyList;
    std::array<uint8_t, 3> m_searchCounters{};
    std::array<uint8_t, 3> m_verifyCounters{};
    std::map<tagSBoardKey, tagSIpBoardIPCInfos> m_status;
    std::map<uint16_t, tagSIpBoardEachIPCInfo> m_statusMerged;
    std::map<tagSBoardKey, tagSIpBoardOnvifInfos> m_search;
    std::set<uint32_t> m_searchMerged;
    std::map<tagSBoardKey, tagSIpBoardIPCInfos> m_verify;
    std::map<uint16_t, tagSIpBoardEachIPCInfo> m_verifyMerged;
};
