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

// Export of one stored parameter backup, automatic (kind 0) or manual (kind 1), by its id.
class CExportBackUpFile : public CProcessBase {
public:
    CExportBackUpFile(uint8_t kind, uint32_t id, uint16_t cmdId, const tagSInterface& from, CEventCreator* creator);
    void updateProcessInfo() override;

private:
    uint8_t m_kind;
    uint32_t m_id;
};
