/*
 * Holds a screen's fade settings behind a reader/writer lock and converts the enable flag and time
 * to and from JSON. Loading resets the fields and then goes through the public setters, so each
 * step takes the lock by itself. The under-load and mutex-layer values share the lock and the
 * reset but stay out of the JSON.
 */
#include "module/og/fade/COutputGroupFade.h"

#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <mutex>

COutputGroupFade::COutputGroupFade(COutputGroup* screen) : m_screen(screen)
{
    const std::string dir = screen != nullptr ? screen->getSaveDir() : std::string();
    // Without a screen or a save directory, both store paths are left as the base class set them.
    if (!dir.empty()) {
        m_storeDir = dir;
        m_storePath = dir + "/ogFade.json";
    }
}

void COutputGroupFade::init()
{
    std::unique_lock lock(m_lock);
    m_enable = 0;
    m_time = 0;
    m_underLoad = 0;
    m_mutexLayer = 0;
}

bool COutputGroupFade::paramToJson(nlohmann::json& json)
{
    // No lock is taken here because the getters take it themselves.
    json["og_fadeInfo"]["fade_enable"] = GetFadeinFadeoutEnable();
    json["og_fadeInfo"]["fade_time"] = GetFadeinFadeoutTime();
    return true;
}

bool COutputGroupFade::loadParamFromJson(const nlohmann::json& json)
{
    // Resetting first means a key missing from the JSON ends up as 0 instead of keeping its
    // earlier value. init releases the lock on return, which the setters below need, as the mutex
    // is not recursive.
    init();
    const auto info = json.is_object() ? json.find("og_fadeInfo") : json.end();
    if (!json.is_object() || info == json.end()) {
        spdlog::warn("{} jsRootData is not exist!!!", "loadParamFromJson");
        return false;
    }
    // A present entry of another type, such as null, counts as loaded, with the fields left at 0.
    if (!info->is_object()) {
        return true;
    }
    uint8_t enable = 0;
    const auto enableValue = info->find("fade_enable");
    if (enableValue != info->end() && jsonToByte(*enableValue, enable)) {
        SetFadeinFadeoutEnable(enable);
    }
    const auto timeValue = info->find("fade_time");
    if (timeValue != info->end() && timeValue->is_number()) {
        // A fractional time loses its fraction: 1500.7 is stored as 1500.
        const auto time = timeValue->is_number_float() ? static_cast<uint64_t>(timeValue->get<double>())
                                                       : static_cast<uint64_t>(timeValue->get<int64_t>());
        SetFadeinFadeoutTime(static_cast<uint16_t>(time));
    }
    return true;
}

bool COutputGroupFade::SetFadeinFadeoutEnable(uint8_t enable)
{
    std::unique_lock lock(m_lock);
    // Compared and overwritten under one exclusive lock, so of two threads setting the same new
    // value only one is told it changed.
    const bool changed = m_enable != enable;
    m_enable = enable;
    return changed;
}

uint8_t COutputGroupFade::GetFadeinFadeoutEnable() const
{
    std::shared_lock lock(m_lock);
    return m_enable;
}

bool COutputGroupFade::SetFadeinFadeoutTime(uint16_t ms)
{
    std::unique_lock lock(m_lock);
    const bool changed = m_time != ms;
    m_time = ms;
    return changed;
}

uint16_t COutputGroupFade::GetFadeinFadeoutTime() const
{
    std::shared_lock lock(m_lock);
    return m_time;
}

void COutputGroupFade::SetUnderLoad(int32_t underLoad)
{
    std::unique_lock lock(m_lock);
    m_underLoad = underLoad;
}

int32_t COutputGroupFade::GetUnderLoad() const
{
    std::shared_lock lock(m_lock);
    return m_underLoad;
}

void COutputGroupFade::setIsExistMutexLayer(uint8_t exists)
{
    std::unique_lock lock(m_lock);
    m_mutexLayer = exists;
}

uint8_t COutputGroupFade::getIsExistMutexLayer() const
{
    std::shared_lock lock(m_lock);
    return m_mutexLayer;
}
