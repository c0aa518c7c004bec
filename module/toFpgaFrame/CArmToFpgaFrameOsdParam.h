#pragma once

// STAND-IN until the on-screen display lands: the frames that switch the OSD layer of output cards
// off. No display can be switched on yet (no host command enables one), so no card has an OSD layer
// to switch off: both calls log what they were asked and build nothing. The on-screen display
// replaces this class in place and keeps its names.

#include "core/interface/SBoardHotPlug.h"
#include "core/interface/SFrameWrapper.h"

#include <spdlog/spdlog.h>

#include <list>
#include <memory>
#include <vector>

class COutputGroup;

class CArmToFpgaFrameOsdParam {
public:
    // The OSD-off frames of those cards, for the caller to send.
    static std::list<std::shared_ptr<SFrameWrapper>> disableOsd_ex(const std::list<SBoard>& boards)
    {
        for (const SBoard& board : boards) {
            spdlog::info("CArmToFpgaFrameOsdParam::disableOsd_ex slot{} board{}", board.slot,
                         static_cast<unsigned>(board.type));
        }
        return {};
    }
    // Sends the OSD-off frames of the screens' cards inside a batch.
    static void sendDisableOsd(const std::vector<std::shared_ptr<COutputGroup>>& screens)
    {
        spdlog::info("CArmToFpgaFrameOsdParam::sendDisableOsd screens{}", screens.size());
    }
};
