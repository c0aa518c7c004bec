/*
 * Handles the host's upgrade-done frame by finding the main board in the device model and handing
 * it the closing work, with an empty frame list as the result on each path.
 */
#include "module/subBoard/mainBoard/CHostToArmFrame00a105.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/mainBoard/CMainBoardSimulator.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame00a105> s_register00a105("CHostToArmFrame00a105");
}  // namespace

CHostToArmFrame00a105::CHostToArmFrame00a105(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame00a105::localProcess()
{
    dumpFrame();
    CDeviceSimulator* device = getDeviceSimulator();
    auto* mainBoard = device != nullptr ? device->getSubBoardSimulator<CMainBoardSimulator*>(CMainBoardSimulator::kSlot,
                                                                                             Board_Main, 1)
                                        : nullptr;
    // Without a device or a main board there is nothing to reset, so the frame ends here.
    if (mainBoard == nullptr) {
        return {};
    }
    spdlog::info("tarvik CHostToArmFrame00a105 upgrade done");
    mainBoard->upgradeDoneNotifyReset();
    return {};
}
