#pragma once

#include "module/progress/CProcessBase.h"

#include <cstdint>

// Export of one stored parameter backup, automatic (kind 0) or manual (kind 1), by its index: the
// archive is copied into the export folder as <backup name>.bak, alone there, and the folder is
// opened to everyone. Progress and outcome go to the basic data's copy status and progress, which
// the export progress answer reports.
class CExportBackUpFile : public CProcessBase {
public:
    static constexpr uint16_t kStatusRunning = 255;
    static constexpr uint16_t kStatusDone = 0;
    // Every failure ends with this status and progress 10000.
    static constexpr uint16_t kStatusFailed = 1;
    static constexpr uint16_t kProgressCopying = 6000;
    static constexpr uint16_t kProgressDone = 10000;

    CExportBackUpFile(uint8_t kind, uint32_t index, uint16_t cmdId, const tagSInterface& from, CEventCreator* creator);
    void updateProcessInfo() override;

private:
    uint32_t m_index;
    uint8_t m_kind;
};
