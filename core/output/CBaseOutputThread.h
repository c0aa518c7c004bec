#pragma once

#include "core/interface/SFrameWrapper.h"
#include "core/output/COutputPacer.h"
#include "core/output/OutputSlotQueues.h"
#include "runtime/types/SIdentifierTypes.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class CLogThrottle;
class IOutputEnvironment;

// When a frame last left, and for how long it keeps its target busy.
struct _tagSLastFrameSendTime {
    uint16_t slot = 0;  // 0xFFFF: all slots
    uint8_t boardType = 0;
    uint8_t unsharedBandwithChipIdx = 0;
    uint64_t timeStamp = 0;  // data-manager microseconds when reported sent
    CframeIntervalUs interval;

    // Earliest end of interval first.
    static bool spValueCmp(const std::shared_ptr<_tagSLastFrameSendTime>& a,
                           const std::shared_ptr<_tagSLastFrameSendTime>& b);
};

// An output thread: a queue of output frames and one worker that sends them,
// asking the thread frame by frame whether it is time to send and whether to
// drop. This class serves the host channels and the serial lines to the front
// panel and the light board; the FPGA link threads derive from it.
class CBaseOutputThread {
public:
    // Bytes of frames waiting for the host channels and the serial lines, at most. The worker
    // hands host answers on at once and a serial line takes far less than this in a pass, so only
    // a stalled line or host gets near it; past it new frames are dropped with a log line.
    static constexpr std::size_t kMaxQueuedBytes = std::size_t(64) << 20;

    CBaseOutputThread();
    explicit CBaseOutputThread(IOutputEnvironment& environment);
    // Stops a worker that is still running: a joinable worker must never be
    // destroyed. Derived classes stop it in their own destructor.
    virtual ~CBaseOutputThread();

    CBaseOutputThread(const CBaseOutputThread&) = delete;
    CBaseOutputThread& operator=(const CBaseOutputThread&) = delete;

    virtual void run();
    virtual bool isAdapted(EFrameChannelType channel);
    virtual void initThread();
    virtual void releaseThread();
    // 0 stopped, 1 running; frames that send several pieces stop at 0.
    virtual uint8_t getOutputState();
    // Queues a frame and returns at once; any thread.
    virtual void setOutputFrame(const std::shared_ptr<COutputBaseFrame>& frame);
    // Admission test of the output manager.
    virtual bool isOutputFrameThrough(const std::shared_ptr<COutputBaseFrame>& frame);
    // Called by frames on the worker.
    virtual bool isTimeToSend(const std::shared_ptr<COutputBaseFrame>& frame);
    virtual bool isToDiscard(const std::shared_ptr<COutputBaseFrame>& frame);
    virtual void send(const std::shared_ptr<SFrameWrapper>& wrapper);
    virtual void outputFrameSent(COutputBaseFrame* frame);
    virtual int64_t getCurrentTimems();
    // A pause of the worker, on the worker (frames pause between their
    // items): it lasts `length`, its own work included (COutputPacer).
    void pause(std::chrono::microseconds length);

    // Takes the whole queue; blocks while it is empty and the thread runs.
    OutputFrameList getFrames();
    // Everything queued when the worker woke, as one serial batch.
    std::shared_ptr<COutputBaseFrame> getOutputFrame();
    void updateSentTime(COutputBaseFrame* frame);

    // Entry of every output worker thread.
    static void workerThreadFn(CBaseOutputThread* thread);

protected:
    IOutputEnvironment& m_environment;
    std::mutex m_queueMutex;
    std::condition_variable m_queueCondition;
    std::atomic<bool> m_running{false};
    std::unique_ptr<std::thread> m_worker;
    // Worker only: written and read inside frames' send.
    std::shared_ptr<_tagSLastFrameSendTime> m_lastSendTime;
    OutputFrameList m_frames;
    std::size_t m_queuedBytes = 0;  // of m_frames; guarded by m_queueMutex
    // Bytes of frames for each host TCP connection (handle, generation) taken and not yet handed
    // to the sender, the batch being sent included; guarded by m_queueMutex. A host that reads
    // nothing is closed at its bound here too, before its answers fill the queue for every host.
    std::map<std::pair<const void*, uint64_t>, std::size_t> m_hostHeld;
    std::unique_ptr<CLogThrottle> m_fullLog;
    uint32_t m_passPause = 200;  // microseconds after each pass of the worker
    // Worker only, like the last-sent record.
    COutputPacer m_pacer;
    std::string m_className = "CBaseOutputThread";
    std::atomic<uint8_t> m_outputState{0};
};
