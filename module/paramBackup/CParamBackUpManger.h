#pragma once

#include "runtime/paramStore/IBaseStoreParam.h"
#include "runtime/thread/IBaseThread.h"

#include <condition_variable>
#include <mutex>
#include <string>

class CDeviceSimulatorHelper;

// The backup settings and the schedule of automatic parameter backups.
//
// STAND-IN until the parameter backup lands: it has no settings file yet (the hub's save and load
// pass over it) and its thread only waits, since there is no schedule to follow. Replaced in place
// by the class of this name.
class CParamBackUpManger : public IBaseThread, public IBaseStoreParam {
public:
    explicit CParamBackUpManger(CDeviceSimulatorHelper* hub);
    ~CParamBackUpManger() override;

    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;

    // The initial schedule back, and the next automatic backup computed from it: nothing to do
    // while there is no schedule.
    void init() {}
    void updateNextBackUpTime(bool /*afterBackup*/) {}
    // Deletes the backup root (<parameter root's parent>/backUpData/<product>) with everything in
    // it and creates it again, empty; false when either step failed.
    bool removeBackUpDir();
    // Stand-in until the backup folders land: the manual backups' folder as it will be named
    // (backup root + "/manualBackup"), neither created nor filled yet.
    std::string getManualBackupDir() const { return m_storeDir + "/manualBackup"; }

protected:
    void ThreadRun() override;

private:
    [[maybe_unused]] CDeviceSimulatorHelper* m_hub;
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
};
