// The paced raw sender thread over the loopback FPGA link.
#include "core/interface/SFrameWrapper.h"
#include "core/rawSender/CRawSender.h"
#include "core/udp/UdpTestPeer.h"
#include "support/LogTap.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <condition_variable>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// `intervalUs` is in microseconds and is carried by the frame itself; the default of 0 asks for no
// spacing of its own, which leaves the sender's minimum gap to decide.
std::shared_ptr<SFrameWrapper> frameOf(const Bytes& bytes, uint32_t intervalUs = 0)
{
    auto frame = std::make_shared<SFrameWrapper>();
    frame->channelType = FrameChannelType_ATF_LAN;
    frame->setData(bytes.data(), bytes.size());
    frame->interval = CframeIntervalUs(intervalUs);
    return frame;
}

uint64_t nowUs()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Records when each send was made; the first `throws` attempts throw, the
// next `failures` attempts fail.
class RecordingSender : public CBaseSender {
public:
    RecordingSender() = default;
    explicit RecordingSender(Pacing pacing) : CBaseSender(pacing) {}
    // Stops here rather than leaving it to the base class: the sending thread calls this class's
    // `sendData`, which uses the mutex and the vector below, and those are gone by the time a base
    // destructor runs.
    ~RecordingSender() override { stop(); }

    // Records the attempt before choosing its outcome, so throwing and failing attempts count as
    // well. `failures` is only used up once `throws` has reached 0.
    int sendData(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        attempts.push_back({frame.get(), nowUs()});
        condition.notify_all();
        if (throws > 0) {
            --throws;
            // An int is not a `std::exception`, so a handler for that type alone would miss it.
            // Unwinding releases the lock.
            throw 42;
        }
        if (failures > 0) {
            --failures;
            return -1;
        }
        return int(frame->bufferSize);
    }
    int fd() const { return m_fd; }
    std::size_t attemptCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return attempts.size();
    }

    // Attempts made before the call count too, since the predicate is tested before sleeping.
    // Returns false if `count` is not reached within 5 seconds.
    bool waitForAttempts(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return condition.wait_for(lock, 5s, [&] { return attempts.size() >= count; });
    }

    struct Attempt {
        // Kept only to compare identity; it does not keep the frame alive.
        const SFrameWrapper* frame;
        uint64_t at;
    };
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<Attempt> attempts;
    // Tests set these two before queueing a frame; after that `sendData` changes them under the
    // mutex.
    int failures = 0;
    int throws = 0;
};

// Keeps the log lines written while it lives.
class LogLines {
public:
    // Lines of info level or above holding `text` (and `also`, when given).
    std::size_t count(const std::string& text, const std::string& also = {}) const
    {
        std::size_t n = 0;
        for (const LogTap::Line& line : m_capture.lines()) {
            n += line.level >= spdlog::level::info && line.text.find(text) != std::string::npos &&
                         line.text.find(also) != std::string::npos
                     ? 1
                     : 0;
        }
        return n;
    }

private:
    LogTap::Capture m_capture;
};

// Far longer than a test runs, so an attempt that should wait this long shows up as an extra one
// if the wait is cut short.
constexpr auto kHour = std::chrono::hours(1);

class LoopbackLink : public ::testing::Test {
protected:
    // Must come before `m_link`, whose initializer reads the port of this peer.
    UdpTestPeer m_fpga;
    ScopedEnv m_link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(m_fpga.port())};
};
}  // namespace

TEST_F(LoopbackLink, RawSenderWritesQueuedFramesInOrder)
{
    CRawSender sender;
    ASSERT_EQ(sender.init(), 0);
    const Bytes first(64, 0x01);
    const Bytes second(80, 0x02);
    sender.pushFrame(frameOf(first));
    sender.pushFrame(nullptr);  // refused: it would block the queue
    sender.pushFrame(frameOf(second));
    EXPECT_EQ(m_fpga.receive(), first);
    EXPECT_EQ(m_fpga.receive(), second);
}

TEST_F(LoopbackLink, FramesArePacedByTheLongerOfTheirIntervalAndTheMinimumGap)
{
    RecordingSender sender;
    ASSERT_EQ(sender.init(), 0);
    sender.pushFrame(frameOf(Bytes(10, 1)));
    // The interval belongs to the gap before its own frame: 50 is checked between attempts 0 and
    // 1, 2000 between attempts 1 and 2.
    sender.pushFrame(frameOf(Bytes(10, 2), 50));
    sender.pushFrame(frameOf(Bytes(10, 3), 2000));
    ASSERT_TRUE(sender.waitForAttempts(3));
    // Declared after `sender`, so it is released before the sender's destructor stops a thread
    // that may need this mutex.
    std::lock_guard<std::mutex> lock(sender.mutex);
    EXPECT_GE(sender.attempts[1].at - sender.attempts[0].at, CBaseSender::kMinimumGapUs);
    EXPECT_GE(sender.attempts[2].at - sender.attempts[1].at, 2000u);
}

TEST_F(LoopbackLink, FailedSendIsRepeatedWithTheSameFrame)
{
    RecordingSender sender;
    sender.failures = 2;
    ASSERT_EQ(sender.init(), 0);
    auto first = frameOf(Bytes(10, 1));
    auto second = frameOf(Bytes(10, 2));
    sender.pushFrame(first);
    sender.pushFrame(second);
    // Two failures and one success for `first`, then one send of `second`, make four attempts.
    ASSERT_TRUE(sender.waitForAttempts(4));
    std::lock_guard<std::mutex> lock(sender.mutex);
    EXPECT_EQ(sender.attempts[0].frame, first.get());
    EXPECT_EQ(sender.attempts[1].frame, first.get());
    EXPECT_EQ(sender.attempts[2].frame, first.get());
    EXPECT_EQ(sender.attempts[3].frame, second.get());
}

TEST_F(LoopbackLink, WaitsForTheGapWithoutWakingUp)
{
    RecordingSender sender;
    ASSERT_EQ(sender.init(), 0);
    sender.pushFrame(frameOf(Bytes(10, 1)));
    // One hour is 3,600,000,000 microseconds, which still fits in 32 bits (at most 4,294,967,295);
    // two hours would not.
    sender.pushFrame(frameOf(Bytes(10, 2), uint32_t(std::chrono::microseconds(kHour).count())));
    ASSERT_TRUE(sender.waitForAttempts(1));
    // The second frame waits an hour: until the stop, the thread looks at its
    // queue for the pushes and the completion of the first send, and sleeps.
    sender.stop();
    EXPECT_EQ(sender.attemptCount(), 1u);
    // An upper bound, because one look at the queue may cover several events; a thread that polled
    // would go far beyond it.
    EXPECT_LE(sender.queueChecks(), 4u);
}

TEST_F(LoopbackLink, FailingLinkIsRetriedAfterAPauseAndStopEndsTheWait)
{
    CBaseSender::Pacing pacing;
    pacing.firstRetryPause = kHour;
    // Equal to the first pause, so the wait is an hour whichever of the two limits applies.
    pacing.maxRetryPause = kHour;
    RecordingSender sender(pacing);
    sender.failures = 1000;
    ASSERT_EQ(sender.init(), 0);
    sender.pushFrame(frameOf(Bytes(10, 1)));
    ASSERT_TRUE(sender.waitForAttempts(1));
    sender.pushFrame(frameOf(Bytes(10, 2)));  // a new frame does not cut the pause short
    sender.stop();
    EXPECT_TRUE(sender.finished());
    EXPECT_EQ(sender.attemptCount(), 1u);
    // The failed frame stays queued until a send succeeds, so it is counted along with the new
    // one.
    EXPECT_EQ(sender.queuedFrames(), 2u);
}

TEST_F(LoopbackLink, FailingLinkIsLoggedAtALimitedRate)
{
    LogLines log;
    CBaseSender::Pacing pacing;
    pacing.firstRetryPause = std::chrono::microseconds(1);
    pacing.maxRetryPause = std::chrono::microseconds(1);
    pacing.failureLogInterval = kHour;
    RecordingSender sender(pacing);
    sender.failures = 50;
    ASSERT_EQ(sender.init(), 0);
    sender.pushFrame(frameOf(Bytes(10, 1)));
    // 50 failures and the success that follows. The wait can return while attempt 51 is still
    // inside `sendData`, so the log is read only after `stop()`.
    ASSERT_TRUE(sender.waitForAttempts(51));
    sender.stop();
    // Other senders of the process (the device's own, asking a link that is
    // not there for its boards every second) log the same words.
    const std::string mine = "m_fd=" + std::to_string(sender.fd());
    EXPECT_EQ(log.count("rawsocket sendto failed", mine), 1u);
    EXPECT_EQ(log.count("rawsocket sendto works again after 50 failed attempts"), 1u);
}

TEST_F(LoopbackLink, ThrowingSendIsLoggedAndTheFrameTriedAgain)
{
    RecordingSender sender;
    sender.throws = 1;
    ASSERT_EQ(sender.init(), 0);
    auto frame = frameOf(Bytes(10, 1));
    sender.pushFrame(frame);
    ASSERT_TRUE(sender.waitForAttempts(2));
    // Comes before taking the mutex: stopping while holding it could block a thread that is
    // waiting for it in `sendData`.
    sender.stop();
    std::lock_guard<std::mutex> lock(sender.mutex);
    EXPECT_EQ(sender.attempts[1].frame, frame.get());
    EXPECT_EQ(sender.queuedFrames(), 0u);
}

// Does not use the loopback fixture: the link variable is unset and the interface name is one that
// should not exist.
TEST(RawSender, WithoutTheInterfaceTheThreadEnds)
{
    ScopedEnv link("VORA_FPGA_LINK", std::nullopt);
    ScopedEnv iface("VORA_FPGA_IFACE", "vora-absent0");
    // Outlives the sender in the inner block, so lines written up to its destruction are captured.
    LogLines log;
    {
        CRawSender sender;
        sender.init();
        // Bounds the polling, so a thread that never ends fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!sender.finished() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        EXPECT_TRUE(sender.finished());
        sender.pushFrame(frameOf(Bytes(10, 1)));
        // With the thread gone nothing takes the frame, yet pushing still queues it.
        EXPECT_EQ(sender.queuedFrames(), 1u);
    }
    // Either message will do: opening a raw socket needs privileges, so the step that fails can
    // depend on the account running the test.
    const bool logged =
        log.count("if_nametoindex() failed to obtain interface index") + log.count("create raw socket error") != 0;
    EXPECT_TRUE(logged);
}
