#include "core/interface/SAnswerPace.h"
#include "core/libevent/CHostFrameThread.h"
#include "core/output/CArmIICOutputThread.h"
#include "core/output/CBaseOutputThread.h"
#include "core/output/CFpgaLanOutputThread.h"
#include "core/output/CFpgaSpiOutputThread.h"
#include "core/output/COutputBaseFrame.h"
#include "core/output/OutputTestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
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

// A packet of `size` bytes for the host TCP connection `generation` of the peer `address` (dotted).
std::shared_ptr<SFrameWrapper> tcpPacket(const char* address, uint64_t generation, std::size_t size)
{
    auto wrapper = makeWrapper(FrameChannelType_HTA_LAN, size);
    wrapper->interface.bev = reinterpret_cast<bufferevent*>(uintptr_t{0x1000} + generation * 0x100);
    wrapper->interface.generation = generation;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    inet_pton(AF_INET, address, &peer.sin_addr);
    std::memcpy(wrapper->interface.peerAddress, &peer, sizeof(peer));
    return wrapper;
}

uint64_t hostOf(const char* address)
{
    in_addr ip{};
    inet_pton(AF_INET, address, &ip);
    return CHostFrameThread::hostKey(ip.s_addr, 0);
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

// Every frame that is not a host answer (a serial line's, or a frame that names no host's socket)
// passes the one bound. Where they meet it, each is taken or dropped whole: a paced answer whose first piece was
// taken goes on whole past the bound, one whose first piece does not fit is dropped before its first byte, and a push
// or a front-panel frame beyond the bound is dropped with a log line.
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

// What the thread holds for a host counts until it is handed on: in the host's budget of answers
// waiting (so that the host's next command waits while it is past its share), and, for each
// connection, toward that connection's own bound, asked with what the thread holds for it.
TEST_F(BaseOutputThreadTest, AnswersHeldForAHostCountTowardItsBoundsUntilHandedOn)
{
    environment.connectionBound = 3000;
    auto busy = hostWrapper();
    environment.hold(busy->frameKey);
    thread.initThread();
    thread.setOutputFrame(rawFrame(busy));
    ASSERT_TRUE(environment.waitForSent(1));

    // Two connections of the host 10.77.0.9 and a local program.
    thread.setOutputFrame(rawFrame(tcpPacket("10.77.0.9", 1, 1000)));
    thread.setOutputFrame(rawFrame(tcpPacket("10.77.0.9", 1, 1000)));
    thread.setOutputFrame(rawFrame(tcpPacket("10.77.0.9", 2, 700)));
    thread.setOutputFrame(rawFrame(tcpPacket("127.0.0.1", 3, 500)));
    const uint64_t network = hostOf("10.77.0.9");
    EXPECT_EQ(environment.answers.held(network), 2700u) << "both connections of the host";
    EXPECT_EQ(environment.answers.held(3), 500u) << "a local program is a host of its own";
    EXPECT_EQ(environment.answers.heldInAll(), 3200u);

    // The first connection holds 2000 here: 1000 more reach its bound, 1001 pass it.
    const auto fits = tcpPacket("10.77.0.9", 1, 1000);
    const auto over = tcpPacket("10.77.0.9", 1, 1);
    thread.setOutputFrame(rawFrame(fits));
    thread.setOutputFrame(rawFrame(over));
    const std::vector<std::size_t> aheads = environment.aheads();
    ASSERT_EQ(aheads.size(), 6u);
    EXPECT_EQ(aheads, (std::vector<std::size_t>{0, 1000, 0, 0, 2000, 3000}));
    EXPECT_EQ(environment.answers.held(network), 3700u) << "the refused frame is not counted";

    environment.release(busy->frameKey);
    ASSERT_TRUE(environment.waitForSent(1 + 5));
    ASSERT_TRUE(spinUntil([this] { return environment.answers.heldInAll() == 0; }))
        << environment.answers.heldInAll() << " bytes still counted after every answer was handed on";
    thread.releaseThread();
    const std::vector<uint64_t> keys = environment.sentKeys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), over->frameKey), 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), fits->frameKey), 1);
}

// Hosts take turns: a large answer of host A (a quick-file piece of many packets, queued as one
// frame) goes out a batch at a time, and host B's small answer queued behind it leaves after at
// most one batch of A. Every packet of A leaves, in order; a front-panel frame keeps its place
// among the frames that are not host answers.
TEST_F(BaseOutputThreadTest, AnotherHostsSmallAnswerLeavesAfterAtMostOneBatchOfALargeOne)
{
    constexpr std::size_t kPacket = 1426;
    constexpr std::size_t kPackets = 120;
    auto busy = hostWrapper();
    environment.hold(busy->frameKey);
    thread.initThread();
    thread.setOutputFrame(rawFrame(busy));
    ASSERT_TRUE(environment.waitForSent(1));

    FrameWrapperList piece;
    std::vector<uint64_t> pieceKeys;
    for (std::size_t i = 0; i < kPackets; ++i) {
        piece.push_back(tcpPacket("10.77.0.1", 1, kPacket));
        pieceKeys.push_back(piece.back()->frameKey);
    }
    thread.setOutputFrame(std::make_shared<COutputSerialFrame>(piece));
    const auto small = tcpPacket("10.77.0.2", 2, 60);
    thread.setOutputFrame(rawFrame(small));
    const auto panel = makeWrapper(FrameChannelType_ATFA_RS232, 16);
    thread.setOutputFrame(rawFrame(panel));

    environment.release(busy->frameKey);
    ASSERT_TRUE(environment.waitForSent(1 + kPackets + 2));
    thread.releaseThread();
    const std::vector<uint64_t> keys = environment.sentKeys();
    const auto at = [&keys](uint64_t key) { return std::find(keys.begin(), keys.end(), key) - keys.begin(); };
    constexpr std::size_t kBatch = CBaseOutputThread::kHostBatchBytes / kPacket;
    ASSERT_LT(kBatch, kPackets) << "the answer must be larger than one batch";
    EXPECT_EQ(at(panel->frameKey), 1) << "the front panel's frame goes with the pass, before the turns";
    EXPECT_LE(at(small->frameKey), static_cast<std::ptrdiff_t>(2 + kBatch)) << "B waited for more than one batch of A";
    std::vector<uint64_t> pieceSent;
    for (uint64_t key : keys) {
        if (std::find(pieceKeys.begin(), pieceKeys.end(), key) != pieceKeys.end()) {
            pieceSent.push_back(key);
        }
    }
    EXPECT_EQ(pieceSent, pieceKeys) << "every packet of A, in order";
}

// A frame for a host connection that asks for a pacing of its own (a card's upgrade over its
// connection) keeps it: it is not taken into the hosts' turns, which send without pauses.
TEST_F(BaseOutputThreadTest, AConnectionsFramesThatAskForPacingKeepIt)
{
    environment.setNow(1000);
    auto a = tcpPacket("127.0.0.1", 7, 16);
    a->interval = CframeIntervalUs(5000);
    auto b = tcpPacket("127.0.0.1", 7, 16);
    b->interval = CframeIntervalUs(5000);
    thread.initThread();
    thread.setOutputFrame(rawFrame(a));
    thread.setOutputFrame(rawFrame(b));
    ASSERT_TRUE(environment.waitForSent(1));
    ASSERT_TRUE(environment.waitForClockReads(environment.clockReads(), 20));
    EXPECT_EQ(environment.sentKeys(), std::vector<uint64_t>{a->frameKey});
    environment.setNow(6000);
    ASSERT_TRUE(environment.waitForSent(2));
    EXPECT_EQ(environment.sentKeys(), (std::vector<uint64_t>{a->frameKey, b->frameKey}));
}
