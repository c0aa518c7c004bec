#pragma once

#include "module/powerModule/CPowerModuleBase.h"

namespace Quillon {

// The Quillon chassis: 4 power-supply bays.
class CPowerModule : public ::CPowerModuleBase {
public:
    CPowerModule(const EDeviceID& deviceId, std::string className);

    JDInfoMap getJDInfoMap() override;
};

}  // namespace Quillon
