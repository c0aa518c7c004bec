#include "core/upload/CActiveUploadDataThread.h"

#include "core/interface/CDataManager.h"
#include "core/interface/SBoardHotPlug.h"
#include "core/interface/SFrameWrapper.h"
#include "core/libevent/CLibevent.h"
#include "core/upload/IBoardHotPlugPush.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/log/CLogThrottle.h"
#include "runtime/message/SelfMessager.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <thread>
#include <typeinfo>

namespace {
// The event loop's connection table and the data manager's output queue.
class CLibeventUploadTargets : public IUploadTargets {
public:
    std::vector<SHostConnection> getUploadDataTcpClientContexts() override
    {
        return CLibevent::getInstance()->getUploadDataTcpClientContexts();
    }
    std::optional<SHostConnection> getTcpClientInfo(bufferevent* bev, uint64_t generation) override
    {
        if (bev == nullptr) {
            return std::nullopt;
        }
        return CLibevent::getInstance()->getTcpClientInfo(bev, generation);
    }
    void setOutputFrame(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        CCenterManager::getInstance()->getDataManager()->setOutputFrame(frame);
    }
};

constexpr SMsgObjPriority kHotPlugPriority{255, 255};
constexpr auto kBatchPause = std::chrono::milliseconds(5);
constexpr auto kSlowBatch = std::chrono::milliseconds(100);
// How often a thread that holds pushes looks whether the cards' start has ended.
constexpr auto kHoldPoll = std::chrono::milliseconds(100);
constexpr uint16_t kUpdateIdxModulus = 65535;  // the index never takes 65535

// Read on the message delivery thread; filled once by the composition root.
std::atomic<IBoardHotPlugPush*> g_boardHotPlugPush{nullptr};
}  // namespace

CDetectAnswerLast::CDetectAnswerLast(std::string className) : IDataToHost(std::move(className)) {}

CDetectAnswerLast::~CDetectAnswerLast() = default;

uint32_t CDetectAnswerLast::doDetect()
{
    return 0;
}

CActiveUploadDataThread::CActiveUploadDataThread() : CActiveUploadDataThread(std::make_unique<CLibeventUploadTargets>())
{
}

CActiveUploadDataThread::CActiveUploadDataThread(std::unique_ptr<IUploadTargets> targets)
    : m_targets(std::move(targets)),
      m_unheardLog(std::make_unique<CLogThrottle>(CLogThrottle::kPeriodic)),
      m_fullLog(std::make_unique<CLogThrottle>())
{
    spdlog::info("COutputGroupLayer subcribeObj<SBoardHotPlug> {}", kHotPlugTopic);
    SMsgObj<Message::tagSBoardHotPlug> subscription;
    subscription.priority = kHotPlugPriority;
    subscription.owner = this;
    subscription.callback = [this](Message::tagSBoardHotPlug& message) { onBoardHotPlug(message); };
    SelfMessager::subcribeObj<Message::tagSBoardHotPlug>(kHotPlugTopic, std::move(subscription));
}

CActiveUploadDataThread::~CActiveUploadDataThread()
{
    spdlog::info("COutputGroupLayer subcribeObj<SBoardHotPlug> {}", kHotPlugTopic);
    SMsgObj<Message::tagSBoardHotPlug> subscription;
    subscription.owner = this;
    SelfMessager::unSubscribe<Message::tagSBoardHotPlug>(kHotPlugTopic, subscription);
    {
        // A thread that waits for objects or for a subscriber parks itself
        // and is then ended by deleteThread.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopping = true;
    }
    m_condition.notify_all();
    spdlog::info("CActiveUploadDataThread thread destroyed");
    deleteThread();
}

void CActiveUploadDataThread::addSharedPtrPushObjAndActive(const PushList& objects, EUploadMethod method)
{
    // A host that subscribes asks for the state it needs: what changed while nobody listened is
    // not kept for it (an idle device would otherwise gather pushes for as long as no host comes).
    if (!objects.empty() && !hasSubscriber()) {
        dropUnheard(objects.size());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_queue.size() + objects.size() > kMaxQueuedObjects) {
            uint64_t heldBack = 0;
            if (m_fullLog->admit(CLogThrottle::Clock::now(), heldBack)) {
                const std::string text = fmt::format("CActiveUploadDataThread: {} pushes wait, {} more dropped",
                                                     m_queue.size(), objects.size());
                spdlog::warn("{}", CLogThrottle::withCount(text, heldBack));
            }
            return;
        }
        // A push that a waiting one takes in is not queued again: the waiting one is filled when
        // it is sent, so the hosts still get the newest state, once.
        std::size_t merged = 0;
        for (const std::shared_ptr<IDataToHost>& object : objects) {
            const bool taken =
                object != nullptr && std::any_of(m_queue.begin(), m_queue.end(), [&](const auto& waiting) {
                    return waiting != nullptr && waiting->mergePushData(object.get());
                });
            if (taken) {
                ++merged;
            } else {
                m_queue.push_back(object);
            }
        }
        if (merged != 0) {
            spdlog::debug("CActiveUploadDataThread: {} pushes taken in by waiting ones", merged);
        }
    }
    if (method == UploadMethod_Active) {
        m_condition.notify_all();
        return;
    }
    fillFrameAndSend();
}

void CActiveUploadDataThread::dropUnheard(std::size_t count)
{
    uint64_t heldBack = 0;
    if (m_unheardLog->admit(CLogThrottle::Clock::now(), heldBack)) {
        spdlog::info(
            "{}", CLogThrottle::withCount(
                      fmt::format("CActiveUploadDataThread: no host subscribed, {} pushes dropped", count), heldBack));
    }
}

bool CActiveUploadDataThread::hasSubscriber()
{
    return !m_targets->getUploadDataTcpClientContexts().empty();
}

void CActiveUploadDataThread::ThreadRun()
{
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        // Pushes held while the cards start do not wake the thread; it looks again every
        // kHoldPoll whether their wait has ended.
        const auto due = [this] { return m_stopping || m_queue.size() > m_held; };
        if (m_held != 0) {
            m_condition.wait_for(lock, kHoldPoll, due);
        } else {
            m_condition.wait(lock, due);
        }
        if (m_stopping) {
            lock.unlock();
            pauseThread(ThreadOpt_NoWait);
            return;
        }
    }
    fillFrameAndSend();
}

void CActiveUploadDataThread::fillFrameAndSend()
{
    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    const std::vector<SHostConnection> clients = m_targets->getUploadDataTcpClientContexts();
    std::vector<std::shared_ptr<IDataToHost>> objects;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        objects.swap(m_queue);
        holdWhileCardsStart(objects);
    }
    if (clients.empty()) {
        // The last subscriber left after these were queued.
        if (!objects.empty()) {
            dropUnheard(objects.size());
        }
    } else if (!objects.empty()) {
        const auto start = std::chrono::steady_clock::now();

        // Runs of consecutive objects with the same requesting source.
        std::vector<std::vector<std::shared_ptr<IDataToHost>>> groups;
        for (auto& object : objects) {
            if (groups.empty() || groups.back().front()->getInterface().source != object->getInterface().source) {
                groups.emplace_back();
            }
            groups.back().push_back(object);
        }
        if (groups.size() > 1) {
            // Changes of two hosts queued together go out as one batch each: nothing is wrong.
            spdlog::debug("CActiveUploadDataThread::fillFrameAndSend exit diffTcpSrc ");
        }

        for (const auto& group : groups) {
            std::size_t frameCount = 0;
            for (const auto& object : group) {
                object->setUpdateIdx(m_updateIdx);
                std::list<std::shared_ptr<SFrameWrapper>> frames;
                for (auto& frame : object->fillFrame(false)) {
                    // The packet carries the request that caused it, so that
                    // send can apply the requester's subscription rule.
                    if (frame != nullptr) {
                        frame->interface = object->getInterface();
                        frames.push_back(std::move(frame));
                    }
                }
                // Sent object by object, in order: a batch never holds more than one answer's
                // packets in memory at a time.
                frameCount += frames.size();
                send(clients, frames);
            }
            const std::shared_ptr<IDataToHost>& lastObject = group.back();
            CDetectAnswerLast last("CDetectNull");
            last.setUpdateIdx(m_updateIdx);
            last.setCmdIDAndInterface(lastObject->getCmdID(), lastObject->getInterface());
            std::list<std::shared_ptr<SFrameWrapper>> terminator;
            for (auto& frame : last.IDataToHost::fillFrame(true)) {
                frame->interface = lastObject->getInterface();
                terminator.push_back(std::move(frame));
            }
            frameCount += terminator.size();
            send(clients, terminator);
            m_updateIdx = static_cast<uint16_t>((m_updateIdx + 1) % kUpdateIdxModulus);
            spdlog::debug("{}: send frame cnt={}", "fillFrameAndSend", frameCount);
        }

        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (elapsed >= kSlowBatch) {
            spdlog::warn("fillFrameAndSend, time={} ms", elapsed.count());
        }
    }
    // Keeps every producer to one batch per pause, immediate senders included.
    std::this_thread::sleep_for(kBatchPause);
}

void CActiveUploadDataThread::holdWhileCardsStart(std::vector<std::shared_ptr<IDataToHost>>& objects)
{
    IBoardHotPlugPush* cards = g_boardHotPlugPush.load(std::memory_order_acquire);
    const auto now = std::chrono::steady_clock::now();
    const bool wasHolding = m_held != 0;
    m_held = 0;
    if (cards == nullptr || !cards->cardsStarting() || (wasHolding && now - m_heldSince >= kMaxStartHold)) {
        if (wasHolding && now - m_heldSince >= kMaxStartHold) {
            spdlog::warn("CActiveUploadDataThread: the cards still start after {} s, the pushes held meanwhile go out",
                         kMaxStartHold.count());
        }
        return;
    }
    // Only the device's own state waits: what a host caused is pushed as it comes, and so is an
    // event (progress, an alarm), which the newest does not replace.
    std::vector<std::shared_ptr<IDataToHost>> sendNow;
    for (std::shared_ptr<IDataToHost>& object : objects) {
        const bool own = object != nullptr && object->getInterface().bev == nullptr &&
                         object->getInterface().handle == 0 && object->getInterface().generation == 0;
        if (own && object->newestReplacesOlder()) {
            m_queue.push_back(std::move(object));
        } else {
            sendNow.push_back(std::move(object));
        }
    }
    objects.swap(sendNow);
    m_held = m_queue.size();
    if (m_held != 0 && !wasHolding) {
        m_heldSince = now;
    }
}

void CActiveUploadDataThread::send(const std::vector<SHostConnection>& clients,
                                   const std::list<std::shared_ptr<SFrameWrapper>>& frames)
{
    for (const auto& frame : frames) {
        // The connection whose request caused the push, while it is still open:
        // connections of its source that did not ask for such pushes are skipped.
        // It is found by handle and generation, so a later connection at the
        // handle of a closed requester is not taken for it.
        std::optional<SHostConnection> requester =
            m_targets->getTcpClientInfo(frame->interface.bev, frame->interface.generation);
        if (requester && !requester->active) {
            requester.reset();
        }
        for (const SHostConnection& client : clients) {
            if (client.bev == nullptr) {
                continue;
            }
            if (requester && client.source == requester->source && !client.onlyUploadOtherObject) {
                continue;
            }
            // Named by handle and generation: the loop drops the copy when the
            // subscriber has gone by the time it is written.
            auto copy = std::make_shared<SFrameWrapper>();
            copy->setData(frame->data.get(), frame->bufferSize);
            copy->interface.bev = client.bev;
            copy->interface.generation = client.generation;
            copy->channelType = FrameChannelType_HTA_LAN;
            copy->debug = "send";
            m_targets->setOutputFrame(copy);
        }
    }
}

uint16_t CActiveUploadDataThread::getUpdateIdx() const
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    return m_updateIdx;
}

void CActiveUploadDataThread::setUpdateIdxForTesting(uint16_t index)
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    m_updateIdx = index;
}

IBoardHotPlugPush* CActiveUploadDataThread::setBoardHotPlugPush(IBoardHotPlugPush* push)
{
    return g_boardHotPlugPush.exchange(push, std::memory_order_acq_rel);
}

void CActiveUploadDataThread::onBoardHotPlug(const Message::tagSBoardHotPlug& message)
{
    spdlog::info("who {} m_BoardHotPlugCallback", typeid(*this).name());
    if (IBoardHotPlugPush* push = g_boardHotPlugPush.load(std::memory_order_acquire)) {
        push->onBoardHotPlug(message);
    }
}

void CActiveUploadDataThread::setBoardVideoInfo(const std::pair<uint16_t, ESubBoardID>& board, uint16_t cmdId,
                                                const tagSInterface& from)
{
    if (IBoardHotPlugPush* push = g_boardHotPlugPush.load(std::memory_order_acquire)) {
        push->setBoardVideoInfo(board, cmdId, from);
    }
}
