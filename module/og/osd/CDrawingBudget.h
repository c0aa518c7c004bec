#pragma once

#include "runtime/utils/CShareBudget.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class CBaseEvent;

// Large drawing (a text display's picture, a picture display's decoding and thumbnails, a screen's
// background sent to its cards) holds tens of MiB while it runs, on whichever pool thread runs it:
// screens drawing at once would add their peaks past any bound of one drawing. Each drawing says
// before it starts what it holds at most, and starts only when that fits the device's one budget
// beside what runs already. Until then it waits in order, on no thread; a drawing that ends starts
// the waiting ones that now fit. A drawing larger than the whole budget runs alone.
//
// What runs at once is one count for the whole device. What waits is bounded by the screens and
// their items: a command takes its place in the line (reserve) before it changes the model, and is
// refused with the model as it was when the line is full; a drawing of an item that waits already
// (the same screen, item and kind of work) replaces the older one, which would only draw what the
// newer draws again. A drawing of an item being drawn waits for that one to end, so an item takes
// one thread at most: one host repeating a command holds one thread and one place, not the line.
class CDrawingBudget {
public:
    // The device's budget for drawing at once.
    static constexpr std::size_t kDefaultBytes = std::size_t{64} << 20;
    // The most drawings that wait; past it a drawing is not queued (its caller reports that).
    // VORA_DRAWING_MAX_WAITING sets another for the device's budget (the whole-program tests).
    static constexpr std::size_t kMaxWaiting = 64;

    using Work = std::function<void()>;
    // What a drawing draws: its kind, screen, item and kind of work (see item()). Drawings of one
    // item replace each other while they wait.
    using Item = std::uint64_t;
    enum class EItemKind : std::uint8_t { Text = 1, Picture = 2, Background = 3 };
    // Called, under the budget's lock and before the newer drawing can start, with the event of
    // the waiting drawing it replaces: what the older one held for its end (a busy mark) becomes
    // the newer one's. It must not call the budget.
    using Adopt = std::function<void(const std::shared_ptr<CBaseEvent>& older)>;
    // Hands `work` to a thread: the worker pool, or what a test put in its place. False when it
    // could not be handed over.
    using Start = std::function<bool(Work)>;

    static CDrawingBudget& instance();

    static Item item(EItemKind kind, std::uint16_t screen, std::uint16_t id, std::uint8_t work,
                     std::uint8_t variant = 0);

    // A place in the line for one drawing of an item, promised before the command changes its
    // model; a place that is never used is given back when it goes.
    class CPlace {
    public:
        CPlace() = default;
        CPlace(CPlace&& other) noexcept;
        CPlace& operator=(CPlace&& other) noexcept;
        CPlace(const CPlace&) = delete;
        CPlace& operator=(const CPlace&) = delete;
        ~CPlace();

        explicit operator bool() const { return m_budget != nullptr; }
        Item item() const { return m_item; }
        // The item once the command knows it (a new item's id comes from the model).
        void setItem(Item item) { m_item = item; }
        // Runs as run() runs, in the promised place: it replaces a waiting drawing of the same
        // item or waits behind the others, never refused for the line's length. False only when
        // no thread takes it (or the place is empty). The place is used up either way.
        bool run(std::size_t bytes, Work work);
        bool runEvent(std::size_t bytes, const std::shared_ptr<CBaseEvent>& event, Adopt adopt = {});

    private:
        friend class CDrawingBudget;
        CPlace(CDrawingBudget* budget, Item item) : m_budget(budget), m_item(item) {}
        void giveBack();

        CDrawingBudget* m_budget = nullptr;
        Item m_item = 0;
    };

    // A place for a drawing of `item`: empty when kMaxWaiting drawings wait or are promised and
    // none of them draws the item (its drawing could then only replace the waiting one). The line
    // may pass kMaxWaiting by the places promised at the same time, one per command being handled.
    CPlace reserve(Item item);

    explicit CDrawingBudget(std::size_t total = kDefaultBytes, std::size_t maxWaiting = kMaxWaiting);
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
    // Places promised and not yet used.
    std::size_t promised() const;
    // Waiting drawings replaced by a newer one of their item, since the start.
    std::size_t replaced() const;

    // Runs `work` on the calling thread once `bytes` fit, in its turn with those that wait, and
    // gives them back when it returns (what it throws passes on). For work that must run inside a
    // longer one that waits for it (the power-on chain); the caller's thread waits meanwhile.
    void runHere(std::size_t bytes, const Work& work);
    std::size_t totalLimit() const { return m_budget.totalLimit(); }
    std::size_t maxWaiting() const { return m_maxWaiting; }

    // Put in place of the worker pool (an empty function restores it).
    void setStartForTesting(Start start);

private:
    struct SHere;
    struct SWaiting {
        std::size_t bytes = 0;
        Work work;
        std::optional<Item> item;
        std::shared_ptr<CBaseEvent> event;
        std::shared_ptr<SHere> here;  // set for runHere: its caller runs it
    };
    bool runItem(Item item, std::size_t bytes, Work work, const std::shared_ptr<CBaseEvent>& event, const Adopt& adopt);
    static Work eventWork(const std::shared_ptr<CBaseEvent>& event);
    // Moves what now fits out of the line; the caller starts it without the lock.
    std::deque<SWaiting> takeReadyLocked();
    void startReady(std::deque<SWaiting>& ready);
    // Hands the work over with its bytes already taken; gives them back when that fails.
    bool begin(std::size_t bytes, std::optional<Item> item, Work work);
    void finish(std::size_t bytes, std::optional<Item> item);
    // Whether a waiting drawing goes before a new one: one that waits for room, not for its item.
    bool lineAheadLocked() const;
    bool startOnPool(Work work);

    CShareBudget m_budget;
    const std::size_t m_maxWaiting;
    mutable std::mutex m_mutex;
    std::condition_variable m_hereReady;
    std::deque<SWaiting> m_waiting;         // guarded by m_mutex
    std::map<Item, std::size_t> m_running;  // items being drawn; guarded by m_mutex
    std::size_t m_promised = 0;             // guarded by m_mutex
    std::size_t m_replaced = 0;             // guarded by m_mutex
    Start m_start;                          // guarded by m_mutex
};
