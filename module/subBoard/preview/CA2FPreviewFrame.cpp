#include "module/subBoard/preview/CA2FPreviewFrame.h"

#include "module/base/simulator/CStandInRequests.h"
#include "module/og/outputGroup/COutputGroup.h"

#include <fmt/format.h>

std::list<std::shared_ptr<SFrameWrapper>> CA2FPreviewFrame::enableEchoSample_ex(
    const std::shared_ptr<COutputGroup>& screen, bool enable)
{
    CStandInRequests::record(fmt::format("CA2FPreviewFrame::enableEchoSample_ex og{} {}",
                                         screen != nullptr ? screen->getOutputGroupIdx().getValue() : -1,
                                         enable ? 1 : 0));
    return {};
}

void CA2FPreviewFrame::setEchoSample(const std::vector<std::shared_ptr<COutputGroup>>& screens, bool enable)
{
    for (const std::shared_ptr<COutputGroup>& screen : screens) {
        enableEchoSample_ex(screen, enable);
    }
}
