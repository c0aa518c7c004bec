#pragma once

// The device's IP camera list: one record per camera the user added, with the camera id
// allocation. The basic data owns one (saved as "IpcInfoVector"); the card-report store keeps a
// second as the copy a verification works on. It stays beside the basic data, below the card
// rooms, since the basic data holds it by value.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct tagSVibIpcInfo {
    uint16_t id = 0;
    std::string name;
    uint8_t type = 0;
    uint8_t brand = 0;
    uint8_t addMethod = 0;
    std::string url;
    // Slot of the IP card that decodes the camera; 0 when none is known. Not saved.
    uint16_t slot = 0;
};

struct tagSVibIpcList {
    uint16_t lastId = 1;
    std::vector<tagSVibIpcInfo> cameras;
};

struct tagSVibIpcVerifyList {
    std::vector<tagSVibIpcInfo> cameras;
};

// Ids of cameras and joint configurations run from 1 to 0xFFFE and wrap; `taken` says whether an
// id is in use. False when every id is taken.
bool allocateWrappingId(uint16_t& lastId, const std::function<bool(uint16_t)>& taken, uint16_t& id);

class CIpcListData {
public:
    static constexpr std::size_t kCamerasPerInputSlot = 64;
    static constexpr uint16_t kMaxId = 0xFFFE;

    // `inputSlotCount` gives the device's number of input slots, which bounds the list.
    explicit CIpcListData(std::function<int()> inputSlotCount) : m_inputSlotCount(std::move(inputSlotCount)) {}
    CIpcListData(const CIpcListData& other);
    CIpcListData& operator=(const CIpcListData&) = delete;
    virtual ~CIpcListData() = default;

    virtual nlohmann::json toJson();

    // Hands out a new camera id; false (logged) when every id is taken.
    bool AddVibIpcID(uint16_t& id);
    // Appends a copy with slot 0; false when the list holds 64 cameras per input slot already.
    bool AddVibIpc(const tagSVibIpcInfo& camera);
    // Type, brand, add method and URL of the camera; false when all four are equal or it is unknown.
    bool SetVibIpcInfo(uint16_t id, const tagSVibIpcInfo& camera);
    bool SetVibIpcName(uint16_t id, const tagSVibIpcInfo& camera);
    // True when the camera with this id exists and its slot changed.
    bool SetVibIpcSlot(uint16_t id, uint16_t slot);
    bool DeleteVibIpc(uint16_t id);
    bool SetVibIpcLastID(uint16_t id);
    // Empties the list and sets the last id to 1; false when it was already empty.
    bool ClearVibIpcList();
    bool FindIpcListIdxByIpcID(uint16_t id, uint16_t& index) const;
    bool GetVibIpcList(tagSVibIpcList& list) const;
    std::vector<tagSVibIpcInfo> GetVibIpcVector() const;
    bool GetVibIpcListID(std::vector<uint16_t>& ids) const;
    bool GetVibIpcListByIpcID(uint16_t id, tagSVibIpcInfo& camera) const;

    std::size_t capacity() const;

private:
    std::function<int()> m_inputSlotCount;
    // The host commands, the card reports and the long operations reach the list from their own
    // threads; a copy is taken under the lock.
    mutable std::mutex m_mutex;
    tagSVibIpcList m_list;
};
