#pragma once

#include "runtime/thread/CSleepSeam.h"
#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorker.h"

#include <chrono>
#include <memory>
#include <vector>

class CDeviceSimulatorHelper;
class COutputGroup;

// Worker of the start-up parameter initialisation (event type 1), queued once by the device hub when
// the back-board and card checks have finished: the LAN address (step 6), the power-on parameter
// sequence to the FPGAs (step 7), audio power-on, the hot-standby settings, the restore of station
// logos (step 8), on-screen displays (step 10) and background images (step 9) run inline one after
// the other, the end of the power-on sequence, and three seconds later the parameters-ready mark.
class CParamInitWorker : public CWorker, public CEventCreator {
public:
    // The parameters count as ready this long after the power-on work has returned.
    static constexpr std::chrono::milliseconds kParamReadyDelay{3000};

    using Events = std::vector<std::shared_ptr<CBaseEvent>>;
    using Screens = std::vector<std::shared_ptr<COutputGroup>>;

    CParamInitWorker() : CWorker("CParamInitWorker") {}

    // The event's creator is the device hub that queued it; an event of anybody else is failed.
    void process(const std::shared_ptr<CBaseEvent>& event) override;
    bool matched(const std::shared_ptr<CBaseEvent>& event) override;
    // The events run inline by the initialisation need no answer.
    void eventDone(const std::shared_ptr<CBaseEvent>& event) override;

    // The first half of the power-on sequence, with its pauses: filler frames to the back board,
    // then every screen and port blanked and the whole parameter set.
    static void SendParamToFpgaPowerOn(CDeviceSimulatorHelper& hub);

    // The restore events of the screens, chained in this order: the station logos, per screen its
    // picture then its text display, the background images. Made without creator (`creator` is
    // not used).
    static Events initEvents(const Screens& screens, CEventCreator* creator);
    static Events initStationLogoEvents(const Screens& screens, CEventCreator* creator);
    static Events initOsdEvents(const Screens& screens, CEventCreator* creator);
    static Events initBkgEvent(const Screens& screens, CEventCreator* creator);
    // Links each event to the one after it.
    static void chain(const Events& events);

    using Sleep = CSleepSeam::Sleep;
    // Put in place of the pauses of the power-on work (an empty function restores them).
    static void setSleepForTesting(Sleep sleep);
};
