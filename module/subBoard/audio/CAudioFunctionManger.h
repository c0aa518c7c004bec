#pragma once

#include "core/interface/IDataToHost.h"
#include "runtime/paramStore/IBaseStoreParam.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class CDeviceSimulatorHelper;
class CAudioPresetScene;
class CAudioSwitchConn;

// The one device-wide audio object, owned by the hub: the audio routing table, the audio preset
// scenes and the audio signal switch, kept in the folder "audio" of the product directory.
class CAudioFunctionManger : public IDataToHost, public IBaseStoreParam {
public:
    explicit CAudioFunctionManger(CDeviceSimulatorHelper* hub);
    ~CAudioFunctionManger() override;

    CAudioSwitchConn* getAudioSwitchConn() const { return m_switchConn.get(); }
    CAudioPresetScene* getAudioPresetScene() const { return m_presetScene.get(); }
    bool getAudioSignalSwitch() const { return m_audioSignalSwitch.load(); }
    void setAudioSignalSwitch(bool on) { m_audioSignalSwitch = on; }

    // The manager has no answer bytes of its own.
    uint32_t doDetect() override { return 0; }
    // {"audioSignalSwitch": value}.
    bool paramToJson(nlohmann::json& json) override;
    // Takes "audioSignalSwitch" when it is a boolean; always true.
    bool loadParamFromJson(const nlohmann::json& json) override;
    // Writes audioSignalSwitch.json, then the routing table and the scenes with their backups;
    // the path of the first file, or empty text.
    std::string saveParam() override;
    // Loads the routing table and the scenes (from their backups where needed), then the switch;
    // whether the switch file was read.
    bool loadParam() override;

private:
    std::mutex m_paramMutex;
    CDeviceSimulatorHelper* m_hub;
    std::unique_ptr<CAudioSwitchConn> m_switchConn;
    std::unique_ptr<CAudioPresetScene> m_presetScene;
    std::atomic<bool> m_audioSignalSwitch{false};
};
