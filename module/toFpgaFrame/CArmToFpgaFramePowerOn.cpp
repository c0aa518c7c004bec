// The power-on parameter sequence, the batch brackets and the delay entry.
#include "core/interface/SFrameWrapper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

// STAND-IN bodies until the builders land; the signatures are final.
void CArmToFpgaFrame::paramInitStartPowerOn(std::vector<std::shared_ptr<COutputGroup>> /*outputGroups*/) {}

void CArmToFpgaFrame::paramInitEndPowerOn(std::vector<std::shared_ptr<COutputGroup>> /*outputGroups*/) {}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setBatchStart_ex(const std::list<SBoard>& /*boards*/,
                                                             EBatchParamType /*type*/)
{
    return {};
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setBatchStart_ex(
    std::vector<std::shared_ptr<COutputGroup>> /*outputGroups*/, EBatchParamType /*type*/)
{
    return {};
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setBatchEnd_ex(const std::list<SBoard>& /*boards*/,
                                                           EBatchParamType /*type*/)
{
    return {};
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setBatchEnd_ex(std::vector<std::shared_ptr<COutputGroup>> /*outputGroups*/,
                                                           EBatchParamType /*type*/)
{
    return {};
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setDelayFrame_ex_Ms(CframeIntervalMs /*ms*/)
{
    return {};
}

void CArmToFpgaFrame::setPowerOnSleepForTesting(std::function<void(std::chrono::milliseconds)> /*sleep*/) {}
