#pragma once

// Where the FPGA frames of the program go when nothing is to look at them (benchmarks, fuzz
// targets): nowhere. Kept, they would pile up over a long run.
#include "core/interface/SFrameWrapper.h"
#include "core/output/COutputBaseFrame.h"
#include "module/toFpgaFrame/IFpgaFrameOutput.h"

#include <memory>

class CDiscardedFpgaOutput : public IFpgaFrameOutput {
public:
    void sendAtOnce(const std::shared_ptr<SFrameWrapper>& /*frame*/) override {}
    void queue(const std::shared_ptr<SFrameWrapper>& /*frame*/) override {}
    bool queue(const std::shared_ptr<COutputBaseFrame>& /*frame*/) override { return true; }
    bool queueSpi(const std::shared_ptr<COutputBaseFrame>& /*frame*/) override { return true; }
    void rawHeader(taSRawContextMac& header) override { header = {}; }
};
