/*
 * Holds one feature's settings as compact JSON text between a load and a save. loadParamFromJson
 * replaces the text, paramToJson parses it back, and init empties it; the three share m_kept under
 * m_mutex.
 */
#include "module/og/outputGroup/COutputGroupStoredFeature.h"

#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

COutputGroupStoredFeature::COutputGroupStoredFeature(COutputGroup* screen, const std::string& fileName)
    : m_screen(screen)
{
    if (screen != nullptr && !screen->getSaveDir().empty()) {
        m_storeDir = screen->getSaveDir();
        m_storePath = m_storeDir + "/" + fileName;
    }
}

void COutputGroupStoredFeature::init()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kept.clear();
}

bool COutputGroupStoredFeature::paramToJson(nlohmann::json& json)
{
    std::string kept;
    {
        // The text is copied under the lock, so the parsing runs without holding up a load or a
        // reset.
        std::lock_guard<std::mutex> lock(m_mutex);
        kept = m_kept;
    }
    std::string error;
    // Text that is empty or does not parse gives an empty object, and the call still succeeds.
    if (kept.empty() || !parseParamText(kept, json, error)) {
        json = nlohmann::json::object();
    }
    return true;
}

bool COutputGroupStoredFeature::loadParamFromJson(const nlohmann::json& json)
{
    if (!json.is_object()) {
        spdlog::warn("COutputGroupStoredFeature {} is not a JSON object, not taken", m_storePath);
        return false;
    }
    const std::string text = dumpParamText(json);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kept = text;
    return true;
}
