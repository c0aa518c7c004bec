/*
 * Keeps named text settings in memory and in step with a JSON file. A read through get first gives
 * a changed file the chance to be loaded, while getAs looks only at the map and converts the text.
 * A set changes the map, counts the change and then saves; paramToJson hands the map over and
 * clears the count. While the count is not zero, loadParamFromJson leaves the map alone, so an
 * older file cannot undo a newer value. Both are guarded by m_mutex, which must not be held when a
 * load or save starts, because those take it themselves.
 */
#include "runtime/config/CConfigParamManager.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <typeinfo>

CConfigParamManager::CConfigParamManager(const std::string& path)
{
    m_storePath = path;
    // A bare file name has no parent, so the folder is empty and nothing is created; "/a/b/c.json"
    // gives "/a/b".
    m_storeDir = std::filesystem::path(path).parent_path().string();
    std::error_code ec;
    if (!m_storeDir.empty() && !std::filesystem::exists(m_storeDir, ec)) {
        std::filesystem::create_directories(m_storeDir, ec);
        if (ec) {
            spdlog::error("CConfigParamManager cannot create {}: {}", m_storeDir, ec.message());
        }
    }
}

CConfigParamManager::~CConfigParamManager() = default;

bool CConfigParamManager::loadParamFromFile(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        // A root where no setting was changed yet has no file: every setting has its default.
        spdlog::info("cant loadParamFromFile path{} class{} ", path, typeid(*this).name());
        return false;
    }
    if (!checkFileLastChangeTime()) {
        return true;
    }
    nlohmann::json json;
    if (!readParamFileToJson(path, json) || !loadParamFromJson(json)) {
        return false;
    }
    spdlog::info("tarvik {}::{} readParamFileToJson{} ", typeid(*this).name(), "loadParamFromFile", path);
    return true;
}

bool CConfigParamManager::checkFileLastChangeTime()
{
    std::error_code ec;
    const auto writeTime = std::filesystem::last_write_time(m_storePath, ec);
    if (ec) {
        spdlog::error("Failed to get last_write_time for {}: {}", m_storePath, ec.message());
        return false;
    }
    // Compares for difference, not for newer, so a file replaced by an older copy is loaded as
    // well. The time is recorded here, before the caller reads the file, so a second call without
    // another write returns false.
    if (writeTime != m_lastWriteTime) {
        spdlog::info("File {} has been changed, continue loading.", m_storePath);
        m_lastWriteTime = writeTime;
        return true;
    }
    return false;
}

bool CConfigParamManager::loadParamFromJson(const nlohmann::json& json)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!json.is_object()) {
        spdlog::error("Failed to load JSON - Root is not an object");
        return false;
    }
    std::unordered_map<std::string, std::string> loaded;
    try {
        // A single value that is not a string, as in {"a": 1}, makes the conversion throw and
        // refuses the whole document. Converting into a local map keeps the current settings
        // intact in that case.
        loaded = json.get<std::unordered_map<std::string, std::string>>();
    } catch (const std::exception& e) {
        spdlog::error("Failed to load JSON: {}", e.what());
        return false;
    }
    if (m_unsavedChanges != 0) {
        spdlog::info("CConfigParamManager::loadParamFromJson - newer settings not saved yet, file not taken");
        return true;
    }
    // The map is replaced, not merged: a name missing from the file is gone from memory
    // afterwards.
    m_settings = std::move(loaded);
    spdlog::info("CConfigParamManager::loadParamFromJson - Loaded data: {}", json.dump());
    return true;
}

bool CConfigParamManager::paramToJson(nlohmann::json& json)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Starting from an empty object makes a store without settings come out as {} instead of null,
    // which loadParamFromJson would refuse.
    json = nlohmann::json::object();
    for (const auto& [name, value] : m_settings) {
        json[name] = value;
    }
    // The save writes this under the store mutex, which every reload takes too.
    m_unsavedChanges = 0;
    spdlog::info("CConfigParamManager::paramToJson - Saved data: {}", json.dump(4));
    return true;
}

std::string CConfigParamManager::get(const std::string& name)
{
    // Must come before the lock: a reload enters loadParamFromJson, which locks the same
    // non-recursive mutex.
    loadParam();
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_settings.find(name);
    if (found == m_settings.end()) {
        return "not find key:" + name;
    }
    return found->second;
}

bool CConfigParamManager::set(const std::string& name, const std::string& value)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_settings.find(name);
        if (found != m_settings.end() && found->second == value) {
            return true;
        }
        m_settings[name] = value;
        ++m_unsavedChanges;
    }
    // Outside the settings mutex: the save takes the store mutex and then this one. Saved at once,
    // not through the parameter-save thread: that one writes nothing until the device parameters
    // are ready, and service staff change these settings exactly when a device does not get there.
    saveParam();
    return true;
}

namespace {

template <typename T>
T convertValue(const std::string& name, const std::string& value, const T& defaultValue)
{
    // Stream extraction into a bool would accept 0 and 1 but not the words, hence the separate
    // branch. The match is exact: "TRUE" is logged and gives the default.
    if constexpr (std::is_same_v<T, bool>) {
        if (value == "true" || value == "1") {
            return true;
        }
        if (value == "false" || value == "0") {
            return false;
        }
        spdlog::error("Invalid value for bool conversion. Key: {}, Value: {}", name, value);
        return defaultValue;
    } else {
        std::istringstream stream(value);
        T result{};
        // Extraction stops at the first character that does not fit, so "12ms" read as int gives
        // 12. Text without a leading number, or one out of range such as "70000" for unsigned
        // short, fails and gives the default.
        if (!(stream >> result)) {
            spdlog::error("Conversion error. Target type: {}, Original value: {}", typeid(T).name(), value);
            return defaultValue;
        }
        return result;
    }
}

}  // namespace

template <typename T>
T CConfigParamManager::getAs(const std::string& name, const T& defaultValue)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_settings.find(name);
    if (found == m_settings.end()) {
        // An absent setting has its documented default; nothing is wrong with the file.
        spdlog::debug("Key not found: {}", name);
        return defaultValue;
    }
    if (found->second.empty()) {
        spdlog::warn("Value is empty for key: {}", name);
        return defaultValue;
    }
    return convertValue<T>(name, found->second, defaultValue);
}

// The template body is visible only in this source file, so another type needs its own line here,
// or its callers will not link.
template bool CConfigParamManager::getAs<bool>(const std::string&, const bool&);
template int CConfigParamManager::getAs<int>(const std::string&, const int&);
template unsigned short CConfigParamManager::getAs<unsigned short>(const std::string&, const unsigned short&);

void CConfigParamManager::appendLastCharToFile(const std::string& path)
{
    if (path.empty()) {
        return;
    }
    // In place on purpose: the watcher must see a modification of the file it
    // watches. The content stays byte for byte the same.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file.is_open()) {
        return;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size <= 0) {
        file.clear();
        file.seekp(0, std::ios::beg);
        file.put('\n');
    } else {
        file.seekg(size - 1, std::ios::beg);
        char last = '\n';
        if (!file.get(last)) {
            last = '\n';
            file.clear();
        }
        // Reading moved the position past the byte, so it has to go back before writing; for a
        // 10-byte file both seeks go to offset 9.
        file.seekp(size - 1, std::ios::beg);
        file.put(last);
    }
    file.flush();
    file.close();
}
