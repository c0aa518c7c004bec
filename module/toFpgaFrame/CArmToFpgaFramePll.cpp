// The engine's side of the product's PLL configuration item.
#include "core/interface/SFrameWrapper.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/pllConfig/CArmToFpgaPLLConfig.h"

// Both methods work on m_pllConfig: one replaces it under the dispatch mutex, the other forwards
// to it and returns an empty list while it is null.
void CArmToFpgaFrame::setPllConfigForTesting(std::unique_ptr<CArmToFpgaPLLConfig> pll)
{
    std::lock_guard<std::mutex> lock(m_dispatchMutex);
    m_pllConfig = std::move(pll);
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setPLLConfig_ex_vora_5345_03_default()
{
    return m_pllConfig != nullptr ? m_pllConfig->setPLLConfig_ex_vora_5345_03_default() : FrameList{};
}
