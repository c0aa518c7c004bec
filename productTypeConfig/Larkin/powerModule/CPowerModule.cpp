/*
 * Registers this product's power module under its class name, sets two power bays and supplies an
 * info map with the keys 0 and 1.
 */
#include "productTypeConfig/Larkin/powerModule/CPowerModule.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace Larkin {

static CDifferenceTypeFactory::Register<CPowerModule> registerCPowerModule0(EDeviceID::Larkin, "CPowerModule");

CPowerModule::CPowerModule(const EDeviceID& deviceId, std::string className)
    : ::CPowerModuleBase(deviceId, std::move(className))
{
    setPowerBays(2);
}

CPowerModule::JDInfoMap CPowerModule::getJDInfoMap()
{
    return {{0, 0xB2}, {1, 0xB0}};
}

}  // namespace Larkin
