#pragma once

#include "core/interface/SBoardHotPlug.h"
#include "core/interface/SFrameWrapper.h"

#include <list>
#include <memory>
#include <vector>

class COutputGroup;

// Switches the OSD layer of output cards between text, picture and off. Built, not sent, except
// by sendDisableOsd.
class CArmToFpgaFrameOsdParam {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;
    using Screens = std::vector<std::shared_ptr<COutputGroup>>;

    // Per card: the text parameters on when its screen shows text (text wins over a picture), the
    // picture parameters when it shows a picture, the text parameters off otherwise.
    static FrameList setOsdParam_ex(const std::list<SBoard>& boards);
    static FrameList setOsdParam_ex(const Screens& screens);
    // The text parameters off for the cards whose screen (or last screen) shows no display.
    static FrameList disableOsd_ex(const std::list<SBoard>& boards);
    static FrameList disableOsd_ex(const Screens& screens);
    // The text parameters off for every output card of the screens, whatever they show.
    static FrameList forcedDisableOsd_ex(const Screens& screens);
    // disableOsd_ex of the screens inside an OSD batch, sent as one composite frame.
    static void sendDisableOsd(const Screens& screens);
};
