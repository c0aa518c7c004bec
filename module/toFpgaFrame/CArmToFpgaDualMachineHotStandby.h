#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class COutputGroup;
struct SFrameWrapper;

// The back board's hot-standby records, one frame (command 0x43) per screen and back-board chip:
// first every removed screen as invalid, then the screens asked for with whether each stands by and
// on which trigger. It only builds; the layer path sends what it returns with each screen's layers.
class CArmToFpgaDualMachineHotStandby {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;
    static constexpr uint8_t kCommand = 0x43;
    static constexpr uint16_t kBodyLength = 5;
    static constexpr std::size_t kFrameLength = 21;

    CArmToFpgaDualMachineHotStandby() = default;
    virtual ~CArmToFpgaDualMachineHotStandby() = default;

    // Every live screen, in the screen manager's order.
    virtual FrameList setDualMachineHotStandby();
    // The whole device's records at the board level; nothing at the other levels.
    virtual FrameList setDualMachineHotStandby_boardLevel();
    FrameList setDualMachineHotStandby(const std::vector<std::shared_ptr<COutputGroup>>& screens);
};
