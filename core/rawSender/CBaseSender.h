#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct event;
struct event_base;
struct SFrameWrapper;
class IRawLink;

// A sending thread with its own event loop and its own raw link on the FPGA
// interface: frames leave one at a time from a queue, with at least the
// minimum gap (or the frame's own interval when longer) between the
// completion of one send and the next. Every wait (the gap, the pause before
// a failed send is tried again) is a timer of the sender's loop, so a waiting
// sender sleeps.
class CBaseSender {
public:
    static constexpr uint32_t kMinimumGapUs = 100;
    static constexpr const char* kInterfaceName = "eth2";

    // How the sender behaves while its link keeps failing: the frame is tried
    // again after a pause that starts at firstRetryPause and doubles with every
    // further failure up to maxRetryPause; the failure is logged at once, then
    // at most once per failureLogInterval.
    struct Pacing {
        std::chrono::microseconds firstRetryPause{1000};
        std::chrono::microseconds maxRetryPause{1000000};
        std::chrono::seconds failureLogInterval{10};
    };

    CBaseSender();
    explicit CBaseSender(Pacing pacing);
    virtual ~CBaseSender();
    CBaseSender(const CBaseSender&) = delete;
    CBaseSender& operator=(const CBaseSender&) = delete;

    // Starts the thread; 0.
    int init();
    // The base version writes nothing and answers the frame's length.
    virtual int sendData(const std::shared_ptr<SFrameWrapper>& frame);

    // Queues a frame behind the others and wakes the thread.
    void pushFrame(const std::shared_ptr<SFrameWrapper>& frame);
    // Frames still waiting.
    std::size_t queuedFrames();
    // Whether the thread has ended (no link, or stopped).
    bool finished() const;
    // How many times the thread has looked at its queue (diagnostics: a
    // sender that waits is not woken until its wait is over or a frame comes).
    uint64_t queueChecks() const { return m_queueChecks.load(); }
    // Ends the loop and joins the thread. Derived classes call it from their
    // destructors, before the thread could call into a half-destroyed object.
    void stop();

protected:
    // The link frames are written to; null until create has opened it.
    std::shared_ptr<IRawLink> m_link;
    int m_fd = -1;

private:
    void onThreadProc();
    int create();
    int createRawSocket(const std::string& interfaceName);
    void onMessage();
    // Sends the front frame; the result of sendData, below 1 when it failed or threw.
    int sendFront(const std::shared_ptr<SFrameWrapper>& front);
    void onSendFailed(int error);
    void onSendWorked();
    void callbackSend();
    void onTimerCallback();
    void activate(struct event* which);
    // The queue is looked at again after `delay`, and not before.
    void waitFor(std::chrono::microseconds delay);

    static void messageCallback(int, short, void* arg);
    static void waitCallback(int, short, void* arg);
    static void sendCallback(int, short, void* arg);
    static void timerCallback(int, short, void* arg);
    static void stopCallback(int, short, void* arg);

    mutable std::mutex m_queueLock;
    std::thread m_thread;
    std::list<std::shared_ptr<SFrameWrapper>> m_queue;
    event_base* m_base = nullptr;
    struct event* m_messageEvent = nullptr;
    struct event* m_sendEvent = nullptr;
    struct event* m_timerEvent = nullptr;
    struct event* m_waitEvent = nullptr;  // one-shot: the end of a gap or of a retry pause
    struct event* m_stopEvent = nullptr;  // activated by the destructor
    uint64_t m_lastSendTime = 0;
    bool m_sending = false;
    uint32_t m_minimumGapUs = kMinimumGapUs;
    const Pacing m_pacing;
    // Failed sends of the front frame in a row, and since the last log line.
    uint64_t m_failures = 0;
    uint64_t m_failuresNotLogged = 0;
    std::chrono::steady_clock::time_point m_lastFailureLog;
    std::chrono::microseconds m_retryPause{0};
    std::atomic<uint64_t> m_queueChecks{0};
    bool m_stopping = false;  // under the queue lock
    bool m_finished = false;  // under the queue lock
};
