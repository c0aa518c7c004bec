#pragma once

#include "runtime/utils/CShareBudget.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class CBaseEvent;

// Large drawing (a text display's picture, a picture display's decoding and thumbnails, a screen's
// background sent to its cards) holds tens of MiB while it runs, on whichever pool thread runs it:
// screens drawing at once would add their peaks past any bound of one drawing. Each drawing says
// before it starts what it holds at most, and starts only when that fits the device's one budget
// beside what runs already. Until then it waits in order, on no thread; a drawing that ends starts
// the waiting ones that now fit. A drawing larger than the whole budget runs alone.
//
// What runs at once is one count for the whole device: the drawings are queued by commands that
// hold their screen's busy mark, so what waits is bounded by the screens, and each host's turn is
// that of its screens.
class CDrawingBudget {
public:
    // The device's budget for drawing at once.
    static constexpr std::size_t kDefaultBytes = std::size_t{64} << 20;
    // The most drawings that wait; past it a drawing is not queued (its caller reports that).
    static constexpr std::size_t kMaxWaiting = 64;

    using Work = std::function<void()>;
    // Hands `work` to a thread: the worker pool, or what a test put in its place. False when it
    // could not be handed over.
    using Start = std::function<bool(Work)>;

    static CDrawingBudget& instance();

    explicit CDrawingBudget(std::size_t total = kDefaultBytes);
    CDrawingBudget(const CDrawingBudget&) = delete;
    CDrawingBudget& operator=(const CDrawingBudget&) = delete;

    // Runs `work` on a pool thread once `bytes` fit the budget, and gives them back when it has
    // returned. Work of 0 bytes starts at once. False when it was neither started nor queued
    // (nothing runs); what `work` throws is logged.
    bool run(std::size_t bytes, Work work);
    // An event processed (its chain on the same thread) as run() runs work.
    bool runEvent(std::size_t bytes, const std::shared_ptr<CBaseEvent>& event);

    std::size_t heldInAll() const { return m_budget.heldInAll(); }
    std::size_t waiting() const;
    std::size_t totalLimit() const { return m_budget.totalLimit(); }

    // Put in place of the worker pool (an empty function restores it).
    void setStartForTesting(Start start);

private:
    struct SWaiting {
        std::size_t bytes;
        Work work;
    };
    // Hands the work over with its bytes already taken; gives them back when that fails.
    bool begin(std::size_t bytes, Work work);
    void finish(std::size_t bytes);
    bool startOnPool(Work work);

    CShareBudget m_budget;
    mutable std::mutex m_mutex;
    std::deque<SWaiting> m_waiting;  // guarded by m_mutex
    Start m_start;                   // guarded by m_mutex
};
