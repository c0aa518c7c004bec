/*
 * Guards a display command's change with two holds, a busy mark on the screen and a place in the
 * drawing line, and then passes both to the event or operation that draws. A command calls the
 * refuse methods before it touches its model and a queue method afterwards. The mark's held flag
 * says who must free it: this object while the flag is set, the queued work once handOver has
 * cleared it.
 */
#include "module/og/osd/COsdDrawingPlace.h"

#include "module/og/osd/COsdCommandQueue.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "runtime/errorCode/CErrorCode.h"

#include <spdlog/spdlog.h>

#include <memory>
#include <utility>

namespace {

tagSInterface interfaceOf(const CHostToArmBaseFrame& command)
{
    const std::shared_ptr<SFrameWrapper>& frame = command.getFrameWrapper();
    return frame != nullptr ? frame->interface : tagSInterface {
    };
}

// Status 13 to a command that answers.
CBaseFrame::FrameList busy(CHostToArmBaseFrame& command, bool answers)
{
    CBaseFrame::FrameList frames;
    if (!answers) {
        return frames;
    }
    if (auto frame = command.responseSuccess(static_cast<tagEReturnStatus>(EErrorCode::device_or_resource_busy), 0,
                                             nullptr, 0, true)) {
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace

CDrawingBudget::Item COsdDrawingPlace::textItem(SScreenGroupId screen, SOsdId id, EOsdOp op, bool redraw)
{
    // Redraw is part of the item's identity, so a settings-only event does not replace a waiting
    // one that still has to draw.
    return CDrawingBudget::item(CDrawingBudget::EItemKind::Text, screen.getValue(), id.getValue(),
                                static_cast<uint8_t>(op), redraw ? 1 : 0);
}

CDrawingBudget::Item COsdDrawingPlace::pictureItem(SScreenGroupId screen, SOsdId id, EOsdOp op,
                                                   SOsdPicRefreshCtrl refresh, bool parametersOnly)
{
    // One bit for each property, so different kinds of refresh of one picture do not replace each
    // other. A parameters-only update with a changed display size gives 1 | 2 = 3, and a changed
    // tailor size alone gives 4.
    const auto variant = static_cast<uint8_t>((parametersOnly ? 1 : 0) | (refresh.displaySizeChanged != 0 ? 2 : 0) |
                                              (refresh.tailorSizeChanged != 0 ? 4 : 0));
    return CDrawingBudget::item(CDrawingBudget::EItemKind::Picture, screen.getValue(), id.getValue(),
                                static_cast<uint8_t>(op), variant);
}

std::optional<COsdDrawingPlace::FrameList> COsdDrawingPlace::refuseWhileBusy(SScreenGroupId screen, uint8_t osdType,
                                                                             const char* busyLog, bool answers)
{
    if (m_mark.take(screen, osdType)) {
        return std::nullopt;
    }
    spdlog::error("{}", busyLog);
    return busy(m_command, answers);
}

std::optional<COsdDrawingPlace::FrameList> COsdDrawingPlace::refuseWhenFull(CDrawingBudget::Item item, const char* who,
                                                                            bool answers)
{
    m_place = COsdCommandQueue::reserve(item);
    if (m_place) {
        return std::nullopt;
    }
    spdlog::error("{}: no room to queue the drawing, nothing changed", who);
    return busy(m_command, answers);
}

void COsdDrawingPlace::queueText(EOsdOp op, SScreenGroupId screen, SOsdId id, const COsdEvent::OsdItems& items,
                                 bool redraw)
{
    // Returns at once when the command took the mark earlier. Otherwise this is a late attempt
    // whose failure is accepted: handOver then gives false and the event is told that it holds no
    // mark.
    m_mark.take(screen, EOsdType_Text);
    auto event = std::make_shared<COsdEvent>(op, screen, id, items, m_command.getSn(), interfaceOf(m_command), nullptr);
    if (!redraw) {
        event->setReDraw(false);
    }
    // Ownership moves before the event is queued, because a worker may finish it and free the mark
    // before run returns. If queueing fails, no event will free the mark, so the branch below
    // does.
    const bool held = m_mark.handOver();
    event->setHoldsBusyMark(held);
    if (!COsdCommandQueue::run(m_place, event)) {
        spdlog::error("text display event of screen {} not queued", screen.getValue());
        if (held) {
            COutputGroupOsd::eraseOsdProcessorStatus(screen, EOsdType_Text);
        }
    }
}

void COsdDrawingPlace::queuePicture(EOsdOp op, SOsdPicRefreshCtrl refresh, SScreenGroupId screen, SOsdId id,
                                    const COsdImageEvent::OsdItems& items, bool parametersOnly)
{
    m_mark.take(screen, EOsdType_Picture);
    auto operation = std::make_shared<COsdImageEvent>("", "", op, refresh, screen, id, items, m_command.getSn(),
                                                      interfaceOf(m_command), nullptr);
    if (parametersOnly) {
        operation->setRefreshParamOnly(1);
    }
    const bool held = m_mark.handOver();
    operation->setHoldsBusyMark(held);
    if (!COsdCommandQueue::run(m_place, operation)) {
        spdlog::error("picture display operation of screen {} not queued", screen.getValue());
        if (held) {
            COutputGroupOsd::eraseOsdProcessorStatus(screen, EOsdType_Picture);
        }
    }
}

bool COsdDrawingPlace::CBusyMark::take(SScreenGroupId screen, uint8_t osdType)
{
    // A command holds one mark at a time: while it is held, the arguments are not looked at and
    // the first screen and kind stay in force.
    if (m_held) {
        return true;
    }
    m_screen = screen;
    m_type = osdType == EOsdType_Text ? EOsdType_Text : EOsdType_Picture;
    m_held = COutputGroupOsd::addOsdProcessorStatus(screen, m_type);
    return m_held;
}

bool COsdDrawingPlace::CBusyMark::handOver()
{
    return std::exchange(m_held, false);
}

void COsdDrawingPlace::CBusyMark::release()
{
    // The flag is cleared as it is read, so a second release, or one after handOver, does nothing.
    if (std::exchange(m_held, false)) {
        COutputGroupOsd::eraseOsdProcessorStatus(m_screen, m_type);
    }
}
