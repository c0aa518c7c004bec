#pragma once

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
// completion of one send and the next.
class CBaseSender {
public:
    static constexpr uint32_t kMinimumGapUs = 100;
    static constexpr const char* kInterfaceName = "eth2";

    CBaseSender();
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
    void callbackSend();
    void onTimerCallback();
    void activate(struct event* which);

    static void messageCallback(int, short, void* arg);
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
    struct event* m_stopEvent = nullptr;  // activated by the destructor
    uint64_t m_lastSendTime = 0;
    bool m_sending = false;
    uint32_t m_minimumGapUs = kMinimumGapUs;
    bool m_stopping = false;  // under the queue lock
    bool m_finished = false;  // under the queue lock
};
