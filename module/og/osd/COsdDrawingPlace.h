#pragma once

#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "module/og/osd/CDrawingBudget.h"
#include "module/og/osd/COsdEvent.h"
#include "module/og/osd/COsdImageEvent.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <optional>

// What one display command holds for the drawing of an item: the screen's busy mark of the item's
// kind and the item's place in the device's drawing line (CDrawingBudget). Both are taken before
// the command changes its model, so that a refusal leaves the model as it was; both are handed to
// the text event or picture operation the command queues, and what was not handed over is given
// back when the command's hold goes.
class COsdDrawingPlace {
public:
    using FrameList = CBaseFrame::FrameList;

    explicit COsdDrawingPlace(CHostToArmBaseFrame& command) : m_command(command) {}
    COsdDrawingPlace(const COsdDrawingPlace&) = delete;
    COsdDrawingPlace& operator=(const COsdDrawingPlace&) = delete;

    // The drawing line's names of a text display's and a picture display's work: the same item
    // and work replace each other while they wait.
    static CDrawingBudget::Item textItem(SScreenGroupId screen, SOsdId id, EOsdOp op, bool redraw = true);
    static CDrawingBudget::Item pictureItem(SScreenGroupId screen, SOsdId id, EOsdOp op,
                                            SOsdPicRefreshCtrl refresh = {}, bool parametersOnly = false);

    // Takes the screen's mark of the kind in one step: false when it is marked already (by queued
    // or running work). The caller logs and answers the refusal.
    bool takeMark(SScreenGroupId screen, uint8_t osdType) { return m_mark.take(screen, osdType); }
    // Gives the mark back now, for work that takes the screen's mark for itself.
    void releaseMark() { m_mark.release(); }

    // Takes the screen's mark of the kind before the command changes anything. Held by another
    // command's work, the request is refused whole: `busyLog` is logged and the answer is status 13, or
    // nothing for a command that never answers.
    std::optional<FrameList> refuseWhileBusy(SScreenGroupId screen, uint8_t osdType, const char* busyLog,
                                             bool answers = true);
    // Takes the item's place in the drawing line before the command changes anything. A line full of
    // other items' drawings refuses the request whole: status 13, or nothing for a command that
    // never answers, and the model as it was.
    std::optional<FrameList> refuseWhenFull(CDrawingBudget::Item item, const char* who, bool answers = true);
    // The item once the command knows it (a new item's id comes from the model).
    void setItem(CDrawingBudget::Item item) { m_place.setItem(item); }

    // A text event for the item, queued in its place with the mark when the command holds it (a
    // command without the busy check tries to take it now; work queued while another holds it must not
    // free that mark, and takes it over when it replaces that work).
    void queueText(EOsdOp op, SScreenGroupId screen, SOsdId id, const COsdEvent::OsdItems& items, bool redraw = true);
    // A picture operation for the item. A command that changes the picture itself takes the mark first
    // and is refused while it is held: an operation queued without it cannot claim its screen and drops
    // its work. Only a parameters-only update (a move) may go without it.
    void queuePicture(EOsdOp op, SOsdPicRefreshCtrl refresh, SScreenGroupId screen, SOsdId id,
                      const COsdImageEvent::OsdItems& items, bool parametersOnly = false);

private:
    // The busy mark of a screen as one test-and-set: taken by the command that will queue work for
    // the screen, handed to that work, which frees it when it ends, or given back when nothing is
    // queued.
    class CBusyMark {
    public:
        CBusyMark() = default;
        CBusyMark(const CBusyMark&) = delete;
        CBusyMark& operator=(const CBusyMark&) = delete;
        ~CBusyMark() { release(); }

        // False when the screen is marked already (by queued or running work).
        bool take(SScreenGroupId screen, uint8_t osdType);
        // Whether the mark was held; the caller's work frees it from now on.
        bool handOver();
        void release();

    private:
        SScreenGroupId m_screen;
        uint8_t m_type = EOsdType_Text;
        bool m_held = false;
    };

    CHostToArmBaseFrame& m_command;
    // Given back before the mark when neither was handed over.
    CBusyMark m_mark;
    CDrawingBudget::CPlace m_place;
};
