/*
 * Limits the memory that drawings take at once: each names its bytes, starts when they fit and
 * otherwise waits in one line. Work comes in through run or runEvent, through runHere in the
 * caller's own thread, or through a place from reserve, which ties it to an item. Bytes are taken
 * under m_mutex before the work starts; finish gives them back and starts those next in line.
 * Methods ending in Locked need m_mutex held, while begin, startReady and finish must be called
 * without it.
 */
#include "module/og/osd/CDrawingBudget.h"

#include "runtime/app/CCenterManager.h"
#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorkerManager.h"
#include "runtime/worker/ThreadPool.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <utility>

namespace {
// Every drawing counts under one key: the budget is the device's.
constexpr CShareBudget::Key kWholeDevice = 0;
constexpr double kDrawingMiB = 1024.0 * 1024.0;

// Accepts a whole decimal number above 0. "12x" fails because text is left over, "-1" because an
// unsigned parse takes no minus sign; both give the default.
std::size_t configuredMaxWaiting()
{
    const char* text = std::getenv("VORA_DRAWING_MAX_WAITING");
    if (text == nullptr || *text == '\0') {
        return CDrawingBudget::kMaxWaiting;
    }
    std::size_t most = 0;
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), most);
    if (error != std::errc() || end != view.data() + view.size() || most == 0) {
        spdlog::error("VORA_DRAWING_MAX_WAITING \"{}\" is not a count of drawings, {} is used", view,
                      CDrawingBudget::kMaxWaiting);
        return CDrawingBudget::kMaxWaiting;
    }
    return most;
}
}  // namespace

CDrawingBudget& CDrawingBudget::instance()
{
    static CDrawingBudget budget(kDefaultBytes, configuredMaxWaiting());
    return budget;
}

CDrawingBudget::CDrawingBudget(std::size_t total, std::size_t maxWaiting)
    : m_budget(total, total), m_maxWaiting(maxWaiting)
{
}

// A runHere caller's turn: set under the budget's lock when its bytes were taken for it.
struct CDrawingBudget::SHere {
    bool ready = false;
};

// Packs the fields side by side, each cast to Item before its shift so that no bits are lost: kind
// 1, screen 2, id 3, work 4, variant 5 give 0x0001000200030405.
CDrawingBudget::Item CDrawingBudget::item(EItemKind kind, std::uint16_t screen, std::uint16_t id, std::uint8_t work,
                                          std::uint8_t variant)
{
    return (static_cast<Item>(kind) << 48) | (static_cast<Item>(screen) << 32) | (static_cast<Item>(id) << 16) |
           (static_cast<Item>(work) << 8) | variant;
}

// Empties the source, so that one promise is not given back twice.
CDrawingBudget::CPlace::CPlace(CPlace&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr)), m_item(other.m_item)
{
}

CDrawingBudget::CPlace& CDrawingBudget::CPlace::operator=(CPlace&& other) noexcept
{
    if (this != &other) {
        giveBack();
        m_budget = std::exchange(other.m_budget, nullptr);
        m_item = other.m_item;
    }
    return *this;
}

CDrawingBudget::CPlace::~CPlace()
{
    giveBack();
}

void CDrawingBudget::CPlace::giveBack()
{
    if (CDrawingBudget* budget = std::exchange(m_budget, nullptr); budget != nullptr) {
        std::lock_guard<std::mutex> lock(budget->m_mutex);
        --budget->m_promised;
    }
}

bool CDrawingBudget::CPlace::run(std::size_t bytes, Work work)
{
    // The place is spent here whatever follows: runItem ends the promise, the destructor finds
    // nothing to give back, and a second run returns false.
    CDrawingBudget* budget = std::exchange(m_budget, nullptr);
    return budget != nullptr && budget->runItem(m_item, bytes, std::move(work), nullptr, {});
}

bool CDrawingBudget::CPlace::runEvent(std::size_t bytes, const std::shared_ptr<CBaseEvent>& event, Adopt adopt)
{
    CDrawingBudget* budget = std::exchange(m_budget, nullptr);
    if (budget == nullptr) {
        return false;
    }
    // The promise must end here, since the place has already let go of the budget and runItem is
    // not reached.
    if (event == nullptr) {
        std::lock_guard<std::mutex> lock(budget->m_mutex);
        --budget->m_promised;
        return false;
    }
    return budget->runItem(m_item, bytes, eventWork(event), event, adopt);
}

CDrawingBudget::CPlace CDrawingBudget::reserve(Item item)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An item already in line needs no new place, as its newer drawing replaces the waiting one.
    // For others, promises count too: with a limit of 4, three waiting and one promised mean
    // refusal.
    const bool itemWaits = std::any_of(m_waiting.begin(), m_waiting.end(),
                                       [item](const SWaiting& waiting) { return waiting.item == item; });
    if (!itemWaits && m_waiting.size() + m_promised >= m_maxWaiting) {
        spdlog::error("drawing refused: {} drawings wait and {} are promised", m_waiting.size(), m_promised);
        return {};
    }
    ++m_promised;
    return CPlace(this, item);
}

bool CDrawingBudget::runItem(Item item, std::size_t bytes, Work work, const std::shared_ptr<CBaseEvent>& event,
                             const Adopt& adopt)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The promise turns into a running or waiting drawing under one lock, so reserve does not
        // see the place free in between.
        --m_promised;
        const auto older = std::find_if(m_waiting.begin(), m_waiting.end(),
                                        [item](const SWaiting& waiting) { return waiting.item == item; });
        if (older != m_waiting.end()) {
            // The newer drawing goes to the end of the line: it must run after whatever of the
            // item's other work (another kind of work) was queued after the one it replaces.
            if (adopt && older->event != nullptr) {
                // Called with m_mutex held, so it must not call back into the budget.
                adopt(older->event);
            }
            m_waiting.erase(older);
            ++m_replaced;
            spdlog::info("waiting drawing of item {:#x} replaced by a newer one", item);
            m_waiting.push_back({bytes, std::move(work), item, event, nullptr});
            return true;
        }
        // A drawing of an item that is being drawn waits for it to end: one item never takes
        // two threads, so a host repeating a command holds one thread and one place.
        const bool startsNow =
            m_running.count(item) == 0 && (bytes == 0 || (!lineAheadLocked() && m_budget.tryTake(kWholeDevice, bytes)));
        // tryTake stands last in the condition because it takes the bytes when it succeeds; after
        // an earlier test fails, nothing has to be given back. A drawing of 0 bytes passes the
        // line but still waits for its own item.
        if (!startsNow) {
            spdlog::info("drawing of {:.1f} MiB waits: {:.1f} of {:.1f} MiB drawing", bytes / kDrawingMiB,
                         m_budget.heldInAll() / kDrawingMiB, m_budget.totalLimit() / kDrawingMiB);
            m_waiting.push_back({bytes, std::move(work), item, event, nullptr});
            return true;
        }
        // Marked under the lock that made the decision, so another drawing of the item already
        // waits, even before the thread starts.
        ++m_running[item];
    }
    return begin(bytes, item, std::move(work));
}

bool CDrawingBudget::run(std::size_t bytes, Work work)
{
    if (bytes == 0) {
        return startOnPool(std::move(work));
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Those that wait go first: a small drawing never overtakes a large one for ever.
        if (lineAheadLocked() || !m_budget.tryTake(kWholeDevice, bytes)) {
            // The limit is tested only for a drawing that has to wait; one that fits starts even
            // when promises fill the line.
            if (m_waiting.size() + m_promised >= m_maxWaiting) {
                spdlog::error("drawing of {:.1f} MiB not queued: {} drawings wait already", bytes / kDrawingMiB,
                              m_waiting.size());
                return false;
            }
            spdlog::info("drawing of {:.1f} MiB waits: {:.1f} of {:.1f} MiB drawing", bytes / kDrawingMiB,
                         m_budget.heldInAll() / kDrawingMiB, m_budget.totalLimit() / kDrawingMiB);
            m_waiting.push_back({bytes, std::move(work), std::nullopt, nullptr, nullptr});
            return true;
        }
    }
    return begin(bytes, std::nullopt, std::move(work));
}

// An entry whose item is being drawn waits for that drawing first, so it holds nobody back.
// Entries without an item, from run or runHere, do.
bool CDrawingBudget::lineAheadLocked() const
{
    return std::any_of(m_waiting.begin(), m_waiting.end(), [this](const SWaiting& waiting) {
        return !waiting.item || m_running.count(*waiting.item) == 0;
    });
}

CDrawingBudget::Work CDrawingBudget::eventWork(const std::shared_ptr<CBaseEvent>& event)
{
    // The captured pointer keeps the event alive while its work waits in line.
    return [event] {
        CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager();
        if (workers != nullptr) {
            // Failures were told to the event's creator; an inline run rethrows them for us to log.
            workers->process(event);
        }
    };
}

bool CDrawingBudget::runEvent(std::size_t bytes, const std::shared_ptr<CBaseEvent>& event)
{
    if (event == nullptr) {
        return false;
    }
    return run(bytes, eventWork(event));
}

// Blocks until its turn comes and is not refused for a full line. A caller that already holds
// bytes could end up waiting for itself.
void CDrawingBudget::runHere(std::size_t bytes, const Work& work)
{
    if (bytes != 0) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (lineAheadLocked() || !m_budget.tryTake(kWholeDevice, bytes)) {
            spdlog::info("drawing of {:.1f} MiB waits in its caller: {:.1f} of {:.1f} MiB drawing", bytes / kDrawingMiB,
                         m_budget.heldInAll() / kDrawingMiB, m_budget.totalLimit() / kDrawingMiB);
            // Shared with the entry, because takeReadyLocked erases the entry when the turn comes.
            // The flag is tested at each wake-up, as notify_all wakes all waiting callers.
            auto here = std::make_shared<SHere>();
            m_waiting.push_back({bytes, Work{}, std::nullopt, nullptr, here});
            m_hereReady.wait(lock, [&here] { return here->ready; });
        }
    }
    try {
        if (work) {
            work();
        }
    } catch (...) {
        finish(bytes, std::nullopt);
        throw;
    }
    finish(bytes, std::nullopt);
}

// Bytes and item are already counted on entry, and finish undoes that once: after the work on the
// pool, whether it threw or not, or here when no thread takes it.
bool CDrawingBudget::begin(std::size_t bytes, std::optional<Item> item, Work work)
{
    const bool started = startOnPool([this, bytes, item, work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& error) {
            spdlog::error("drawing failed: {}", error.what());
        } catch (...) {
            spdlog::error("drawing failed");
        }
        finish(bytes, item);
    });
    if (!started) {
        finish(bytes, item);
    }
    return started;
}

// With 60 MiB free and a line of A 50 (its item being drawn), B 40, C 30 and D 10, A is passed
// over, B is taken, and C stops the walk with 20 left; D waits although it would fit.
std::deque<CDrawingBudget::SWaiting> CDrawingBudget::takeReadyLocked()
{
    std::deque<SWaiting> ready;
    bool woke = false;
    // In order: a drawing whose item is being drawn is passed over until that ends; the first
    // other one that does not fit stops the rest.
    for (auto next = m_waiting.begin(); next != m_waiting.end();) {
        if (next->item && m_running.count(*next->item) != 0) {
            ++next;
            continue;
        }
        if (!m_budget.tryTake(kWholeDevice, next->bytes)) {
            break;
        }
        if (next->here != nullptr) {
            next->here->ready = true;
            woke = true;
        } else {
            if (next->item) {
                ++m_running[*next->item];
            }
            ready.push_back(std::move(*next));
        }
        next = m_waiting.erase(next);
    }
    if (woke) {
        m_hereReady.notify_all();
    }
    return ready;
}

void CDrawingBudget::startReady(std::deque<SWaiting>& ready)
{
    for (SWaiting& next : ready) {
        if (!begin(next.bytes, next.item, std::move(next.work))) {
            spdlog::error("waiting drawing of {:.1f} MiB dropped: no thread takes it", next.bytes / kDrawingMiB);
        }
    }
}

// Bytes and item are released before the line is searched, so the next drawing of the same item
// can start at once. If no thread takes a ready one, begin calls finish again; each round removes
// entries from the line, so this ends.
void CDrawingBudget::finish(std::size_t bytes, std::optional<Item> item)
{
    std::deque<SWaiting> ready;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_budget.give(kWholeDevice, bytes);
        if (item) {
            // The entry goes at 0 because other methods test only whether the item is in the map.
            if (const auto running = m_running.find(*item); running != m_running.end() && --running->second == 0) {
                m_running.erase(running);
            }
        }
        ready = takeReadyLocked();
    }
    startReady(ready);
}

bool CDrawingBudget::startOnPool(Work work)
{
    Start start;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied so that it is called without the lock: a start that runs the work at once comes
        // back through finish, which locks.
        start = m_start;
    }
    if (start) {
        return start(std::move(work));
    }
    CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager();
    if (workers == nullptr) {
        return false;
    }
    try {
        workers->getThreadPool().enqueue(std::move(work));
        return true;
    } catch (const std::exception& error) {
        spdlog::error("drawing not queued: {}", error.what());
        return false;
    }
}

std::size_t CDrawingBudget::waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting.size();
}

std::size_t CDrawingBudget::promised() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_promised;
}

std::size_t CDrawingBudget::replaced() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_replaced;
}

// An empty start brings back the worker pool.
void CDrawingBudget::setStartForTesting(Start start)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_start = std::move(start);
}
