#pragma once

#include "runtime/worker/CWorker.h"

#include <functional>

// Worker of firmware upgrades (types 2 and 7; it also answers matched for 3 and 4). It runs the
// event's work: the upgrade module lives above the runtime, so it registers how an event is
// upgraded (setUpgradeRunner) at start-up.
class CUpgradeWorker : public CWorker {
public:
    // Runs the work of an upgrade event; false when the event is not one.
    using UpgradeRunner = std::function<bool(CBaseEvent& event)>;

    CUpgradeWorker() : CWorker("CUpgradeWorker") {}

    void process(const std::shared_ptr<CBaseEvent>& event) override;
    bool matched(const std::shared_ptr<CBaseEvent>& event) override;

    static void setUpgradeRunner(UpgradeRunner runner);
};
