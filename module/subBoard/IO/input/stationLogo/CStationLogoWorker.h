#pragma once

#include "runtime/worker/CWorker.h"

// Worker of the station-logo events (type 11): runs a CStationLogoEvent's steps on the pool thread
// (or inline, for a card's hot plug).
class CStationLogoWorker : public CWorker {
public:
    CStationLogoWorker() : CWorker("CStationLogoWorker") {}

    // An event of another class is failed: only a CStationLogoEvent carries the work.
    void process(const std::shared_ptr<CBaseEvent>& event) override;
    bool matched(const std::shared_ptr<CBaseEvent>& event) override;
};
