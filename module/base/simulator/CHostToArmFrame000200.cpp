/*
 * Accepts a host command without acting on it: the class registers with the object factory by
 * name, and its processing returns an empty answer list.
 */
#include "module/base/simulator/CHostToArmFrame000200.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"

#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame000200> s_register("CHostToArmFrame000200");
}

CHostToArmFrame000200::CHostToArmFrame000200(std::string className) : CHostToArmFrame00(std::move(className)) {}

bool CHostToArmFrame000200::isReady()
{
    // A missing device or hub counts as not ready, the same as parameters that are still pending.
    CDeviceSimulator* device = getDeviceSimulator();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    return hub != nullptr && hub->GetDeviceParamReady();
}

CBaseFrame::FrameList CHostToArmFrame000200::localProcess()
{
    return {};
}
