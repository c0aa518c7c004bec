/*
 * Fixes the store directory at construction and moves an older backup folder into it once, in the
 * order copy, flush, remove. A failure in any of these steps is only logged, and as the old folder
 * is then still there, the next construction tries again. The JSON and save overrides are stubs
 * that report failure or empty text.
 */
#include "module/base/simulator/CijettySimulator.h"

#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

namespace {
constexpr const char* kBackupFolder = "/backup_sql";
}  // namespace

// The base class gets the directory first, because moveOldBackupFolder() copies into m_storeDir.
// With a null hub the path is just "/backup_sql".
CijettySimulator::CijettySimulator(CDeviceSimulatorHelper* hub)
    : IBaseStoreParam((hub != nullptr ? hub->getStoreDir() : std::string()) + kBackupFolder), m_hub(hub)
{
    spdlog::info("tarvik CijettySimulator::CijettySimulator m_saveDirPath:{}", m_storeDir);
    moveOldBackupFolder();
}

void CijettySimulator::moveOldBackupFolder()
{
    const std::string oldFolder = CConfigure().getSaveProcessorParamPath() + kBackupFolder;
    if (!CFileHandler::FolderExist(oldFolder)) {
        return;
    }
    if (!CFileHandler::CopyFolder(oldFolder, m_storeDir)) {
        spdlog::error("CijettySimulator copy of {} to {} failed, the old folder is kept", oldFolder, m_storeDir);
        return;
    }
    // A power cut while the copy is still in the page cache must not cost the web data.
    if (!CFileHandler::SyncTree(m_storeDir)) {
        spdlog::error("CijettySimulator copy of {} to {} cannot be flushed, the old folder is kept", oldFolder,
                      m_storeDir);
        return;
    }
    if (!CFileHandler::RemoveFolder(oldFolder)) {
        spdlog::warn("CijettySimulator {} copied to {} but could not be removed", oldFolder, m_storeDir);
    }
}

bool CijettySimulator::paramToJson(nlohmann::json& /*json*/)
{
    return false;
}

bool CijettySimulator::loadParamFromJson(const nlohmann::json& /*json*/)
{
    return false;
}

std::string CijettySimulator::saveParam()
{
    return {};
}
