#pragma once

#include "module/base/simulator/SBasicDataTypes.h"
#include "module/progress/CProcessBase.h"

#include <cstdint>
#include <string>

class CBasicData;
class CDeviceSimulatorHelper;

// Takes over a file a host uploaded through the web application: a firmware upgrade package,
// copied into the update directory and unpacked so that the upgrade commands can use it, or a
// backup archive, copied into the import directory and restored. It runs once on a pool thread
// while a progress thread beside it reports copy and import progress (0x0078); the device's
// import/export work status is held for its whole length.
class CImportFileNotify : public CProcessBase {
public:
    // Import status values the hosts read in 0x0078.
    static constexpr uint8_t kImportOk = 0;
    static constexpr uint8_t kUpgradeFileBroken = 5;
    static constexpr uint8_t kBackupImportFailed = 14;
    // Where the web application leaves an uploaded package, and where it is taken over.
    static constexpr const char* kUploadedPackageName = "upgrade.fw";
    // The name an uploaded backup goes by in its folder, whatever its extension.
    static constexpr const char* kUploadedBackupStem = "backup";
    static constexpr const char* kImportedBackupName = "backup.zip";
    // Expected seconds of the import part of the progress.
    static constexpr uint16_t kProgressSeconds = 900;

    CImportFileNotify(EFileImportExportType kind, unsigned short cmdId, const tagSInterface& interface,
                      CEventCreator* creator);

    // The hot-standby role of the import command, applied again after a backup import (a restored
    // backup brings the archive's own).
    void setDualBackupWorkMode(uint8_t mode) { m_dualWorkMode = mode; }
    void setDualBackupBackEnable(uint8_t enable) { m_dualBackEnable = enable; }

    void updateProcessInfo() override;

    void importUpgradeFile(CDeviceSimulatorHelper* helper, CBasicData* basicData);
    void importBackUpFile(CDeviceSimulatorHelper* helper, CBasicData* basicData);

private:
    // Restores the copied archive; true when the device took it.
    bool restoreBackUp(CDeviceSimulatorHelper* helper, const std::string& folder);
    void applyDualBackup(CDeviceSimulatorHelper* helper);

    uint8_t m_importType;
    uint8_t m_dualWorkMode = 0;
    uint8_t m_dualBackEnable = 1;
};
