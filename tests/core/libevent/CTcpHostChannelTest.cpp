// The host TCP channel on an event loop of the test's own, with fakes for
// what lies beyond it (parsers, relay, UDP mirror) and a clock the test moves:
// connection life cycle, answers by handle and generation, reads beyond the
// receive buffer.
#include "core/interface/SAnswerPace.h"
#include "core/libevent/CTcpHostChannel.h"
#include "core/libevent/ITcpHostLinks.h"
#include "core/parser/HostFrameTestSupport.h"
#include "support/Eventually.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/thread.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <functional>
#include <list>
#include <thread>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using hostframe_test::frameBytes;
using hostframe_test::LogCapture;

const Bytes kHeartbeat{0x99, 0x99, 0x00, 0x08, 0x01, 0x02, 0x03, 0x04};
const Bytes kHeartbeatReply{0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};

// A host frame of `length` bytes whose payload bytes are `fill`.
Bytes hostFrame(std::size_t length, uint8_t fill = 0x5A)
{
    Bytes bytes(length, fill);
    bytes[0] = 0x02;
    bytes[1] = 0x00;
    bytes[2] = 0x00;
    bytes[3] = uint8_t(length);
    bytes[4] = uint8_t(length >> 8);
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class FakeHostLinks : public ITcpHostLinks {
public:
    void input(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        std::function<void(const SFrameWrapper&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex);
            inputs.push_back(frame);
            hook = onInput;
        }
        condition.notify_all();
        if (hook) {
            hook(*frame);
        }
    }
    void mirror(const uint8_t*, std::size_t) override {}
    void relay(const uint8_t*, std::size_t, bufferevent*) override {}
    void closed(bufferevent* bev, uint64_t generation) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closedConnections.push_back(bev);
            closedGenerations.push_back(generation);
            inputsAtClose.push_back(inputs.size());
        }
        condition.notify_all();
    }

    template <typename Predicate>
    bool waitFor(Predicate predicate, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return condition.wait_for(lock, timeout, predicate);
    }
    // The interface of the n-th frame received, once it is there.
    std::optional<tagSInterface> inputInterface(std::size_t n)
    {
        if (!waitFor([&] { return inputs.size() > n; })) {
            return std::nullopt;
        }
        std::lock_guard<std::mutex> lock(mutex);
        return inputs[n]->interface;
    }
    std::size_t inputCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return inputs.size();
    }

    std::mutex mutex;
    std::condition_variable condition;
    std::vector<std::shared_ptr<SFrameWrapper>> inputs;
    std::vector<bufferevent*> closedConnections;
    std::vector<uint64_t> closedGenerations;
    std::vector<std::size_t> inputsAtClose;  // frames handed over when each close was told
    std::function<void(const SFrameWrapper&)> onInput;
};

// Both clocks stand still until the test moves them.
class FakeClock : public ITcpHostClock {
public:
    int32_t wallSeconds() override { return wall.load(); }
    int64_t monotonicNs() override { return monotonic.load(); }
    // Both clocks `s` seconds after the test's start.
    void at(int32_t s)
    {
        wall = kWallStart + s;
        monotonic = kMonotonicStart + int64_t(s) * 1'000'000'000;
    }
    static constexpr int32_t kWallStart = 1'800'000'000;
    static constexpr int64_t kMonotonicStart = 5'000'000'000'000;
    std::atomic<int32_t> wall{kWallStart};
    std::atomic<int64_t> monotonic{kMonotonicStart};
};

// Holds the loop in a callback of its own until release(), which waits until the loop has left it.
class LoopHold {
public:
    explicit LoopHold(event_base* base) : m_closed(m_gate)
    {
        const timeval now{0, 0};
        event_base_once(
            base, -1, EV_TIMEOUT,
            [](evutil_socket_t, short, void* arg) {
                auto* hold = static_cast<LoopHold*>(arg);
                hold->m_entered = true;
                {
                    std::lock_guard<std::mutex> wait(hold->m_gate);
                }
                hold->m_left = true;
            },
            this, &now);
    }
    ~LoopHold() { release(); }
    bool entered() const
    {
        return eventually([&] { return m_entered.load(); });
    }
    bool release()
    {
        if (m_closed.owns_lock()) {
            m_closed.unlock();
        }
        return eventually([&] { return m_left.load(); });
    }

private:
    std::mutex m_gate;
    std::unique_lock<std::mutex> m_closed;
    std::atomic<bool> m_entered{false};
    std::atomic<bool> m_left{false};
};

}  // namespace

class TcpHostChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As the program does: a write to a host that has gone must not end the process.
        signal(SIGPIPE, SIG_IGN);
        evthread_use_pthreads();
        m_base = event_base_new();
        ASSERT_NE(m_base, nullptr);
        evthread_make_base_notifiable(m_base);
        m_port = m_channel.listen(m_base, 0);
        ASSERT_NE(m_port, 0);
        m_loop = std::thread([this] { event_base_loop(m_base, EVLOOP_NO_EXIT_ON_EMPTY); });
        // A loop break asked for before the loop has begun is forgotten when it begins: the
        // tests start once it runs, so that TearDown's break always ends it.
        LoopHold running(m_base);
        ASSERT_TRUE(running.entered());
    }
    void TearDown() override
    {
        event_base_loopbreak(m_base);
        m_loop.join();
        m_channel.close();
        event_base_free(m_base);
    }

    // An answer for the connection named by `to`.
    std::shared_ptr<SFrameWrapper> answer(const tagSInterface& to, const Bytes& bytes)
    {
        auto frame = std::make_shared<SFrameWrapper>();
        frame->channelType = FrameChannelType_HTA_LAN;
        frame->interface = to;
        frame->setData(bytes.data(), bytes.size());
        return frame;
    }

    // A host that has sent one frame; the channel's name for its connection.
    tagSInterface introduce(HostConnection& host)
    {
        const std::size_t n = m_links->inputCount();
        EXPECT_TRUE(host.send(hostFrame(16)));
        return m_links->inputInterface(n).value_or(tagSInterface{});
    }

    bool active(const tagSInterface& name)
    {
        return m_channel.getTcpClientContextSource(name.bev, name.generation) != 0;
    }

    std::shared_ptr<FakeHostLinks> m_links = std::make_shared<FakeHostLinks>();
    FakeClock m_clock;
    CTcpHostChannel m_channel{m_links, &m_clock};
    event_base* m_base = nullptr;
    uint16_t m_port = 0;
    std::thread m_loop;
};

TEST_F(TcpHostChannel, AnAnswerForAnEndedConnectionNeverReachesTheNextOneAtItsHandle)
{
    tagSInterface first;
    {
        HostConnection host(m_port);
        first = introduce(host);
        ASSERT_NE(first.generation, 0u);
    }
    ASSERT_TRUE(m_links->waitFor([&] { return !m_links->closedConnections.empty(); }));

    HostConnection next(m_port);
    const tagSInterface second = introduce(next);
    ASSERT_NE(second.generation, 0u);
    EXPECT_NE(second.generation, first.generation);

    // Whether or not the allocator gave the new connection the old handle, a
    // late answer names the old generation: written to the handle alone it
    // would land on the new host.
    tagSInterface stale = second;
    stale.generation = first.generation;
    m_channel.send(answer(first, Bytes(24, 0x11)));
    m_channel.send(answer(stale, Bytes(24, 0x22)));
    m_channel.send(answer(second, Bytes(24, 0x33)));
    EXPECT_EQ(next.receive(24), Bytes(24, 0x33));
    EXPECT_TRUE(next.silentFor(100ms));

    // No generation names no connection.
    tagSInterface unnamed = second;
    unnamed.generation = 0;
    m_channel.send(answer(unnamed, Bytes(24, 0x44)));
    EXPECT_TRUE(next.silentFor(100ms));
}

TEST_F(TcpHostChannel, AnswersFromManyThreadsReachTheirOwnConnectionsWhileOthersComeAndGo)
{
    // Hosts that stay, each answered from a thread of its own, while other
    // hosts connect, are answered or not, and leave: every answer carries its
    // host's number, and a host sees only its own.
    constexpr int kHosts = 4;
    constexpr int kAnswers = 200;
    std::list<HostConnection> hosts;
    std::vector<tagSInterface> names;
    for (int i = 0; i < kHosts; ++i) {
        hosts.emplace_back(m_port);
        names.push_back(introduce(hosts.back()));
    }
    std::atomic<bool> churning{true};
    std::thread churn([&] {
        while (churning) {
            HostConnection passing(m_port);
            const std::size_t n = m_links->inputCount();
            passing.send(hostFrame(16));
            if (auto name = m_links->inputInterface(n)) {
                m_channel.send(answer(*name, Bytes(8, 0xEE)));
            }
        }
    });
    std::vector<std::thread> senders;
    for (int i = 0; i < kHosts; ++i) {
        senders.emplace_back([&, i] {
            for (int k = 0; k < kAnswers; ++k) {
                m_channel.send(answer(names[std::size_t(i)], Bytes(8, uint8_t(i))));
            }
        });
    }
    int i = 0;
    for (HostConnection& host : hosts) {
        EXPECT_EQ(host.receive(8 * kAnswers), Bytes(8 * kAnswers, uint8_t(i)));
        ++i;
    }
    for (auto& sender : senders) {
        sender.join();
    }
    churning = false;
    churn.join();
}

TEST_F(TcpHostChannel, AHostSilentForTenSecondsIsClosedThereAndThen)
{
    HostConnection host(m_port);
    const tagSInterface name = introduce(host);

    // An answer sent after the idle check comes back only when the check
    // found the connection alive (checks run first in the loop's turn).
    auto checkThenAnswer = [&](int32_t at) {
        m_clock.at(at);
        m_channel.fireHeartBeatTimers();
        m_channel.send(answer(name, Bytes(20, uint8_t(at))));
    };

    checkThenAnswer(9);
    EXPECT_EQ(host.receive(20), Bytes(20, 9));
    // The heartbeat at 15 keeps it: 24 is 15 s after the answer at 9.
    m_clock.at(15);
    ASSERT_TRUE(host.send(kHeartbeat));
    EXPECT_EQ(host.receive(8), kHeartbeatReply);
    checkThenAnswer(24);
    EXPECT_EQ(host.receive(20), Bytes(20, 24));

    // Ten silent seconds: closed at once, not when some later write comes;
    // the answer meant for it goes nowhere.
    LogCapture log;
    checkThenAnswer(34);
    EXPECT_TRUE(host.receive(1).empty());
    EXPECT_EQ(log.count(spdlog::level::info, "heartbeat package callBack time_out"), 1u);
    EXPECT_FALSE(m_channel.getTcpClientInfo(name.bev, name.generation).has_value());
    EXPECT_EQ(log.count(spdlog::level::err, ""), 0u);
}

// The idle rule counts on the monotonic clock: the wall clock stepped back an hour (a host's time
// set, NTP) while a host is silent does not keep it open.
TEST_F(TcpHostChannel, AHostSilentForItsIdleTimeIsClosedWhenTheWallClockStepsBackAnHour)
{
    HostConnection host(m_port);
    const tagSInterface name = introduce(host);
    // The answer at 3 is its last activity.
    m_clock.at(3);
    m_channel.send(answer(name, Bytes(20, 3)));
    EXPECT_EQ(host.receive(20), Bytes(20, 3));

    LogCapture log;
    m_clock.at(13);
    m_clock.wall -= 3600;
    m_channel.fireHeartBeatTimers();
    EXPECT_TRUE(host.receive(1).empty()) << "10 s silent: closed";
    EXPECT_EQ(log.count(spdlog::level::info, "heartbeat package callBack time_out"), 1u);
}

// The device stops reading a host whose commands wait for the host-frame
// thread; the silence is the device's, so its idle clock stands still, and
// starts again when reading resumes.
TEST_F(TcpHostChannel, AHostHeldBackByItsBacklogIsNotTimedOutAsIdle)
{
    HostConnection host(m_port);
    auto gate = std::make_shared<std::mutex>();
    std::unique_lock<std::mutex> held(*gate);
    m_links->onInput = [gate](const SFrameWrapper&) { std::lock_guard<std::mutex> wait(*gate); };
    const tagSInterface name = introduce(host);
    ASSERT_NE(name.bev, nullptr);

    // Beyond the backlog a connection may have: reading stops on the way.
    Bytes flood;
    for (uint8_t i = 0; i < 9; ++i) {
        const Bytes frame = hostFrame(60000, i);
        flood.insert(flood.end(), frame.begin(), frame.end());
    }
    std::thread sender([&] { EXPECT_TRUE(host.send(flood)); });
    const tagSTcpClientContext* context = m_channel.getTcpClientContext(name.bev);  // stays: the host is there
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(eventually([&] { return context->backlog->paused.load(); }));

    auto checkThenAnswer = [&](int32_t at) {
        m_clock.at(at);
        m_channel.fireHeartBeatTimers();
        m_channel.send(answer(name, Bytes(20, uint8_t(at))));
    };
    checkThenAnswer(15);
    EXPECT_EQ(host.receive(20), Bytes(20, 15));
    checkThenAnswer(40);
    EXPECT_EQ(host.receive(20), Bytes(20, 40)) << "40 s held back, and still open";

    held.unlock();
    sender.join();
    ASSERT_TRUE(m_links->waitFor([&] { return m_links->inputs.size() == 10; }));
    ASSERT_TRUE(eventually([&] { return !context->backlog->paused.load(); }));
    // Reading resumed at 40 (or at the answer): silent from then on, it is idle 10 s later.
    checkThenAnswer(49);
    EXPECT_EQ(host.receive(20), Bytes(20, 49));
    checkThenAnswer(60);
    EXPECT_TRUE(host.receive(1).empty()) << "closed as idle";
}

// A subscription (or a kind of host) set by a command of a connection that
// has gone never lands on the later connection given the same handle.
TEST(TcpHostChannelTable, ASubscriptionForAnEndedConnectionNeverLandsOnTheNextAtItsHandle)
{
    event_base* base = event_base_new();
    bufferevent* bev = bufferevent_socket_new(base, -1, 0);
    CTcpHostChannel channel(std::make_shared<FakeHostLinks>());
    auto* first = new tagSTcpClientContext(bev, "10.0.0.5", 4000, base);
    channel.addTcpClientContext(first);
    const uint64_t ended = first->generation;
    // The loop took the first connection out; the next accept got the same handle.
    auto* next = new tagSTcpClientContext(bev, "10.0.0.6", 4001, base);
    channel.addTcpClientContext(next);
    delete first;

    EXPECT_FALSE(channel.setTcpClientSource(bev, ended, 1, true, false));
    EXPECT_TRUE(channel.getUploadDataTcpClientContexts().empty());
    EXPECT_FALSE(channel.getTcpClientBySource(1).has_value());
    EXPECT_EQ(channel.getTcpClientContextSource(bev, ended), 0);

    EXPECT_TRUE(channel.setTcpClientSource(bev, next->generation, 1, true, false));
    const std::vector<SHostConnection> subscribed = channel.getUploadDataTcpClientContexts();
    ASSERT_EQ(subscribed.size(), 1u);
    EXPECT_EQ(subscribed[0].generation, next->generation);
    EXPECT_EQ(channel.getTcpClientContextSource(bev, next->generation), 1);
    channel.clearTcpClientContext();
    event_base_free(base);
}

TEST_F(TcpHostChannel, AConnectionBeyondTheLimitIsKeptAfterTheDeadOnesAreRemoved)
{
    std::list<HostConnection> hosts;
    std::vector<tagSInterface> names;
    for (std::size_t i = 0; i + 1 < CTcpHostChannel::kConnectionLimit; ++i) {
        hosts.emplace_back(m_port);
        names.push_back(introduce(hosts.back()));
    }
    // Two hosts are gone: their connections are dead but still counted until
    // the next accept removes them.
    m_channel.disableTcpClientContext(names[0].bev);
    m_channel.disableTcpClientContext(names[1].bev);
    auto stillThere = [&](const tagSInterface& name) {
        return m_channel.getTcpClientInfo(name.bev, name.generation).has_value();
    };

    LogCapture log;
    hosts.emplace_back(m_port);
    ASSERT_NE(introduce(hosts.back()).bev, nullptr);
    EXPECT_EQ(log.count(spdlog::level::err, "The connection has reached the upper limit"), 0u);
    EXPECT_FALSE(stillThere(names[0]));
    EXPECT_FALSE(stillThere(names[1]));
    EXPECT_TRUE(stillThere(names[2]));

    hosts.emplace_back(m_port);
    hosts.emplace_back(m_port);
    const tagSInterface last = introduce(hosts.back());
    EXPECT_EQ(log.count(spdlog::level::err, "The connection has reached the upper limit"), 1u);
    // Kept, and served.
    ASSERT_TRUE(hosts.back().send(kHeartbeat));
    EXPECT_EQ(hosts.back().receive(8), kHeartbeatReply);
    EXPECT_TRUE(active(last));
}

TEST_F(TcpHostChannel, ABurstBeyondTheReceiveBufferIsReadWithoutFurtherTraffic)
{
    HostConnection host(m_port);
    const tagSInterface name = introduce(host);
    // Hold the loop in a callback of its own while the burst lands in the
    // socket, so that libevent reads it in its full-size slices.
    LoopHold hold(m_base);
    ASSERT_TRUE(hold.entered());

    // 16 + 65535 + 8 bytes: the heartbeat is left in libevent's buffer when
    // the long frame fills the receive buffer on the last read.
    const Bytes burst = concat({hostFrame(16, 0x01), hostFrame(65535, 0x02), kHeartbeat});
    ASSERT_TRUE(host.send(burst));
    const int fd = bufferevent_getfd(name.bev);  // the loop is held: the connection stays
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int queued = 0;
    while (ioctl(fd, FIONREAD, &queued) == 0 && std::size_t(queued) < burst.size() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(std::size_t(queued), burst.size());
    hold.release();

    EXPECT_EQ(host.receive(8), kHeartbeatReply);
    ASSERT_TRUE(m_links->waitFor([&] { return m_links->inputs.size() == 3; }));
    std::lock_guard<std::mutex> lock(m_links->mutex);
    EXPECT_EQ(frameBytes(*m_links->inputs[1]), hostFrame(16, 0x01));
    EXPECT_EQ(frameBytes(*m_links->inputs[2]), hostFrame(65535, 0x02));
}

TEST_F(TcpHostChannel, AThrowingHandlerCostsItsOwnFrameOnly)
{
    m_links->onInput = [](const SFrameWrapper& frame) {
        if (frame.data[5] == 0xBD) {
            throw std::runtime_error("handler failed");
        }
    };
    HostConnection host(m_port);
    Bytes bad = hostFrame(16);
    bad[5] = 0xBD;
    LogCapture log;
    ASSERT_TRUE(host.send(concat({bad, hostFrame(16, 0x07), kHeartbeat})));
    EXPECT_EQ(host.receive(8), kHeartbeatReply);
    ASSERT_TRUE(m_links->waitFor([&] { return m_links->inputs.size() == 2; }));
    EXPECT_EQ(log.count(spdlog::level::err, "CHostToArmFrame000200"), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, "handler failed"), 1u);
}

// The relay asks on every read which connection carries its peer's source: the
// answer follows source changes and closed connections.
TEST_F(TcpHostChannel, AConnectionIsFoundBySourceOnlyWhileItCarriesIt)
{
    constexpr tagEInterfaceSource kPeer = 13;
    EXPECT_EQ(m_channel.getTcpClientContextBev(kPeer), nullptr);

    HostConnection first(m_port);
    auto second = std::make_unique<HostConnection>(m_port);
    const tagSInterface one = introduce(first);
    const tagSInterface two = introduce(*second);
    ASSERT_NE(one.bev, nullptr);
    ASSERT_NE(two.bev, nullptr);
    EXPECT_EQ(m_channel.getTcpClientContextBev(kPeer), nullptr);

    m_channel.setTcpClientSource(one.bev, one.generation, kPeer, false, false);
    EXPECT_EQ(m_channel.getTcpClientContextBev(kPeer), one.bev);

    // The source moves to the other connection.
    m_channel.setTcpClientSource(one.bev, one.generation, 1, false, false);
    m_channel.setTcpClientSource(two.bev, two.generation, kPeer, false, false);
    EXPECT_EQ(m_channel.getTcpClientContextBev(kPeer), two.bev);
    EXPECT_EQ(m_channel.getTcpClientContextBev(1), one.bev);

    // The loop marks the closed connection inactive just after telling the links.
    second.reset();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (m_channel.getTcpClientContextBev(kPeer) != nullptr && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(m_channel.getTcpClientContextBev(kPeer), nullptr);
    EXPECT_EQ(m_channel.getTcpClientContextBev(1), one.bev);
}

// A host that never reads: its answers wait in memory only up to the bound,
// then the connection is closed instead of growing without end.
TEST_F(TcpHostChannel, AHostThatNeverReadsIsClosedAtTheOutputBound)
{
    HostConnection host(m_port);
    const tagSInterface name = introduce(host);
    LogCapture log;
    const Bytes chunk(60000, 0x5A);
    const std::size_t chunks = 3 * CTcpHostChannel::kMaxWaitingOutput / chunk.size();
    for (std::size_t i = 0; i < chunks; ++i) {
        m_channel.send(answer(name, chunk));
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (m_channel.getTcpClientContext(name.bev) != nullptr && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(m_channel.getTcpClientContext(name.bev), nullptr);
    EXPECT_EQ(log.count(spdlog::level::warn, "tcp-lif host reads nothing"), 1u);
}

// What waits for a host counts from the moment an answer is posted until the socket took it, and
// is no number once the connection is gone. The pieces of a paced answer stay out of the bound on a
// host that reads nothing: a slow host gets them all, however far past the bound they wait.
TEST_F(TcpHostChannel, WaitingOutputCountsAnAnswerUntilWrittenAndPacedPiecesPassTheBound)
{
    HostConnection host(m_port);
    const tagSInterface name = introduce(host);
    EXPECT_EQ(m_channel.waitingOutput(name.bev, name.generation), std::optional<std::size_t>(0));
    EXPECT_EQ(m_channel.waitingOutput(name.bev, name.generation + 1), std::nullopt) << "another connection";

    // The loop is held: a posted answer waits, counted.
    {
        LoopHold hold(m_base);
        ASSERT_TRUE(hold.entered());
        m_channel.send(answer(name, Bytes(100, 1)));
        EXPECT_EQ(m_channel.waitingOutput(name.bev, name.generation), std::optional<std::size_t>(100));
        EXPECT_TRUE(hold.release());
    }
    EXPECT_EQ(host.receive(100), Bytes(100, 1));
    EXPECT_TRUE(eventually([&] { return m_channel.waitingOutput(name.bev, name.generation) == 0; }));

    // Three bounds' worth of a paced answer to a host that reads none of it yet.
    LogCapture log;
    auto pace = std::make_shared<SAnswerPace>();
    const Bytes chunk(60000, 0x5A);
    const std::size_t chunks = 3 * CTcpHostChannel::kMaxWaitingOutput / chunk.size();
    for (std::size_t i = 0; i < chunks; ++i) {
        auto frame = makePacedFrame(pace, chunk.size());
        frame->channelType = FrameChannelType_HTA_LAN;
        frame->interface = name;
        frame->setData(chunk.data(), chunk.size());
        m_channel.send(frame);
    }
    EXPECT_TRUE(eventually([&] { return pace->heldBytes == 0; })) << "the loop wrote every piece";
    const std::optional<std::size_t> waiting = m_channel.waitingOutput(name.bev, name.generation);
    ASSERT_TRUE(waiting.has_value()) << "the slow host is not closed";
    EXPECT_GT(*waiting, 0u);
    EXPECT_EQ(log.count(spdlog::level::warn, "tcp-lif host reads nothing"), 0u);

    // A push behind them still passes: the bound counts what no pacing bounds.
    m_channel.send(answer(name, Bytes(1000, 7)));
    const Bytes all = host.receive(chunks * chunk.size() + 1000, 30s);
    ASSERT_EQ(all.size(), chunks * chunk.size() + 1000);
    EXPECT_EQ(Bytes(all.end() - 1000, all.end()), Bytes(1000, 7));
    EXPECT_TRUE(eventually([&] { return m_channel.waitingOutput(name.bev, name.generation) == 0; }));

    // Closed on request, once: afterwards it has no count.
    m_channel.closeConnection(name.bev, name.generation, "host took nothing of its answer");
    EXPECT_TRUE(eventually([&] { return !m_channel.waitingOutput(name.bev, name.generation).has_value(); }));
    EXPECT_EQ(log.count(spdlog::level::warn, "host took nothing of its answer"), 1u);
}

// A loop that stalls (here in a callback of its own) takes no posted writes: past their bound the
// others are dropped, and one log line says so.
TEST_F(TcpHostChannel, WritesPostedToAStalledLoopStopAtTheirBoundWithOneLogLine)
{
    HostConnection host(m_port);
    const tagSInterface name = introduce(host);
    LoopHold hold(m_base);
    ASSERT_TRUE(hold.entered());

    LogCapture log;
    const Bytes small(8, 0x5A);
    for (std::size_t i = 0; i < CTcpHostChannel::kPostedWriteLimit + 3; ++i) {
        m_channel.send(answer(name, small));
    }
    EXPECT_EQ(log.count(spdlog::level::err, "writes wait for the loop"), 1u) << "three dropped, one line";
    EXPECT_TRUE(hold.release()) << "the loop runs on";
}

// The same for a host that only sends heartbeats: their replies are written
// while its bytes are read, and the connection ends there and then, not when
// some later host connects.
TEST_F(TcpHostChannel, AHostThatSendsHeartbeatsAndNeverReadsIsClosedAtTheOutputBound)
{
    // A small receive buffer on the host's side: the replies pile up on the
    // channel's side soon, not after megabytes of socket buffers.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    // A channel that stopped reading fails the test below instead of holding its sender for ever.
    const timeval patience{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof(patience));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::size_t before = m_links->inputCount();
    const Bytes first = hostFrame(16);
    ASSERT_EQ(::send(fd, first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
    const tagSInterface name = m_links->inputInterface(before).value_or(tagSInterface{});

    LogCapture log;
    Bytes heartbeats;
    for (int i = 0; i < 8192; ++i) {
        heartbeats.insert(heartbeats.end(), kHeartbeat.begin(), kHeartbeat.end());
    }
    // Replies for far more than the bound and the channel's socket buffer, or
    // until the channel closes the connection.
    std::size_t sent = 0;
    while (sent < 4 * CTcpHostChannel::kMaxWaitingOutput) {
        const ssize_t n = ::send(fd, heartbeats.data(), heartbeats.size(), MSG_NOSIGNAL);
        if (n <= 0 || m_channel.getTcpClientContext(name.bev) == nullptr) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (m_channel.getTcpClientContext(name.bev) != nullptr && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    // Should it stay open, the message tells replies waiting from a connection already inactive, and
    // a stalled reading from a stream cut at the wrong place (heartbeats taken for commands).
    const tagSTcpClientContext* left = m_channel.getTcpClientContext(name.bev);
    const std::optional<std::size_t> waiting = m_channel.waitingOutput(name.bev, name.generation);
    EXPECT_EQ(left, nullptr) << sent << " bytes of heartbeats sent, "
                             << (waiting ? std::to_string(*waiting) + " bytes of replies waiting" : "inactive") << ", "
                             << m_links->inputCount() - before - 1 << " frames taken for commands";
    EXPECT_EQ(log.count(spdlog::level::warn, "tcp-lif host reads nothing"), 1u);
    close(fd);
}

TEST_F(TcpHostChannel, AHandlerThatWorksLongDelaysNoOtherHostsHeartbeat)
{
    HostConnection busy(m_port);
    HostConnection other(m_port);
    // The handler owns its gate: it may still be leaving it when the test ends.
    auto gate = std::make_shared<std::mutex>();
    std::unique_lock<std::mutex> held(*gate);
    m_links->onInput = [gate](const SFrameWrapper&) { std::lock_guard<std::mutex> wait(*gate); };
    ASSERT_TRUE(busy.send(hostFrame(16)));
    ASSERT_TRUE(m_links->waitFor([&] { return m_links->inputs.size() == 1; }));

    // The handler of the busy host's command is still working.
    ASSERT_TRUE(other.send(kHeartbeat));
    EXPECT_EQ(other.receive(8, 2s), kHeartbeatReply);
    ASSERT_TRUE(busy.send(kHeartbeat));
    EXPECT_EQ(busy.receive(8, 2s), kHeartbeatReply);
    held.unlock();
}

TEST_F(TcpHostChannel, AHostWhoseCommandsPileUpIsReadAgainOnceTheyAreHandledInOrder)
{
    HostConnection host(m_port);
    // The handler owns its gate: it may still be leaving it when the test ends.
    auto gate = std::make_shared<std::mutex>();
    std::unique_lock<std::mutex> held(*gate);
    m_links->onInput = [gate](const SFrameWrapper&) { std::lock_guard<std::mutex> wait(*gate); };
    ASSERT_TRUE(host.send(hostFrame(16)));
    ASSERT_TRUE(m_links->waitFor([&] { return m_links->inputs.size() == 1; }));

    // Twice the backlog a connection may have waiting: the loop stops reading
    // it on the way and must take it up again when the handler catches up.
    std::vector<Bytes> frames;
    Bytes flood;
    for (uint8_t i = 0; i < 9; ++i) {
        frames.push_back(hostFrame(60000, i));
        flood.insert(flood.end(), frames.back().begin(), frames.back().end());
    }
    std::thread sender([&] { EXPECT_TRUE(host.send(flood)); });
    HostConnection other(m_port);
    ASSERT_TRUE(other.send(kHeartbeat));
    EXPECT_EQ(other.receive(8, 2s), kHeartbeatReply);
    held.unlock();
    sender.join();

    ASSERT_TRUE(m_links->waitFor([&] { return m_links->inputs.size() == 1 + frames.size(); }));
    std::lock_guard<std::mutex> lock(m_links->mutex);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frameBytes(*m_links->inputs[1 + i]), frames[i]) << "frame " << i;
    }
}

// One host's burst waits for that host's own commands: another host's command
// comes after at most one more of the busy host's.
TEST_F(TcpHostChannel, AHostsBurstDelaysAnotherHostsCommandByOneCommandAtMost)
{
    auto gate = std::make_shared<std::mutex>();
    std::unique_lock<std::mutex> held(*gate);
    m_links->onInput = [gate](const SFrameWrapper& frame) {
        if (frame.data[5] == 0xA0) {
            std::lock_guard<std::mutex> wait(*gate);
        }
    };
    HostConnection busy(m_port);
    HostConnection other(m_port);
    ASSERT_TRUE(busy.send(hostFrame(16, 0xA0)));
    ASSERT_TRUE(m_links->waitFor([&] { return m_links->inputs.size() == 1; }));
    Bytes burst;
    for (int i = 0; i < 20; ++i) {
        const Bytes frame = hostFrame(16, 0xA1);
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    // The heartbeat's reply says the loop has read (and queued) the burst before it.
    ASSERT_TRUE(busy.send(concat({burst, kHeartbeat})));
    EXPECT_EQ(busy.receive(8), kHeartbeatReply);
    ASSERT_TRUE(other.send(hostFrame(16, 0xB0)));
    ASSERT_TRUE(other.send(kHeartbeat));
    EXPECT_EQ(other.receive(8), kHeartbeatReply);
    held.unlock();

    ASSERT_TRUE(m_links->waitFor([&] { return m_links->inputs.size() == 22; }));
    std::lock_guard<std::mutex> lock(m_links->mutex);
    std::size_t at = 0;
    while (at < m_links->inputs.size() && m_links->inputs[at]->data[5] != 0xB0) {
        ++at;
    }
    EXPECT_LE(at, 2u) << "behind the running command and at most one more of the burst";
}

// The stop of a service: the command running ends, the commands read and not
// yet handled are dropped with one line, and none of them runs afterwards.
TEST_F(TcpHostChannel, StoppingTheCommandsEndsTheRunningOneAndDropsTheQueued)
{
    auto gate = std::make_shared<std::mutex>();
    std::unique_lock<std::mutex> held(*gate);
    m_links->onInput = [gate](const SFrameWrapper&) { std::lock_guard<std::mutex> wait(*gate); };
    HostConnection host(m_port);
    ASSERT_TRUE(host.send(hostFrame(16)));
    ASSERT_TRUE(m_links->waitFor([&] { return m_links->inputs.size() == 1; }));
    Bytes queued;
    for (int i = 0; i < 5; ++i) {
        const Bytes frame = hostFrame(16);
        queued.insert(queued.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(host.send(concat({queued, kHeartbeat})));
    EXPECT_EQ(host.receive(8), kHeartbeatReply);

    LogCapture log;
    std::size_t dropped = 0;
    std::thread stopper([&] { dropped = m_channel.stopCommands(); });
    // The running command ends only once the stop has begun: the queued ones never start.
    EXPECT_TRUE(eventually([&] { return !m_channel.takesCommands(); }));
    held.unlock();
    stopper.join();
    EXPECT_EQ(dropped, 5u);
    EXPECT_EQ(log.count(spdlog::level::info, "5 queued host commands dropped"), 1u);
    EXPECT_EQ(m_links->inputCount(), 1u);
}

// A host that closes its end is an ordinary event: no line at error or warn.
TEST_F(TcpHostChannel, AHostThatClosesItsEndIsLoggedAtInfo)
{
    LogCapture log;
    {
        HostConnection host(m_port);
        introduce(host);
    }
    ASSERT_TRUE(m_links->waitFor([&] { return !m_links->closedConnections.empty(); }));
    EXPECT_EQ(log.count(spdlog::level::info, "host closed the connection"), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, ""), 0u);
    EXPECT_EQ(log.count(spdlog::level::warn, ""), 0u);
}

TEST_F(TcpHostChannel, AClosedConnectionIsToldAfterItsLastFrameIsHandled)
{
    // The handler owns its gate: it may still be leaving it when the test ends.
    auto gate = std::make_shared<std::mutex>();
    std::unique_lock<std::mutex> held(*gate);
    m_links->onInput = [gate](const SFrameWrapper&) { std::lock_guard<std::mutex> wait(*gate); };
    {
        HostConnection host(m_port);
        ASSERT_TRUE(host.send(concat({hostFrame(16, 0x01), hostFrame(16, 0x02)})));
        ASSERT_TRUE(m_links->waitFor([&] { return m_links->inputs.size() == 1; }));
    }
    // The loop has seen the end of the connection while its second frame still waits; the split
    // commands dropped at the close must not be followed by a part of that frame.
    held.unlock();
    ASSERT_TRUE(m_links->waitFor([&] { return !m_links->inputsAtClose.empty(); }));
    std::lock_guard<std::mutex> lock(m_links->mutex);
    EXPECT_EQ(m_links->inputsAtClose.front(), 2u);
}
