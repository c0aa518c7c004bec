/*
 * Keeps three pieces of device-wide audio state on disk: the signal switch in this object's own
 * JSON file, and the routing table and preset scenes through a dual-backup store each. One mutex
 * spans a whole save or load, so the two cannot interleave.
 */
#include "module/subBoard/audio/CAudioFunctionManger.h"

#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/audio/CAudioPresetScene.h"
#include "module/subBoard/audio/CAudioSwitchConn.h"
#include "runtime/utils/CFileHandler.h"

#include <nlohmann/json.hpp>

CAudioFunctionManger::CAudioFunctionManger(CDeviceSimulatorHelper* hub) : IDataToHost("AudioFunctionManger"), m_hub(hub)
{
    // Without a hub no path is set, but both parts are still created, so the getters do not return
    // null.
    if (m_hub != nullptr) {
        m_storeDir = m_hub->getStoreDir() + "/audio";
        CFileHandler::CreatedFolder(m_storeDir);
        m_storePath = m_storeDir + "/audioSignalSwitch.json";
    }
    m_switchConn = std::make_unique<CAudioSwitchConn>(this);
    m_presetScene = std::make_unique<CAudioPresetScene>(this);
}

// Defined here because unique_ptr needs the complete types of both parts to delete them.
CAudioFunctionManger::~CAudioFunctionManger() = default;

bool CAudioFunctionManger::paramToJson(nlohmann::json& json)
{
    json["audioSignalSwitch"] = m_audioSignalSwitch.load();
    return true;
}

bool CAudioFunctionManger::loadParamFromJson(const nlohmann::json& json)
{
    if (json.is_object()) {
        if (const auto it = json.find("audioSignalSwitch"); it != json.end() && it->is_boolean()) {
            m_audioSignalSwitch = it->get<bool>();
        }
    }
    return true;
}

std::string CAudioFunctionManger::saveParam()
{
    // Not recursive: neither part may call this object's saveParam() or loadParam() while being
    // stored.
    std::lock_guard lock(m_paramMutex);
    std::string saved = IBaseStoreParam::saveParam();
    CDualBackupParamStore(m_switchConn.get()).saveParam();
    CDualBackupParamStore(m_presetScene.get()).saveParam();
    return saved;
}

bool CAudioFunctionManger::loadParam()
{
    std::lock_guard lock(m_paramMutex);
    CDualBackupParamStore(m_switchConn.get()).loadParam();
    CDualBackupParamStore(m_presetScene.get()).loadParam();
    return IBaseStoreParam::loadParamFromFile(m_storePath);
}
