#pragma once

#include <nlohmann/json_fwd.hpp>

#include <mutex>
#include <string>

// Base of objects that own a JSON parameter file: the file's folder, its path
// and a store mutex that serialises loading and saving.
class IBaseStoreParam {
public:
    IBaseStoreParam() = default;
    virtual ~IBaseStoreParam() = default;
    IBaseStoreParam(const IBaseStoreParam&) = delete;
    IBaseStoreParam& operator=(const IBaseStoreParam&) = delete;

    virtual bool paramToJson(nlohmann::json& json) = 0;
    virtual bool loadParamFromJson(const nlohmann::json& json) = 0;
    // Writes paramToJson compactly to the file; the path written, or empty text.
    virtual std::string saveParam();
    // Reads the file and hands it to loadParamFromJson.
    virtual bool loadParamFromFile(const std::string& path);
    virtual bool loadParam();
    // False, with its own logs, when the file is missing or not valid JSON.
    virtual bool readParamFileToJson(const std::string& path, nlohmann::json& json);

    // Queues this object for saving. The parameter-save thread cannot take
    // requests yet, so the object is saved at once on the caller's thread.
    void notifySaveThread();

    const std::string& getStoreDir() const { return m_storeDir; }
    const std::string& getStorePath() const { return m_storePath; }

protected:
    std::string m_storeDir;
    std::string m_storePath;
    std::mutex m_storeMutex;
};
