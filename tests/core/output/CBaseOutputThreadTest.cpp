#include "core/interface/SAnswerPace.h"
#include "core/output/CArmIICOutputThread.h"
#include "core/output/CBaseOutputThread.h"
#include "core/output/CFpgaLanOutputThread.h"
#include "core/output/CFpgaSpiOutputThread.h"
#include "core/output/COutputBaseFrame.h"
#include "core/output/OutputTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

using namespace outputtest;

namespace {

// Records, on the worker, the batches that report themselves sent.
class RecordingThread : public CBaseOutputThread {
public:
    using CBaseOutputThread::CBaseOutputThread;
    // Stops the worker while this class's overrides still exist.
    ~RecordingThread() override { releaseThread(); }

    void outputFrameSent(COutputBaseFrame* frame) override
    {
        if (dynamic_cast<COutputSerialFrame*>(frame) != nullptr) {
            batchRepresentatives.push_back(frame->frameKey());
        }
        CBaseOutputThread::outputFrameSent(frame);
    }

    std::vector<uint64_t> batchRepresentatives;  // read only after the worker has stopped
};

std::shared_ptr<COutputBaseFrame> rawFrame(const std::shared_ptr<SFrameWrapper>& wrapper)
{
    return std::make_shared<COutputRawFrame>(wrapper);
}

std::shared_ptr<SFrameWrapper> hostWrapper(uint32_t interval = 0, uint32_t previousInterval = 0)
{
    auto wrapper = makeWrapper(FrameChannelType_ATH_LAN, 16);
    wrapper->interval = CframeIntervalUs(interval);
    wrapper->previousInterval = CframeIntervalUs(previousInterval);
    return wrapper;
}

class BaseOutputThreadTest : public ::testing::Test {
protected:
    // Stops the worker from another thread while the worker sits in a held
    // send, and lets that send finish only once the stop has begun.
    void stopWhileHolding(uint64_t heldKey)
    {
        std::thread stopper([this] { thread.releaseThread(); });
        ASSERT_TRUE(spinUntil([this] { return thread.getOutputState() == 0; }));
        environment.release(heldKey);
        stopper.join();
    }

    LogCapture logs;
    FakeOutputEnvironment environment;
    RecordingThread thread{environment};
};

}  // namespace

TEST(OutputThreadChannels, EachThreadAcceptsOnlyItsChannels)
{
    FakeOutputEnvironment environment;
    CBaseOutputThread base(environment);
    CFpgaLanOutputThread lan(environment);
    CFpgaSpiOutputThread spi(environment);
    CArmIICOutputThread iic(environment);

    const std::set<int> baseChannels = {0, 1, 3, 4, 8, 9, 10, 11, 13, 14};
    const std::vector<int> values = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 255};
    for (int value : values) {
        const auto channel = static_cast<EFrameChannelType>(value);
        EXPECT_EQ(base.isAdapted(channel), baseChannels.count(value) != 0) << value;
        EXPECT_EQ(lan.isAdapted(channel), value == 7) << value;
        EXPECT_EQ(spi.isAdapted(channel), value == 6) << value;
        EXPECT_EQ(iic.isAdapted(channel), value == 15) << value;
    }
}

TEST_F(BaseOutputThreadTest, EachFrameWaitsForThePreviousIntervalPlusItsOwn)
{
    EXPECT_TRUE(thread.isTimeToSend(rawFrame(hostWrapper(0, 50000))));  // nothing sent yet

    environment.setNow(1000000);
    COutputRawFrame previous(hostWrapper(5000));
    thread.outputFrameSent(&previous);

    struct Case {
        uint32_t previousInterval;
        uint64_t now;
        bool due;
    };
    const Case cases[] = {
        {2000, 1006999, false},
        {2000, 1007000, true},
        {0, 1004999, false},
        {0, 1005000, true},
        {static_cast<uint32_t>(-2000), 1002999, false},  // the extra wait is signed
        {static_cast<uint32_t>(-2000), 1003000, true},
    };
    for (const auto& c : cases) {
        environment.setNow(c.now);
        EXPECT_EQ(thread.isTimeToSend(rawFrame(hostWrapper(0, c.previousInterval))), c.due)
            << c.previousInterval << " at " << c.now;
    }
}

TEST_F(BaseOutputThreadTest, FrontPanelTakesOnlyUpgradeFramesDuringItsUpgrade)
{
    struct Case {
        bool upgrading;
        EFrameChannelType channel;
        EFrameControlType control;
        bool through;
    };
    const Case cases[] = {
        {true, FrameChannelType_ATFA_RS232, FrameControlType_UPGRADE_ATFA_RS232, true},
        {true, FrameChannelType_ATFA_RS232, FrameControlType_UNKNOWN, false},
        {true, FrameChannelType_ATFA_RS232, FrameControlType_TRANSPARENT_RCV, false},
        {true, FrameChannelType_ATLA_RS232, FrameControlType_UNKNOWN, true},
        {false, FrameChannelType_ATFA_RS232, FrameControlType_UNKNOWN, true},
    };
    for (const auto& c : cases) {
        environment.upgrading = c.upgrading;
        auto wrapper = makeWrapper(c.channel);
        wrapper->ctlType = c.control;
        EXPECT_EQ(thread.isOutputFrameThrough(rawFrame(wrapper)), c.through)
            << c.upgrading << " " << c.channel << " " << c.control;
    }
}

TEST_F(BaseOutputThreadTest, FramesQueuedWhileBusyLeaveTogetherInOrder)
{
    auto first = hostWrapper();
    environment.hold(first->frameKey);
    thread.initThread();
    EXPECT_EQ(thread.getOutputState(), 1);
    thread.setOutputFrame(rawFrame(first));
    ASSERT_TRUE(environment.waitForSent(1));

    std::vector<std::shared_ptr<SFrameWrapper>> later = {hostWrapper(), hostWrapper(), hostWrapper()};
    for (const auto& wrapper : later) {
        thread.setOutputFrame(rawFrame(wrapper));
    }
    environment.release(first->frameKey);
    ASSERT_TRUE(environment.waitForSent(4));
    thread.releaseThread();
    EXPECT_EQ(thread.getOutputState(), 0);

    EXPECT_EQ(environment.sentKeys(),
              (std::vector<uint64_t>{first->frameKey, later[0]->frameKey, later[1]->frameKey, later[2]->frameKey}));
    // One batch for the first frame, one for the three queued behind it.
    EXPECT_EQ(thread.batchRepresentatives, (std::vector<uint64_t>{first->frameKey, later[0]->frameKey}));
    for (const auto& sent : environment.sent()) {
        EXPECT_EQ(sent.threadName, "CBaseOutputThre");
    }
}

// A host or serial line that takes nothing: frames behind it wait up to the byte bound, and what
// passes it is dropped with one log line.
TEST_F(BaseOutputThreadTest, FramesBeyondTheQueuedByteBoundAreDroppedWithOneLogLine)
{
    auto busy = hostWrapper();
    environment.hold(busy->frameKey);
    thread.initThread();
    thread.setOutputFrame(rawFrame(busy));
    ASSERT_TRUE(environment.waitForSent(1));

    // One buffer of a sixteenth of the bound, queued sixteen times: the bound exactly.
    const auto large = makeWrapper(FrameChannelType_ATH_LAN, CBaseOutputThread::kMaxQueuedBytes / 16);
    for (int i = 0; i < 16; ++i) {
        thread.setOutputFrame(rawFrame(large));
    }
    EXPECT_EQ(logs.count(spdlog::level::warn, "frame of"), 0u);
    const auto over = hostWrapper();
    thread.setOutputFrame(rawFrame(over));
    thread.setOutputFrame(rawFrame(hostWrapper()));
    EXPECT_EQ(logs.count(spdlog::level::warn, "frame of 16 bytes dropped"), 1u) << "two dropped, one line";

    environment.release(busy->frameKey);
    ASSERT_TRUE(environment.waitForSent(17));
    thread.setOutputFrame(rawFrame(hostWrapper()));
    ASSERT_TRUE(environment.waitForSent(18)) << "the bound counts what waits, not what was sent";
    thread.releaseThread();
    const std::vector<uint64_t> keys = environment.sentKeys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), over->frameKey), 0);
}

// Every host answer, push and serial-line frame passes the one bound. Where they meet it, each is
// taken or dropped whole: a paced answer whose first piece was taken goes on whole past the bound,
// one whose first piece does not fit is dropped before its first byte, and a push or a front-panel
// frame beyond the bound is dropped with a log line.
TEST_F(BaseOutputThreadTest, WhereAnswersPushesAndSerialFramesMeetTheBoundEachGoesOrIsDroppedWhole)
{
    constexpr std::size_t kSixteenth = CBaseOutputThread::kMaxQueuedBytes / 16;
    auto busy = hostWrapper();
    environment.hold(busy->frameKey);
    thread.initThread();
    thread.setOutputFrame(rawFrame(busy));
    ASSERT_TRUE(environment.waitForSent(1));

    std::vector<uint64_t> answerKeys;
    const auto piece = [&answerKeys](const std::shared_ptr<SAnswerPace>& pace, std::size_t packets, std::size_t size) {
        FrameWrapperList wrappers;
        for (std::size_t i = 0; i < packets; ++i) {
            auto wrapper = makePacedFrame(pace, size);
            wrapper->channelType = FrameChannelType_HTA_LAN;
            const std::vector<uint8_t> bytes(size, 0x5A);
            wrapper->setData(bytes.data(), bytes.size());
            answerKeys.push_back(wrapper->frameKey);
            wrappers.push_back(wrapper);
        }
        return std::make_shared<COutputSerialFrame>(wrappers);
    };
    auto started = std::make_shared<SAnswerPace>();
    thread.setOutputFrame(piece(started, 3, 1000));
    EXPECT_TRUE(started->admitted);
    const std::size_t keptKeys = answerKeys.size();

    // Pushes fill the queue to fifteen sixteenths of the bound.
    for (int i = 0; i < 15; ++i) {
        thread.setOutputFrame(rawFrame(makeWrapper(FrameChannelType_ATH_LAN, kSixteenth)));
    }
    EXPECT_EQ(logs.count(spdlog::level::warn, "dropped"), 0u);

    // A new answer whose first piece does not fit: nothing of it stays queued.
    auto fresh = std::make_shared<SAnswerPace>();
    thread.setOutputFrame(piece(fresh, 2, kSixteenth / 2 + 1));
    answerKeys.resize(keptKeys);
    EXPECT_FALSE(fresh->admitted);
    EXPECT_EQ(fresh->heldBytes, 0u) << "its frames were freed whole";
    EXPECT_EQ(logs.count(spdlog::level::warn, fmt::format("a frame of {} bytes dropped", kSixteenth + 2)), 1u);

    // The answer already going on passes the bound with its next piece; a push and a front-panel
    // frame beyond it are dropped whole.
    const auto push = makeWrapper(FrameChannelType_ATH_LAN, kSixteenth);
    const auto panel = makeWrapper(FrameChannelType_ATFA_RS232, kSixteenth);
    thread.setOutputFrame(rawFrame(push));
    thread.setOutputFrame(piece(started, 2, kSixteenth));
    thread.setOutputFrame(rawFrame(panel));

    environment.release(busy->frameKey);
    ASSERT_TRUE(environment.waitForSent(1 + 3 + 15 + 2));
    thread.releaseThread();
    const std::vector<uint64_t> keys = environment.sentKeys();
    EXPECT_EQ(keys.size(), 1u + 3 + 15 + 2);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), push->frameKey), 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), panel->frameKey), 0);
    std::vector<uint64_t> answerSent;
    for (uint64_t key : keys) {
        if (std::find(answerKeys.begin(), answerKeys.end(), key) != answerKeys.end()) {
            answerSent.push_back(key);
        }
    }
    EXPECT_EQ(answerSent, answerKeys) << "every packet of the answer, in order";
}

TEST_F(BaseOutputThreadTest, StoppingDropsQueuedFrames)
{
    auto busy = hostWrapper();
    environment.hold(busy->frameKey);
    thread.initThread();
    thread.setOutputFrame(rawFrame(busy));
    ASSERT_TRUE(environment.waitForSent(1));
    thread.setOutputFrame(rawFrame(hostWrapper()));
    thread.setOutputFrame(rawFrame(hostWrapper()));

    stopWhileHolding(busy->frameKey);

    EXPECT_EQ(environment.sentKeys(), std::vector<uint64_t>{busy->frameKey});
    thread.releaseThread();  // a second stop does nothing
}

TEST_F(BaseOutputThreadTest, StoppingEndsABatchBeforeItsNextItem)
{
    auto busy = hostWrapper();
    auto a = hostWrapper();
    auto b = hostWrapper();
    environment.hold(busy->frameKey);
    environment.hold(a->frameKey);
    thread.initThread();
    thread.setOutputFrame(rawFrame(busy));
    ASSERT_TRUE(environment.waitForSent(1));
    thread.setOutputFrame(rawFrame(a));
    thread.setOutputFrame(rawFrame(b));
    environment.release(busy->frameKey);
    ASSERT_TRUE(environment.waitForSent(2));  // the batch a, b is sending a

    stopWhileHolding(a->frameKey);

    EXPECT_EQ(environment.sentKeys(), (std::vector<uint64_t>{busy->frameKey, a->frameKey}));
}

TEST_F(BaseOutputThreadTest, WorkerPacesABatchOnTheClock)
{
    environment.setNow(1000);
    auto a = hostWrapper(5000);
    auto b = hostWrapper();
    thread.initThread();
    thread.setOutputFrame(rawFrame(a));
    thread.setOutputFrame(rawFrame(b));
    ASSERT_TRUE(environment.waitForSent(1));

    // However often the worker looks at the clock, b stays until a's interval
    // has passed.
    ASSERT_TRUE(environment.waitForClockReads(environment.clockReads(), 20));
    EXPECT_EQ(environment.sentKeys(), std::vector<uint64_t>{a->frameKey});

    environment.setNow(5999);
    ASSERT_TRUE(environment.waitForClockReads(environment.clockReads(), 5));
    EXPECT_EQ(environment.sent().size(), 1u);

    environment.setNow(6000);
    ASSERT_TRUE(environment.waitForSent(2));
    EXPECT_EQ(environment.sentKeys(), (std::vector<uint64_t>{a->frameKey, b->frameKey}));
}

TEST_F(BaseOutputThreadTest, MissingWrapperIsNotSent)
{
    thread.send(nullptr);
    EXPECT_EQ(logs.count(spdlog::level::warn, "CBaseOutputThread/send sfw not valid"), 1u);
    EXPECT_TRUE(environment.sent().empty());

    // A raw frame without wrapper goes through its thread the same way.
    thread.initThread();
    thread.setOutputFrame(rawFrame(nullptr));
    thread.setOutputFrame(rawFrame(hostWrapper()));
    ASSERT_TRUE(environment.waitForSent(1));
    thread.releaseThread();
    EXPECT_EQ(logs.count(spdlog::level::warn, "CBaseOutputThread/send sfw not valid"), 2u);
}
