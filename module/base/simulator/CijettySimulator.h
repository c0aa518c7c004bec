#pragma once

#include "runtime/paramStore/IBaseStoreParam.h"

class CDeviceSimulatorHelper;

// The hub's handle on the web application's own data (its databases and fonts), which the web
// application's backup script backs up and restores: it fixes the folder "backup_sql" in the
// product directory where that material lives, moves it there from the save root where it used to
// be, and is the store that the backup-file operations are built over. It owns no JSON file; the
// web application's data is saved by its backup script, not here.
class CijettySimulator : public IBaseStoreParam {
public:
    explicit CijettySimulator(CDeviceSimulatorHelper* hub);

    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    // Writes nothing: empty text.
    std::string saveParam() override;

    CDeviceSimulatorHelper* getDeviceSimulatorHelper() const { return m_hub; }

private:
    // Moves <save root>/backup_sql into the store directory; the old folder stays when its copy
    // did not succeed, so the web application's data is never lost on the way.
    void moveOldBackupFolder();

    CDeviceSimulatorHelper* m_hub;
};
