#pragma once

#include "module/base/simulator/SBoardHotPlug.h"
#include "runtime/factory/IDifferenceTypeItem.h"
#include "runtime/types/SIdentifierTypes.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

class COutputGroup;
struct SFrameWrapper;

// The switch stage on the back board that routes input channels and their
// serdes lanes to the output cards, and the composition of a screen's video
// sources per output card. How that is done depends on the chassis, so each
// product registers its own subclass under this class name; the frame engine
// creates the current product's at start-up. Every operation builds frames and
// sends nothing.
class CArmToFpgaViedoExchange : public IDifferenceTypeItem {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;

    CArmToFpgaViedoExchange(const EDeviceID& deviceId, std::string className);
    ~CArmToFpgaViedoExchange() override = default;

    // Exchange frames for the given output boards.
    virtual FrameList setInputOutputExchange_ex(const std::list<SBoard>& boards) = 0;
    // The same for the output boards of each screen, screen after screen;
    // empty pointers are passed over.
    virtual FrameList setInputOutputExchange_ex(std::vector<std::shared_ptr<COutputGroup>> screens);
    // Video-source composition frames for the given boards.
    virtual FrameList setGroupVideosrcComposition_ex(const std::list<SBoard>& boards) = 0;
    // Composition frames for the given screens.
    virtual FrameList setGroupVideosrcComposition_ex(std::vector<std::shared_ptr<COutputGroup>> screens) = 0;
    // Composition frames for every screen of the device.
    virtual FrameList setGroupVideosrcComposition_ex();
    // Switch-stage routing frames, sent `interval` apart.
    virtual FrameList setVideoExchange_ex(const CframeIntervalMs& interval) = 0;
};
