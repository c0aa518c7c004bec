#include "productTypeConfig/Moraine/videoExchange/CArmToFpgaViedoExchange.h"

#include "runtime/factory/CDifferenceTypeFactory.h"

#include <utility>

namespace Moraine {

static CDifferenceTypeFactory::Register<CArmToFpgaViedoExchange> registerCArmToFpgaViedoExchange0(
    EDeviceID::Moraine, "CArmToFpgaViedoExchange");

CArmToFpgaViedoExchange::CArmToFpgaViedoExchange(const EDeviceID& deviceId, std::string className)
    : ::CVideoExchangeStandIn(deviceId, std::move(className))
{
}

}  // namespace Moraine
