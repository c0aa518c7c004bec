#include "productTypeConfig/Quillon/videoExchange/CArmToFpgaViedoExchange.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

#include <utility>

namespace Quillon {

static CDifferenceTypeFactory::Register<CArmToFpgaViedoExchange> registerCArmToFpgaViedoExchange0(
    EDeviceID::Quillon, "CArmToFpgaViedoExchange");

CArmToFpgaViedoExchange::CArmToFpgaViedoExchange(const EDeviceID& deviceId, std::string className)
    : ::CVideoExchangeStandIn(deviceId, std::move(className))
{
}

}  // namespace Quillon
