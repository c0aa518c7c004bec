// EMPTY STEPS of the dispatcher. Each stands in for a builder, or for an
// operation of another subsystem that sends at once or only computes, whose
// own change has not landed; each is filled (or moved to its owner) in place
// when that change lands. Until then a step builds and sends nothing, so the
// dispatcher keeps its order and only the built steps leave frames.
#include "core/interface/SFrameWrapper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/presetScenes/CLoadPresetSceneEvent.h"
#include "module/subBoard/IO/input/IPx2/CArmToFpgaIPCFrame.h"
#include "module/subBoard/preview/CA2FPreviewFrame.h"
#include "module/subBoard/preview/CAtpFrame.h"
#include "module/toFpgaFrame/CA2FBackgroundImgFrame.h"
#include "module/toFpgaFrame/CArmToFpgaDualMachineHotStandby.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

// --- Builders: each returns the frames it built, none yet.

// The IP input cards' network frames.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setIpBoardNetwork_ex(uint16_t slot, ESubBoardID boardType, uint8_t port)
{
    return CArmToFpgaIPCFrame::setIpBoardNetwork_ex(slot, boardType, port);
}

// The preview card's echo switch.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setEchoParam_ex()
{
    return CA2FPreviewFrame::setEchoParam_ex();
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::backgroundImageParam_ex(const std::list<SBoard>& boards, int variant)
{
    return CA2FBackgroundImgFrame::backgroundImageParam_ex(boards, variant);
}

// A preset load sends the whole scene itself through the fade: frames of a display pass inside its
// window would race it.
bool CArmToFpgaFrame::isPresetSceneLoadWorking()
{
    return CLoadPresetSceneEvent::isWorking();
}

// The hot-standby records of the screens (command 0x43 to the back board).
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setDualMachineHotStandby(std::vector<std::shared_ptr<COutputGroup>> screens)
{
    return CArmToFpgaDualMachineHotStandby().setDualMachineHotStandby(screens);
}

// The camera-window frames of the IP input cards.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setIpcLayerInfos_ex(uint16_t slot, uint8_t boardType, uint8_t chip)
{
    return CArmToFpgaIPCFrame::setIpcLayerInfos_ex(slot, static_cast<ESubBoardID>(boardType), chip);
}

// --- Operations of other subsystems that only compute, or send at once.

// The screen's 3D values follow its layers and canvas as they are now.
void CArmToFpgaFrame::calculate3DParam(COutputGroup& screen)
{
    screen.get3D()->calculate3DParam();
}

// The preview card's sampling frames: each sends at once.
void CArmToFpgaFrame::setEchoSample(const std::vector<std::shared_ptr<COutputGroup>>& screens)
{
    CA2FPreviewFrame::setEchoSample(screens);
}

void CArmToFpgaFrame::setPreviewSample()
{
    CA2FPreviewFrame::setPreviewSample();
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setPreviewEchoMode()
{
    return CA2FPreviewFrame::setPreviewEchoMode();
}

// The preview card's own link: each sends at once.
void CArmToFpgaFrame::sendPreviewLayout()
{
    CAtpFrame::sendPreviewLayout();
}

void CArmToFpgaFrame::sendEchoLayout(bool updateDisplays)
{
    CAtpFrame::sendEchoLayout(updateDisplays);
}

void CArmToFpgaFrame::sendDisplayMode(uint8_t port)
{
    CAtpFrame::sendDisplayMode(port);
}

void CArmToFpgaFrame::sendEchoName()
{
    CAtpFrame::sendEchoName();
}

void CArmToFpgaFrame::sendBackGroundImageParamAndData(const std::list<SBoard>& boards)
{
    CA2FBackgroundImgFrame::sendBackGroundImageParamAndData(boards);
}

void CArmToFpgaFrame::sendBackGroundImageParam(const std::list<SBoard>& boards)
{
    CA2FBackgroundImgFrame::sendBackGroundImageParam(boards);
}
