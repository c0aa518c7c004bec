#pragma once

// STAND-IN until the IP-camera subsystem lands: the IP camera list reduced to what the basic data
// stores and loads. The subsystem's own class of this name replaces it in place (its folder is
// the IP input cards').

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct tagSVibIpcInfo {
    uint16_t id = 0;
    std::string name;
    uint8_t type = 0;
    uint8_t brand = 0;
    uint8_t addMethod = 0;
    std::string url;
    uint16_t slot = 0;
};

struct tagSVibIpcList {
    uint16_t lastId = 1;
    std::vector<tagSVibIpcInfo> cameras;
};

class CIpcListData {
public:
    static constexpr std::size_t kCamerasPerInputSlot = 64;
    // `inputSlotCount` gives the device's number of input slots, which bounds the list.
    explicit CIpcListData(std::function<int()> inputSlotCount) : m_inputSlotCount(std::move(inputSlotCount)) {}

    // Empties the list and sets the last id to 1; false when it was already empty.
    bool ClearVibIpcList();
    // Appends a copy with slot 0; false when the list holds 64 cameras per input slot already.
    bool AddVibIpc(const tagSVibIpcInfo& camera);
    bool GetVibIpcList(tagSVibIpcList& list);
    // True when the camera with this id exists and its slot changed.
    bool SetVibIpcSlot(uint16_t id, uint16_t slot);

private:
    std::function<int()> m_inputSlotCount;
    std::mutex m_mutex;
    tagSVibIpcList m_list;
};
