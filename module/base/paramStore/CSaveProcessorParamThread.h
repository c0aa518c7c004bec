#pragma once

#include "core/interface/ESubBoardID.h"
#include "runtime/paramStore/CParamFile.h"
#include "runtime/paramStore/IBaseStoreParam.h"
#include "runtime/thread/IBaseThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct SStoreParamItem;

// Writes the parameter files. Save requests are merged into two pending sets; a pass writes all of
// them, each object through a CDualBackupParamStore, followed by one sync of the file systems:
// at once when the latest request was immediate, otherwise after a full second without a request
// or, when requests keep coming, ten seconds after the oldest one still pending; never while the
// device parameters are not ready (during start-up loading requests only accumulate).
// An object whose save failed because a path it writes cannot be written (a folder in place of the
// file, a read-only file system) or has no room (a full file system, a quota) waits until that path
// can be written: the path is probed every second, which writes nothing (is the folder writable, is
// the room for the file there), and the object is written at the first probe that passes. Any other
// failure is tried again after a second, then after intervals that double up to a minute. A failure
// is logged once, with its reason, then at most once a minute while it lasts, and its end once;
// the failures that begin in one pass share one line, as do those said again at one probe (a full
// or read-only file system fails every file on it); the writers' own lines about it go to debug level. A new request
// for a failed object whose path can be written writes it at the next pass as usual, and the first write that succeeds
// ends it. Stopping the thread writes what is still pending, failed objects included, in a last pass, ready or not: the
// files were loaded before the first host was served.
class CSaveProcessorParamThread : public IBaseThread, public IBaseStoreParam {
public:
    using Clock = std::chrono::steady_clock;

    // Time source of the passes and their wait for a request; tests drive it by hand.
    class IPassClock {
    public:
        virtual ~IPassClock() = default;
        virtual Clock::time_point now() = 0;
        // Waits on `cond` (with `lock` held on entry and exit) until `woken()` or the deadline.
        virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cond,
                               Clock::time_point deadline, const std::function<bool()>& woken) = 0;
    };

    // A deferred save waits for a quiet second, but never longer than this after its request.
    static constexpr std::chrono::seconds kLongestDelay{10};
    // A failed object is tried again after kFirstRetry, each further failure doubling the wait up
    // to kLongestRetry; a failure that lasts is logged again after kFailureReport.
    static constexpr std::chrono::seconds kFirstRetry{1};
    static constexpr std::chrono::seconds kLongestRetry{60};
    static constexpr std::chrono::seconds kFailureReport{60};

    // Null: the monotonic clock.
    explicit CSaveProcessorParamThread(std::shared_ptr<IPassClock> clock = nullptr);
    // Ends the thread without writing: what is still pending is the stop path's to write
    // (stopAndSaveRest), since at exit the objects it names may be gone.
    ~CSaveProcessorParamThread() override;

    // Ends the thread, then writes on the caller's thread what is still pending. Every way the program
    // stops calls it before its objects go, once no further request can come (the thread manager
    // hands the thread out no more). Before the device parameters are ready a card that has not
    // loaded its file yet is not written: it still holds its defaults.
    void stopAndSaveRest();

    // Merges the request into the pending sets. Asynchronous: records its immediate flag and wakes
    // the thread. Otherwise: writes everything pending on the caller's thread.
    void setParamItemNew(const SStoreParamItem& request, bool useAsync);
    void setParamItemNew(const std::vector<IBaseStoreParam*>& params, bool immediately);
    // Queues the parameter file of an available card for a deferred save, once the card is ready
    // (its file loaded): before that, a save would write its defaults over the file.
    void saveSubBoardParam(uint16_t slot, ESubBoardID type);

    // True when the device parameters are ready and something is pending.
    bool startToSave();
    // Take the pending sets, leaving them empty.
    std::set<IBaseStoreParam*> getSaveParamItemsNew();
    std::set<std::shared_ptr<IBaseStoreParam>> getSaveParamItemsSharedPtr();

    // The thread has no file of its own.
    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    bool loadParamFromFile(const std::string& path) override;
    // One write pass of everything pending; always empty text.
    std::string saveParam() override;
    // The whole device's load (the hub's), under the save lock.
    bool loadParam() override;

    // Held by every write pass; the backup export and import take it to keep passes out.
    std::mutex& getSaveMutex() { return m_saveMutex; }
    // Where the thread reads "device parameters ready": the hub's flag unless set here.
    void setParamReadyCheck(std::function<bool()> check);

protected:
    void ThreadRun() override;

private:
    bool paramReady();
    // Ends the thread's loop and waits for it.
    void stopThread();
    // Notes when the oldest pending request came; the queue lock is held.
    void notePendingLocked();
    // What became of one object in a pass.
    struct SOutcome {
        // Written, or nothing to write.
        bool saved = true;
        // Why not, and the writes that failed, one per path (probed before the next attempt).
        std::string reason;
        std::vector<CParamFile::SFailure> failedWrites;
        bool blocked = false;
    };
    // Saves one object with its backup copy.
    SOutcome saveOne(IBaseStoreParam* param);
    // One write pass: what is pending, and the failed objects whose retry is due (all of them
    // when `atStop`, which also writes before the device parameters are ready).
    void savePass(bool atStop);
    // Probes the paths of the objects that wait for one; a path that can be written again makes its
    // object due at once.
    void probeBlockedPaths();
    // Moves the failed objects to retry now into the pass's sets; the queue lock is held. A
    // failed object requested again is written with the request.
    void takeRetriesLocked(Clock::time_point now, bool all, std::set<IBaseStoreParam*>& params,
                           std::set<std::shared_ptr<IBaseStoreParam>>& sharedParams);
    // Whether a failed object is due; the queue lock is held.
    bool retryDueLocked(Clock::time_point now) const;
    // The objects of one pass whose failure begins, to be said in one line: their paths and the first
    // reason, apart for those that wait for a probe and those on the back-off.
    struct SNewFailures {
        std::string paths;
        std::string reason;
    };
    struct SPassFailures {
        SNewFailures blocked;
        SNewFailures other;
    };
    // The back-off and the throttled log of one object after a write (a failure that begins is added
    // to `newFailures`); the queue lock is held.
    void noteResultLocked(IBaseStoreParam* param, const SOutcome& outcome, Clock::time_point now,
                          SPassFailures& newFailures);

    std::shared_ptr<IPassClock> m_clock;
    std::mutex m_saveMutex;
    std::atomic<bool> m_hasNewRequest{false};
    std::atomic<bool> m_bSaveParamImmediately{false};
    std::atomic<bool> m_stopping{false};
    std::mutex m_queueMutex;
    std::condition_variable m_queueCond;
    std::set<IBaseStoreParam*> m_pendingParams;
    std::set<std::shared_ptr<IBaseStoreParam>> m_pendingSharedParams;
    // When the oldest request of the pending sets came; none while they are empty.
    std::optional<Clock::time_point> m_oldestRequest;
    // Objects whose last write failed, waiting for their retry (guarded by m_queueMutex).
    struct SRetry {
        Clock::time_point due;
        Clock::duration interval{};
        Clock::time_point lastReport;
        // Failed attempts since the last log line.
        unsigned failures = 0;
        // The writes the last attempt could not make; while one of them cannot get through
        // (`blocked`), the object is not tried at all.
        std::vector<CParamFile::SFailure> failedWrites;
        bool blocked = false;
    };
    std::map<IBaseStoreParam*, SRetry> m_retries;
    std::set<IBaseStoreParam*> m_retryParams;
    std::set<std::shared_ptr<IBaseStoreParam>> m_retrySharedParams;
    std::mutex m_readyMutex;
    std::function<bool()> m_paramReadyCheck;
};
