/*
 * Checks on a worker whether a picture decodes, and sends the answers of imports. start() plans
 * the check on the calling thread and answers at once for a missing file, a refused picture or a
 * full queue; `done` is not called in those cases. Otherwise the work goes to the drawing budget,
 * and a CTurn shared between start() and the work delivers one outcome, whether the work runs or
 * its last copy is destroyed without running. send() is independent of this: it passes an answer
 * to the process-wide sender if one is set, else to the data manager.
 */
#include "module/og/osd/CPictureImportTurn.h"

#include "core/interface/CDataManager.h"
#include "module/og/osd/CDrawingBudget.h"
#include "module/og/osd/COsdMemory.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/picture/CPictureImportCheck.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <mutex>
#include <utility>

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

std::mutex g_senderMutex;
CPictureImportTurn::Sender g_sender;  // guarded by g_senderMutex

// One check's outcome, told once: by the check when it ends, or as dropped when the budget let go
// of its work without running it. A drop before the budget has even said it took the work is the
// budget's refusal, which start() answers itself.
class CTurn {
public:
    explicit CTurn(CPictureImportTurn::Done done) : m_done(std::move(done)) {}

    void end(CPictureImportTurn::EResult result)
    {
        CPictureImportTurn::Done done;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // After a normal run the guard's destructor still reports a drop, and this check
            // discards it.
            if (m_told) {
                return;
            }
            m_told = true;
            done = std::move(m_done);
        }
        done(result);
    }

    void workDropped()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_taken) {
                m_droppedBeforeTaken = true;
                return;
            }
        }
        // end() locks m_mutex itself, so it can be called only once the block above has released
        // it.
        end(CPictureImportTurn::EResult::Dropped);
    }

    void taken()
    {
        bool dropped = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_taken = true;
            dropped = m_droppedBeforeTaken;
        }
        // The work may have run and ended before this point, which also sets the flag; end() then
        // finds the outcome told and does nothing.
        if (dropped) {
            end(CPictureImportTurn::EResult::Dropped);
        }
    }

private:
    std::mutex m_mutex;
    CPictureImportTurn::Done m_done;  // guarded by m_mutex
    bool m_told = false;              // guarded by m_mutex
    bool m_taken = false;             // guarded by m_mutex
    bool m_droppedBeforeTaken = false;
};

// Lives as long as some copy of the work does: its end without a run is a drop.
struct SWorkGuard {
    explicit SWorkGuard(std::shared_ptr<CTurn> turn) : turn(std::move(turn)) {}
    SWorkGuard(const SWorkGuard&) = delete;
    SWorkGuard& operator=(const SWorkGuard&) = delete;
    ~SWorkGuard() { turn->workDropped(); }
    std::shared_ptr<CTurn> turn;
};

}  // namespace

CPictureImportTurn::EStart CPictureImportTurn::start(const std::string& who, const std::string& path, Done done)
{
    const CPictureImportCheck::SPlan plan = CPictureImportCheck::plan(path);
    switch (plan.plan) {
        case CPictureImportCheck::EPlan::NoFile: return EStart::NoFile;
        case CPictureImportCheck::EPlan::Refused:
            spdlog::error("{} picture {} cannot be decoded whole: resource exceed!", who, path);
            return EStart::Refused;
        case CPictureImportCheck::EPlan::Decode: break;
    }
    CDrawingBudget& budget = CDrawingBudget::instance();
    if (plan.bytes > budget.totalLimit()) {
        spdlog::error(
            "{} picture {} needs {:.1f} MiB to be checked, more than the {:.1f} MiB of drawing: resource "
            "exceed!",
            who, path, static_cast<double>(plan.bytes) / kMiB, static_cast<double>(budget.totalLimit()) / kMiB);
        return EStart::Refused;
    }
    auto turn = std::make_shared<CTurn>(std::move(done));
    auto guard = std::make_shared<SWorkGuard>(turn);
    // Copies of the lambda share one guard, so copying or destroying some of them reports nothing
    // until the last is gone.
    const bool queued = budget.run(static_cast<std::size_t>(plan.bytes), [guard, path, who] {
        bool decodes = false;
        try {
            decodes = CPictureImportCheck::decodes(path);
        } catch (const std::exception& error) {
            spdlog::error("{} picture {} check failed: {}", who, path, error.what());
        }
        giveBackFreedMemory();
        if (!decodes) {
            spdlog::error("{} picture {} cannot be decoded whole: resource exceed!", who, path);
        }
        guard->turn->end(decodes ? EResult::Decodes : EResult::Fails);
    });
    // Gives up this function's share, leaving the guard's life to the budget's copies. After a
    // refusal the guard ends with m_taken unset, so `done` is not called.
    guard.reset();
    if (!queued) {
        spdlog::error("{} picture {} not checked: the drawing queue is full", who, path);
        return EStart::NotQueued;
    }
    spdlog::info("{} picture {} is checked on a worker: {:.1f} MiB of drawing", who, path,
                 static_cast<double>(plan.bytes) / kMiB);
    // `done` may run right here, or may already have run on the worker, before start() returns, so
    // a caller must not hold a lock that it needs.
    turn->taken();
    return EStart::Started;
}

void CPictureImportTurn::send(const std::shared_ptr<SFrameWrapper>& answer)
{
    if (answer == nullptr) {
        return;
    }
    // The sender is copied and then called without the lock, so it may itself call
    // setSenderForTesting().
    Sender sender;
    {
        std::lock_guard<std::mutex> lock(g_senderMutex);
        sender = g_sender;
    }
    if (sender) {
        sender(answer);
        return;
    }
    // Without a data manager the answer is dropped silently.
    if (CDataManager* data = CCenterManager::getInstance()->getDataManager()) {
        data->setOutputFrame(answer);
    }
}

void CPictureImportTurn::setSenderForTesting(Sender sender)
{
    std::lock_guard<std::mutex> lock(g_senderMutex);
    g_sender = std::move(sender);
}
