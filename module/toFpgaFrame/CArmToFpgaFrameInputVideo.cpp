// Input video frames.
#include "core/interface/SFrameWrapper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/tagSA2FSetInputVideo.h"

// STAND-IN bodies until the builders land; the signatures are final.
std::vector<uint8_t> tagSA2FSetInputVideo::toBuffer() const
{
    return {};
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setInputVideo_ex(const std::list<SBoard>& /*boards*/)
{
    return {};
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setInputVideo_ex(
    std::vector<std::shared_ptr<COutputGroup>> /*outputGroups*/)
{
    return {};
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::deleteInputVideo_ex(const std::list<SBoard>& /*boards*/)
{
    return {};
}

void CArmToFpgaFrame::deleteInputVideo(const std::list<SBoard>& /*boards*/) {}
