#pragma once

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// Base of every object that keeps its settings in a JSON parameter file: the file's folder, its
// path, a lock that serialises the default save and load, and the save-enabled flag that the
// parameter-save thread honours for objects an owner has retired.
//
// File format: one JSON value, compact (no space or line break between tokens), object keys in
// ascending byte order, raw UTF-8. Reading takes the first complete value of the file; a file that
// does not begin with one is damaged and is moved aside (store path + UUID + ".error").
// Failures come back as false or an empty path, never as exceptions.
class IBaseStoreParam {
public:
    // The owner sets the store directory and the store path in its own constructor.
    IBaseStoreParam() = default;
    explicit IBaseStoreParam(std::string storeDir);
    virtual ~IBaseStoreParam() = default;
    IBaseStoreParam(const IBaseStoreParam&) = delete;
    IBaseStoreParam& operator=(const IBaseStoreParam&) = delete;

    virtual bool paramToJson(nlohmann::json& json) = 0;
    virtual bool loadParamFromJson(const nlohmann::json& json) = 0;
    // Writes paramToJson to the store path, replacing the file whole; the path written, or empty text.
    virtual std::string saveParam();
    // True when the file holds a JSON value that loadParamFromJson took.
    virtual bool loadParamFromFile(const std::string& path);
    // loadParamFromFile(store path) under the object lock.
    virtual bool loadParam();
    // False when the file cannot be read or is damaged; a damaged file is moved aside first.
    virtual bool readParamFileToJson(const std::string& path, nlohmann::json& json);

    // Writes one value to one file (temporary file, fsync, rename).
    bool saveJsonToFile(const nlohmann::json& json, const std::string& path);
    std::string getStoreDir() const;
    std::string getStorePath() const;
    // Removes the store directory with everything in it.
    bool removeStoreDir();
    // Queues this object for a deferred save by the parameter-save thread; returns at once.
    void notifySaveThread();
    // The parameter-save thread belongs to the layer above: the centre manager registers how a
    // request reaches it at start-up. Until then a request is dropped (with a log), as it is while
    // that thread does not exist yet.
    using SaveRequestHook = void (*)(IBaseStoreParam* param);
    static void setSaveRequestHook(SaveRequestHook hook);

    // What the last load through this object found. A file that is not there has not been saved
    // yet (a fresh root, a card met for the first time): the owner keeps its defaults and nothing
    // failed. One that is there but cannot be read or taken is a fault.
    enum class ELoadResult { Loaded, Missing, Failed };
    ELoadResult lastLoadResult() const { return m_lastLoad.load(); }

    // Cleared by an owner that retires the object without destroying it.
    void setSaveEnabled(bool enabled) { m_saveEnabled = enabled; }
    bool isSaveEnabled() const { return m_saveEnabled.load(); }

    // The file text of a value: compact, keys sorted; bytes that are not valid UTF-8 are replaced,
    // so a bad text from a host can never stop a save.
    static std::string dumpParamText(const nlohmann::json& json);
    // Parses the first JSON value of `text`; false with the parser's message on a syntax error.
    static bool parseParamText(const std::string& text, nlohmann::json& json, std::string& error);
    // Moves a damaged file to path + UUID + ".error" and removes the older damaged copies of it with
    // the same contents; copies with other contents stay.
    static void quarantineDamagedFile(const std::string& path);
    // A JSON number as a byte (its low 8 bits, as the files have always been read); false for any
    // other type and for a number no integer can hold.
    static bool jsonToByte(const nlohmann::json& value, uint8_t& byte);
    // A JSON number as 64 bits (two's complement for a negative one), for fields of any width that
    // take its low bits; false as jsonToByte.
    static bool jsonToBits(const nlohmann::json& value, uint64_t& bits);

protected:
    void setLastLoadResult(ELoadResult result) { m_lastLoad = result; }

    std::string m_storeDir;
    std::string m_storePath;
    std::mutex m_storeMutex;

private:
    std::atomic<bool> m_saveEnabled{true};
    // Until a load says that nothing was there, a false result is a failure.
    std::atomic<ELoadResult> m_lastLoad{ELoadResult::Failed};
};
