#pragma once

#include "module/powerModule/CPowerModuleBase.h"

namespace Moraine {

// The Moraine chassis: 2 power-supply bays.
class CPowerModule : public ::CPowerModuleBase {
public:
    CPowerModule(const EDeviceID& deviceId, std::string className);

    JDInfoMap getJDInfoMap() override;
};

}  // namespace Moraine
