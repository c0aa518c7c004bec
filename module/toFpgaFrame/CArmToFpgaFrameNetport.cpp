// Net-port backup frames.
#include "core/interface/SFrameWrapper.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

// STAND-IN bodies until the builders land; the signatures are final.
void CArmToFpgaFrame::setNetportBackup() {}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setNetportBackup_ex()
{
    return {};
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setNetportBackup_ex(const std::list<SBoard>& /*boards*/)
{
    return {};
}
