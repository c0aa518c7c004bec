#include "productTypeConfig/Larkin/videoExchange/CArmToFpgaViedoExchange.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

#include <utility>

namespace Larkin {

static CDifferenceTypeFactory::Register<CArmToFpgaViedoExchange> registerCArmToFpgaViedoExchange0(
    EDeviceID::Larkin, "CArmToFpgaViedoExchange");

CArmToFpgaViedoExchange::CArmToFpgaViedoExchange(const EDeviceID& deviceId, std::string className)
    : ::CVideoExchangeStandIn(deviceId, std::move(className))
{
}

}  // namespace Larkin
