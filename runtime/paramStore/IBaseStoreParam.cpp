/*
 * Saves an object's settings as JSON and loads them back, with derived classes supplying the
 * conversion. A save runs paramToJson, turns the value into text and hands it to CParamFile; a
 * load reads the text, parses it and passes the value to loadParamFromJson. Text that does not
 * parse has its file moved aside, and the outcome of each load is kept for lastLoadResult.
 * m_storeMutex is held through the default saveParam and loadParam, including the derived class's
 * conversion. Deferred saves go through one process-wide hook.
 */
#include "runtime/paramStore/IBaseStoreParam.h"

#include "runtime/configure/CConfigure.h"
#include "runtime/paramStore/CParamFile.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/utils/CMD5.h"
#include "runtime/utils/Uuid.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <exception>
#include <filesystem>
#include <sstream>
#include <typeinfo>

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kMd5ChunkBytes = 10 * 1024 * 1024;
// 32 hex digits and four dashes.
constexpr std::size_t kUuidTextLength = 36;
constexpr std::string_view kDamagedSuffix = ".error";
// Registered by the centre manager: hands a save request to the parameter-save thread.
std::atomic<IBaseStoreParam::SaveRequestHook> g_saveRequestHook{nullptr};
}  // namespace

IBaseStoreParam::IBaseStoreParam(std::string storeDir) : m_storeDir(std::move(storeDir)) {}

std::string IBaseStoreParam::getStoreDir() const
{
    return m_storeDir;
}

std::string IBaseStoreParam::getStorePath() const
{
    return m_storePath;
}

std::string IBaseStoreParam::dumpParamText(const nlohmann::json& json)
{
    // Without the replace handler, dump would throw on invalid UTF-8.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool IBaseStoreParam::parseParamText(const std::string& text, nlohmann::json& json, std::string& error)
{
    // The stream form stops after the first complete value: what follows it is not examined.
    std::istringstream stream(text);
    try {
        // Parsed into a local first, so the caller's value is untouched on failure. The text
        // {"a":1}x yields the object and ignores the x, while empty text is a syntax error.
        nlohmann::json parsed;
        stream >> parsed;
        json = std::move(parsed);
        return true;
    } catch (const nlohmann::json::parse_error& e) {
        error = e.what();
        return false;
    }
}

std::string IBaseStoreParam::saveParam()
{
    if (!m_storeDir.empty()) {
        CConfigure::createDirectorys(m_storeDir);
    }
    const char* className = typeid(*this).name();
    if (m_storePath.empty()) {
        spdlog::warn("cant saveParam path{} class{} ", m_storePath, className);
        return {};
    }
    // Not recursive: a paramToJson that took this mutex, or called saveParam or loadParam on the
    // same object, would deadlock.
    std::lock_guard<std::mutex> lock(m_storeMutex);
    nlohmann::json json;
    try {
        // Refusing or throwing here ends the save before the file is touched, so the previous one
        // stays.
        if (!paramToJson(json)) {
            return {};
        }
    } catch (const std::exception& e) {
        spdlog::error("{}::paramToJson failed: {}", className, e.what());
        return {};
    }
    if (!saveJsonToFile(json, m_storePath)) {
        return {};
    }
    spdlog::info("tarvik {}::{} IBaseStoreParam::saveParam{} ", className, "saveParam", m_storePath);
    return m_storePath;
}

bool IBaseStoreParam::saveJsonToFile(const nlohmann::json& json, const std::string& path)
{
    std::string text;
    try {
        text = dumpParamText(json);
    } catch (const std::exception& e) {
        spdlog::error("tarvik test load open error {} ({})", path, e.what());
        return false;
    }
    if (!CParamFile::writeWhole(path, text)) {
        // The file layer has said why; a caller that tries again reports the failure once.
        spdlog::log(CParamFile::failureCollected() ? spdlog::level::debug : spdlog::level::err,
                    "tarvik test load open error {}", path);
        return false;
    }
    return true;
}

bool IBaseStoreParam::loadParam()
{
    // Taken here and not in loadParamFromFile, so a direct caller of that method gets no locking
    // from it.
    std::lock_guard<std::mutex> lock(m_storeMutex);
    // Every start loads every object: a normal step, said at info level.
    spdlog::info("tarvik {}::{}  ", typeid(*this).name(), "loadParam");
    return loadParamFromFile(m_storePath);
}

bool IBaseStoreParam::loadParamFromFile(const std::string& path)
{
    const char* className = typeid(*this).name();
    if (!CFileHandler::FileExist(path)) {
        std::error_code ec;
        // Missing needs a clear answer that nothing is there. A failed lookup, or an entry that
        // exists although FileExist refused it, counts as Failed.
        if (!fs::exists(path, ec) && !ec) {
            // Not saved yet: the owner keeps its defaults, which is no fault.
            spdlog::info("cant loadParamFromFile path{} class{} ", path, className);
            setLastLoadResult(ELoadResult::Missing);
        } else {
            spdlog::error("cant loadParamFromFile path{} class{} ", path, className);
            setLastLoadResult(ELoadResult::Failed);
        }
        return false;
    }
    nlohmann::json json;
    bool loaded = false;
    try {
        // loadParamFromJson sees only a value that parsed. Its refusal gives Failed too, but
        // leaves the file in place, since only a syntax error moves it.
        loaded = readParamFileToJson(path, json) && loadParamFromJson(json);
    } catch (const std::exception& e) {
        // An owner that reads a value of the wrong type: the file is not taken, the owner keeps
        // what it had.
        spdlog::error("{}::loadParamFromJson {} failed: {}", className, path, e.what());
        loaded = false;
    }
    if (!loaded) {
        spdlog::error("tarvik {}::{} readParamFileToJson{} faild!! ", className, "loadParamFromFile", path);
    }
    setLastLoadResult(loaded ? ELoadResult::Loaded : ELoadResult::Failed);
    return loaded;
}

bool IBaseStoreParam::readParamFileToJson(const std::string& path, nlohmann::json& json)
{
    const char* className = typeid(*this).name();
    std::string text;
    // A file that cannot be read is not known to be damaged, so it is not moved.
    if (!CParamFile::readAll(path, text)) {
        spdlog::info("tarvik {}::readParamFileToJson() filePath{} not exist", className, path);
        return false;
    }
    std::string error;
    if (parseParamText(text, json, error)) {
        return true;
    }
    spdlog::error("tarvik {}::{} readParamFileToJson json::parse_error {} ", className, "readParamFileToJson", path);
    // The file that failed is moved aside, whichever it was: never the object's own file when a
    // healthy primary was not what was read.
    quarantineDamagedFile(path);
    return false;
}

void IBaseStoreParam::quarantineDamagedFile(const std::string& path)
{
    const fs::path damaged(path);
    const std::string fileName = damaged.filename().string();
    const std::string copy = path + Uuid::GenerateRandom().toString("-", true) + std::string(kDamagedSuffix);
    // Taken before the rename, while the contents are still at this path.
    const std::string md5 = CMD5::CalculateFileMd5(path, kMd5ChunkBytes);
    spdlog::info(
        "tarvik IBaseStoreParam::readParamFileToJson() CFileHandler::FileExist(m_baseParams->getStorePath()) "
        "md5Str{} errorParam{}",
        md5, fileName);
    std::error_code ec;
    // If the move fails, the older copies are left alone as well.
    fs::rename(damaged, copy, ec);
    if (ec) {
        spdlog::error("IBaseStoreParam cannot move the damaged file {} aside: {}", path, ec.message());
        return;
    }
    // Only this file's damaged copies (its name, a UUID, ".error") are candidates, never the file
    // itself or its backup copies that may lie beside it.
    std::vector<std::string> copies;
    for (const std::string& candidate :
         CFileHandler::getMatchingFiles(fileName, std::string(kDamagedSuffix), damaged.parent_path().string())) {
        const std::string name = fs::path(candidate).filename().string();
        // The exact length keeps out longer names with the same start: for "a.json" a copy has 6 +
        // 36 + 6 = 48 characters, while one made from "a.json.bak" has 52.
        if (name.size() == fileName.size() + kUuidTextLength + kDamagedSuffix.size() && name.starts_with(fileName)) {
            copies.push_back(candidate);
        }
    }
    spdlog::info(
        "tarvik IBaseStoreParam::readParamFileToJson() CFileHandler::FileExist(m_baseParams->getStorePath()) "
        "allFiles{}",
        copies.size());
    for (const std::string& item : copies) {
        const std::string itemMd5 = CMD5::CalculateFileMd5(item, kMd5ChunkBytes);
        spdlog::info("tarvik IBaseStoreParam::readParamFileToJson() md5Str{} item{}", itemMd5, item);
        // An empty digest proves nothing about equal contents, so it removes nothing. The copy
        // just made has the same digest and must be left out by name.
        if (!md5.empty() && itemMd5 == md5 && fs::path(item) != fs::path(copy)) {
            CFileHandler::RemoveFile(item);
        }
    }
}

bool IBaseStoreParam::jsonToByte(const nlohmann::json& value, uint8_t& byte)
{
    uint64_t number = 0;
    if (!jsonToBits(value, number)) {
        return false;
    }
    // Keeps the low eight bits: 300 becomes 44 and -1 becomes 255. On failure above, byte keeps
    // its old value.
    byte = static_cast<uint8_t>(number);
    return true;
}

bool IBaseStoreParam::jsonToBits(const nlohmann::json& value, uint64_t& bits)
{
    // Tested first because is_number_integer is also true for unsigned values, and those above the
    // int64_t maximum would not survive the signed branch.
    if (value.is_number_unsigned()) {
        bits = value.get<uint64_t>();
        return true;
    }
    if (value.is_number_integer()) {
        bits = static_cast<uint64_t>(value.get<int64_t>());
        return true;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bound lies just under 2^63, about 9.22e18, since converting a double outside the
        // int64_t range is undefined. NaN and infinities are refused for the same reason.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) {
            return false;
        }
        // The fraction is cut towards zero, so -1.7 becomes -1, which is all 64 bits set. Going
        // through int64_t is needed because a negative double has no defined conversion to an
        // unsigned type.
        bits = static_cast<uint64_t>(static_cast<int64_t>(number));
        return true;
    }
    return false;
}

bool IBaseStoreParam::removeStoreDir()
{
    return CFileHandler::RemoveFolder(m_storeDir);
}

void IBaseStoreParam::setSaveRequestHook(SaveRequestHook hook)
{
    g_saveRequestHook = hook;
}

void IBaseStoreParam::notifySaveThread()
{
    // Loaded once, so the pointer tested is the pointer called even if another thread changes the
    // hook in between.
    const SaveRequestHook hook = g_saveRequestHook.load();
    if (hook == nullptr) {
        spdlog::warn("IBaseStoreParam: no parameter-save thread yet, request dropped");
        return;
    }
    // A plain pointer passes no ownership, so this object must outlive the handling of its
    // request.
    hook(this);
}
