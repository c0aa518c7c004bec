#include "module/paramBackup/CParamBackUpManger.h"

#include "runtime/configure/CConfigure.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>

CParamBackUpManger::CParamBackUpManger(CDeviceSimulatorHelper* hub) : m_hub(hub)
{
    const std::filesystem::path paramRoot(CConfigure().getSaveProcessorParamPath());
    m_storeDir =
        paramRoot.parent_path().string() + "/backUpData/" + CDifferenceTypeFactory::getInstance()->getDeviceName();
}

bool CParamBackUpManger::removeBackUpDir()
{
    bool removed = !CFileHandler::FolderExist(m_storeDir) || removeStoreDir();
    if (!removed) {
        spdlog::error("CParamBackUpManger::removeBackUpDir cannot remove {}", m_storeDir);
    }
    if (!CFileHandler::CreatedFolder(m_storeDir)) {
        spdlog::error("CParamBackUpManger::removeBackUpDir cannot create {}", m_storeDir);
        return false;
    }
    return removed;
}

CParamBackUpManger::~CParamBackUpManger()
{
    {
        std::lock_guard lock(m_waitMutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    deleteThread();
}

bool CParamBackUpManger::paramToJson(nlohmann::json& /*json*/)
{
    return false;
}

bool CParamBackUpManger::loadParamFromJson(const nlohmann::json& /*json*/)
{
    return false;
}

void CParamBackUpManger::ThreadRun()
{
    // Nothing is scheduled yet: one idle second per pass, cut short when the manager goes.
    std::unique_lock lock(m_waitMutex);
    m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; });
}
