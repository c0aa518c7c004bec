#pragma once

#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorker.h"

// Worker of the start-up parameter initialisation (type 1), and the creator of the events it runs inline.
//
// STAND-IN until its subsystem lands: the event class whose work it runs does not exist yet, so it
// reports every event failed to the event's creator. Replaced in place by the class of this name.
class CParamInitWorker : public CWorker, public CEventCreator {
public:
    CParamInitWorker() : CWorker("CParamInitWorker") {}

    void process(const std::shared_ptr<CBaseEvent>& event) override;
    bool matched(const std::shared_ptr<CBaseEvent>& event) override;
    // The events run inline by the initialisation need no answer.
    void eventDone(const std::shared_ptr<CBaseEvent>& event) override;
};
