#include "module/base/paramStore/CDualBackupParamStore.h"

#include "runtime/configure/CConfigure.h"
#include "runtime/paramStore/CParamFile.h"
#include "runtime/utils/CFileHandler.h"

#include <sys/stat.h>

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <system_error>

namespace {

constexpr int kValidityCheckId = 810;

// Modification time in nanoseconds, -1 for a missing file. Whole seconds would make two saves in
// the same second look equally new, and a restore could then take the older copy.
int64_t modificationTime(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

enum class EValidity { Valid, Missing, Unreadable, Damaged };

// Nothing at all at `path`; anything else there (a folder in place of the file) does not read.
bool nothingAt(const std::string& path)
{
    std::error_code ec;
    return !std::filesystem::exists(path, ec) && !ec;
}

EValidity checkValidity(const std::string& path)
{
    if (nothingAt(path)) {
        // A file not written yet (a fresh root, a card seen for the first time) is no fault.
        spdlog::info("File not found: {}", path);
        return EValidity::Missing;
    }
    std::string text;
    if (!CFileHandler::FileExist(path) || !CParamFile::readAll(path, text)) {
        spdlog::error("Failed to open file: {}", path);
        return EValidity::Unreadable;
    }
    try {
        nlohmann::json json;
        std::string error;
        if (!IBaseStoreParam::parseParamText(text, json, error)) {
            spdlog::error("JSON parse error in {}: {} (line:{})", path, error, kValidityCheckId);
            return EValidity::Damaged;
        }
    } catch (const std::exception& e) {
        spdlog::error("Error processing {}: {}", path, e.what());
        return EValidity::Unreadable;
    }
    return EValidity::Valid;
}

}  // namespace

CDualBackupParamStore::CDualBackupParamStore(IBaseStoreParam* wrapped)
    : CDecoratorStoreParam(wrapped, wrapped != nullptr ? wrapped->getStoreDir() : std::string())
{
}

std::string CDualBackupParamStore::getBackupDir() const
{
    std::string path = m_wrapped != nullptr ? m_wrapped->getStorePath() : std::string();
    const std::string root = CConfigure().getSaveProcessorParamPath();
    const std::size_t at = root.empty() ? std::string::npos : path.find(root);
    if (at != std::string::npos) {
        path.insert(at + root.size(), "Backup");
    }
    return path;
}

std::string CDualBackupParamStore::saveParam()
{
    if (m_wrapped == nullptr) {
        return {};
    }
    const std::string primary = m_wrapped->getStorePath();
    const std::string backup = getBackupDir();
    spdlog::info("CDualBackupParamStore::saveParam() targetPath{}", backup);
    const std::string backup0 = backup + "_backup";
    const std::string backup1 = backup + "_backup1";
    const int64_t primaryTime = modificationTime(primary);
    const int64_t time0 = modificationTime(backup0);
    const int64_t time1 = modificationTime(backup1);

    // Copies that earlier layouts kept beside the primary file. For a file outside the save root
    // these are its backup copies themselves, which stay.
    if (backup != primary) {
        for (const std::string& old : {primary + "_backup", primary + "_backup1"}) {
            if (CFileHandler::FileExist(old)) {
                CFileHandler::RemoveFile(old);
            }
        }
    }

    const std::string saved = m_wrapped->saveParam();
    if (saved.empty()) {
        // The backup copies keep the last good file: nothing is refreshed from a failed write.
        spdlog::log(CParamFile::failureCollected() ? spdlog::level::debug : spdlog::level::err,
                    "CDualBackupParamStore::saveParam() {} not saved, backups kept", primary);
        return {};
    }
    const std::string& target = time0 < time1 ? backup0 : backup1;
    const bool ret = CParamFile::copyWhole(saved, target);
    spdlog::info("tarvik CDualBackupParamStore::saveParam() path{} ret{} srcPathTime{} backPathTime{} backPathTime1{}",
                 primary, ret, primaryTime, time0, time1);
    return saved;
}

bool CDualBackupParamStore::loadParam()
{
    setLastLoadResult(ELoadResult::Failed);
    if (m_wrapped == nullptr) {
        return false;
    }
    const std::string primary = m_wrapped->getStorePath();
    if (primary.empty()) {
        return false;
    }
    const std::string backup = getBackupDir();
    const std::string backup0 = backup + "_backup";
    const std::string backup1 = backup + "_backup1";
    spdlog::info("CDualBackupParamStore::loadParam - Path: {}, Backup1: {}, Backup2: {}", primary, backup0, backup1);
    for (const std::string& path : {primary, backup0, backup1}) {
        CParamFile::removeStaleTemporaries(path);
    }

    const EValidity primaryState = checkValidity(primary);
    if (primaryState == EValidity::Valid) {
        return tookResultOf(m_wrapped->loadParam());
    }
    if (primaryState == EValidity::Missing) {
        if (nothingAt(backup0) && nothingAt(backup1)) {
            // Never saved: the owner keeps its defaults, and nothing failed.
            setLastLoadResult(ELoadResult::Missing);
            return false;
        }
    } else {
        spdlog::warn("Primary param file corrupted, attempting backups: {}", primary);
    }
    if (primaryState == EValidity::Damaged) {
        quarantineDamagedFile(primary);
    }

    const bool valid0 = checkValidity(backup0) == EValidity::Valid;
    const bool valid1 = checkValidity(backup1) == EValidity::Valid;
    const int64_t time0 = valid0 ? modificationTime(backup0) : 0;
    const int64_t time1 = valid1 ? modificationTime(backup1) : 0;
    const std::string* source = nullptr;
    if (valid0 && valid1) {
        source = time0 < time1 ? &backup1 : &backup0;
    } else if (valid0) {
        source = &backup0;
    } else if (valid1) {
        source = &backup1;
    }
    if (source != nullptr) {
        spdlog::warn("Recovering from backup: {}", *source);
        if (CParamFile::copyWhole(*source, primary)) {
            spdlog::info("Backup recovered successfully");
            return tookResultOf(m_wrapped->loadParam());
        }
        spdlog::error("Failed to restore backup: {}", *source);
    }
    spdlog::error("All backup recovery attempts failed for {}", primary);
    return false;
}
