#pragma once

#include "module/powerModule/CPowerModuleBase.h"

namespace Tessel {

// The Tessel chassis: 4 power-supply bays.
class CPowerModule : public ::CPowerModuleBase {
public:
    CPowerModule(const EDeviceID& deviceId, std::string className);

    JDInfoMap getJDInfoMap() override;
};

}  // namespace Tessel
