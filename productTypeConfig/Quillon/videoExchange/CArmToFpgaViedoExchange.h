#pragma once

#include "module/toFpgaFrame/videoExchange/CVideoExchangeStandIn.h"

#include <string>

namespace Quillon {

// The video exchange of this product (a marked stand-in: see CVideoExchangeStandIn).
class CArmToFpgaViedoExchange : public ::CVideoExchangeStandIn {
public:
    CArmToFpgaViedoExchange(const EDeviceID& deviceId, std::string className);
};

}  // namespace Quillon
