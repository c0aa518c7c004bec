#pragma once

#include "module/progress/CProcessBase.h"

// The start-up operation, queued once on the worker pool by the event loop right after it has
// loaded the device parameters.
//
// STAND-IN until the start-up sequence lands: the web-server wait, the shown start-up progress and
// the push of the restored device state are not built yet; it marks the device starting while it
// runs and the device parameters ready (see updateProcessInfo). Replaced in place by the class of
// this name.
class CDeviceStarting : public CProcessBase {
public:
    CDeviceStarting(unsigned short commandId, const tagSInterface& interface, CEventCreator* creator)
        : CProcessBase(commandId, interface, creator)
    {
    }

    void updateProcessInfo() override;
};
