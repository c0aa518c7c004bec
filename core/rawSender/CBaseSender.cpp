/*
 * Drives a paced send queue from one libevent thread. pushFrame appends a frame and activates the
 * message event; onMessage then checks the gap, sends the front frame through the virtual sendData
 * and activates the send event, whose callback stamps the completion time and activates the
 * message event again, so the queue drains one frame per round. The queue, the stop and finished
 * flags and the creation of the events that other threads activate are guarded by m_queueLock;
 * pacing and failure state belong to the loop thread alone. init starts the thread, and stop must
 * join it before anything is freed.
 */
#include "core/rawSender/CBaseSender.h"

#include "core/interface/SFrameWrapper.h"
#include "platform/rawlink/IRawLink.h"

#include <event2/event.h>
#include <event2/thread.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
uint64_t nowUs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Nothing may leave a libevent callback or the thread by exception.
template <typename Body>
void guarded(const char* where, Body&& body) noexcept
{
    try {
        body();
    } catch (const std::exception& error) {
        spdlog::error("CBaseSender {} exception: {}", where, error.what());
    } catch (...) {
        spdlog::error("CBaseSender {} exception", where);
    }
}
}  // namespace

CBaseSender::CBaseSender() : CBaseSender(Pacing{}) {}

CBaseSender::CBaseSender(Pacing pacing) : m_pacing(pacing), m_retryPause(pacing.firstRetryPause) {}

CBaseSender::~CBaseSender()
{
    // The loop thread uses these events, so it is joined before they are freed, and the events go
    // before the base they belong to.
    stop();
    for (struct event* which : {m_messageEvent, m_sendEvent, m_timerEvent, m_waitEvent, m_stopEvent}) {
        if (which != nullptr) {
            event_free(which);
        }
    }
    if (m_base != nullptr) {
        event_base_free(m_base);
    }
}

void CBaseSender::stop()
{
    {
        // create takes the same lock to make the stop event and read the flag, so a stop at any
        // moment is seen: either the event exists here, or create finds m_stopping set.
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_stopping = true;
        // An activation stays pending until the loop runs it, so a stop that
        // comes before the dispatch is not lost.
        if (m_stopEvent != nullptr) {
            event_active(m_stopEvent, EV_READ, 0);
        }
    }
    // Joined without the lock, because onThreadProc takes it as its last step. The joinable test
    // lets the derived and the base destructor both call stop.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// Returns 0 even if the link can't be opened later, since that happens on the new thread;
// finished() then shows it.
int CBaseSender::init()
{
    // Before the thread exists, so that the destructor can stop its loop.
    evthread_use_pthreads();
    m_thread = std::thread([this] { onThreadProc(); });
    return 0;
}

void CBaseSender::onThreadProc()
{
    guarded("thread", [this] {
        if (create() == 0) {
            spdlog::info("{}, {}, murvo, ", "onThreadProc", __LINE__);
            event_base_dispatch(m_base);
        } else {
            spdlog::info("{}, {}, murvo, ", "onThreadProc", __LINE__);
        }
        spdlog::info("{}, {}, murvo, ", "onThreadProc", __LINE__);
    });
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_finished = true;
}

int CBaseSender::create()
{
    event_base* base = event_base_new();
    if (base == nullptr) {
        std::fputs("Could not initialize libevent!\n", stderr);
        std::exit(1);
    }
    // Lets event_active from pushFrame or stop wake a loop that is blocked waiting.
    evthread_make_base_notifiable(base);
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_base = base;
        m_stopEvent = event_new(m_base, -1, 0, stopCallback, this);
        if (m_stopping) {
            event_active(m_stopEvent, EV_READ, 0);
        }
    }
    m_fd = createRawSocket(kInterfaceName);
    if (m_fd <= 0) {
        return -1;
    }
    // Dispatch returns once no event is pending or active. This repeating timer stays pending, so
    // an idle sender keeps its loop although the timer's handler is empty.
    m_timerEvent = event_new(m_base, -1, EV_PERSIST, timerCallback, this);
    const timeval tenSeconds{10, 0};
    event_add(m_timerEvent, &tenSeconds);
    m_waitEvent = event_new(m_base, -1, 0, waitCallback, this);
    // pushFrame tests m_messageEvent under this lock. A frame pushed earlier is found by the queue
    // check below; a later one activates the event itself.
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_messageEvent = event_new(m_base, -1, EV_PERSIST, messageCallback, this);
    m_sendEvent = event_new(m_base, -1, EV_PERSIST, sendCallback, this);
    event_add(m_messageEvent, nullptr);
    event_add(m_sendEvent, nullptr);
    spdlog::info("{}, {}, m_fd={}", "create", __LINE__, m_fd);
    // Frames queued before the loop existed.
    if (!m_queue.empty()) {
        event_active(m_messageEvent, EV_READ, 0);
    }
    return 0;
}

int CBaseSender::createRawSocket(const std::string& interfaceName)
{
    IRawLink::OpenResult result;
    std::unique_ptr<IRawLink> link = IRawLink::open(interfaceName, &result);
    if (link == nullptr) {
        switch (result.error) {
            case IRawLink::EOpenError::NoInterfaceIndex:
                spdlog::info("if_nametoindex() failed to obtain interface index");
                break;
            case IRawLink::EOpenError::Bind:
                spdlog::error("Raw bind error:{}, {}\n", std::strerror(result.errorNumber), result.errorNumber);
                break;
            default: spdlog::error("{}, {}, create raw socket error", "createRawSocket", __LINE__); break;
        }
        return -1;
    }
    const int fd = link->fd();
    m_link = std::move(link);
    return fd;
}

void CBaseSender::pushFrame(const std::shared_ptr<SFrameWrapper>& frame)
{
    // A null frame would stay at the front for ever and block the queue.
    if (frame == nullptr) {
        return;
    }
    // Several pushes may merge into one activation; no frame is forgotten, because a completed
    // send activates the queue check again.
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.push_back(frame);
    if (m_messageEvent != nullptr) {
        event_active(m_messageEvent, EV_READ, 0);
    }
}

std::size_t CBaseSender::queuedFrames()
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_queue.size();
}

bool CBaseSender::finished() const
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_finished;
}

int CBaseSender::sendData(const std::shared_ptr<SFrameWrapper>& frame)
{
    const auto length = frame != nullptr ? static_cast<int>(frame->bufferSize) : 0;
    spdlog::debug("CBaseSender::{}, {}, murvo, {}", "sendData", __LINE__, length);
    return length;
}

void CBaseSender::activate(struct event* which)
{
    event_active(which, EV_READ, 0);
}

void CBaseSender::waitFor(std::chrono::microseconds delay)
{
    // tv_usec must stay below one million: 1500000 us becomes 1 s and 500000 us. A negative delay
    // is raised to 0.
    const auto us = std::max<int64_t>(delay.count(), 0);
    const timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    event_add(m_waitEvent, &tv);
}

void CBaseSender::messageCallback(int, short, void* arg)
{
    guarded("onMessage", [arg] { static_cast<CBaseSender*>(arg)->onMessage(); });
}

void CBaseSender::waitCallback(int, short, void* arg)
{
    guarded("onMessage", [arg] { static_cast<CBaseSender*>(arg)->onMessage(); });
}

void CBaseSender::sendCallback(int, short, void* arg)
{
    guarded("callbackSend", [arg] { static_cast<CBaseSender*>(arg)->callbackSend(); });
}

void CBaseSender::timerCallback(int, short, void* arg)
{
    guarded("onTimerCallback", [arg] { static_cast<CBaseSender*>(arg)->onTimerCallback(); });
}

void CBaseSender::onMessage()
{
    ++m_queueChecks;
    // A completion is pending: callbackSend comes back. A wait is running:
    // its timer comes back.
    if (m_sending || event_pending(m_waitEvent, EV_TIMEOUT, nullptr) != 0) {
        return;
    }
    std::shared_ptr<SFrameWrapper> front;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (m_queue.empty()) {
            return;
        }
        front = m_queue.front();
    }
    if (front == nullptr) {
        return;
    }
    // An interval of 40 us is raised to the 100 us minimum; with 30 us elapsed, the wait is 70 us.
    // m_lastSendTime starts at 0, so the first frame has no gap to wait for.
    const uint64_t gap = std::max(front->interval.getValue(), m_minimumGapUs);
    const uint64_t elapsed = nowUs() - m_lastSendTime;
    if (elapsed < gap) {
        waitFor(std::chrono::microseconds(gap - elapsed));
        return;
    }
    if (sendFront(front) < 1) {
        // The frame stays at the front and is tried again after a pause.
        waitFor(m_retryPause);
        // Doubled after use: with the default pacing the pauses run 1 ms, 2 ms, 4 ms and so on up
        // to 512 ms, then stay at 1 s.
        m_retryPause = std::min(m_retryPause * 2, m_pacing.maxRetryPause);
        return;
    }
    onSendWorked();
    m_sending = true;
    activate(m_sendEvent);
    // The send callback can't run until this one returns, so the sent frame is off the queue
    // before the next check.
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (!m_queue.empty() && m_queue.front() == front) {
        m_queue.pop_front();
    }
}

int CBaseSender::sendFront(const std::shared_ptr<SFrameWrapper>& front)
{
    int result = -1;
    int error = 0;
    try {
        // errno is cleared first so that a failure that sets none isn't logged with a stale value,
        // and it is copied before logging can change it. An exception leaves the result at -1 and
        // the error at 0.
        errno = 0;
        result = sendData(front);
        error = errno;
    } catch (const std::exception& exception) {
        spdlog::error("CBaseSender sendData exception: {}", exception.what());
    } catch (...) {
        spdlog::error("CBaseSender sendData exception");
    }
    if (result < 1) {
        onSendFailed(error);
    }
    return result;
}

void CBaseSender::onSendFailed(int error)
{
    ++m_failures;
    ++m_failuresNotLogged;
    const auto now = std::chrono::steady_clock::now();
    // A link that keeps failing would fill the log: the first failure is
    // logged, then one line per interval with the count of failures.
    if (m_failures == 1) {
        spdlog::error("rawsocket sendto failed: {}, m_fd={}", std::strerror(error), m_fd);
    } else if (now - m_lastFailureLog >= m_pacing.failureLogInterval) {
        spdlog::error("rawsocket sendto failed: {}, m_fd={}, {} attempts failed since the last report",
                      std::strerror(error), m_fd, m_failuresNotLogged);
    } else {
        return;
    }
    m_lastFailureLog = now;
    m_failuresNotLogged = 0;
}

void CBaseSender::onSendWorked()
{
    if (m_failures > 1) {
        spdlog::info("rawsocket sendto works again after {} failed attempts", m_failures);
    }
    m_failures = 0;
    m_failuresNotLogged = 0;
    m_retryPause = m_pacing.firstRetryPause;
}

void CBaseSender::callbackSend()
{
    // The next gap counts from this moment, not from the start of the send. With m_sending still
    // set, the check activated below would return at once.
    m_lastSendTime = nowUs();
    m_sending = false;
    // Back to the queue for the next frame.
    activate(m_messageEvent);
}

void CBaseSender::onTimerCallback() {}

void CBaseSender::stopCallback(int, short, void* arg)
{
    // Ends the loop after the running callback; frames still queued stay unsent.
    event_base_loopbreak(static_cast<CBaseSender*>(arg)->m_base);
}
