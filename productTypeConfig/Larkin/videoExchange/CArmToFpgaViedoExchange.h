#pragma once

#include "module/toFpgaFrame/videoExchange/CArmToFpgaViedoExchange.h"

#include <cstdint>
#include <string>

namespace Larkin {

// The video exchange of this chassis: five output slots (4102, 4104, ... 4110) of sixteen
// lanes behind switch chip 1, sent at the interval the caller asks for.
class CArmToFpgaViedoExchange : public ::CArmToFpgaViedoExchange {
public:
    CArmToFpgaViedoExchange(const EDeviceID& deviceId, std::string className);
    using ::CArmToFpgaViedoExchange::setGroupVideosrcComposition_ex;
    using ::CArmToFpgaViedoExchange::setInputOutputExchange_ex;

    FrameList setInputOutputExchange_ex(const std::list<SBoard>& boards) override;
    FrameList setGroupVideosrcComposition_ex(const std::list<SBoard>& boards) override;
    FrameList setGroupVideosrcComposition_ex(std::vector<std::shared_ptr<COutputGroup>> screens) override;
    FrameList setVideoExchange_ex(const CframeIntervalMs& interval) override;

    // The input card lane that carries lane `j` of a routed input of class `signal`: an
    // HDBaseT card numbers its lanes by the port's index on the card, any other card by the
    // port's exchange index. Moraine numbers its inputs the same way.
    static uint8_t inputLane(const SRoutedInput& input, ESignalClass signal, int j);
};

}  // namespace Larkin
