#pragma once

#include "core/interface/IDataToHost.h"
#include "module/base/simulator/EDeviceWorkStatus.h"
#include "module/base/simulator/SBasicDataTypes.h"
#include "runtime/types/SIdentifierTypes.h"

#include <string>

// Push twin of the work-status answer 0x008a: a device work status and its progress, for a
// screen's display operation the screen and its OSD progress.
//
// STAND-IN until the long operations and their progress answers land: a fill produces no packet
// and records in CStandInRequests what it would report; the progress is taken when the parameters
// are set, as the basic data holds it then. Replaced in place by the class of this name.
class CUpload008a : public IDataToHost {
public:
    explicit CUpload008a(std::string className = "CUpload008a");

    void setUploadParam(EDeviceWorkStatus status);
    void setUploadParam(SScreenGroupId screen, EDeviceWorkStatus status);
    FrameList fillFrame(bool last) override;

    EDeviceWorkStatus getStatus() const { return m_status; }
    SScreenGroupId getScreen() const { return m_screen; }
    const tagSDeviceWorkProcessInfo& getProcessInfo() const { return m_info; }

private:
    EDeviceWorkStatus m_status = DeviceWorkStatus_OsdEvent;
    SScreenGroupId m_screen;
    tagSDeviceWorkProcessInfo m_info;
};
