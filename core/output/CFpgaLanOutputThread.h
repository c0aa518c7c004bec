#pragma once

#include "core/output/CBaseOutputThread.h"
#include "core/output/CCompostieBaseFrame.h"
#include "core/output/COutputBaseFrame.h"
#include "runtime/timer/CTimerThread.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// How the thread treats automatic receiving-card detection frames.
enum EFpgaLanOutputToRcv : int {
    // Detection frames may go while no frame incompatible with them is pending.
    OTH_AUTODETECT_RCV = 0,
    // Every detection frame is dropped.
    OTH_INCOMPATIBLE_AUTODETECT_RCV = 1,
};

using LastFrameSendTimeList = std::list<std::shared_ptr<_tagSLastFrameSendTime>>;

// Output thread of the raw Ethernet link to the FPGAs (channel ATF_LAN).
//
// Several cards share the link, so frames are paced per target (board type
// and unshared-bandwidth chip index) and, within a target, per slot: a frame
// waits until the interval of the frame sent before it to its slot has passed,
// plus the extra wait it asks for itself. A frame for all slots (0xFFFF) waits
// until every slot of its target is free. Everything queued when the worker
// wakes leaves as one parallel frame, so waits of different slots overlap.
//
// The thread also keeps automatic receiving-card detection away from
// transparent receiving-card traffic, drops superseded frames of one composite
// type, keeps the send progress of frames that report it, and lets a caller
// wait until a given frame has left (waitFrameSent).
//
// Lock order: queue lock, then the ccFrames lock, then the m_cpTypeFrames
// lock. The timer lock is never held together with any of them.
class CFpgaLanOutputThread : public CBaseOutputThread, public CTimerThread {
public:
    CFpgaLanOutputThread();
    explicit CFpgaLanOutputThread(IOutputEnvironment& environment);
    ~CFpgaLanOutputThread() override;

    void run() override;
    bool isAdapted(EFrameChannelType channel) override;
    void setOutputFrame(const std::shared_ptr<COutputBaseFrame>& frame) override;
    bool isTimeToSend(const std::shared_ptr<COutputBaseFrame>& frame) override;
    bool isToDiscard(const std::shared_ptr<COutputBaseFrame>& frame) override;
    void send(const std::shared_ptr<SFrameWrapper>& wrapper) override;
    void outputFrameSent(COutputBaseFrame* frame) override;
    // End of the detection hold-off; the timer service calls it on its thread.
    void timerEvent(int id) override;
    // Of every composite type with several queued frames only the newest stays
    // queued. Called under the queue lock.
    virtual void filterCPTypeFrame();
    // The next frame to send, taken out of the slot queues (under the queue lock).
    virtual std::shared_ptr<COutputBaseFrame> selectFrame();
    virtual void outputFrameProgress(COutputBaseFrame* frame);
    virtual void updateSentTime(COutputBaseFrame* frame);

    // Waits for frames, filters and selects.
    std::shared_ptr<COutputBaseFrame> getCpFrame();
    // Queued or in-flight frames of a composite type that detection frames
    // must not disturb.
    std::size_t isCompositeTypeFrameInQueue();
    void addTimeStamp(const std::shared_ptr<SFrameWrapper>& wrapper);
    void updateSentTime(const FrameWrapperList& wrappers);
    void setDelayToAutoDetectTimer();
    void setOthToRcvMode(int mode);
    std::string fpgaLanOutputToRcvEnumToString(int mode);
    // Blocks until the wrapper with `frameKey` is neither queued nor in flight,
    // checking every `stepMs` milliseconds, at most `maxChecks` + 1 times;
    // false when the checks ran out with the frame still waiting.
    bool waitFrameSent(uint64_t frameKey, int stepMs, int maxChecks);

    // How getBoardSetOfType asks the device model; the composition root sets it at start-up.
    // While it is empty every board type is of family 0. Answers the hook it replaces.
    using BoardSetHook = int (*)(uint8_t boardType);
    static BoardSetHook setBoardSetHook(BoardSetHook hook);

protected:
    // The board family of the first card of `boardType` in the device model,
    // 0 when there is none.
    virtual int getBoardSetOfType(uint8_t boardType);

    // Puts a frame into its slot queue: at the front for priority 4. The queue
    // lock is held.
    void queueFrameLocked(const std::shared_ptr<COutputBaseFrame>& frame);

    // Guarded by the queue lock.
    OutputSlotQueues m_slotQueues;
    FrameWrapperList m_inFlightWrappers;

private:
    bool isWaitingLocked(uint64_t frameKey);

    // Worker only.
    std::map<OutputTargetKey, LastFrameSendTimeList> m_lastSendTimes;
    std::shared_ptr<COutputBaseFrame> m_currentFrame;
    uint64_t m_sentCount = 0;
    uint64_t m_totalCount = 0;

    std::mutex m_ccFramesMutex;
    OutputFrameList ccFrames;
    std::mutex m_cpTypeFramesMutex;
    std::map<_eFrameCompositeType, OutputFrameList> m_cpTypeFrames;

    std::atomic<int> m_othToRcvMode{OTH_AUTODETECT_RCV};

    std::mutex m_timerMutex;
    int m_detectTimerId = 0;
};
