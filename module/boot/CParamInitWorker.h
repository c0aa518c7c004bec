#pragma once

#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorker.h"

#include <chrono>
#include <memory>
#include <vector>

class CDeviceSimulatorHelper;
class COutputGroup;

// Worker of the start-up parameter initialisation (event type 1), queued once by the device hub when
// the back-board and card checks have finished.
//
// It configures the LAN address, sends the power-on parameter sequence to the FPGAs and marks the
// device parameters ready three seconds after its work.
// STAND-IN until the boot sequence lands: it runs no audio power-on, sends no hot-standby settings
// and restores no station logos, backgrounds or on-screen displays. Replaced in place by the class
// of this name.
class CParamInitWorker : public CWorker, public CEventCreator {
public:
    // The parameters count as ready this long after the power-on work has returned.
    static constexpr std::chrono::milliseconds kParamReadyDelay{3000};

    CParamInitWorker() : CWorker("CParamInitWorker") {}

    // The event's creator is the device hub that queued it; an event of anybody else is failed.
    void process(const std::shared_ptr<CBaseEvent>& event) override;
    bool matched(const std::shared_ptr<CBaseEvent>& event) override;
    // The events run inline by the initialisation need no answer.
    void eventDone(const std::shared_ptr<CBaseEvent>& event) override;

    // One power-on text display event per screen that shows a text display, queued on the pool.
    // Start-up step 8: one device-wide station-logo power-on event.
    static void initStationLogoEvents();
    static void initOsdEvents(const std::vector<std::shared_ptr<COutputGroup>>& screens);

private:
    // The first half of the power-on sequence to the FPGAs, on the hub's frame engine: every screen
    // and port blanked, then the whole parameter set. Blocks for the cards' pauses.
    static void sendPowerOnParams(CDeviceSimulatorHelper& hub,
                                  const std::vector<std::shared_ptr<COutputGroup>>& screens);
};
