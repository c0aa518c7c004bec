/*
 * Gives receiving-card frames a short path: both state checks answer true, process goes straight
 * to localProcess, and response hands a frame to the data manager for output. localProcess returns
 * no frames until a subclass overrides it. CRcvCardToArmFrame08 is the class registered with the
 * factory here.
 */
#include "core/vprotocal/rta_frame/CRcvCardToArmBaseFrame.h"

#include "core/interface/CDataManager.h"
#include "core/interface/CObjectFactory.h"
#include "core/interface/SFrameWrapper.h"
#include "runtime/app/CCenterManager.h"

#include <utility>

namespace {
CObjectFactory::Register1<CRcvCardToArmFrame08> s_register08("CRcvCardToArmFrame08");
}  // namespace

CRcvCardToArmBaseFrame::CRcvCardToArmBaseFrame(std::string className) : CBaseFrame(std::move(className)) {}

CRcvCardToArmBaseFrame::~CRcvCardToArmBaseFrame() = default;

void CRcvCardToArmBaseFrame::setFrameWrapper(std::shared_ptr<SFrameWrapper> frame)
{
    CBaseFrame::setFrameWrapper(std::move(frame));
}

bool CRcvCardToArmBaseFrame::isComplete()
{
    return true;
}

bool CRcvCardToArmBaseFrame::isReady()
{
    return true;
}

CBaseFrame::FrameList CRcvCardToArmBaseFrame::process()
{
    return localProcess();
}

void CRcvCardToArmBaseFrame::response(const std::shared_ptr<SFrameWrapper>& frame)
{
    // An empty pointer is dropped here and never reaches the data manager.
    if (frame) {
        CCenterManager::getInstance()->getDataManager()->setOutputFrame(frame);
    }
}

CBaseFrame::FrameList CRcvCardToArmBaseFrame::localProcess()
{
    return {};
}

CRcvCardToArmFrame08::CRcvCardToArmFrame08(std::string className) : CRcvCardToArmBaseFrame(std::move(className)) {}

CRcvCardToArmFrame08::~CRcvCardToArmFrame08() = default;

// Overrides process itself, so localProcess is not reached for this frame.
CBaseFrame::FrameList CRcvCardToArmFrame08::process()
{
    return {};
}
