#pragma once

#include "module/toFpgaFrame/videoExchange/CArmToFpgaViedoExchange.h"

#include <cstdint>
#include <string>

namespace Quillon {

// The video exchange of this chassis: twenty output slots (4096, 4098, ... 4134) behind two
// switch chips; each output card's even channels arrive on chip 0 and its odd ones on chip 1
// (a 4K input's four channels two and two), so the card is told its own serdes mapping.
class CArmToFpgaViedoExchange : public ::CArmToFpgaViedoExchange {
public:
    CArmToFpgaViedoExchange(const EDeviceID& deviceId, std::string className);
    using ::CArmToFpgaViedoExchange::setGroupVideosrcComposition_ex;
    using ::CArmToFpgaViedoExchange::setInputOutputExchange_ex;

    FrameList setInputOutputExchange_ex(const std::list<SBoard>& boards) override;
    FrameList setGroupVideosrcComposition_ex(const std::list<SBoard>& boards) override;
    FrameList setGroupVideosrcComposition_ex(std::vector<std::shared_ptr<COutputGroup>> screens) override;
    FrameList setVideoExchange_ex(const CframeIntervalMs& interval) override;

    // The input serdes lane (0-7) that carries lane `occupy` of the input at `port` towards
    // switch chip `switchChip` (0 or 1); 0 when no rule applies.
    int arrive2inputSerdes(const tagSBoardPort& port, int occupy, int switchChip);
};

}  // namespace Quillon
