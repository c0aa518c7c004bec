/*
 * Queues output frames per target and slot and sends them from one worker loop that paces them by
 * the time and interval of earlier frames. Callers enter through setOutputFrame(); run() takes a
 * batch with getCpFrame(), which filters superseded frames and marks the batch in flight, and then
 * lets the batch send itself through this thread. outputFrameSent() records the send time, takes
 * the frame off the pending lists and updates progress. Those pending lists also decide whether a
 * detection frame may be queued or sent, so a frame blocks detection until it is reported as sent.
 */
#include "core/output/CFpgaLanOutputThread.h"

#include "core/interface/SBoardHotPlug.h"
#include "core/output/IOutputEnvironment.h"
#include "runtime/utils/CMiscUtils.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace {
constexpr uint16_t kAllSlots = 0xFFFF;
constexpr int kPriorityFirst = 4;
constexpr int kTimerTickMs = 200;
// Quiet time after the last frame that detection frames must not disturb.
constexpr int kAutoDetectHoldOffMs = 6000;
// The SPI and I2C threads run this loop too and keep this thread name.
const std::string kLanClassName = "CFpgaLanOutputThread";

// Read by the output threads; filled once by the composition root.
std::atomic<CFpgaLanOutputThread::BoardSetHook> g_boardSetHook{nullptr};

bool hasWrapper(const FrameWrapperList& wrappers, uint64_t frameKey)
{
    return std::any_of(wrappers.begin(), wrappers.end(),
                       [frameKey](const auto& wrapper) { return wrapper && wrapper->frameKey == frameKey; });
}

// Only the first match goes. A key that is listed twice needs two calls.
void eraseFirstWithKey(OutputFrameList& frames, uint64_t frameKey)
{
    auto it = std::find_if(frames.begin(), frames.end(),
                           [frameKey](const auto& frame) { return frame && frame->frameKey() == frameKey; });
    if (it != frames.end()) {
        frames.erase(it);
    }
}
}  // namespace

CFpgaLanOutputThread::CFpgaLanOutputThread() : CFpgaLanOutputThread(IOutputEnvironment::processEnvironment()) {}

CFpgaLanOutputThread::CFpgaLanOutputThread(IOutputEnvironment& environment)
    : CBaseOutputThread(environment), CTimerThread(kTimerTickMs)
{
    m_className = kLanClassName;
    // Microseconds that run() sleeps after each pass; 0 skips the sleep. Derived threads overwrite
    // it in their constructors.
    m_passPause = 50;
    spdlog::debug("{}/{} construction", m_className, "CFpgaLanOutputThread");
}

CFpgaLanOutputThread::~CFpgaLanOutputThread()
{
    // No tick may reach timerEvent while the members go.
    exitTimerThread();
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        if (m_detectTimerId != 0) {
            killTimer(m_detectTimerId);
            m_detectTimerId = 0;
        }
    }
    // Comes after the timer is gone, and before the members are destroyed, because run() uses the
    // queues and their mutex until its last line.
    releaseThread();
}

void CFpgaLanOutputThread::run()
{
    CMiscUtils::setThreadName(kLanClassName);
    while (m_running) {
        std::shared_ptr<COutputBaseFrame> frame = getCpFrame();
        if (frame && frame->isValid()) {
            {
                // The total has to be in place before the send, because outputFrameProgress()
                // divides the count of sent raw frames by it.
                std::lock_guard<std::mutex> lock(m_queueMutex);
                m_totalCount = m_inFlightWrappers.size();
            }
            m_currentFrame = frame;
            frame->send(this);
            m_sentCount = 0;
            m_totalCount = 0;
            m_currentFrame.reset();
        }
        {
            // Cleared only after the whole batch has been handled, so waitFrameSent() sees each
            // wrapper of a batch as waiting until then. It also covers a batch that failed
            // isValid(): without it those wrappers would look in flight until the next batch
            // replaced them.
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_inFlightWrappers.clear();
        }
        if (m_passPause != 0) {
            pause(std::chrono::microseconds(m_passPause));
        }
    }
    spdlog::debug("{}/{} : {}", m_className, "run", "run exit");
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_slotQueues.clear();
}

bool CFpgaLanOutputThread::isAdapted(EFrameChannelType channel)
{
    return channel == FrameChannelType_ATF_LAN;
}

// Several frames of the first priority end up newest first: queueing A and then B, both with
// priority 4, gives B, A. Other frames keep their order of arrival.
void CFpgaLanOutputThread::queueFrameLocked(const std::shared_ptr<COutputBaseFrame>& frame)
{
    OutputFrameList& queue =
        m_slotQueues[OutputTargetKey(frame->boardType(), frame->unsharedBandwithChipIdx())][frame->slot()];
    if (frame->priority() == kPriorityFirst) {
        queue.push_front(frame);
    } else {
        queue.push_back(frame);
    }
}

void CFpgaLanOutputThread::setOutputFrame(const std::shared_ptr<COutputBaseFrame>& frame)
{
    if (!frame) {
        spdlog::debug("{}/{}: no frame", m_className, "setOutputFrame");
        return;
    }
    if (spdlog::default_logger_raw()->should_log(spdlog::level::debug)) {
        spdlog::debug("{}/{}: mode: {} frame: {}", m_className, "setOutputFrame",
                      fpgaLanOutputToRcvEnumToString(m_othToRcvMode), frame->getDebugString());
    }
    {
        std::lock_guard<std::mutex> queueLock(m_queueMutex);
        // A detection frame is dropped here when conflicting traffic is already pending.
        // isToDiscard() applies the same test later, for traffic that arrives while the detection
        // frame waits in its queue.
        if (frame->ctlType() == FrameControlType_DETECTRCV_AUTOMATIC) {
            std::size_t pending = isCompositeTypeFrameInQueue();
            {
                std::lock_guard<std::mutex> ccLock(m_ccFramesMutex);
                pending += ccFrames.size();
            }
            if (m_othToRcvMode == OTH_INCOMPATIBLE_AUTODETECT_RCV || pending != 0) {
                spdlog::debug("{}/{} discard cd frame  incompatibleWithAutoDetectRcvFrames exists: {}", m_className,
                              "setOutputFrame", pending);
                return;
            }
        }
        // The queue lock stays held until the frame is also on its pending list. If it were
        // released in between, the worker could send the frame and outputFrameSent() would find
        // nothing to erase; the entry added afterwards would then stay and block detection frames
        // for good.
        queueFrameLocked(frame);
        const _eFrameCompositeType compositeType = frame->getCpFrameType();
        std::lock_guard<std::mutex> ccLock(m_ccFramesMutex);
        // A transparent frame with a composite type is tracked only in m_cpTypeFrames, so no frame
        // is on both lists and the pending count does not include it twice.
        if (frame->ctlType() == FrameControlType_TRANSPARENT_RCV && compositeType == FrameCompositeType_NONE) {
            ccFrames.push_back(frame);
        }
        std::lock_guard<std::mutex> cpLock(m_cpTypeFramesMutex);
        if (compositeType != FrameCompositeType_NONE) {
            m_cpTypeFrames[compositeType].push_back(frame);
        }
    }
    // Done after the queue lock is released, since the timer lock must not be taken while that one
    // is held.
    if (frame->IsFrameInCompatibleWithCDAutoCard()) {
        setDelayToAutoDetectTimer();
    }
    m_queueCondition.notify_one();
}

std::shared_ptr<COutputBaseFrame> CFpgaLanOutputThread::getCpFrame()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    // Stopping also ends the wait, possibly with nothing queued, in which case selectFrame()
    // returns null. The predicate tests for map entries, not frames, so a slot whose list has
    // become empty still wakes the worker.
    m_queueCondition.wait(lock, [this] { return !m_slotQueues.empty() || !m_running; });
    filterCPTypeFrame();
    std::shared_ptr<COutputBaseFrame> frame = selectFrame();
    // Marked in flight in the same hold of the lock that took the frame out of
    // the queues: waitFrameSent must never find it in neither place.
    if (frame) {
        m_inFlightWrappers = frame->getFrameWrappers();
    }
    return frame;
}

// Needs the queue lock as well as the list lock, because FitledWay() removes the superseded frames
// from m_slotQueues too. A type with a single frame is left alone, and the first frame of a list
// decides for its whole type.
void CFpgaLanOutputThread::filterCPTypeFrame()
{
    std::lock_guard<std::mutex> lock(m_cpTypeFramesMutex);
    for (auto& [type, frames] : m_cpTypeFrames) {
        if (frames.size() > 1 && frames.front() && frames.front()->IsFilterType()) {
            frames.front()->FitledWay(frames, m_slotQueues);
        }
    }
}

std::shared_ptr<COutputBaseFrame> CFpgaLanOutputThread::selectFrame()
{
    // A frame that reports progress goes alone, so that its progress counts
    // only its own wrappers.
    for (auto& [key, slots] : m_slotQueues) {
        for (auto& [slot, frames] : slots) {
            for (auto it = frames.begin(); it != frames.end(); ++it) {
                if (*it && (*it)->IsNeedCalProgress()) {
                    OutputSlotQueues single;
                    // Copied into the batch before the erase, which invalidates the iterator. The
                    // other frames stay queued for later passes, and the slot entry stays even if
                    // its list is now empty.
                    single[key][slot].push_back(*it);
                    frames.erase(it);
                    return std::make_shared<COutputParallelFrame>(single);
                }
            }
        }
    }
    OutputSlotQueues all;
    // The swap empties m_slotQueues, so the worker blocks again until a new frame arrives. Without
    // it, entries with empty lists would keep the wait in getCpFrame() from blocking. Such
    // leftovers are also why the loop below looks for at least one real frame before a batch is
    // built.
    all.swap(m_slotQueues);
    for (const auto& [key, slots] : all) {
        for (const auto& [slot, frames] : slots) {
            if (!frames.empty()) {
                return std::make_shared<COutputParallelFrame>(all);
            }
        }
    }
    return nullptr;
}

// A frame may go once now reaches timestamp + interval + extra of the records that concern its
// slot. A record made at 1000 with interval 500 frees its slot at 1500; an extra wait of 200 moves
// that to 1700, and one of -200 to 1300. Records for all slots hold back every slot of the target.
bool CFpgaLanOutputThread::isTimeToSend(const std::shared_ptr<COutputBaseFrame>& frame)
{
    if (!frame) {
        return false;
    }
    LastFrameSendTimeList& records =
        m_lastSendTimes[OutputTargetKey(frame->boardType(), frame->unsharedBandwithChipIdx())];
    // The reference `records` stays valid while addTimeStamp() looks up the same map, since
    // inserting into a std::map does not move its elements. Without a wrapper nothing is added and
    // the frame may go at once.
    if (records.empty()) {
        // The first frame ever seen for a target waits its own interval.
        addTimeStamp(frame->getFrameWrapper());
    }
    std::vector<std::shared_ptr<_tagSLastFrameSendTime>> sorted(records.begin(), records.end());
    std::stable_sort(sorted.begin(), sorted.end(), _tagSLastFrameSendTime::spValueCmp);
    const int64_t now = static_cast<int64_t>(m_environment.getTimeStamp());
    // Signed: a negative extra wait shortens the wait.
    const int64_t extra = static_cast<int32_t>(frame->previousInterval());
    auto endOf = [](const _tagSLastFrameSendTime& record) {
        return static_cast<int64_t>(record.timeStamp + record.interval.getValue());
    };

    if (frame->slot() == kAllSlots) {
        // Waits until every slot of its target is free.
        return sorted.empty() || now >= endOf(*sorted.back()) + extra;
    }
    for (const auto& record : sorted) {
        if ((record->slot == frame->slot() || record->slot == kAllSlots) && now < endOf(*record) + extra) {
            return false;
        }
    }
    return true;
}

// Always appends and does not look for an existing record of the slot. Callers check first:
// isTimeToSend() adds only to an empty list, updateSentTime() only when no record matches.
void CFpgaLanOutputThread::addTimeStamp(const std::shared_ptr<SFrameWrapper>& wrapper)
{
    if (!wrapper) {
        return;
    }
    auto record = std::make_shared<_tagSLastFrameSendTime>();
    record->slot = wrapper->slot;
    record->boardType = wrapper->boardType;
    record->unsharedBandwithChipIdx = wrapper->unsharedBandwithChipIdx;
    record->interval = wrapper->interval;
    record->timeStamp = m_environment.getTimeStamp();
    m_lastSendTimes[OutputTargetKey(wrapper->boardType, wrapper->unsharedBandwithChipIdx)].push_back(record);
}

void CFpgaLanOutputThread::updateSentTime(COutputBaseFrame* frame)
{
    if (frame != nullptr) {
        updateSentTime(frame->getFrameWrappers());
    }
}

void CFpgaLanOutputThread::updateSentTime(const FrameWrapperList& wrappers)
{
    for (const auto& wrapper : wrappers) {
        if (!wrapper) {
            continue;
        }
        const uint64_t now = m_environment.getTimeStamp();
        if (wrapper->slot != kAllSlots) {
            LastFrameSendTimeList& records =
                m_lastSendTimes[OutputTargetKey(wrapper->boardType, wrapper->unsharedBandwithChipIdx)];
            // The slot's record is rewritten in place, so the list grows with the number of slots
            // and not with the number of frames sent. Its interval is that of the frame just sent,
            // which is what the next frame for the slot has to wait for.
            auto it = std::find_if(records.begin(), records.end(), [&wrapper](const auto& record) {
                return record->boardType == wrapper->boardType && record->slot == wrapper->slot &&
                       record->unsharedBandwithChipIdx == wrapper->unsharedBandwithChipIdx;
            });
            if (it != records.end()) {
                (*it)->timeStamp = now;
                (*it)->interval = wrapper->interval;
            } else {
                addTimeStamp(wrapper);
            }
            continue;
        }
        // A frame for all slots keeps every slot of the video input, output
        // and preview cards busy.
        for (auto& [key, records] : m_lastSendTimes) {
            const int boardSet = getBoardSetOfType(key.first);
            if (boardSet != BoardSet_Input && boardSet != BoardSet_Output && boardSet != BoardSet_Preview) {
                continue;
            }
            for (auto& record : records) {
                record->timeStamp = now;
                record->interval = wrapper->interval;
            }
        }
    }
}

CFpgaLanOutputThread::BoardSetHook CFpgaLanOutputThread::setBoardSetHook(BoardSetHook hook)
{
    // Release here pairs with the acquire load in getBoardSetOfType(), so an output thread that
    // sees the new hook also sees what was written before it was installed.
    return g_boardSetHook.exchange(hook, std::memory_order_acq_rel);
}

int CFpgaLanOutputThread::getBoardSetOfType(uint8_t boardType)
{
    BoardSetHook hook = g_boardSetHook.load(std::memory_order_acquire);
    return hook != nullptr ? hook(boardType) : 0;
}

void CFpgaLanOutputThread::outputFrameSent(COutputBaseFrame* frame)
{
    if (frame == nullptr) {
        return;
    }
    updateSentTime(frame);
    {
        const uint64_t frameKey = frame->frameKey();
        std::lock_guard<std::mutex> ccLock(m_ccFramesMutex);
        eraseFirstWithKey(ccFrames, frameKey);
        spdlog::debug("{}/{} ccFrames: {}", m_className, "outputFrameSent", ccFrames.size());
        std::lock_guard<std::mutex> cpLock(m_cpTypeFramesMutex);
        // Frames without a composite type are not stored in this map, so the lookup finds nothing
        // for them. An emptied list keeps its map entry, which is why readers of the map test for
        // empty lists.
        auto it = m_cpTypeFrames.find(frame->getCpFrameType());
        if (it != m_cpTypeFrames.end()) {
            eraseFirstWithKey(it->second, frameKey);
            spdlog::debug("{}/{} m_cpTypeFrames: type = {}, cnt = {}", m_className, "outputFrameSent",
                          static_cast<int>(it->first), it->second.size());
        }
    }
    outputFrameProgress(frame);
}

// Only raw frames advance the count; a call for another kind of frame stores the same fraction
// again. With 8 wrappers in flight, the third raw frame gives 3 / 8 = 0.375, stored as 37 percent.
// A total of 0 gives 0 instead of a division by zero.
void CFpgaLanOutputThread::outputFrameProgress(COutputBaseFrame* frame)
{
    if (!m_currentFrame || !m_currentFrame->IsNeedCalProgress()) {
        return;
    }
    if (dynamic_cast<COutputRawFrame*>(frame) != nullptr) {
        ++m_sentCount;
    }
    const double fraction =
        m_totalCount != 0 ? static_cast<double>(m_sentCount) / static_cast<double>(m_totalCount) : 0.0;
    m_currentFrame->calProgress(static_cast<float>(fraction));
    std::shared_ptr<CCompostieBaseFrame> composite = m_currentFrame->getCpFrame();
    if (composite && !composite->GetAutoSendProgressThreadStart()) {
        // Set before the thread is created, so a failed start is logged once and not retried for
        // this composite. The thread receives its own shared pointer, which keeps the composite
        // alive after the frame is released.
        composite->SetAutoSendProgressThreadStart();
        try {
            std::thread(&CCompostieBaseFrame::autoToSendProgress, composite).detach();
        } catch (const std::system_error& e) {
            spdlog::error("{}/{}: progress thread not started: {}", m_className, "outputFrameProgress", e.what());
        }
    }
}

bool CFpgaLanOutputThread::isToDiscard(const std::shared_ptr<COutputBaseFrame>& frame)
{
    if (!frame || frame->ctlType() != FrameControlType_DETECTRCV_AUTOMATIC) {
        return false;
    }
    std::size_t pending = 0;
    {
        std::lock_guard<std::mutex> ccLock(m_ccFramesMutex);
        pending = ccFrames.size();
    }
    pending += isCompositeTypeFrameInQueue();
    if (m_othToRcvMode != OTH_INCOMPATIBLE_AUTODETECT_RCV && pending == 0) {
        return false;
    }
    spdlog::debug("{} {} discard: {}", m_className, "isToDiscard", frame->toString());
    return true;
}

// Answers the size of the first matching list in type order, not a sum over all types. Callers
// compare it with zero and otherwise only log it.
std::size_t CFpgaLanOutputThread::isCompositeTypeFrameInQueue()
{
    std::lock_guard<std::mutex> lock(m_cpTypeFramesMutex);
    for (const auto& [type, frames] : m_cpTypeFrames) {
        if (!frames.empty() && frames.front() && frames.front()->IsCpTypeInCompatibleWithCDAutoCard()) {
            return frames.size();
        }
    }
    return 0;
}

void CFpgaLanOutputThread::send(const std::shared_ptr<SFrameWrapper>& wrapper)
{
    if (!wrapper) {
        spdlog::warn("CBaseOutputThread/send sfw not valid");
        return;
    }
    if (wrapper->isDelayFrame != 0) {
        // A delay frame only holds the link for its intervals.
        const uint64_t delay =
            static_cast<uint64_t>(wrapper->interval.getValue()) + wrapper->previousInterval.getValue();
        spdlog::info("sfw->isDelayFrame {}", delay);
        if (delay != 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
        }
        return;
    }
    m_environment.sendData(wrapper);
}

// The caller holds the queue lock. Queued frames are searched by the keys of their wrappers rather
// than their own key, because one frame can carry several wrappers.
bool CFpgaLanOutputThread::isWaitingLocked(uint64_t frameKey)
{
    if (hasWrapper(m_inFlightWrappers, frameKey)) {
        return true;
    }
    for (auto& [key, slots] : m_slotQueues) {
        for (auto& [slot, frames] : slots) {
            for (auto& frame : frames) {
                if (frame && hasWrapper(frame->getFrameWrappers(), frameKey)) {
                    return true;
                }
            }
        }
    }
    return false;
}

// The sleep comes before each check and outside the lock, so the worker can go on meanwhile. With
// stepMs 10 and maxChecks 3 the checks fall at about 10, 20, 30 and 40 ms. A key that was never
// queued counts as gone and gives true at the first check.
bool CFpgaLanOutputThread::waitFrameSent(uint64_t frameKey, int stepMs, int maxChecks)
{
    int found = 0;
    while (true) {
        if (stepMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
        }
        bool gone = false;
        {
            // A frame still queued has not left either.
            std::lock_guard<std::mutex> lock(m_queueMutex);
            gone = !isWaitingLocked(frameKey);
        }
        spdlog::info("CFpgaLanOutputThread::waitFrameSent {} {}", gone, frameKey);
        if (found >= maxChecks || gone) {
            return gone;
        }
        ++found;
    }
}

// One timer serves all hold-offs: each further conflicting frame restarts the full 6000 ms instead
// of adding another timer. Id 0 means that none has been created yet.
void CFpgaLanOutputThread::setDelayToAutoDetectTimer()
{
    std::lock_guard<std::mutex> lock(m_timerMutex);
    if (m_detectTimerId != 0) {
        spdlog::debug("{}/{} restartTimer", m_className, "setDelayToAutoDetectTimer");
        restartTimer(m_detectTimerId, kAutoDetectHoldOffMs);
    } else {
        spdlog::debug("{}/{} startTimer", m_className, "setDelayToAutoDetectTimer");
        m_detectTimerId = startTimer(kAutoDetectHoldOffMs);
    }
}

void CFpgaLanOutputThread::timerEvent(int id)
{
    {
        std::lock_guard<std::mutex> lock(m_timerMutex);
        if (id == m_detectTimerId) {
            spdlog::debug("{}/{} CC TIME OUT: enter auto detect mode", m_className, "timerEvent");
            // Kept for the next restart.
            stopTimer(id);
        }
    }
    spdlog::debug("XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXAAAAAAAAA");
    setOthToRcvMode(OTH_AUTODETECT_RCV);
    spdlog::debug("XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXBBBBBBBBB");
}

void CFpgaLanOutputThread::setOthToRcvMode(int mode)
{
    // The exchange reads the old mode and stores the new one in a single step, so the logged
    // transition is right even when two threads change the mode together.
    const int old = m_othToRcvMode.exchange(mode);
    if (spdlog::default_logger_raw()->should_log(spdlog::level::debug)) {
        spdlog::debug("{} {}: from {} to {}", m_className, "setOthToRcvMode", fpgaLanOutputToRcvEnumToString(old),
                      fpgaLanOutputToRcvEnumToString(mode));
    }
}

std::string CFpgaLanOutputThread::fpgaLanOutputToRcvEnumToString(int mode)
{
    switch (mode) {
        case OTH_AUTODETECT_RCV: return "OTH_AUTODETECT_RCV";
        case OTH_INCOMPATIBLE_AUTODETECT_RCV: return "OTH_INCOMPATIBLE_AUTODETECT_RCV";
        default: spdlog::critical("{}/{}: Param not valid", m_className, "fpgaLanOutputToRcvEnumToString"); return {};
    }
}
