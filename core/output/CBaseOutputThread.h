#pragma once

#include "core/interface/SFrameWrapper.h"
#include "core/output/COutputPacer.h"
#include "core/output/OutputSlotQueues.h"
#include "runtime/types/SIdentifierTypes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
//
// Answers for host TCP connections and for datagram hosts wait in a queue per host (the host
// channel's host: an address of the network, or one local connection or UDP socket; a datagram's
// answer waits under the key its datagram waited under for its turn) and the hosts take turns, a
// batch of whole packets each, after each pass over the other frames: one host's large or paced
// answer never keeps another host's small one waiting for more than about one batch. Their bytes
// count in the environment's budget of answers waiting (hostAnswers) from the moment they are
// taken until they are handed on (written to the datagram socket, or posted to the connection),
// so that a host's commands wait once its answers pile up here; they are never dropped for
// another host's sake.
class CBaseOutputThread {
public:
    // Bytes of frames other than host answers waiting (serial lines), at most. A serial line takes
    // far less than this in a pass, so only a stalled line gets near it; past it new frames are
    // dropped with a log line.
    static constexpr std::size_t kMaxQueuedBytes = std::size_t(64) << 20;
    // Bytes of one host's answers handed on in its turn: whole packets, at least one.
    static constexpr std::size_t kHostBatchBytes = 64 * 1024;
    // Once this many bytes of datagram answers have gone since the last trim, and none for
    // kTrimQuietUs (the environment's microseconds), the allocator gives its free pages back.
    static constexpr std::size_t kTrimAfterDatagramBytes = 1024 * 1024;
    static constexpr uint64_t kTrimQuietUs = 1000 * 1000;
    // How often the worker looks at the clock while such a trim waits.
    static constexpr std::chrono::milliseconds kTrimLook{100};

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

    // Takes the whole queue of frames other than host answers; blocks while it is empty and the
    // thread runs.
    OutputFrameList getFrames();
    // Everything queued when the worker woke, as one serial batch.
    std::shared_ptr<COutputBaseFrame> getOutputFrame();
    void updateSentTime(COutputBaseFrame* frame);

    // Entry of every output worker thread.
    static void workerThreadFn(CBaseOutputThread* thread);

protected:
    using HostAnswer = std::pair<uint64_t, std::shared_ptr<SFrameWrapper>>;  // host key, packet

    // Under m_queueMutex: queues a frame whose packets all go to host TCP connections in their
    // hosts' queues; false (nothing queued) when a connection refused it.
    bool queueHostAnswerLocked(const std::list<std::shared_ptr<SFrameWrapper>>& wrappers);
    // Under m_queueMutex: one batch of each host whose turn it is, in turn order.
    std::vector<HostAnswer> takeHostTurnsLocked();
    // Hands the batches on, giving their bytes back; those left when the thread stops are dropped.
    void sendHostAnswers(std::vector<HostAnswer>& answers);
    // Gives back what the host queues still hold (the thread stopped).
    void dropHostAnswers();
    // Worker: trims the allocator once large datagram answers have gone and fallen quiet.
    void trimAfterDatagrams();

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
    // Host answers by host, and the hosts whose queues hold some in the order of their turns;
    // guarded by m_queueMutex.
    std::map<uint64_t, std::deque<std::shared_ptr<SFrameWrapper>>> m_hostQueues;
    std::deque<uint64_t> m_hostTurns;
    // Worker only: datagram answers handed on since the last trim, and when the last of them went.
    std::size_t m_datagramSinceTrim = 0;
    uint64_t m_lastDatagramSent = 0;
    std::unique_ptr<CLogThrottle> m_fullLog;
    uint32_t m_passPause = 200;  // microseconds after each pass of the worker
    // Worker only, like the last-sent record.
    COutputPacer m_pacer;
    std::string m_className = "CBaseOutputThread";
    std::atomic<uint8_t> m_outputState{0};
};
