/*
 * Sets up the power supplies of a chassis with two bays and gives the information map for them.
 */
#include "productTypeConfig/Moraine/powerModule/CPowerModule.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace Moraine {

static CDifferenceTypeFactory::Register<CPowerModule> registerCPowerModule0(EDeviceID::Moraine, "CPowerModule");

CPowerModule::CPowerModule(const EDeviceID& deviceId, std::string className)
    : ::CPowerModuleBase(deviceId, std::move(className))
{
    setPowerBays(2);
}

CPowerModule::JDInfoMap CPowerModule::getJDInfoMap()
{
    // Keys 0 and 1 stand for the two bays set in the constructor.
    return {{0, 0xB0}, {1, 0xB2}};
}

}  // namespace Moraine
