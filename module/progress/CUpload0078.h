#pragma once

#include "core/interface/IDataToHost.h"
#include "module/base/simulator/SBasicDataTypes.h"

#include <string>

// Push twin of the import-progress answer 0x0078: the basic data's import or export state (file
// type, copy status and progress, import status and progress, and the screen and OSD id of a
// picture import or the source of a station-logo import).
//
// STAND-IN until the long operations and their progress answers land: the state is taken when the
// push is made, as the basic data holds it then, and a fill produces no packet but records in
// CStandInRequests what it would report. Replaced in place by the class of this name.
class CUpload0078 : public IDataToHost {
public:
    explicit CUpload0078(std::string className = "CUpload0078");

    FrameList fillFrame(bool last) override;

    const tagSImportExportStatus& getStatus() const { return m_status; }

private:
    tagSImportExportStatus m_status;
};
