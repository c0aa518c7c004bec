#pragma once

#include "module/toFpgaFrame/videoExchange/CArmToFpgaViedoExchange.h"

#include <string>

namespace Tessel {

// The video exchange of this chassis: ten output slots (4116, 4118, ... 4134) of sixteen lanes
// behind one switch chip; a card's channel n arrives on its lane n.
class CArmToFpgaViedoExchange : public ::CArmToFpgaViedoExchange {
public:
    CArmToFpgaViedoExchange(const EDeviceID& deviceId, std::string className);
    using ::CArmToFpgaViedoExchange::setGroupVideosrcComposition_ex;
    using ::CArmToFpgaViedoExchange::setInputOutputExchange_ex;

    FrameList setInputOutputExchange_ex(const std::list<SBoard>& boards) override;
    FrameList setGroupVideosrcComposition_ex(const std::list<SBoard>& boards) override;
    FrameList setGroupVideosrcComposition_ex(std::vector<std::shared_ptr<COutputGroup>> screens) override;
    FrameList setVideoExchange_ex(const CframeIntervalMs& interval) override;
};

}  // namespace Tessel
