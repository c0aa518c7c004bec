#pragma once

#include "runtime/paramStore/IBaseStoreParam.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

// Runtime debug settings kept in paramConfig.json: a flat JSON object of text
// values, reloaded lazily when the file's modification time changes.
class CConfigParamManager : public IBaseStoreParam {
public:
    explicit CConfigParamManager(const std::string& path);
    ~CConfigParamManager() override;

    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    bool loadParamFromFile(const std::string& path) override;

    // Reloads when the file changed; true when the file's time differs from the last load.
    bool checkFileLastChangeTime();

    // The value, or "not find key:" followed by the name; reloads a changed file first.
    std::string get(const std::string& name);
    // Stores the value and asks for a save when it differs; always true.
    bool set(const std::string& name, const std::string& value);

    // Typed read from memory (the file is not read); T is bool, int or unsigned short.
    template <typename T>
    T getAs(const std::string& name, const T& defaultValue);

    // Rewrites the file's last byte with itself so that its watcher reports a change.
    void appendLastCharToFile(const std::string& path);

    const std::string& path() const { return m_storePath; }

private:
    std::unordered_map<std::string, std::string> m_settings;
    std::mutex m_mutex;
    // Settings changed in memory and not yet taken for the file. While there
    // are any, the file is older than memory: a reload (say, the watcher
    // reporting an earlier write) must not put the old values back.
    unsigned m_unsavedChanges = 0;
    std::filesystem::file_time_type m_lastWriteTime{};
};

extern template bool CConfigParamManager::getAs<bool>(const std::string&, const bool&);
extern template int CConfigParamManager::getAs<int>(const std::string&, const int&);
extern template unsigned short CConfigParamManager::getAs<unsigned short>(const std::string&, const unsigned short&);
