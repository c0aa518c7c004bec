// The engine's side of the product's PLL configuration item.
#include "core/interface/SFrameWrapper.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/pllConfig/CArmToFpgaPLLConfig.h"

void CArmToFpgaFrame::setPllConfigForTesting(std::unique_ptr<CArmToFpgaPLLConfig> pll)
{
    std::lock_guard<std::mutex> lock(m_dispatchMutex);
    m_pllConfig = std::move(pll);
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setPLLConfig_ex_vora_5345_03_default()
{
    return m_pllConfig != nullptr ? m_pllConfig->setPLLConfig_ex_vora_5345_03_default() : FrameList{};
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setPLLConfigGroup_ex(const std::list<SBoard>& boards, bool bPowon)
{
    if (m_pllConfig == nullptr) {
        return {};
    }
    FrameList frames = m_pllConfig->setPLLConfig_ex(boards);
    frames.splice(frames.end(), m_pllConfig->setPLLConfig_ex_vora_5345_02(boards));
    // The register images are loaded again only when the chips' reference may have changed.
    if (bPowon || m_pllConfig->GetIsChange()) {
        frames.splice(frames.end(), m_pllConfig->setPLLConfig_ex_vora_5345_03(boards));
        m_pllConfig->SetIsChange(false);
    }
    frames.splice(frames.end(), m_pllConfig->setPLLConfig_ex_vora_5345_06(boards));
    frames.splice(frames.end(), m_pllConfig->setPLLConfig_ex_vora_5345_05(boards));
    return frames;
}
