#pragma once

#include "module/base/simulator/SBasicDataTypes.h"
#include "module/progress/CProcessBase.h"

#include <cstdint>

// STAND-INS until the imports and exports of files land: the long operations that the file notices
// of the hosts queue on the worker pool. Each refuses as the real one does while the device is busy
// (an import or export running, chips being upgraded) and refuses the kinds it does not know with
// the real one's message; a request it would carry out is recorded in CStandInRequests, and no file
// is copied, no work status set and no progress pushed. Each is replaced in place by the real class
// of its name, and this file goes with the last of them.

// Import of a file the host has placed on the device: an upgrade file or a parameter backup. A
// backup import keeps the hot-standby role the notice carried.
class CImportFileNotify : public CProcessBase {
public:
    CImportFileNotify(EFileImportExportType type, uint16_t cmdId, const tagSInterface& from, CEventCreator* creator);
    void setDualBackupWorkMode(uint8_t mode) { m_workMode = mode; }
    void setDualBackupBackEnable(uint8_t enable) { m_backEnable = enable; }
    void updateProcessInfo() override;

private:
    EFileImportExportType m_importType;
    uint8_t m_workMode = 0;
    uint8_t m_backEnable = 0;
};
