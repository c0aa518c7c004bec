#pragma once

#include "module/og/osd/CDrawingBudget.h"

#include <cstddef>
#include <functional>
#include <memory>

class CBaseEvent;

// Where the display commands queue their events and operations: the worker pool, or what a test
// put in its place.
class COsdCommandQueue {
public:
    using Queue = std::function<bool(const std::shared_ptr<CBaseEvent>&)>;
    // True when the event was queued: on the worker pool once its drawing fits the device's
    // drawing budget (CDrawingBudget), waiting on no thread until then.
    static bool run(const std::shared_ptr<CBaseEvent>& event);
    // A place in the drawing line for the item, taken before a command changes its model; empty
    // when the line is full (see CDrawingBudget::reserve).
    static CDrawingBudget::CPlace reserve(CDrawingBudget::Item item);
    // Queues the event in its place: it replaces a waiting event of the same item, taking over
    // its busy mark. False only when no thread takes it.
    static bool run(CDrawingBudget::CPlace& place, const std::shared_ptr<CBaseEvent>& event);
    // What a text event or a picture operation draws at most; 0 for any other event.
    static std::size_t drawingBytesOf(const std::shared_ptr<CBaseEvent>& event);
    // An empty function restores the worker pool.
    static void setQueueForTesting(Queue queue);
};
