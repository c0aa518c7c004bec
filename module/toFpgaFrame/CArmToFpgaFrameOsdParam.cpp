// Which layer the output cards' OSD shows: text, picture or nothing.
#include "module/toFpgaFrame/CArmToFpgaFrameOsdParam.h"

#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdPic.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdSubtitle.h"
#include "module/toFpgaFrame/OutputCardFrameKit.h"

#include <spdlog/spdlog.h>

namespace ocf = outputcardframes;

namespace {

bool showsText(const COutputGroup& screen)
{
    return !screen.getOsd()->getEnabledOsd(EOsdType_Text).empty();
}

bool showsPicture(const COutputGroup& screen)
{
    return !screen.getOsdPic()->getEnabledOsd(EOsdType_Picture).empty();
}

// Splicing moves the list nodes without copying a frame, so frames end up in the order of the
// append calls. `frames` is taken by value because splice empties it; an empty list changes
// nothing.
void append(CArmToFpgaFrameOsdParam::FrameList& to, CArmToFpgaFrameOsdParam::FrameList frames)
{
    to.splice(to.end(), frames);
}

}  // namespace

CArmToFpgaFrameOsdParam::FrameList CArmToFpgaFrameOsdParam::setOsdParam_ex(const std::list<SBoard>& boards)
{
    spdlog::debug("CArmToFpgaFrame::setOsdParam_ex");
    FrameList frames;
    for (COutputBoardSimulator* card : ocf::cardsOf<COutputBoardSimulator*>(boards)) {
        // The builders take board lists; a list of one keeps this card's outcome apart from its
        // neighbours, which may belong to screens with other displays.
        const std::list<SBoard> one{card->getBoardKey()};
        const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        if (screen == nullptr) {
            // A card that has left its screen still gets the switch-off, and setSubtitleParam_ex
            // falls back to the last screen by itself. A card with neither a current nor a last
            // screen gets no frame.
            if (card->getLastOutputGroup() != nullptr) {
                append(frames, CArmToFpgaFrameOsdSubtitle::setSubtitleParam_ex(one, 0));
            }
            continue;
        }
        const unsigned id = screen->getOutputGroupIdx().getValue();
        const bool text = showsText(*screen);
        const bool picture = showsPicture(*screen);
        if (text) {
            // Having both kinds enabled is only logged: the text frames below are still built, and
            // the picture gets none.
            if (picture) {
                spdlog::error("osdPic and osdSubtitle not support open at same time ogId{}", id);
            }
            spdlog::info("osd text open ogId{}", id);
            append(frames, CArmToFpgaFrameOsdSubtitle::setSubtitleParam_ex(one, 1));
        } else if (picture) {
            spdlog::info("osd pic open ogId{}", id);
            append(frames, CArmToFpgaFrameOsdPic::setOsdPicParam_ex(one, 1));
        } else {
            // A screen without an OSD is the usual case: its cards are told to show none.
            spdlog::info("osd closeogId {}", id);
            append(frames, CArmToFpgaFrameOsdSubtitle::setSubtitleParam_ex(one, 0));
        }
    }
    return frames;
}

CArmToFpgaFrameOsdParam::FrameList CArmToFpgaFrameOsdParam::setOsdParam_ex(const Screens& screens)
{
    FrameList frames;
    for (const auto& screen : screens) {
        if (screen != nullptr) {
            // Only the board keys are passed on. The overload above looks up each card's screen
            // again and decides by that one, not by `screen`.
            append(frames, setOsdParam_ex(screen->getOutputPort()->getOutputBoardKeys()));
        }
    }
    return frames;
}

CArmToFpgaFrameOsdParam::FrameList CArmToFpgaFrameOsdParam::disableOsd_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    for (COutputBoardSimulator* card : ocf::cardsOf<COutputBoardSimulator*>(boards)) {
        const std::shared_ptr<COutputGroup> screen = ocf::screenOrLast(*card);
        // A card whose screen has a display enabled is left out, so this call does not switch off
        // something that is being shown.
        if (screen == nullptr || showsText(*screen) || showsPicture(*screen)) {
            continue;
        }
        append(frames, CArmToFpgaFrameOsdSubtitle::setSubtitleParam_ex({card->getBoardKey()}, 0));
    }
    return frames;
}

CArmToFpgaFrameOsdParam::FrameList CArmToFpgaFrameOsdParam::disableOsd_ex(const Screens& screens)
{
    FrameList frames;
    for (const auto& screen : screens) {
        // The test is made once per screen, then all its cards go to the builder in one call.
        if (screen != nullptr && !showsText(*screen) && !showsPicture(*screen)) {
            append(frames,
                   CArmToFpgaFrameOsdSubtitle::setSubtitleParam_ex(screen->getOutputPort()->getOutputBoardKeys(), 0));
        }
    }
    return frames;
}

// Unlike disableOsd_ex this does not test what is shown. Passing 0 is enough to switch off an
// enabled text too, because setSubtitleParam_ex masks the display's own enable with it.
CArmToFpgaFrameOsdParam::FrameList CArmToFpgaFrameOsdParam::forcedDisableOsd_ex(const Screens& screens)
{
    FrameList frames;
    for (const auto& screen : screens) {
        if (screen != nullptr) {
            append(frames,
                   CArmToFpgaFrameOsdSubtitle::setSubtitleParam_ex(screen->getOutputPort()->getOutputBoardKeys(), 0));
        }
    }
    return frames;
}

void CArmToFpgaFrameOsdParam::sendDisableOsd(const Screens& screens)
{
    // The order matters: batch start, switch-off frames, batch end, with the same screens and
    // batch type at both ends. If disableOsd_ex yields nothing, the start and end are still sent
    // with nothing between them.
    FrameList frames = CArmToFpgaFrame::setBatchStart_ex(screens, BatchParamType_Osd);
    append(frames, disableOsd_ex(screens));
    append(frames, CArmToFpgaFrame::setBatchEnd_ex(screens, BatchParamType_Osd));
    CArmToFpgaFrame::sendNormalComposistSerialFrames(frames);
}

// The dispatcher's OSD step.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setOsdParam_ex(const std::list<SBoard>& boards)
{
    return CArmToFpgaFrameOsdParam::setOsdParam_ex(boards);
}
