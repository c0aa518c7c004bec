#pragma once

#include "module/toFpgaFrame/videoExchange/CArmToFpgaViedoExchange.h"

#include <string>
#include <utility>

// STAND-IN for the products' video-exchange items until the product variants'
// frame layouts land: each product registers its own class under the item's
// name, and until then every routing, composition and exchange operation
// builds no frame. Each product's class is replaced in place by its real one.
class CVideoExchangeStandIn : public CArmToFpgaViedoExchange {
public:
    CVideoExchangeStandIn(const EDeviceID& deviceId, std::string className)
        : CArmToFpgaViedoExchange(deviceId, std::move(className))
    {
    }
    using CArmToFpgaViedoExchange::setGroupVideosrcComposition_ex;
    using CArmToFpgaViedoExchange::setInputOutputExchange_ex;

    FrameList setInputOutputExchange_ex(const std::list<SBoard>& /*boards*/) override { return {}; }
    FrameList setGroupVideosrcComposition_ex(const std::list<SBoard>& /*boards*/) override { return {}; }
    FrameList setGroupVideosrcComposition_ex(std::vector<std::shared_ptr<COutputGroup>> /*screens*/) override
    {
        return {};
    }
    FrameList setVideoExchange_ex(const CframeIntervalMs& /*interval*/) override { return {}; }
};
