#pragma once

#include "runtime/worker/CWorker.h"

// Worker of the long operations with progress (type 8): runs the event's updateProcessInfo().
class CProcessInfoWork : public CWorker {
public:
    CProcessInfoWork() : CWorker("CProcessInfoWork") {}

    void process(const std::shared_ptr<CBaseEvent>& event) override;
    bool matched(const std::shared_ptr<CBaseEvent>& event) override;
};
