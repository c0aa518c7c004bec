#include "module/base/paramStore/CSaveProcessorParamThread.h"

#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBaseBoard.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/paramStore/CParamFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

class CSteadyPassClock : public CSaveProcessorParamThread::IPassClock {
public:
    CSaveProcessorParamThread::Clock::time_point now() override { return CSaveProcessorParamThread::Clock::now(); }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cond,
                   CSaveProcessorParamThread::Clock::time_point deadline, const std::function<bool()>& woken) override
    {
        cond.wait_until(lock, deadline, woken);
    }
};

constexpr std::chrono::seconds kQuietTime{1};

// The paths of failed writes, for a log line.
std::string pathsOf(const std::vector<CParamFile::SFailure>& failures)
{
    std::vector<std::string> seen;
    std::string paths;
    for (const CParamFile::SFailure& failure : failures) {
        if (std::find(seen.begin(), seen.end(), failure.path) == seen.end()) {
            seen.push_back(failure.path);
            paths += (paths.empty() ? "" : ", ") + failure.path;
        }
    }
    return paths;
}

// Each file is already synced when written; this flushes what else the pass changed on the file
// system of the parameter files (folders, copies).
void syncParamFileSystem()
{
    CParamFile::syncFileSystem(CConfigure().getSaveProcessorParamPath());
}

}  // namespace

CSaveProcessorParamThread::CSaveProcessorParamThread(std::shared_ptr<IPassClock> clock)
    : IBaseStoreParam(CConfigure().getSaveProcessorParamPath()),
      m_clock(clock ? std::move(clock) : std::make_shared<CSteadyPassClock>())
{
}

CSaveProcessorParamThread::~CSaveProcessorParamThread()
{
    // No pass here: at exit the objects still queued may already be gone. The program's stop path
    // writes them with stopAndSaveRest while they exist.
    stopThread();
}

void CSaveProcessorParamThread::stopThread()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopping = true;
    }
    m_queueCond.notify_all();
    deleteThread();
}

void CSaveProcessorParamThread::stopAndSaveRest()
{
    stopThread();
    bool anything = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        anything = !m_pendingParams.empty() || !m_pendingSharedParams.empty() || !m_retryParams.empty() ||
                   !m_retrySharedParams.empty();
    }
    // A host change still waiting for its quiet second, for the parameters to be ready or for the
    // retry of a failed write would otherwise be lost with the program. Hosts are served from the
    // first second on, over files loaded before that: writing them now keeps what they were told.
    if (anything) {
        spdlog::info("CSaveProcessorParamThread: writing what is still pending before the thread ends");
        savePass(true);
    }
    std::lock_guard<std::mutex> lock(m_queueMutex);
    for (const auto& [param, retry] : m_retries) {
        spdlog::error(
            "CSaveProcessorParamThread: {} could not be saved before the program ends; it keeps its "
            "last saved content",
            param->getStorePath());
    }
}

void CSaveProcessorParamThread::setParamReadyCheck(std::function<bool()> check)
{
    std::lock_guard<std::mutex> lock(m_readyMutex);
    m_paramReadyCheck = std::move(check);
}

bool CSaveProcessorParamThread::paramReady()
{
    std::function<bool()> check;
    {
        std::lock_guard<std::mutex> lock(m_readyMutex);
        check = m_paramReadyCheck;
    }
    if (check) {
        return check();
    }
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    return hub != nullptr && hub->GetDeviceParamReady();
}

void CSaveProcessorParamThread::notePendingLocked()
{
    if (!m_oldestRequest && !(m_pendingParams.empty() && m_pendingSharedParams.empty())) {
        m_oldestRequest = m_clock->now();
    }
}

void CSaveProcessorParamThread::setParamItemNew(const SStoreParamItem& request, bool useAsync)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_pendingParams.insert(request.m_params.begin(), request.m_params.end());
        m_pendingSharedParams.insert(request.m_sharedParams.begin(), request.m_sharedParams.end());
        notePendingLocked();
        if (useAsync) {
            m_bSaveParamImmediately = request.m_bImmediately;
            m_hasNewRequest = true;
            m_queueCond.notify_all();
        }
    }
    if (!useAsync) {
        saveParam();
    }
    spdlog::info("CSaveProcessorParamThread::setParamItemNew done!! useAsync{}", useAsync);
}

void CSaveProcessorParamThread::setParamItemNew(const std::vector<IBaseStoreParam*>& params, bool immediately)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    for (IBaseStoreParam* param : params) {
        if (param != nullptr) {
            m_pendingParams.insert(param);
        }
    }
    notePendingLocked();
    m_bSaveParamImmediately = immediately;
    m_hasNewRequest = true;
    m_queueCond.notify_all();
}

void CSaveProcessorParamThread::saveSubBoardParam(uint16_t slot, ESubBoardID type)
{
    CSubBoardSimulator* board =
        CDeviceSimulator::getInstance()->getSubBoardSimulator<CSubBoardSimulator*>(slot, type, 1);
    // A card is ready once its start has loaded its file; a card that is available but not ready
    // still holds its defaults.
    if (board == nullptr || !board->isReady()) {
        return;
    }
    if (auto* store = dynamic_cast<IBaseStoreParam*>(board)) {
        setParamItemNew(SStoreParamItem({store}, {}, false), true);
    }
}

bool CSaveProcessorParamThread::startToSave()
{
    {
        // Nothing pending: the hub is not asked at all.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_pendingParams.empty() && m_pendingSharedParams.empty() && !retryDueLocked(m_clock->now())) {
            return false;
        }
    }
    return paramReady();
}

bool CSaveProcessorParamThread::retryDueLocked(Clock::time_point now) const
{
    return std::any_of(m_retries.begin(), m_retries.end(),
                       [now](const auto& entry) { return !entry.second.blocked && entry.second.due <= now; });
}

void CSaveProcessorParamThread::probeBlockedPaths()
{
    std::vector<std::pair<IBaseStoreParam*, std::vector<CParamFile::SFailure>>> blocked;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        for (const auto& [param, retry] : m_retries) {
            if (retry.blocked) {
                blocked.emplace_back(param, retry.failedWrites);
            }
        }
    }
    if (blocked.empty()) {
        return;
    }
    // Outside the queue lock: requests are not held up by the file system.
    std::vector<IBaseStoreParam*> writable;
    for (const auto& [param, failures] : blocked) {
        if (std::all_of(failures.begin(), failures.end(), CParamFile::canWriteAgain)) {
            writable.push_back(param);
        }
    }
    std::lock_guard<std::mutex> lock(m_queueMutex);
    const Clock::time_point now = m_clock->now();
    // The objects whose failure is said again now, in one line: one cause (a full or read-only file
    // system) blocks them all.
    std::string objects;
    std::vector<CParamFile::SFailure> failedWrites;
    for (auto& [param, retry] : m_retries) {
        if (!retry.blocked) {
            continue;
        }
        if (std::find(writable.begin(), writable.end(), param) != writable.end()) {
            spdlog::debug("CSaveProcessorParamThread: {} can be written again, written at this pass",
                          param->getStorePath());
            retry.blocked = false;
            retry.due = now;
        } else if (now - retry.lastReport >= kFailureReport) {
            objects += (objects.empty() ? "" : ", ") + param->getStorePath();
            failedWrites.insert(failedWrites.end(), retry.failedWrites.begin(), retry.failedWrites.end());
            retry.lastReport = now;
            retry.failures = 0;
        }
    }
    if (!objects.empty()) {
        const bool full =
            std::any_of(failedWrites.begin(), failedWrites.end(),
                        [](const CParamFile::SFailure& failure) { return CParamFile::lacksRoom(failure.error); });
        spdlog::error("CSaveProcessorParamThread: {} still not saved, {} cannot be written{}; tried again once it can",
                      objects, pathsOf(failedWrites), full ? " (no room on its file system)" : "");
    }
}

void CSaveProcessorParamThread::takeRetriesLocked(Clock::time_point now, bool all, std::set<IBaseStoreParam*>& params,
                                                  std::set<std::shared_ptr<IBaseStoreParam>>& sharedParams)
{
    const auto blocked = [&](IBaseStoreParam* param) {
        const auto retry = m_retries.find(param);
        return !all && retry != m_retries.end() && retry->second.blocked;
    };
    const auto due = [&](IBaseStoreParam* param) {
        const auto retry = m_retries.find(param);
        return all || retry == m_retries.end() || (!retry->second.blocked && retry->second.due <= now);
    };
    // A new request for an object whose path cannot be written waits with it for the probe: the
    // attempt could only fail again.
    for (auto it = params.begin(); it != params.end();) {
        if (blocked(*it)) {
            m_retryParams.insert(*it);
            it = params.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = sharedParams.begin(); it != sharedParams.end();) {
        if (blocked(it->get())) {
            m_retrySharedParams.insert(*it);
            it = sharedParams.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_retryParams.begin(); it != m_retryParams.end();) {
        if (params.count(*it) != 0 || due(*it)) {
            params.insert(*it);
            it = m_retryParams.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_retrySharedParams.begin(); it != m_retrySharedParams.end();) {
        if (sharedParams.count(*it) != 0 || params.count(it->get()) != 0 || due(it->get())) {
            sharedParams.insert(*it);
            it = m_retrySharedParams.erase(it);
        } else {
            ++it;
        }
    }
}

void CSaveProcessorParamThread::noteResultLocked(IBaseStoreParam* param, const SOutcome& outcome, Clock::time_point now,
                                                 SPassFailures& newFailures)
{
    const auto found = m_retries.find(param);
    if (outcome.saved) {
        if (found != m_retries.end()) {
            spdlog::info("CSaveProcessorParamThread: {} saved again", param->getStorePath());
            m_retries.erase(found);
        }
        return;
    }
    const std::string reason =
        outcome.reason.empty() ? std::string("its object gave nothing to write") : outcome.reason;
    const char* const next = outcome.blocked ? "once its path can be written" : "after a while";
    if (found == m_retries.end()) {
        SRetry& retry = m_retries[param];
        retry.interval = kFirstRetry;
        retry.due = now + retry.interval;
        retry.lastReport = now;
        retry.failedWrites = outcome.failedWrites;
        retry.blocked = outcome.blocked;
        SNewFailures& same = outcome.blocked ? newFailures.blocked : newFailures.other;
        same.paths += (same.paths.empty() ? "" : ", ") + param->getStorePath();
        if (same.reason.empty()) {
            same.reason = reason;
        }
        return;
    }
    SRetry& retry = found->second;
    retry.interval = std::min<Clock::duration>(retry.interval * 2, kLongestRetry);
    retry.due = now + retry.interval;
    retry.failedWrites = outcome.failedWrites;
    retry.blocked = outcome.blocked;
    ++retry.failures;
    if (now - retry.lastReport >= kFailureReport) {
        spdlog::error("CSaveProcessorParamThread: {} still not saved ({} more failed attempts; {}), tried again {}",
                      param->getStorePath(), retry.failures, reason, next);
        retry.lastReport = now;
        retry.failures = 0;
    } else {
        spdlog::debug("CSaveProcessorParamThread: {} not saved again ({})", param->getStorePath(), reason);
    }
}

std::set<IBaseStoreParam*> CSaveProcessorParamThread::getSaveParamItemsNew()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_pendingSharedParams.empty()) {
        m_oldestRequest.reset();
    }
    return std::exchange(m_pendingParams, {});
}

std::set<std::shared_ptr<IBaseStoreParam>> CSaveProcessorParamThread::getSaveParamItemsSharedPtr()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_pendingParams.empty()) {
        m_oldestRequest.reset();
    }
    return std::exchange(m_pendingSharedParams, {});
}

bool CSaveProcessorParamThread::paramToJson(nlohmann::json& /*json*/)
{
    return false;
}

bool CSaveProcessorParamThread::loadParamFromJson(const nlohmann::json& /*json*/)
{
    return false;
}

bool CSaveProcessorParamThread::loadParamFromFile(const std::string& /*path*/)
{
    return false;
}

bool CSaveProcessorParamThread::loadParam()
{
    std::lock_guard<std::mutex> lock(m_saveMutex);
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    return hub != nullptr && hub->loadParam();
}

CSaveProcessorParamThread::SOutcome CSaveProcessorParamThread::saveOne(IBaseStoreParam* param)
{
    SOutcome outcome;
    // The writers below say their failures at debug level while this scope collects them: this
    // thread reports a failure once, and tries again only when it can get through.
    CParamFile::CFailureScope failures;
    try {
        outcome.saved = !CDualBackupParamStore(param).saveParam().empty();
    } catch (const std::exception& e) {
        outcome.saved = false;
        outcome.reason = e.what();
    } catch (...) {
        outcome.saved = false;
        outcome.reason = "unknown exception";
    }
    if (outcome.saved) {
        // Written, but a copy beside it was not (a backup): nobody tries that again, so it is said now,
        // in one line however many there are.
        const std::vector<CParamFile::SFailure>& side = failures.failures();
        if (!side.empty()) {
            spdlog::error("CSaveProcessorParamThread: {} saved, but not {} beside it ({})", param->getStorePath(),
                          pathsOf(side), side.front().reason);
        }
        return outcome;
    }
    // An object without a file of its own (the hub) reports empty text by design: nothing to retry.
    if (param->getStorePath().empty()) {
        outcome.saved = true;
        return outcome;
    }
    for (const CParamFile::SFailure& failure : failures.failures()) {
        if (outcome.reason.empty()) {
            outcome.reason = failure.reason;
        }
        if (std::none_of(outcome.failedWrites.begin(), outcome.failedWrites.end(),
                         [&](const CParamFile::SFailure& known) { return known.path == failure.path; })) {
            outcome.failedWrites.push_back(failure);
        }
    }
    // A path that cannot be written, or a file system without room, fails again until that changes:
    // probed each second rather than tried on the doubling back-off, so that it is written within
    // a second of its room coming back.
    outcome.blocked =
        std::any_of(outcome.failedWrites.begin(), outcome.failedWrites.end(), [](const CParamFile::SFailure& failure) {
            return CParamFile::lacksRoom(failure.error) || !CParamFile::canWrite(failure.path);
        });
    return outcome;
}

std::string CSaveProcessorParamThread::saveParam()
{
    savePass(false);
    return {};
}

void CSaveProcessorParamThread::savePass(bool atStop)
{
    const Clock::time_point start = Clock::now();
    std::lock_guard<std::mutex> saveLock(m_saveMutex);
    spdlog::info("tarvik CSaveProcessorParamThread::saveParamNew");
    IBaseStoreParam* self = this;
    // Before the parameters are ready only the stop writes, and a card that has not loaded its file
    // yet holds its defaults: the file it has stays as it is.
    const bool cardsMayHoldDefaults = atStop && !paramReady();

    std::set<IBaseStoreParam*> params = getSaveParamItemsNew();
    std::set<std::shared_ptr<IBaseStoreParam>> sharedParams = getSaveParamItemsSharedPtr();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        takeRetriesLocked(m_clock->now(), atStop, params, sharedParams);
    }
    // Each object's outcome; the failed ones are tried again.
    std::vector<std::pair<IBaseStoreParam*, SOutcome>> results;
    std::set<std::shared_ptr<IBaseStoreParam>> failedSharedParams;
    std::set<IBaseStoreParam*> failedParams;
    const auto write = [&](IBaseStoreParam* param) {
        // Retired since it was queued (a deleted screen's feature): writing it would bring back the
        // folder its owner's deletion removed.
        if (!param->isSaveEnabled()) {
            results.emplace_back(param, SOutcome{});
            return true;
        }
        if (cardsMayHoldDefaults) {
            auto* card = dynamic_cast<CBaseBoard*>(param);
            if (card != nullptr && !card->isReady()) {
                spdlog::info("CSaveProcessorParamThread: {} not written, its card has not loaded it yet",
                             param->getStorePath());
                results.emplace_back(param, SOutcome{});
                return true;
            }
        }
        SOutcome outcome = saveOne(param);
        const bool saved = outcome.saved;
        results.emplace_back(param, std::move(outcome));
        return saved;
    };
    for (IBaseStoreParam* param : params) {
        if (param == self) {
            continue;
        }
        spdlog::info("tarvik CSaveProcessorParamThread::saveParamNew() className:{}", typeid(*param).name());
        if (!write(param)) {
            failedParams.insert(param);
        }
    }
    for (const std::shared_ptr<IBaseStoreParam>& param : sharedParams) {
        spdlog::info("tarvik CSaveProcessorParamThread::saveParamNew() SharedPtrclassName:{}", typeid(*param).name());
        if (param.get() == self || params.count(param.get()) != 0) {
            continue;
        }
        if (!write(param.get())) {
            failedSharedParams.insert(param);
        }
    }

    syncParamFileSystem();
    spdlog::info("CSaveProcessorParamThread::saveParam end cost {}ms",
                 std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());

    // Failed objects wait for their retry apart from the pending sets: a disk or a path that keeps
    // refusing is not rewritten every second with the rest of its files.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    const Clock::time_point now = m_clock->now();
    // A full or read-only file system fails every file of a pass: one line says them all.
    SPassFailures newFailures;
    for (const auto& [param, outcome] : results) {
        noteResultLocked(param, outcome, now, newFailures);
    }
    for (const auto& [failures, next] : {std::pair{&newFailures.blocked, "once its path can be written"},
                                         std::pair{&newFailures.other, "after a while"}}) {
        if (!failures->paths.empty()) {
            spdlog::error("CSaveProcessorParamThread: {} not saved ({}), tried again {}", failures->paths,
                          failures->reason, next);
        }
    }
    m_retryParams.insert(failedParams.begin(), failedParams.end());
    m_retrySharedParams.insert(failedSharedParams.begin(), failedSharedParams.end());
}

void CSaveProcessorParamThread::ThreadRun()
{
    bool woken = false;
    bool overdue = false;
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        const Clock::time_point now = m_clock->now();
        Clock::time_point deadline = now + kQuietTime;
        // Requests less than a second apart never leave a quiet second: the oldest one pending
        // bounds the wait. Once that bound has passed unwritten (the parameters were not ready),
        // the passes keep their one-second pace rather than spin.
        if (m_oldestRequest && *m_oldestRequest + kLongestDelay > now) {
            deadline = std::min(deadline, *m_oldestRequest + kLongestDelay);
        }
        for (const auto& [param, retry] : m_retries) {
            if (retry.due > now) {
                deadline = std::min(deadline, retry.due);
            }
        }
        if (!m_hasNewRequest && !m_stopping) {
            m_clock->waitUntil(lock, m_queueCond, deadline,
                               [this] { return m_hasNewRequest.load() || m_stopping.load(); });
        }
        woken = m_hasNewRequest;
        overdue = m_oldestRequest && m_clock->now() >= *m_oldestRequest + kLongestDelay;
    }
    if (m_stopping) {
        return;
    }
    probeBlockedPaths();
    if (woken) {
        if (m_bSaveParamImmediately && startToSave()) {
            saveParam();
            spdlog::info("tarvik CSaveProcessorParamThread::saveProcessorParam savePath: m_bSaveParamImmediately");
        } else if (overdue && startToSave()) {
            saveParam();
            spdlog::info("CSaveProcessorParamThread: requests without a quiet second written {} s after the oldest",
                         kLongestDelay.count());
        }
    } else if (startToSave()) {
        saveParam();
        spdlog::info("tarvik CSaveProcessorParamThread::saveProcessorParam savePath: not m_bSaveParamImmediately");
    }
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_bSaveParamImmediately = false;
    m_hasNewRequest = false;
}
