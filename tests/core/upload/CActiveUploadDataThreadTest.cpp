#include "core/libevent/CLibevent.h"
#include "core/upload/CActiveUploadDataThread.h"
#include "core/upload/IBoardHotPlugPush.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

using namespace hostframe_test;

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
constexpr auto kBound = 5s;

// A push object of a chosen length; byte i of its answer is i mod 251.
class CDetect7e02 : public IDataToHost {
public:
    explicit CDetect7e02(uint32_t answerLength, uint16_t cmdId = 0, uint8_t source = 0, bufferevent* bev = nullptr,
                         uint64_t generation = 0)
        : IDataToHost("CUpload7e02"), length(answerLength)
    {
        tagSInterface from;
        from.source = source;
        from.bev = bev;
        from.generation = generation;
        setCmdIDAndInterface(cmdId, from);
    }
    uint32_t doDetect() override
    {
        for (uint32_t i = 0; i < length; ++i) {
            if (!putU8(i, static_cast<uint8_t>(i % 251))) {
                return i;
            }
        }
        return length;
    }
    uint32_t length;
};

// A push whose newest state replaces the older: a waiting one takes in a later one of its requester.
class CMergingPush : public CDetect7e02 {
public:
    template <class... Args>
    explicit CMergingPush(Args&&... args) : CDetect7e02(std::forward<Args>(args)...)
    {
        setNewestReplacesOlder();
    }
};

// The device layer's side of the upload thread: whether the cards start.
class FakeCardStart : public IBoardHotPlugPush {
public:
    void onBoardHotPlug(const Message::tagSBoardHotPlug& /*message*/) override {}
    void setBoardVideoInfo(const std::pair<uint16_t, ESubBoardID>& /*board*/, uint16_t /*cmdId*/,
                           const tagSInterface& /*from*/) override
    {
    }
    bool cardsStarting() override { return starting; }
    std::atomic<bool> starting{true};
};

std::shared_ptr<IDataToHost> object(uint32_t length, uint16_t cmdId = 0, uint8_t source = 0, bufferevent* bev = nullptr,
                                    uint64_t generation = 0)
{
    return std::make_shared<CDetect7e02>(length, cmdId, source, bev, generation);
}

struct Sent {
    bufferevent* bev;
    uint64_t generation;
    Bytes bytes;
};

// The hosts of the upload thread: the connection table of made-up handles,
// and every frame that reached the output queue.
struct TargetState {
    std::mutex mutex;
    std::condition_variable changed;
    std::list<SHostConnection> connections;  // open ones
    uint64_t lastGeneration = 0;
    std::vector<Sent> sent;
    std::size_t subscriberQueries = 0;

    // A new connection; at `bev` when given (a handle the allocator reused).
    SHostConnection connect(uint8_t source, bool subscribed, bool alsoOwnSource = false, bufferevent* bev = nullptr)
    {
        std::lock_guard<std::mutex> lock(mutex);
        SHostConnection connection;
        connection.bev = bev != nullptr
                             ? bev
                             : reinterpret_cast<bufferevent*>(static_cast<uintptr_t>(0x1000 + 0x10 * ++lastGeneration));
        connection.generation = ++lastGeneration;
        connection.source = source;
        connection.active = true;
        connection.activeUploadData = subscribed;
        connection.onlyUploadOtherObject = alsoOwnSource;
        connections.push_back(connection);
        return connection;
    }
    void close(const SHostConnection& connection)
    {
        std::lock_guard<std::mutex> lock(mutex);
        connections.remove_if([&](const SHostConnection& c) { return c.generation == connection.generation; });
    }
    void subscribe(const SHostConnection& connection)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (SHostConnection& c : connections) {
            if (c.generation == connection.generation) {
                c.activeUploadData = true;
            }
        }
    }
    bool waitSent(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kBound, [&] { return sent.size() >= count; });
    }
    bool waitQueries(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kBound, [&] { return subscriberQueries >= count; });
    }
    // What was addressed to this connection (handle and generation).
    std::vector<Bytes> sentTo(const SHostConnection& connection)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Bytes> out;
        for (const auto& s : sent) {
            if (s.bev == connection.bev && s.generation == connection.generation) {
                out.push_back(s.bytes);
            }
        }
        return out;
    }
    std::size_t sentCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sent.size();
    }
};

class FakeTargets : public IUploadTargets {
public:
    explicit FakeTargets(std::shared_ptr<TargetState> state) : m_state(std::move(state)) {}
    std::vector<SHostConnection> getUploadDataTcpClientContexts() override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        ++m_state->subscriberQueries;
        m_state->changed.notify_all();
        std::vector<SHostConnection> out;
        for (const auto& connection : m_state->connections) {
            if (connection.activeUploadData) {
                out.push_back(connection);
            }
        }
        return out;
    }
    std::optional<SHostConnection> getTcpClientInfo(bufferevent* bev, uint64_t generation) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        for (const auto& connection : m_state->connections) {
            if (connection.bev == bev && connection.generation == generation) {
                return connection;
            }
        }
        return std::nullopt;
    }
    void setOutputFrame(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        EXPECT_EQ(frame->channelType, FrameChannelType_HTA_LAN);
        EXPECT_EQ(frame->debug, "send");
        m_state->sent.push_back({frame->interface.bev, frame->interface.generation, frameBytes(*frame)});
        m_state->changed.notify_all();
    }

private:
    std::shared_ptr<TargetState> m_state;
};

struct Packet {
    uint16_t updateIdx;
    bool last;
    uint16_t cmdId;
    uint8_t source;
    std::size_t dataSize;
};

Packet parse(const Bytes& p)
{
    EXPECT_GE(p.size(), 32u);
    EXPECT_EQ(le16(p, 0), 0x00F8);
    EXPECT_EQ(le16(p, 3), p.size());
    return {static_cast<uint16_t>(le16(p, 10)), p[12] == 1, static_cast<uint16_t>(le16(p, 13)), p[8], p.size() - 32};
}
}  // namespace

// The device has started unless a test says otherwise (a test binary's device model may be
// left "starting").
class ActiveUpload : public ::testing::Test {
protected:
    ActiveUpload()
        : state(std::make_shared<TargetState>()),
          upload(std::make_unique<CActiveUploadDataThread>(std::make_unique<FakeTargets>(state))),
          m_before(CActiveUploadDataThread::setBoardHotPlugPush(&cards))
    {
        cards.starting = false;
    }
    ~ActiveUpload() override { CActiveUploadDataThread::setBoardHotPlugPush(m_before); }
    std::shared_ptr<TargetState> state;
    std::unique_ptr<CActiveUploadDataThread> upload;
    FakeCardStart cards;

private:
    IBoardHotPlugPush* m_before;
};

TEST_F(ActiveUpload, LargeObjectIsCutIntoPacketsAndClosedByTheTerminator)
{
    const auto host = state->connect(3, true);
    upload->startThread(true, ThreadOpt_NoWait);

    upload->addSharedPtrPushObjAndActive({object(3000, 0x0042, 9)}, UploadMethod_Active);
    ASSERT_TRUE(state->waitSent(4));
    auto packets = state->sentTo(host);
    ASSERT_EQ(packets.size(), 4u);
    const std::vector<std::size_t> sizes = {1400, 1400, 200, 0};
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        const Packet p = parse(packets[i]);
        EXPECT_EQ(p.updateIdx, 0);
        EXPECT_EQ(p.last, i == 3);
        EXPECT_EQ(p.dataSize, sizes[i]);
        EXPECT_EQ(p.cmdId, 0x0042);
        EXPECT_EQ(p.source, 9);
    }
    // The data of the three packets is the answer, in order.
    Bytes data;
    for (std::size_t i = 0; i < 3; ++i) {
        data.insert(data.end(), packets[i].begin() + 32, packets[i].end());
    }
    ASSERT_EQ(data.size(), 3000u);
    for (std::size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(data[i], i % 251) << i;
    }
    EXPECT_EQ(le16(packets[3], 20), 1);  // terminator: one packet of 32 bytes
    EXPECT_EQ(le32(packets[3], 16), 32u);

    upload->addSharedPtrPushObjAndActive({object(10)}, UploadMethod_Active);
    ASSERT_TRUE(state->waitSent(6));
    packets = state->sentTo(host);
    EXPECT_EQ(parse(packets[4]).updateIdx, 1);
    EXPECT_EQ(parse(packets[5]).updateIdx, 1);
    EXPECT_TRUE(parse(packets[5]).last);
}

TEST_F(ActiveUpload, UpdateIndexSkips65535)
{
    const auto host = state->connect(3, true);
    upload->setUpdateIdxForTesting(65534);
    upload->addSharedPtrPushObjAndActive({object(1)}, UploadMethod_Immediately);
    upload->addSharedPtrPushObjAndActive({object(1)}, UploadMethod_Immediately);
    const auto packets = state->sentTo(host);
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(parse(packets[0]).updateIdx, 65534);
    EXPECT_EQ(parse(packets[1]).updateIdx, 65534);
    EXPECT_EQ(parse(packets[2]).updateIdx, 0);
    EXPECT_EQ(parse(packets[3]).updateIdx, 0);
}

TEST_F(ActiveUpload, EachRunOfOneRequestingSourceIsABatchOfItsOwn)
{
    LogCapture log;
    const auto host = state->connect(0, true);
    // Sources A A B A, and an empty answer inside the first run.
    upload->addSharedPtrPushObjAndActive(
        {object(5, 1, 7), object(0, 2, 7), object(6, 3, 7), object(7, 4, 8), object(8, 5, 7)},
        UploadMethod_Immediately);

    std::vector<Packet> packets;
    for (const auto& bytes : state->sentTo(host)) {
        packets.push_back(parse(bytes));
    }
    ASSERT_EQ(packets.size(), 7u);
    // Batch 0: the 5- and 6-byte answers (the empty one adds no packet), then its terminator.
    EXPECT_EQ(packets[0].dataSize, 5u);
    EXPECT_EQ(packets[1].dataSize, 6u);
    EXPECT_TRUE(packets[2].last);
    EXPECT_EQ(packets[2].cmdId, 3);  // the terminator names the batch's last object
    EXPECT_EQ(packets[2].source, 7);
    EXPECT_EQ(packets[3].dataSize, 7u);
    EXPECT_TRUE(packets[4].last);
    EXPECT_EQ(packets[4].source, 8);
    EXPECT_EQ(packets[5].dataSize, 8u);
    EXPECT_TRUE(packets[6].last);
    const std::vector<uint16_t> indexes = {0, 0, 0, 1, 1, 2, 2};
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].updateIdx, indexes[i]) << i;
        EXPECT_EQ(packets[i].last, i == 2 || i == 4 || i == 6) << i;
    }
    // Two hosts' changes in one pass are normal: a debug line, no warning.
    EXPECT_EQ(log.count(spdlog::level::debug, "CActiveUploadDataThread::fillFrameAndSend exit diffTcpSrc"), 1u);
    EXPECT_EQ(log.count(spdlog::level::warn, "diffTcpSrc"), 0u);
}

// A host that subscribes asks for the state it needs: pushes made while nobody subscribed, or
// queued for a subscriber that has left, are dropped, with one log line for the lot.
TEST_F(ActiveUpload, PushesWithoutASubscriberAreDroppedAndALaterOneGetsNoStalePackets)
{
    LogCapture log;
    const auto host = state->connect(0, false);
    upload->startThread(true, ThreadOpt_NoWait);
    upload->addSharedPtrPushObjAndActive({object(1, 1)}, UploadMethod_Active);
    upload->addSharedPtrPushObjAndActive({object(2, 2), object(3, 3)}, UploadMethod_Active);
    upload->addSharedPtrPushObjAndActive({object(4, 4)}, UploadMethod_Immediately);

    state->subscribe(host);
    upload->addSharedPtrPushObjAndActive({object(5, 5)}, UploadMethod_Active);
    ASSERT_TRUE(state->waitSent(2));
    auto packets = state->sentTo(host);
    ASSERT_GE(packets.size(), 2u);
    EXPECT_EQ(parse(packets[0]).cmdId, 5) << "nothing from before the subscription";
    EXPECT_TRUE(parse(packets[1]).last);
    EXPECT_EQ(log.count(spdlog::level::info, "no host subscribed"), 1u) << "one line for the four drops";

    // Queued while a host listened (no thread sends them yet), and that host left before the send.
    auto idleState = std::make_shared<TargetState>();
    CActiveUploadDataThread idle(std::make_unique<FakeTargets>(idleState));
    const auto left = idleState->connect(0, true);
    idle.addSharedPtrPushObjAndActive({object(6, 6)}, UploadMethod_Active);
    idleState->close(left);
    idle.fillFrameAndSend();
    const auto later = idleState->connect(0, true);
    idle.addSharedPtrPushObjAndActive({object(7, 7)}, UploadMethod_Immediately);
    packets = idleState->sentTo(later);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(parse(packets[0]).cmdId, 7) << "the push of the host that left is gone";
}

TEST_F(ActiveUpload, AFullQueueDropsNewPushesWithOneThrottledLogLine)
{
    LogCapture log;
    const auto host = state->connect(0, true);
    // No thread runs: everything stays queued until the send below.
    for (std::size_t i = 0; i < CActiveUploadDataThread::kMaxQueuedObjects; ++i) {
        upload->addSharedPtrPushObjAndActive({object(1, 1)}, UploadMethod_Active);
    }
    EXPECT_EQ(log.count(spdlog::level::warn, "more dropped"), 0u) << "the bound itself is taken";
    upload->addSharedPtrPushObjAndActive({object(1, 2)}, UploadMethod_Active);
    upload->addSharedPtrPushObjAndActive({object(1, 2), object(1, 2)}, UploadMethod_Active);
    EXPECT_EQ(log.count(spdlog::level::warn, "more dropped"), 1u) << "one line for both drops";

    upload->fillFrameAndSend();
    const auto packets = state->sentTo(host);
    ASSERT_EQ(packets.size(), CActiveUploadDataThread::kMaxQueuedObjects + 1);
    for (std::size_t i = 0; i + 1 < packets.size(); ++i) {
        ASSERT_EQ(parse(packets[i]).cmdId, 1) << i;
    }
    EXPECT_TRUE(parse(packets.back()).last);
}

// A push that a waiting one takes in is not sent again; pushes of other requesters, pushes that
// take nothing in and pushes after the waiting one has gone out are sent as ever, in order.
TEST_F(ActiveUpload, AWaitingPushTakesInTheSameLaterOneOfItsRequester)
{
    const auto host = state->connect(0, true);
    const auto merging = [](uint16_t cmdId, uint8_t source) {
        return std::make_shared<CMergingPush>(1, cmdId, source);
    };
    // No thread runs: everything stays queued until the sends below.
    upload->addSharedPtrPushObjAndActive({merging(1, 0), object(1, 2)}, UploadMethod_Active);
    upload->addSharedPtrPushObjAndActive({merging(1, 0), merging(3, 0), object(1, 2)}, UploadMethod_Active);
    upload->addSharedPtrPushObjAndActive({merging(1, 0)}, UploadMethod_Active);
    upload->fillFrameAndSend();
    upload->addSharedPtrPushObjAndActive({merging(1, 0)}, UploadMethod_Immediately);

    std::vector<uint16_t> ids;
    for (const Bytes& packet : state->sentTo(host)) {
        ids.push_back(parse(packet).last ? 0xFFFF : parse(packet).cmdId);
    }
    EXPECT_EQ(ids, (std::vector<uint16_t>{1, 2, 3, 2, 0xFFFF, 1, 0xFFFF}));
}

// While the cards start, the device's own pushes whose newest state replaces the older wait and
// coalesce; what a host caused and what is no such state go out as they come. Once the start has
// ended, each waiting push goes out once.
TEST_F(ActiveUpload, TheDevicesOwnStateWaitsWhileTheCardsStartAndGoesOutOnce)
{
    cards.starting = true;
    const auto host = state->connect(0, true);
    const auto requester = state->connect(3, false);
    const auto own = [](uint16_t cmdId) { return std::make_shared<CMergingPush>(1, cmdId); };
    const auto ids = [&] {
        std::vector<uint16_t> out;
        for (const Bytes& packet : state->sentTo(host)) {
            out.push_back(parse(packet).last ? 0xFFFF : parse(packet).cmdId);
        }
        return out;
    };

    upload->addSharedPtrPushObjAndActive({own(1), object(1, 2)}, UploadMethod_Active);
    upload->addSharedPtrPushObjAndActive(
        {std::make_shared<CMergingPush>(1, 4, 3, requester.bev, requester.generation), own(1), own(5)},
        UploadMethod_Active);
    upload->fillFrameAndSend();
    EXPECT_EQ(ids(), (std::vector<uint16_t>{2, 0xFFFF, 4, 0xFFFF}));

    upload->addSharedPtrPushObjAndActive({own(5), own(1)}, UploadMethod_Immediately);
    EXPECT_EQ(ids().size(), 4u) << "still held while the cards start";

    cards.starting = false;
    upload->fillFrameAndSend();
    EXPECT_EQ(ids(), (std::vector<uint16_t>{2, 0xFFFF, 4, 0xFFFF, 1, 5, 0xFFFF}));
}

TEST_F(ActiveUpload, EverySubscriberGetsTheSamePacketsInTheSameOrder)
{
    const auto first = state->connect(1, true);
    const auto second = state->connect(2, true);
    const auto notSubscribed = state->connect(3, false);
    upload->addSharedPtrPushObjAndActive({object(1500, 1), object(3, 2)}, UploadMethod_Immediately);
    const auto a = state->sentTo(first);
    EXPECT_EQ(a.size(), 4u);
    EXPECT_EQ(a, state->sentTo(second));
    EXPECT_TRUE(state->sentTo(notSubscribed).empty());
}

// Which subscribed connections receive a push caused by a request on connection R.
struct SkipCase {
    const char* name;
    uint8_t requesterSource;
    bool requesterAlsoOwn;
    // false: the request came from an earlier connection that has closed, and
    // R is a later connection at its handle (the allocator reuses them).
    bool requesterOpen;
    uint8_t otherSource;
    bool otherAlsoOwn;
    bool requesterReceives;
    bool otherReceives;
};

class PushSkipRule : public ::testing::TestWithParam<SkipCase> {};

TEST_P(PushSkipRule, FollowsTheRequestersSubscription)
{
    const SkipCase c = GetParam();
    auto state = std::make_shared<TargetState>();
    CActiveUploadDataThread upload(std::make_unique<FakeTargets>(state));
    SHostConnection earlier;
    if (!c.requesterOpen) {
        earlier = state->connect(c.requesterSource, false);
        state->close(earlier);
    }
    const auto requester = state->connect(c.requesterSource, true, c.requesterAlsoOwn, earlier.bev);
    const SHostConnection cause = c.requesterOpen ? requester : earlier;
    const auto other = state->connect(c.otherSource, true, c.otherAlsoOwn);

    upload.addSharedPtrPushObjAndActive({object(4, 1, c.requesterSource, cause.bev, cause.generation)},
                                        UploadMethod_Immediately);
    EXPECT_EQ(state->sentTo(requester).size(), c.requesterReceives ? 2u : 0u);
    EXPECT_EQ(state->sentTo(other).size(), c.otherReceives ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PushSkipRule,
                         ::testing::Values(SkipCase{"SameSourceSkipsBoth", 5, false, true, 5, false, false, false},
                                           SkipCase{"OtherSourceReceives", 5, false, true, 6, false, false, true},
                                           SkipCase{"OtherAsksForOwnSource", 5, false, true, 5, true, false, true},
                                           SkipCase{"RequesterAsksForOwnSource", 5, true, true, 6, false, true, true},
                                           SkipCase{"RequesterGoneItsHandleReusedEveryoneReceives", 5, false, false, 5,
                                                    false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });
