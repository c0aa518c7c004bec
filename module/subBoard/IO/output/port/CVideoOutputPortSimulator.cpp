/*
 * Saves one video output's area, brightness, type and index to JSON and reads them back, and keeps
 * the port's signal state and display-lock counter. Saving writes a single object for this port,
 * while loading is handed the card's whole array and picks the element whose type and index match.
 * The base class handles the audio part first in both directions. The signal state and the counter
 * are not written to the JSON; they are read and changed under the port lock.
 */
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <mutex>

using json = nlohmann::json;

namespace {
// A present, non-null member of `object` read as T, else `fallback`.
template <class T>
T member(const json& object, const char* key, T fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return fallback;
    }
    // The number is read as a signed 64-bit value first, so -8 survives for a signed T and
    // 4000000000 for an unsigned 32-bit one. A fraction is cut off, 12.7 becoming 12.
    return static_cast<T>(it->get<int64_t>());
}
}  // namespace

bool CVideoOutputPortSimulator::paramToJson(json& j)
{
    // The result is ignored on purpose: it is false for a card without audio outputs, whose video
    // keys must still be written.
    COutputPortSimulator::paramToJson(j);
    const SOutputPortArea area = GetFobOrNobOutputPortArea();
    j["netportArea"] = {{"netportArea_x", area.x},
                        {"netportArea_y", area.y},
                        {"netportArea_width", area.width},
                        {"netportArea_height", area.height}};
    j["videoBrightColor"] = {{"videoBC_bright", GetBright()}};
    j["videoType"] = GetPortType();
    j["videoIdx"] = GetPortIdxToBoard();
    return true;
}

bool CVideoOutputPortSimulator::loadParamFromJson(const json& j)
{
    COutputPortSimulator::loadParamFromJson(j);
    if (!j.is_array()) {
        return false;
    }
    spdlog::info("tarvik ::{} {} {}", "loadParamFromJson", __LINE__, j.dump());
    const json* found = nullptr;
    std::size_t position = 0;
    for (const json& element : j) {
        // Counted before any element is skipped, so the fallback index below is the element's true
        // place in the array.
        const std::size_t at = position++;
        if (!element.is_object()) {
            continue;
        }
        const auto idx = element.find("videoIdx");
        // An element without an integer "videoIdx" is taken to describe the port at its own place:
        // the third element stands for index 2.
        const uint8_t index = idx != element.end() && idx->is_number_integer()
                                  ? static_cast<uint8_t>(idx->get<int64_t>())
                                  : static_cast<uint8_t>(at);
        const auto type = element.find("videoType");
        // The type has no such fallback, so an element without "videoType" matches no port.
        if (type == element.end() || !type->is_number_integer() || type->get<int64_t>() != GetPortType()) {
            continue;
        }
        bool ours = false;
        {
            std::shared_lock lock(m_portLock);
            ours = index == GetPortIdxToBoard();
        }
        if (ours) {
            found = &element;
            break;
        }
    }
    if (found == nullptr) {
        return false;
    }
    // Without a saved "netportArea" the port still gets this default-constructed area, whereas a
    // missing brightness leaves the current one untouched.
    SOutputPortArea area;
    if (const auto saved = found->find("netportArea"); saved != found->end() && saved->is_object()) {
        area.x = member<int32_t>(*saved, "netportArea_x", 0);
        area.y = member<int32_t>(*saved, "netportArea_y", 0);
        area.width = member<uint32_t>(*saved, "netportArea_width", 0);
        area.height = member<uint32_t>(*saved, "netportArea_height", 0);
    }
    if (const auto color = found->find("videoBrightColor"); color != found->end() && color->is_object()) {
        if (const auto bright = color->find("videoBC_bright"); bright != color->end() && bright->is_number_integer()) {
            SetBright(static_cast<uint16_t>(bright->get<int64_t>()));
        }
    }
    spdlog::info("tarvik ::{} {}", "loadParamFromJson", __LINE__);
    SetFobOrNobOutputPortArea(area);
    return true;
}

bool CVideoOutputPortSimulator::SetSignalInfo(const tagSVobEachSignalInfo& info)
{
    // Comparing and storing under one exclusive lock means that of two threads bringing the same
    // new bytes, one gets true and the other false.
    std::unique_lock lock(m_portLock);
    if (m_signalInfo == info) {
        return false;
    }
    m_signalInfo = info;
    return true;
}

tagSVobEachSignalInfo CVideoOutputPortSimulator::GetSignalInfo() const
{
    std::unique_lock lock(m_portLock);
    return m_signalInfo;
}

uint8_t CVideoOutputPortSimulator::getPortSpeed() const
{
    // GetSignalInfo takes m_portLock, which is not recursive, so this must not be called with that
    // lock held.
    return GetSignalInfo().bytes[1];
}

void CVideoOutputPortSimulator::setDispLockCnt(uint8_t count)
{
    std::unique_lock lock(m_portLock);
    m_dispLockCnt = count;
}

uint8_t CVideoOutputPortSimulator::getDispLockCnt() const
{
    std::unique_lock lock(m_portLock);
    return m_dispLockCnt;
}
