/*
 * Keeps the camera records in a vector with the last id handed out beside it, and finds a camera
 * by a linear search for its id. Adding a camera takes two calls: AddVibIpcID picks a free id and
 * moves lastId on, then AddVibIpc stores the record. The setters for a stored camera compare
 * before they write, so true means that something changed. The list getters copy out under the
 * mutex, so no caller holds a reference into the list.
 */
#include "module/base/simulator/CIpcListData.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>

// Starts one past the last id and walks the ring once, so the id given out last is tried only at
// the very end. With lastId 0xFFFE the walk starts at 1; with lastId 5 and ids 6 and 7 taken it
// gives 8. When it fails, lastId and id stay as they were.
bool allocateWrappingId(uint16_t& lastId, const std::function<bool(uint16_t)>& taken, uint16_t& id)
{
    // 0 is never produced, and 0xFFFF, which SetVibIpcLastID can store, also goes to 1.
    const auto next = [](uint16_t value) -> uint16_t {
        return value > CIpcListData::kMaxId - 1 ? 1 : static_cast<uint16_t>(value + 1);
    };
    const uint16_t first = next(lastId);
    uint16_t candidate = first;
    do {
        if (!taken(candidate)) {
            lastId = candidate;
            id = candidate;
            return true;
        }
        candidate = next(candidate);
    } while (candidate != first);
    return false;
}

CIpcListData::CIpcListData(const CIpcListData& other) : m_inputSlotCount(other.m_inputSlotCount)
{
    // The mutex is not copied: the new list locks on its own, and only the source is locked here.
    std::lock_guard<std::mutex> lock(other.m_mutex);
    m_list = other.m_list;
}

nlohmann::json CIpcListData::toJson()
{
    return {{"ipc source list", "information"}};
}

std::size_t CIpcListData::capacity() const
{
    // An unset callback or a negative count gives a capacity of 0, so AddVibIpc then refuses every
    // camera; 3 slots allow 192.
    const int slots = m_inputSlotCount ? m_inputSlotCount() : 0;
    return kCamerasPerInputSlot * static_cast<std::size_t>(slots > 0 ? slots : 0);
}

bool CIpcListData::AddVibIpcID(uint16_t& id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // One pass over the list, not one per candidate: a full list would make the search quadratic.
    std::vector<bool> used(0x10000, false);
    // The table has an entry for each 16-bit value, so a stored id of 0 or 0xFFFF is a valid index
    // too.
    for (const tagSVibIpcInfo& camera : m_list.cameras) {
        used[camera.id] = true;
    }
    const auto taken = [&used](uint16_t candidate) { return static_cast<bool>(used[candidate]); };
    if (!allocateWrappingId(m_list.lastId, taken, id)) {
        spdlog::error("Find IPC ID error!\n");
        return false;
    }
    return true;
}

bool CIpcListData::AddVibIpc(const tagSVibIpcInfo& camera)
{
    // Asked before the lock is taken, so the callback does not run while the list is locked.
    const std::size_t limit = capacity();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_list.cameras.size() >= limit) {
        spdlog::error("CIpcListData::AddVibIpc list full ({} cameras), camera {} refused", m_list.cameras.size(),
                      camera.id);
        return false;
    }
    tagSVibIpcInfo copy = camera;
    copy.slot = 0;
    m_list.cameras.push_back(std::move(copy));
    return true;
}

bool CIpcListData::SetVibIpcInfo(uint16_t id, const tagSVibIpcInfo& camera)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (tagSVibIpcInfo& stored : m_list.cameras) {
        if (stored.id != id) {
            continue;
        }
        // Name and slot are neither compared nor written here: they have setters of their own.
        if (stored.type == camera.type && stored.brand == camera.brand && stored.addMethod == camera.addMethod &&
            stored.url == camera.url) {
            return false;
        }
        stored.type = camera.type;
        stored.brand = camera.brand;
        stored.addMethod = camera.addMethod;
        stored.url = camera.url;
        return true;
    }
    return false;
}

bool CIpcListData::SetVibIpcName(uint16_t id, const tagSVibIpcInfo& camera)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (tagSVibIpcInfo& stored : m_list.cameras) {
        if (stored.id == id) {
            if (stored.name == camera.name) {
                return false;
            }
            stored.name = camera.name;
            return true;
        }
    }
    return false;
}

bool CIpcListData::SetVibIpcSlot(uint16_t id, uint16_t slot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (tagSVibIpcInfo& camera : m_list.cameras) {
        if (camera.id == id) {
            const bool changed = camera.slot != slot;
            camera.slot = slot;
            return changed;
        }
    }
    return false;
}

bool CIpcListData::DeleteVibIpc(uint16_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = std::find_if(m_list.cameras.begin(), m_list.cameras.end(),
                              [id](const tagSVibIpcInfo& camera) { return camera.id == id; });
    if (found == m_list.cameras.end()) {
        return false;
    }
    m_list.cameras.erase(found);
    return true;
}

bool CIpcListData::SetVibIpcLastID(uint16_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_list.lastId = id;
    return true;
}

bool CIpcListData::ClearVibIpcList()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_list.cameras.empty()) {
        return false;
    }
    m_list.cameras.clear();
    // The next id handed out is then 2.
    m_list.lastId = 1;
    return true;
}

bool CIpcListData::FindIpcListIdxByIpcID(uint16_t id, uint16_t& index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::size_t i = 0; i < m_list.cameras.size(); ++i) {
        if (m_list.cameras[i].id == id) {
            // The position holds only until a deletion shifts the later cameras down.
            index = static_cast<uint16_t>(i);
            return true;
        }
    }
    return false;
}

bool CIpcListData::GetVibIpcList(tagSVibIpcList& list) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    list = m_list;
    return true;
}

std::vector<tagSVibIpcInfo> CIpcListData::GetVibIpcVector() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_list.cameras;
}

bool CIpcListData::GetVibIpcListID(std::vector<uint16_t>& ids) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ids.clear();
    for (const tagSVibIpcInfo& camera : m_list.cameras) {
        ids.push_back(camera.id);
    }
    return true;
}

bool CIpcListData::GetVibIpcListByIpcID(uint16_t id, tagSVibIpcInfo& camera) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const tagSVibIpcInfo& stored : m_list.cameras) {
        if (stored.id == id) {
            camera = stored;
            return true;
        }
    }
    return false;
}
