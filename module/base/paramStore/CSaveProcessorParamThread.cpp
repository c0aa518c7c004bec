#include "module/base/paramStore/CSaveProcessorParamThread.h"

#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/paramStore/SStoreParamItem.h"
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
    bool retries = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        retries = !m_retryParams.empty() || !m_retrySharedParams.empty();
    }
    // A host change still waiting for its quiet second, or for the retry of a failed write, would
    // otherwise be lost with the program.
    if (startToSave() || (retries && paramReady())) {
        spdlog::info("CSaveProcessorParamThread: writing what is still pending before the thread ends");
        savePass(true);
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
                       [now](const auto& entry) { return entry.second.due <= now; });
}

void CSaveProcessorParamThread::takeRetriesLocked(Clock::time_point now, bool all, std::set<IBaseStoreParam*>& params,
                                                  std::set<std::shared_ptr<IBaseStoreParam>>& sharedParams)
{
    const auto due = [&](IBaseStoreParam* param) {
        const auto retry = m_retries.find(param);
        return all || retry == m_retries.end() || retry->second.due <= now;
    };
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

void CSaveProcessorParamThread::noteResultLocked(IBaseStoreParam* param, bool saved, Clock::time_point now)
{
    const auto found = m_retries.find(param);
    if (saved) {
        if (found != m_retries.end()) {
            spdlog::info("CSaveProcessorParamThread: {} saved again", param->getStorePath());
            m_retries.erase(found);
        }
        return;
    }
    if (found == m_retries.end()) {
        SRetry& retry = m_retries[param];
        retry.interval = kFirstRetry;
        retry.due = now + retry.interval;
        retry.lastReport = now;
        spdlog::error("CSaveProcessorParamThread: {} not saved, tried again after {} s, then less often",
                      param->getStorePath(), kFirstRetry.count());
        return;
    }
    SRetry& retry = found->second;
    retry.interval = std::min<Clock::duration>(retry.interval * 2, kLongestRetry);
    retry.due = now + retry.interval;
    ++retry.failures;
    if (now - retry.lastReport >= kFailureReport) {
        spdlog::error("CSaveProcessorParamThread: {} still not saved ({} more failed attempts), next in {} s",
                      param->getStorePath(), retry.failures,
                      std::chrono::duration_cast<std::chrono::seconds>(retry.interval).count());
        retry.lastReport = now;
        retry.failures = 0;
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

bool CSaveProcessorParamThread::saveOne(IBaseStoreParam* param)
{
    try {
        if (!CDualBackupParamStore(param).saveParam().empty()) {
            return true;
        }
    } catch (const std::exception& e) {
        spdlog::error("CSaveProcessorParamThread: saving {} failed: {}", typeid(*param).name(), e.what());
    } catch (...) {
        spdlog::error("CSaveProcessorParamThread: saving {} failed", typeid(*param).name());
    }
    // An object without a file of its own (the hub) reports empty text by design: nothing to retry.
    return param->getStorePath().empty();
}

std::string CSaveProcessorParamThread::saveParam()
{
    savePass(false);
    return {};
}

void CSaveProcessorParamThread::savePass(bool allRetries)
{
    const Clock::time_point start = Clock::now();
    std::lock_guard<std::mutex> saveLock(m_saveMutex);
    spdlog::info("tarvik CSaveProcessorParamThread::saveParamNew");
    IBaseStoreParam* self = this;

    std::set<IBaseStoreParam*> params = getSaveParamItemsNew();
    std::set<std::shared_ptr<IBaseStoreParam>> sharedParams = getSaveParamItemsSharedPtr();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        takeRetriesLocked(m_clock->now(), allRetries, params, sharedParams);
    }
    // Each object's outcome: true written (or nothing to write), false to be tried again.
    std::vector<std::pair<IBaseStoreParam*, bool>> results;
    std::set<std::shared_ptr<IBaseStoreParam>> failedSharedParams;
    std::set<IBaseStoreParam*> failedParams;
    for (IBaseStoreParam* param : params) {
        if (param == self) {
            continue;
        }
        spdlog::info("tarvik CSaveProcessorParamThread::saveParamNew() className:{}", typeid(*param).name());
        // Retired since it was queued (a deleted screen's feature): writing it would bring back the
        // folder its owner's deletion removed.
        if (!param->isSaveEnabled()) {
            results.emplace_back(param, true);
            continue;
        }
        const bool saved = saveOne(param);
        results.emplace_back(param, saved);
        if (!saved) {
            failedParams.insert(param);
        }
    }
    for (const std::shared_ptr<IBaseStoreParam>& param : sharedParams) {
        spdlog::info("tarvik CSaveProcessorParamThread::saveParamNew() SharedPtrclassName:{}", typeid(*param).name());
        if (param.get() == self || params.count(param.get()) != 0) {
            continue;
        }
        if (!param->isSaveEnabled()) {
            results.emplace_back(param.get(), true);
            continue;
        }
        const bool saved = saveOne(param.get());
        results.emplace_back(param.get(), saved);
        if (!saved) {
            failedSharedParams.insert(param);
        }
    }

    syncParamFileSystem();
    spdlog::info("CSaveProcessorParamThread::saveParam end cost {}ms",
                 std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());

    // Failed objects wait for their retry apart from the pending sets: a disk or a path that keeps
    // refusing is tried less and less often instead of rewriting the rest of its files every second.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    const Clock::time_point now = m_clock->now();
    for (const auto& [param, saved] : results) {
        noteResultLocked(param, saved, now);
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
