#pragma once

#include "runtime/worker/CWorker.h"

// Worker of preset-scene loads (type 9).
//
// STAND-IN until its subsystem lands: the event class whose work it runs does not exist yet, so it
// reports every event failed to the event's creator. Replaced in place by the class of this name.
class CLoadPresetSceneWorker : public CWorker {
public:
    CLoadPresetSceneWorker() : CWorker("CLoadPresetSceneWorker") {}

    void process(const std::shared_ptr<CBaseEvent>& event) override;
    bool matched(const std::shared_ptr<CBaseEvent>& event) override;
};
