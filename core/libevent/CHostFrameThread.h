#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs the host commands read by the event loop, in the order they were read, on a thread of its
// own: a handler that works for milliseconds (a screen rebuilt, a file written, a lock held by the
// frame or save thread) then delays the commands behind it, never the loop that answers the other
// hosts' heartbeats and writes their answers.
class CHostFrameThread {
public:
    CHostFrameThread() = default;
    ~CHostFrameThread();
    CHostFrameThread(const CHostFrameThread&) = delete;
    CHostFrameThread& operator=(const CHostFrameThread&) = delete;

    void start();
    // Lets the running task end, drops the queued ones and joins the thread.
    void stop();
    // Any thread: queues `task` behind the ones already queued; false when the thread is not running.
    bool post(std::function<void()> task);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_running = false;
    std::thread m_thread;
};
