#pragma once

// A backup of the simulated device taken by hand, for the tests that restore or import one.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CijettySimulator.h"
#include "module/paramBackup/COpBackUpFile.h"
#include "module/paramBackup/CParamBackUpManger.h"

#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace backupkit {

// Names the device `deviceName`, saves its parameters and backs them up by hand as "Base"; the
// archive's path, where nothing is when the backup failed.
inline std::filesystem::path manualBackUpNamed(const std::string& deviceName)
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    tagSDeviceName name{deviceName};
    hub->getBasicData()->SetDeviceName(name);
    hub->saveParam();
    // The program's root is shared by the tests: an earlier test's archives of that name may still
    // be there, and a new one takes the next index. The archive is the one this backup added.
    const std::filesystem::path folder = hub->getParamBackUpManger()->getManualBackupDir();
    std::set<std::filesystem::path> before;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        before.insert(entry.path());
    }
    {
        COpBackUpFile file(3, tagSInterface{}, hub->getIjettySimulator());
        file.backUpFiles("Base", EMANUAL_GENERATE, {});
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Base_idx", 0) == 0 && entry.path().extension() == ".zip" && !before.contains(entry.path())) {
            return entry.path();
        }
    }
    return folder / "no new archive";
}

}  // namespace backupkit
