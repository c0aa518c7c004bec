#pragma once

#include "module/progress/CProcessBase.h"

// The start-up operation, queued once on the worker pool by the event loop right after it has
// loaded the device parameters. It marks the device starting (work status 1) and ends, clearing
// the mark, once the parameter initialisation has made the parameters ready; the back-board and
// card checks only start while the mark is set. Last, every screen takes up the cyclic playback
// of a scene group flagged for it.
//
// STAND-IN until the start-up sequence lands: the web-server wait, the shown start-up progress and
// the push of the restored device state are not built yet. Replaced in place by the class of this
// name.
class CDeviceStarting : public CProcessBase {
public:
    CDeviceStarting(unsigned short commandId, const tagSInterface& interface, CEventCreator* creator)
        : CProcessBase(commandId, interface, creator)
    {
    }

    void updateProcessInfo() override;
};
