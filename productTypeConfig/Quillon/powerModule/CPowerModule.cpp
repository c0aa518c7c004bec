/*
 * Sets up the power supplies of a chassis with four bays and gives the information map for them.
 */
#include "productTypeConfig/Quillon/powerModule/CPowerModule.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace Quillon {

static CDifferenceTypeFactory::Register<CPowerModule> registerCPowerModule0(EDeviceID::Quillon, "CPowerModule");

CPowerModule::CPowerModule(const EDeviceID& deviceId, std::string className)
    : ::CPowerModuleBase(deviceId, std::move(className))
{
    spdlog::info("vek power model start construct");
    setPowerBays(4);
}

CPowerModule::JDInfoMap CPowerModule::getJDInfoMap()
{
    // Keys 0 to 3 match the four bays set in the constructor, so both have to change together.
    return {{0, 0xB0}, {1, 0xB2}, {2, 0xB4}, {3, 0xB6}};
}

}  // namespace Quillon
