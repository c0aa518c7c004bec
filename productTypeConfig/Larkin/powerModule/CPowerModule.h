#pragma once

#include "module/powerModule/CPowerModuleBase.h"

namespace Larkin {

// The Larkin chassis: 2 power-supply bays.
class CPowerModule : public ::CPowerModuleBase {
public:
    CPowerModule(const EDeviceID& deviceId, std::string className);

    JDInfoMap getJDInfoMap() override;
};

}  // namespace Larkin
