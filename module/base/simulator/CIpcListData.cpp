#include "module/base/simulator/CIpcListData.h"

#include <spdlog/spdlog.h>

bool CIpcListData::ClearVibIpcList()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_list.cameras.empty()) {
        return false;
    }
    m_list.cameras.clear();
    m_list.lastId = 1;
    return true;
}

bool CIpcListData::AddVibIpc(const tagSVibIpcInfo& camera)
{
    const int slots = m_inputSlotCount ? m_inputSlotCount() : 0;
    const std::size_t capacity = kCamerasPerInputSlot * static_cast<std::size_t>(slots > 0 ? slots : 0);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_list.cameras.size() >= capacity) {
        spdlog::error("CIpcListData::AddVibIpc list full ({} cameras), camera {} refused", m_list.cameras.size(),
                      camera.id);
        return false;
    }
    tagSVibIpcInfo copy = camera;
    copy.slot = 0;
    m_list.cameras.push_back(std::move(copy));
    return true;
}

bool CIpcListData::GetVibIpcList(tagSVibIpcList& list)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    list = m_list;
    return true;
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
