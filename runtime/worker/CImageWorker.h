#pragma once

#include "runtime/worker/CWorker.h"

// Worker of image events (type 0). No event of this type exists in this system: it does nothing.
class CImageWorker : public CWorker {
public:
    CImageWorker() : CWorker("CImageWorker") {}

    void process(const std::shared_ptr<CBaseEvent>& event) override;
    bool matched(const std::shared_ptr<CBaseEvent>& event) override;
};
