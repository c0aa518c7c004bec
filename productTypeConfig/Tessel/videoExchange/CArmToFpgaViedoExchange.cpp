#include "productTypeConfig/Tessel/videoExchange/CArmToFpgaViedoExchange.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

#include <utility>

namespace Tessel {

static CDifferenceTypeFactory::Register<CArmToFpgaViedoExchange> registerCArmToFpgaViedoExchange0(
    EDeviceID::Tessel, "CArmToFpgaViedoExchange");

CArmToFpgaViedoExchange::CArmToFpgaViedoExchange(const EDeviceID& deviceId, std::string className)
    : ::CVideoExchangeStandIn(deviceId, std::move(className))
{
}

}  // namespace Tessel
