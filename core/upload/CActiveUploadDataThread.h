#pragma once

#include "core/interface/ESubBoardID.h"
#include "core/interface/EUploadMethod.h"
#include "core/interface/IDataToHost.h"
#include "core/libevent/SHostConnection.h"
#include "runtime/thread/IBaseThread.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct bufferevent;
struct SFrameWrapper;
class CLogThrottle;
class IBoardHotPlugPush;
namespace Message {
struct tagSBoardHotPlug;
}

// The end of a batch of pushed packets: an answer without data, so that it
// becomes one bare 0xF8 header that carries the last-packet flag.
class CDetectAnswerLast : public IDataToHost {
public:
    explicit CDetectAnswerLast(std::string className);
    ~CDetectAnswerLast() override;
    uint32_t doDetect() override;
};

// Where the upload thread finds its hosts and leaves its packets. The default
// asks the event loop's connection table and queues on the data manager,
// whose answers reach a connection only while its generation is current;
// tests bring their own.
class IUploadTargets {
public:
    virtual ~IUploadTargets() = default;
    // The connections that subscribed to pushed data, as copies.
    virtual std::vector<SHostConnection> getUploadDataTcpClientContexts() = 0;
    // The connection of this handle and generation while it is open, or none.
    virtual std::optional<SHostConnection> getTcpClientInfo(bufferevent* bev, uint64_t generation) = 0;
    virtual void setOutputFrame(const std::shared_ptr<SFrameWrapper>& frame) = 0;
};

// The one thread that sends pushed state to the hosts that subscribed with
// command 0x0082. Producers queue push objects; the thread turns everything
// queued into 0xF8 upload packets, stamps each batch with an update index,
// closes it with a terminator packet and gives every subscribed connection a
// copy of every packet. It also announces plugged, pulled and changed cards.
class CActiveUploadDataThread : public IBaseThread {
public:
    using PushList = IDataToHost::PushList;

    CActiveUploadDataThread();
    explicit CActiveUploadDataThread(std::unique_ptr<IUploadTargets> targets);
    ~CActiveUploadDataThread() override;

    // Pushes waiting to be sent, at most. One wake-up sends everything queued and a batch follows
    // every few milliseconds, so even the largest bursts (a full chassis plugged, a preset of a
    // hundred layers) stay far below it; past it the hosts are not reading and new pushes are dropped.
    static constexpr std::size_t kMaxQueuedObjects = 4096;
    // While the device starts its cards, the device's own pushes whose newest state replaces the
    // older wait (and coalesce) until the start ends, at most this long: a start that never ends
    // does not keep them from the hosts.
    static constexpr std::chrono::seconds kMaxStartHold{60};

    // Queues the objects in their order. UploadMethod_Active wakes the thread;
    // any other method sends everything queued at once on the caller's thread.
    // Dropped when no host subscribed, or when the queue is full (a throttled log line says so).
    void addSharedPtrPushObjAndActive(const PushList& objects, EUploadMethod method);
    // Sends everything queued as batches, one per run of the same requesting source, but the
    // pushes held while the cards start (kMaxStartHold).
    void fillFrameAndSend();
    // A copy of every frame to every client of the snapshot, except the
    // connections that the requesting connection's subscription rule skips.
    void send(const std::vector<SHostConnection>& clients, const std::list<std::shared_ptr<SFrameWrapper>>& frames);
    // Pushes the video-related answers of one card.
    void setBoardVideoInfo(const std::pair<uint16_t, ESubBoardID>& board, uint16_t cmdId, const tagSInterface& from);

    // The "board_hot_plug" callback: queues the answers about every card of
    // the message. Normally called by the typed-message delivery thread.
    void onBoardHotPlug(const Message::tagSBoardHotPlug& message);

    // Who builds the answers of the two calls above (they read the device model); the
    // composition root sets it at start-up. While it is empty both push nothing. Answers the
    // one it replaces.
    static IBoardHotPlugPush* setBoardHotPlugPush(IBoardHotPlugPush* push);

    uint16_t getUpdateIdx() const;
    void setUpdateIdxForTesting(uint16_t index);

    static constexpr const char* kHotPlugTopic = "board_hot_plug";

protected:
    void ThreadRun() override;

private:
    bool hasSubscriber();
    // Puts back at the head of the queue the objects that wait for the end of the cards' start,
    // and leaves in `objects` those to send now.
    void holdWhileCardsStart(std::vector<std::shared_ptr<IDataToHost>>& objects);
    void dropUnheard(std::size_t count);

    std::unique_ptr<IUploadTargets> m_targets;
    std::vector<std::shared_ptr<IDataToHost>> m_queue;
    std::mutex m_queueMutex;
    mutable std::mutex m_sendMutex;
    std::condition_variable m_condition;
    bool m_stopping = false;  // guarded by m_queueMutex
    // How many objects at the head of the queue wait for the end of the cards' start, and since
    // when the first of them waits; guarded by m_queueMutex.
    std::size_t m_held = 0;
    std::chrono::steady_clock::time_point m_heldSince{};
    const std::string m_className = "CActiveUploadDataThread";
    uint16_t m_updateIdx = 0;  // guarded by m_sendMutex
    // A device without hosts drops a push about every second: one line a minute says so.
    std::unique_ptr<CLogThrottle> m_unheardLog;
    std::unique_ptr<CLogThrottle> m_fullLog;
};
