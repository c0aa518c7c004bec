#pragma once

// A backup of the simulated device taken by hand, for the tests that restore or import one.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CijettySimulator.h"
#include "module/paramBackup/COpBackUpFile.h"
#include "module/paramBackup/CParamBackUpManger.h"

#include <filesystem>
#include <string>

namespace backupkit {

// Names the device `deviceName`, saves its parameters and backs them up by hand as "Base"; the
// archive's path, where nothing is when the backup failed.
inline std::filesystem::path manualBackUpNamed(const std::string& deviceName)
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    tagSDeviceName name{deviceName};
    hub->getBasicData()->SetDeviceName(name);
    hub->saveParam();
    {
        COpBackUpFile file(3, tagSInterface{}, hub->getIjettySimulator());
        file.backUpFiles("Base", EMANUAL_GENERATE, {});
    }
    return std::filesystem::path(hub->getParamBackUpManger()->getManualBackupDir()) / "Base_idx0.zip";
}

}  // namespace backupkit
