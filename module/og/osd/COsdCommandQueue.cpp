/*
 * Passes display events to the device's drawing budget with the bytes their drawing may need, or
 * to a substitute function when one is set. Work goes in directly through run, or through reserve
 * and then run with the place obtained, which lets it replace older waiting work of the same item.
 */
#include "module/og/osd/COsdCommandQueue.h"

#include "module/og/osd/COsdEvent.h"
#include "module/og/osd/COsdImageEvent.h"

#include <mutex>
#include <utility>

namespace {

std::mutex g_queueMutex;
COsdCommandQueue::Queue g_queue;  // guarded by g_queueMutex

}  // namespace

std::size_t COsdCommandQueue::drawingBytesOf(const std::shared_ptr<CBaseEvent>& event)
{
    if (const auto text = std::dynamic_pointer_cast<COsdEvent>(event)) {
        return text->drawingBytes();
    }
    if (const auto picture = std::dynamic_pointer_cast<COsdImageEvent>(event)) {
        return picture->drawingBytes();
    }
    return 0;
}

bool COsdCommandQueue::run(const std::shared_ptr<CBaseEvent>& event)
{
    // The function is copied under the lock and called after the lock is freed, so a queue that
    // calls back into this class does not deadlock.
    Queue queue;
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        queue = g_queue;
    }
    if (queue) {
        return queue(event);
    }
    return CDrawingBudget::instance().runEvent(drawingBytesOf(event), event);
}

CDrawingBudget::CPlace COsdCommandQueue::reserve(CDrawingBudget::Item item)
{
    return CDrawingBudget::instance().reserve(item);
}

bool COsdCommandQueue::run(CDrawingBudget::CPlace& place, const std::shared_ptr<CBaseEvent>& event)
{
    Queue queue;
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        queue = g_queue;
    }
    if (queue) {
        // The substitute has no drawing line, so the reserved place is given up first.
        place = {};
        return queue(event);
    }
    CDrawingBudget::Adopt adopt;
    if (const auto text = std::dynamic_pointer_cast<COsdEvent>(event)) {
        // Receives the waiting event that this one replaces; an older event of another type is
        // left alone.
        adopt = [text](const std::shared_ptr<CBaseEvent>& older) {
            if (const auto replaced = std::dynamic_pointer_cast<COsdEvent>(older)) {
                text->adoptReplaced(*replaced);
            }
        };
    } else if (const auto picture = std::dynamic_pointer_cast<COsdImageEvent>(event)) {
        adopt = [picture](const std::shared_ptr<CBaseEvent>& older) {
            if (const auto replaced = std::dynamic_pointer_cast<COsdImageEvent>(older)) {
                picture->adoptReplaced(*replaced);
            }
        };
    }
    return place.runEvent(drawingBytesOf(event), event, std::move(adopt));
}

void COsdCommandQueue::setQueueForTesting(Queue queue)
{
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queue = std::move(queue);
}
