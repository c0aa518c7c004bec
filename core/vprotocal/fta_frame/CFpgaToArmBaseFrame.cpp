/*
 * Supplies the defaults of the FPGA answer handlers: a frame counts as complete at once, and
 * process hands over to localProcess, which yields nothing until a subclass overrides it.
 */
#include "core/vprotocal/fta_frame/CFpgaToArmBaseFrame.h"

#include "core/interface/CDataManager.h"
#include "core/interface/CObjectFactory.h"
#include "core/interface/SFrameWrapper.h"
#include "runtime/app/CCenterManager.h"

#include <utility>

namespace {
CObjectFactory::Register1<CFpgaToArmBaseFrame> s_register("CFpgaToArmBaseFrame");
}  // namespace

CFpgaToArmBaseFrame::CFpgaToArmBaseFrame(std::string className) : CBaseFrame(std::move(className)) {}

CFpgaToArmBaseFrame::~CFpgaToArmBaseFrame() = default;

bool CFpgaToArmBaseFrame::isComplete()
{
    return true;
}

// CFpgaToArmFrame0a overrides process itself, so localProcess is not reached through it.
CBaseFrame::FrameList CFpgaToArmBaseFrame::process()
{
    return localProcess();
}

void CFpgaToArmBaseFrame::response(const std::shared_ptr<SFrameWrapper>& frame)
{
    // An empty pointer is skipped and never reaches the data manager.
    if (frame) {
        CCenterManager::getInstance()->getDataManager()->setOutputFrame(frame);
    }
}

CBaseFrame::FrameList CFpgaToArmBaseFrame::localProcess()
{
    return {};
}
