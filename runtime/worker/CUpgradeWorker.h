#pragma once

#include "runtime/worker/CWorker.h"

// Worker of firmware upgrades (types 2 and 7; it also answers matched for 3 and 4).
//
// STAND-IN until its subsystem lands: the event class whose work it runs does not exist yet, so it
// reports every event failed to the event's creator. Replaced in place by the class of this name.
class CUpgradeWorker : public CWorker {
public:
    CUpgradeWorker() : CWorker("CUpgradeWorker") {}

    void process(const std::shared_ptr<CBaseEvent>& event) override;
    bool matched(const std::shared_ptr<CBaseEvent>& event) override;
};
