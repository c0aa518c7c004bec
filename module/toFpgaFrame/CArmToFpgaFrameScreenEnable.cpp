// Screen enable, freeze and output-port disable frames.
#include "core/interface/SFrameWrapper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

// STAND-IN bodies until the builders land; the signatures are final.
void CArmToFpgaFrame::enableScreen(std::vector<std::shared_ptr<COutputGroup>> /*outputGroups*/) {}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::enableScreen_ex(std::vector<std::shared_ptr<COutputGroup>> /*outputGroups*/)
{
    return {};
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::enableScreen_ex(const std::list<SBoard>& /*boards*/)
{
    return {};
}

void CArmToFpgaFrame::enableScreenDirectly(std::vector<std::shared_ptr<COutputGroup>> /*outputGroups*/, bool /*enable*/)
{
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::enableScreenDirectly_ex(
    std::vector<std::shared_ptr<COutputGroup>> /*outputGroups*/, bool /*enable*/)
{
    return {};
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::enableScreenDirectly_ex(const std::list<SBoard>& /*boards*/,
                                                                    bool /*enable*/)
{
    return {};
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setFreezeScreen_ex(const std::list<SBoard>& /*boards*/, bool /*freeze*/)
{
    return {};
}

void CArmToFpgaFrame::setDisableOutputPort() {}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setDisableOutputPort_ex()
{
    return {};
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setDisableOutputPort_ex(const std::list<SBoard>& /*boards*/)
{
    return {};
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::disableNetport_ex(uint8_t /*disable*/)
{
    return {};
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::disableNetport_ex(const std::list<SBoard>& /*boards*/, uint8_t /*disable*/)
{
    return {};
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::disableNetport_ex(uint16_t /*slot*/, ESubBoardID /*boardType*/,
                                                              uint8_t /*disable*/)
{
    return {};
}
