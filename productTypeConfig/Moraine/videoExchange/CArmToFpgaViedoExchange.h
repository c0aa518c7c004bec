#pragma once

#include "module/toFpgaFrame/videoExchange/CArmToFpgaViedoExchange.h"

#include <string>

namespace Moraine {

// The video exchange of this chassis: the back board reports the output geometry (lane groups
// per output slot, lanes per group); the crossbar addresses output lane groups, not slots.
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

}  // namespace Moraine
