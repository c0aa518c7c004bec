#include "core/upload/CActiveUploadDataThread.h"

#include "core/interface/CDataManager.h"
#include "core/interface/SBoardHotPlug.h"
#include "core/interface/SFrameWrapper.h"
#include "core/libevent/CLibevent.h"
#include "core/upload/IBoardHotPlugPush.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/message/SelfMessager.h"

#include <spdlog/spdlog.h>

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
    : m_targets(std::move(targets))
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
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.insert(m_queue.end(), objects.begin(), objects.end());
    }
    if (method == UploadMethod_Active) {
        m_condition.notify_all();
        return;
    }
    fillFrameAndSend();
}

void CActiveUploadDataThread::subscribersChanged()
{
    {
        // Taken so that the wake-up cannot fall between the waiter's check and its wait.
        std::lock_guard<std::mutex> lock(m_queueMutex);
    }
    m_condition.notify_all();
}

bool CActiveUploadDataThread::hasSubscriber()
{
    return !m_targets->getUploadDataTcpClientContexts().empty();
}

void CActiveUploadDataThread::ThreadRun()
{
    {
        // Waits for objects and for a host to send them to: with no subscriber
        // the objects stay queued and the thread sleeps until one subscribes.
        std::unique_lock<std::mutex> lock(m_queueMutex);
        m_condition.wait(lock, [this] { return m_stopping || (!m_queue.empty() && hasSubscriber()); });
        if (m_stopping) {
            lock.unlock();
            pauseThread(ThreadOpt_NoWait);
            return;
        }
    }
    if (!m_targets->getUploadDataTcpClientContexts().empty()) {
        fillFrameAndSend();
    }
}

void CActiveUploadDataThread::fillFrameAndSend()
{
    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    const std::vector<SHostConnection> clients = m_targets->getUploadDataTcpClientContexts();
    if (clients.empty()) {
        spdlog::warn("tcpClients.empty()={}", true);
    } else {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::shared_ptr<IDataToHost>> objects;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            objects.swap(m_queue);
        }

        // Runs of consecutive objects with the same requesting source.
        std::vector<std::vector<std::shared_ptr<IDataToHost>>> groups;
        for (auto& object : objects) {
            if (groups.empty() || groups.back().front()->getInterface().source != object->getInterface().source) {
                groups.emplace_back();
            }
            groups.back().push_back(object);
        }
        if (groups.size() > 1) {
            spdlog::warn("CActiveUploadDataThread::fillFrameAndSend exit diffTcpSrc ");
        }

        for (const auto& group : groups) {
            std::list<std::shared_ptr<SFrameWrapper>> frames;
            for (const auto& object : group) {
                object->setUpdateIdx(m_updateIdx);
                IDataToHost::FrameList part = object->fillFrame(false);
                for (auto& frame : part) {
                    // The packet carries the request that caused it, so that
                    // send can apply the requester's subscription rule.
                    if (frame != nullptr) {
                        frame->interface = object->getInterface();
                        frames.push_back(std::move(frame));
                    }
                }
            }
            const std::shared_ptr<IDataToHost>& lastObject = group.back();
            CDetectAnswerLast last("CDetectNull");
            last.setUpdateIdx(m_updateIdx);
            last.setCmdIDAndInterface(lastObject->getCmdID(), lastObject->getInterface());
            for (auto& frame : last.IDataToHost::fillFrame(true)) {
                frame->interface = lastObject->getInterface();
                frames.push_back(std::move(frame));
            }
            send(clients, frames);
            m_updateIdx = static_cast<uint16_t>((m_updateIdx + 1) % kUpdateIdxModulus);
            spdlog::debug("{}: send frame cnt={}", "fillFrameAndSend", frames.size());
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
