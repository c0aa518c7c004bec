#pragma once

#include "module/progress/CProcessBase.h"

#include <cstdint>
#include <map>

// The start-up operation, queued once on the worker pool by the event loop right after it has
// loaded the device parameters. It waits for the web application, marks the device starting
// (work status 1), drives the start-up progress shown to the hosts from the step reports until the
// power-on work has made the parameters ready, then pushes the restored device state, clears the
// mark, lets the screens take up their cyclic scene playback and switches the front light off.
// The back-board and card checks only start while the mark is set.
class CDeviceStarting : public CProcessBase {
public:
    static constexpr int kWebServerLookups = 17;

    CDeviceStarting(unsigned short commandId, const tagSInterface& interface, CEventCreator* creator)
        : CProcessBase(commandId, interface, creator)
    {
    }

    void updateProcessInfo() override;

    // The progress each step leads to.
    static std::map<uint8_t, uint16_t> stepTargets();
    // One pass of the shown progress: `shown` moves a tenth of the way toward the goal of the current
    // step (its target; 1500 more, at most 10000, when the news is that it ended), or to the goal at
    // once when it is less than 0.001 away or past it.
    static uint16_t nextProgress(uint16_t shown, uint16_t target, bool news, uint16_t stepStatus);
};
