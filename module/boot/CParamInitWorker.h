#pragma once

#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorker.h"

#include <chrono>
#include <memory>

// Worker of the start-up parameter initialisation (event type 1), queued once by the device hub when
// the back-board and card checks have finished.
//
// STAND-IN until the boot sequence lands: it records the network-address step done without
// configuring the address, leaves the power-on parameter sequence to sendPowerOnParams (empty
// yet), restores no station logos, backgrounds or on-screen displays, and marks the device
// parameters ready three seconds after its work. Replaced in place by the class of this name.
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

private:
    // The power-on parameter sequence to the FPGAs: nothing is sent yet.
    void sendPowerOnParams();
};
