#pragma once

#include "runtime/worker/CWorker.h"

// Worker of the text display events (type 10): runs a COsdEvent's steps on the pool thread.
class COsdWorker : public CWorker {
public:
    COsdWorker() : CWorker("COsdWorker") {}

    // An event of another class is failed: only a COsdEvent carries the work.
    void process(const std::shared_ptr<CBaseEvent>& event) override;
    bool matched(const std::shared_ptr<CBaseEvent>& event) override;
};
