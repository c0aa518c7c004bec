#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// How startThread, pauseThread and resumeThread return.
enum EThreadOpt : int {
    // After changing the state, wait until a pass of ThreadRun that is running has finished.
    ThreadOpt_Wait = 0,
    // Return at once (any value other than ThreadOpt_Wait).
    ThreadOpt_NoWait = 1,
};

// Base of the long-lived threads. A subclass implements one pass of its work in ThreadRun; the base
// runs that pass over and over on its own thread and lets other threads start, pause, resume and
// stop it. A paused thread waits on a condition, it never spins.
//
// Rules for subclasses:
// - ThreadRun paces itself (waits or sleeps as its work needs); the base adds no delay between passes.
// - A started subclass calls deleteThread() in its own destructor: the base destructor calls it too,
//   but by then the subclass part is gone while the thread may still be inside ThreadRun.
// - A subclass whose ThreadRun blocks wakes it before calling deleteThread().
// - Never call pauseThread/resumeThread/startThread with ThreadOpt_Wait from inside ThreadRun: the
//   pass holds the run mutex that the call would wait for.
// - A subclass whose work can drop the last reference to the object that owns it returns that
//   reference from keepOwnerForPass(). The owner then cannot go away halfway through a pass; when
//   the end of the pass lets it go, the object is destroyed on its own thread, which the destructor
//   lets run out instead of joining it.
class IBaseThread {
public:
    IBaseThread() = default;
    virtual ~IBaseThread();
    IBaseThread(const IBaseThread&) = delete;
    IBaseThread& operator=(const IBaseThread&) = delete;

    // Makes the thread, paused unless runNow. Normally reached through startThread.
    void creatThread(bool runNow);
    // Makes the thread when there is none; otherwise sets it running (runNow) or paused and wakes it.
    void startThread(bool runNow, EThreadOpt opt);
    // Pausing does not interrupt a running pass: the thread stops before its next pass.
    void pauseThread(EThreadOpt opt);
    void resumeThread(EThreadOpt opt);
    // Stops the thread and waits for it to end; startThread afterwards makes a new thread. Called
    // from the thread's own pass it returns at once and the thread ends after that pass.
    //
    // A thread that ended by itself (its pass threw, or it called deleteThread) counts as stopped:
    // startThread or creatThread joins what is left of it and makes a new one. Called from the
    // thread's own pass after its deleteThread, they undo the stop and the thread carries on.
    void deleteThread();

    bool threadIsRunning() const { return m_running.load(); }
    bool threadIsPause() const { return m_paused.load(); }

protected:
    virtual void preRun() {}
    // One pass of the work, called with the run mutex held.
    virtual void ThreadRun() = 0;
    virtual void afterRun() {}
    virtual void pauseThread_callBack() {}
    virtual void resumeThread_callBack() {}
    // Held by the thread while it runs preRun, a pass, a pause or resume callback or afterRun, and
    // released after them; null holds nothing.
    virtual std::shared_ptr<void> keepOwnerForPass() { return nullptr; }

private:
    void BaseThreadRun();
    void setPaused(bool paused, EThreadOpt opt);
    const char* typeName() const;
    bool isOwnThread() const;
    // Joins and forgets the thread once running is cleared; m_threadMutex held.
    void joinEndedThreadLocked();

    std::unique_ptr<std::thread> m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_paused{false};
    std::mutex m_pauseMutex;
    std::mutex m_runMutex;
    std::condition_variable m_condition;
    std::mutex m_threadMutex;
    // Id of the thread while it runs BaseThreadRun, so calls from its own pass are told apart.
    std::atomic<std::thread::id> m_ownId{};
    // A flag on the running thread's stack, set when the object is destroyed by that thread itself;
    // read and written only by that thread.
    bool* m_destroyedByOwnThread = nullptr;
};
