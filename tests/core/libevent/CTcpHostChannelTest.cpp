// The host TCP channel on an event loop of the test's own, with fakes for
// what lies beyond it (parsers, relay, UDP mirror) and a clock the test moves:
// connection life cycle, answers by handle and generation, reads beyond the
// receive buffer.
#include "core/interface/SAnswerPace.h"
#include "core/libevent/CTcpHostChannel.h"
#include "core/libevent/ITcpHostLinks.h"
#include "core/parser/HostFrameTestSupport.h"
#include "platform/fd/UniqueFd.h"
#include "support/Eventually.h"
#include "support/NetworkHost.h"
#include "support/PrivateNetwork.h"
#include "support/ServiceProcess.h"
#include "support/ThrottleClock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/thread.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <list>
#include <optional>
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
    void relay(const uint8_t*, std::size_t count, bufferevent*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        relayed += count;
    }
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
    std::size_t relayed = 0;                 // bytes the channel took from the sockets
    std::function<void(const SFrameWrapper&)> onInput;
};

// Holds the handlers of the frames marked `mark` at payload byte 5 (every frame when none is given)
// until the test unlocks it. The handlers own the gate: one may still be leaving it when the test ends.
class HandlerGate {
public:
    explicit HandlerGate(FakeHostLinks& links, std::optional<uint8_t> mark = std::nullopt) : m_held(*m_gate)
    {
        links.onInput = [gate = m_gate, mark](const SFrameWrapper& frame) {
            if (!mark || frame.data[5] == *mark) {
                std::lock_guard<std::mutex> wait(*gate);
            }
        };
    }
    void unlock() { m_held.unlock(); }

private:
    std::shared_ptr<std::mutex> m_gate = std::make_shared<std::mutex>();
    std::unique_lock<std::mutex> m_held;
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

// A channel with the limits given, with fakes beyond it, on an event loop of its own. Made inside
// a private network namespace, its hosts can come from addresses of the network.
class ChannelOnLoop {
public:
    // The channel reads `channelClock` where given, else the test's clock.
    explicit ChannelOnLoop(const SHostLimits& limits = SHostLimits{}, ITcpHostClock* channelClock = nullptr)
        : channel(links, channelClock != nullptr ? channelClock : &clock)
    {
        // As the program does: a write to a host that has gone must not end the process.
        signal(SIGPIPE, SIG_IGN);
        evthread_use_pthreads();
        channel.setLimits(limits);
        startLoop();
    }
    ~ChannelOnLoop() { endLoop(); }
    // As the program's event loop run a second time in one process: the channel closes with the
    // loop that ended and listens on the next one.
    void listenAgain()
    {
        endLoop();
        startLoop();
    }
    ChannelOnLoop(const ChannelOnLoop&) = delete;
    ChannelOnLoop& operator=(const ChannelOnLoop&) = delete;

    std::shared_ptr<FakeHostLinks> links = std::make_shared<FakeHostLinks>();
    FakeClock clock;
    CTcpHostChannel channel;
    event_base* base = nullptr;
    uint16_t port = 0;
    std::thread loop;

private:
    void startLoop()
    {
        base = event_base_new();
        evthread_make_base_notifiable(base);
        port = channel.listen(base, 0);
        loop = std::thread([this] { event_base_loop(base, EVLOOP_NO_EXIT_ON_EMPTY); });
        // A loop break asked for before the loop has begun is forgotten when it begins: the
        // tests start once it runs, so that the break at the end always ends it.
        LoopHold running(base);
        running.entered();
    }
    void endLoop()
    {
        event_base_loopbreak(base);
        loop.join();
        channel.close();
        event_base_free(base);
    }
};

// Runs `body` inside a private network whose loopback also carries 10.77.0.1 and 10.77.0.2: two
// hosts of the network. Why it could not, or empty.
std::string withTwoNetworkHosts(const std::function<void(in_addr_t, in_addr_t)>& body)
{
    std::string skipped;
    const std::string failure = runInPrivateNetwork([&] {
        in_addr_t first = 0;
        in_addr_t second = 0;
        skipped = networkhost::addNetworkAddress(first, 1) + networkhost::addNetworkAddress(second, 2);
        if (skipped.empty()) {
            body(first, second);
        }
    });
    return failure + skipped;
}

// A frame of command `command`/`sub` (20 bytes, the 16-byte header and 4 payload bytes).
Bytes commandFrame(uint16_t command, uint8_t sub)
{
    Bytes bytes = hostFrame(20, 0x00);
    bytes[0] = uint8_t(command);
    bytes[1] = uint8_t(command >> 8);
    bytes[2] = sub;
    return bytes;
}

uint16_t commandOf(const SFrameWrapper& frame)
{
    return uint16_t(frame.data[0] | (frame.data[1] << 8));
}

}  // namespace

class TcpHostChannel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(m_port, 0); }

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

    ChannelOnLoop m_on;
    std::shared_ptr<FakeHostLinks>& m_links = m_on.links;
    FakeClock& m_clock = m_on.clock;
    CTcpHostChannel& m_channel = m_on.channel;
    event_base*& m_base = m_on.base;
    uint16_t& m_port = m_on.port;
};

TEST_F(TcpHostChannel, ListeningAgainAfterItsLoopEndedRunsTheCommandsOfTheNextLoopsHosts)
{
    {
        HostConnection host(m_port);
        introduce(host);
    }
    // The close stops the host-frame thread and drops what it still held; the next loop's hosts
    // are served by a thread started anew, not refused by the stopped one.
    m_on.listenAgain();
    HostConnection host(m_port);
    ASSERT_TRUE(host.send(hostFrame(16)));
    EXPECT_TRUE(m_links->inputInterface(1).has_value()) << "a command of the second loop was not run";
}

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

// A host whose commands wait for the host-frame thread waits for its answers in silence, whether
// the device stopped reading it (past its backlog) or still reads it: the silence is the device's,
// so its idle clock stands still, and starts again when its commands have run.
TEST_F(TcpHostChannel, AHostWhoseCommandsWaitIsNotTimedOutAsIdle)
{
    struct SCase {
        const char* name;
        std::size_t frames;
        std::size_t length;
        bool paused;
    };
    const SCase cases[] = {
        {"past its backlog, reading paused", 9, 60000, true},
        {"two small commands queued, still read", 2, 100, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_clock.at(0);
        HostConnection host(m_port);
        HandlerGate held(*m_links);
        const std::size_t inputsBefore = m_links->inputs.size();
        const tagSInterface name = introduce(host);
        ASSERT_NE(name.bev, nullptr);

        Bytes batch;
        for (uint8_t i = 0; i < c.frames; ++i) {
            const Bytes frame = hostFrame(c.length, i);
            batch.insert(batch.end(), frame.begin(), frame.end());
        }
        std::thread sender([&] { EXPECT_TRUE(host.send(batch)); });
        const tagSTcpClientContext* context = m_channel.getTcpClientContext(name.bev);  // stays: the host is there
        ASSERT_NE(context, nullptr);
        if (c.paused) {
            ASSERT_TRUE(eventually([&] { return context->backlog->paused.load(); }));
        } else {
            sender.join();
            ASSERT_TRUE(eventually([&] { return m_links->inputs.size() == inputsBefore + 1; }));
            ASSERT_TRUE(eventually([&] { return context->backlog->bytes.load() > 0; }));
            EXPECT_FALSE(context->backlog->paused.load());
        }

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
        if (sender.joinable()) {
            sender.join();
        }
        ASSERT_TRUE(m_links->waitFor([&] { return m_links->inputs.size() == inputsBefore + 1 + c.frames; }));
        ASSERT_TRUE(
            eventually([&] { return !context->backlog->paused.load() && context->backlog->bytes.load() == 0; }));
        // Its commands ran at 40 (or the answer came then): silent from then on, it is idle 10 s later.
        checkThenAnswer(49);
        EXPECT_EQ(host.receive(20), Bytes(20, 49));
        checkThenAnswer(60);
        EXPECT_TRUE(host.receive(1).empty()) << "closed as idle";
    }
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

// The limit in all counts the connections still open: the dead ones go before a new one is
// counted, and one beyond the limit is closed at the door, unserved, with one line for all of them.
TEST_F(TcpHostChannel, AConnectionBeyondTheLimitInAllIsClosedAtTheDoorOnceTheDeadOnesAreRemoved)
{
    std::list<HostConnection> hosts;
    std::vector<tagSInterface> names;
    for (std::size_t i = 0; i < CTcpHostChannel::kConnectionLimit; ++i) {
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
    for (int i = 0; i < 2; ++i) {
        hosts.emplace_back(m_port);
        ASSERT_NE(introduce(hosts.back()).bev, nullptr) << "takes the place of a dead one";
    }
    EXPECT_FALSE(stillThere(names[0]));
    EXPECT_FALSE(stillThere(names[1]));
    EXPECT_TRUE(stillThere(names[2]));

    // Full: the next ones are closed at once, unserved.
    for (int i = 0; i < 3; ++i) {
        HostConnection refused(m_port);
        refused.send(kHeartbeat);
        EXPECT_TRUE(refused.receive(1).empty()) << "refused connection " << i;
    }
    EXPECT_EQ(log.count(spdlog::level::warn, "connections in all (at most 256)"), 1u) << "one line for three";
    EXPECT_EQ(log.count(spdlog::level::info, "tcpServerListenerCallback"), 2u) << "only the kept are logged";
    // The hosts kept are served.
    ASSERT_TRUE(hosts.back().send(kHeartbeat));
    EXPECT_EQ(hosts.back().receive(8), kHeartbeatReply);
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

// Part of a frame is kept while the rest comes within a second of it as the socket sees it, and
// dropped (with a line at info) once its host has sent nothing for longer. A loop
// held up elsewhere for longer than that does not make bytes late that came while it was busy: a
// cut there would frame from the middle of a frame, and the declared length it then finds (a
// heartbeat's 0x99 as its high byte) would make the connection wait for 39 KB that never come.
TEST_F(TcpHostChannel, APartFrameWaitsForItsRestUnlessTheHostFellSilentForASecond)
{
    const Bytes frame = concat({Bytes{0x02, 0x00, 0x00, 24, 0x00}, Bytes(11, 0x5A), kHeartbeat});
    const Bytes frameStart(frame.begin(), frame.begin() + 16);
    const Bytes heartbeatStart(kHeartbeat.begin(), kHeartbeat.begin() + 4);
    const Bytes heartbeatRest(kHeartbeat.begin() + 4, kHeartbeat.end());
    struct SCase {
        const char* name;
        Bytes first;
        Bytes rest;
        int64_t quietMs;  // between the first part and the rest, as the loop's clock says
        bool loopHeld;    // the rest came a moment after the first part, while the loop was held
        std::vector<Bytes> frames;
        std::size_t replies;
        std::size_t overtimeWarnings;
    };
    const SCase cases[] = {
        {"rest 500 ms later", frameStart, kHeartbeat, 500, false, {frame}, 0, 0},
        {"rest 1.1 s later: the rest is framed from its first byte", frameStart, kHeartbeat, 1100, false, {}, 1, 1},
        {"rest a moment later, loop held 1.3 s", frameStart, kHeartbeat, 1300, true, {frame}, 0, 0},
        {"heartbeats in halves, loop held 1.3 s",
         heartbeatStart,
         concat({heartbeatRest, kHeartbeat, kHeartbeat}),
         1300,
         true,
         {},
         3,
         0},
    };
    // Behind each case: a frame and a heartbeat, framed and answered only if the case left the
    // stream in step.
    const Bytes marker = hostFrame(16, 0xEE);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostConnection host(m_port);
        const tagSInterface name = introduce(host);
        ASSERT_NE(name.bev, nullptr);
        const std::size_t before = m_links->inputCount();
        const std::size_t relayed = [&] {
            std::lock_guard<std::mutex> lock(m_links->mutex);
            return m_links->relayed;
        }();
        LogCapture log;
        ASSERT_TRUE(host.send(c.first));
        ASSERT_TRUE(eventually([&] {
            std::lock_guard<std::mutex> lock(m_links->mutex);
            return m_links->relayed == relayed + c.first.size();
        }));

        std::optional<LoopHold> hold;
        if (c.loopHeld) {
            hold.emplace(m_base);
            ASSERT_TRUE(hold->entered());
            ASSERT_TRUE(host.send(c.rest));
            // In the socket before the loop's clock moves on: the bytes came in time.
            const int fd = bufferevent_getfd(name.bev);  // the loop is held: the connection stays
            int queued = 0;
            ASSERT_TRUE(
                eventually([&] { return ioctl(fd, FIONREAD, &queued) == 0 && std::size_t(queued) == c.rest.size(); }));
        }
        m_clock.monotonic += c.quietMs * 1'000'000;
        // The check of the part, as when its timer is due (the held loop runs it when it goes on).
        m_channel.fireHeartBeatTimers();
        if (hold) {
            ASSERT_TRUE(hold->release());
        } else {
            // An answer sent behind the check comes back once it has run.
            m_channel.send(answer(name, Bytes(20, 0xA1)));
            EXPECT_EQ(host.receive(20), Bytes(20, 0xA1));
            ASSERT_TRUE(host.send(c.rest));
        }
        ASSERT_TRUE(host.send(concat({marker, kHeartbeat})));

        Bytes expected;
        for (std::size_t i = 0; i <= c.replies; ++i) {
            expected.insert(expected.end(), kHeartbeatReply.begin(), kHeartbeatReply.end());
        }
        EXPECT_EQ(host.receive(expected.size()), expected);
        ASSERT_TRUE(m_links->waitFor([&] {
            return std::any_of(m_links->inputs.begin() + std::ptrdiff_t(before), m_links->inputs.end(),
                               [&](const auto& input) { return frameBytes(*input) == marker; });
        }));
        std::vector<Bytes> framed;
        {
            std::lock_guard<std::mutex> lock(m_links->mutex);
            for (std::size_t i = before; i + 1 < m_links->inputs.size(); ++i) {
                framed.push_back(frameBytes(*m_links->inputs[i]));
            }
        }
        EXPECT_EQ(framed, c.frames);
        EXPECT_EQ(log.count(spdlog::level::info, "part of a frame dropped"), c.overtimeWarnings);
    }
}

// The same on the system's clock: the loop held up 1.3 s by a callback of its own while a host's
// heartbeat comes in two segments a moment apart, the second while the loop is held.
TEST(TcpHostChannelLateLoop, AHeartbeatSplitWhileTheLoopIsHeldIsAnsweredWhole)
{
    ChannelOnLoop on(SHostLimits{}, &ITcpHostClock::system());
    HostConnection host(on.port);
    ASSERT_TRUE(host.send(Bytes(kHeartbeat.begin(), kHeartbeat.begin() + 4)));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(on.links->mutex);
        return on.links->relayed == 4;
    }));
    LogCapture log;
    {
        LoopHold hold(on.base);
        ASSERT_TRUE(hold.entered());
        ASSERT_TRUE(host.send(concat({Bytes(kHeartbeat.begin() + 4, kHeartbeat.end()), kHeartbeat, kHeartbeat})));
        // Longer than the part may wait, counted from its read: the loop, not the host, is late.
        std::this_thread::sleep_for(1300ms);
    }
    EXPECT_EQ(host.receive(24), concat({kHeartbeatReply, kHeartbeatReply, kHeartbeatReply}));
    EXPECT_EQ(log.count("part of a frame dropped"), 0u);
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

// A host that never reads: its answers wait in memory only up to the bound, posted or buffered
// (never more than one answer past it), then the connection is closed, once, instead of growing
// without end. So too when the answers come faster than the loop takes them (here it is held).
TEST_F(TcpHostChannel, AHostThatNeverReadsIsClosedAtTheOutputBound)
{
    for (const bool loopHeld : {false, true}) {
        SCOPED_TRACE(loopHeld ? "loop held" : "loop running");
        HostConnection host(m_port);
        const tagSInterface name = introduce(host);
        LogCapture log;
        const Bytes chunk(60000, 0x5A);
        const std::size_t chunks = 3 * CTcpHostChannel::kMaxWaitingOutput / chunk.size();
        std::size_t most = 0;
        {
            std::optional<LoopHold> hold;
            if (loopHeld) {
                hold.emplace(m_base);
                ASSERT_TRUE(hold->entered());
            }
            for (std::size_t i = 0; i < chunks; ++i) {
                m_channel.send(answer(name, chunk));
                most = std::max(most, m_channel.waitingOutput(name.bev, name.generation).value_or(0));
            }
            if (loopHeld) {
                EXPECT_GT(most, CTcpHostChannel::kMaxWaitingOutput - chunk.size()) << "the bound was reached";
                EXPECT_TRUE(hold->release());
            }
        }
        EXPECT_LE(most, CTcpHostChannel::kMaxWaitingOutput + chunk.size());
        EXPECT_TRUE(eventually([&] { return m_channel.getTcpClientContext(name.bev) == nullptr; }));
        EXPECT_EQ(log.count(spdlog::level::warn, "tcp-lif host reads nothing"), 1u);
    }
}

// A producer that holds answers of its own before they are sent asks with their bytes ahead: past
// the bound the connection is closed, once, and nothing more is taken for it.
TEST_F(TcpHostChannel, BytesHeldAheadOfTheChannelCountTowardTheOutputBound)
{
    HostConnection host(m_port);
    const tagSInterface name = introduce(host);
    LogCapture log;
    constexpr std::size_t kBound = CTcpHostChannel::kMaxWaitingOutput;
    EXPECT_TRUE(m_channel.admitsOutput(name.bev, name.generation, kBound - 100, 100));
    EXPECT_FALSE(m_channel.admitsOutput(name.bev, name.generation + 1, 0, 1)) << "another connection";
    EXPECT_FALSE(m_channel.admitsOutput(name.bev, name.generation, kBound - 100, 101));
    EXPECT_FALSE(m_channel.admitsOutput(name.bev, name.generation, 0, 1)) << "closing: nothing more";
    EXPECT_TRUE(eventually([&] { return m_channel.getTcpClientContext(name.bev) == nullptr; }));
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
    HandlerGate held(*m_links);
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
    HandlerGate held(*m_links);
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
    HandlerGate held(*m_links, 0xA0);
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
    HandlerGate held(*m_links);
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
    HandlerGate held(*m_links);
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

// ---- How a connection ends: seen while its reading is paused, said in one line

namespace {
// A loopback host whose end the test closes as it chooses: a FIN, or a reset.
UniqueFd rawHost(uint16_t port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(port);
    if (fd.get() < 0 || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) != 0) {
        return {};
    }
    return fd;
}

bool sendAll(int fd, const Bytes& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Ends the host's side: SO_LINGER 0 makes the close a reset.
void resetHost(UniqueFd& fd)
{
    const linger abort{1, 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    fd.reset();
}
}  // namespace

// A host whose queued link checks paused its reading sends one more command behind them, a second
// flood and a last command, and then leaves while a handler holds the host-frame thread:
// - with a FIN, everything it sent is still read at the commands' pace: both commands run, in
//   order, no link check runs (nobody reads their answers), and its end is told after them;
// - with a FIN and then its socket closed for good (the first command's answers are refused by a
//   reset), nothing more is sent to it, and the last command, read only after the reset, still runs;
// - with a reset, it is let go at once, while the handler still runs: what it sent and was not read
//   is dropped, and the line says how many bytes.
// Each end is one line at info; nothing at warn or error.
TEST_F(TcpHostChannel, AHostThatLeavesWhileItsReadingIsPausedKeepsWhatItSentBeforeAFinAndLosesItToAReset)
{
    enum class EEnd { Fin, FinThenGone, Reset };
    struct SRow {
        EEnd end;
        const char* name;
        std::size_t commandsRun;  // of the two commands behind the floods
        const char* line;         // the end's line at info
    };
    const SRow rows[] = {
        {EEnd::Fin, "FIN", 2, "host closed the connection while its reading was paused: the "},
        {EEnd::FinThenGone, "FIN, then gone", 2, "refused its answers: no more are sent"},
        {EEnd::Reset, "reset", 0, "host reset the connection while its reading was paused: "},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        HandlerGate held(*m_links, 0xA0);
        // The first command is answered twice, a moment apart: a host gone for good resets the
        // connection at the first answer and refuses the second.
        {
            std::lock_guard<std::mutex> lock(m_links->mutex);
            m_links->onInput = [gate = m_links->onInput, this](const SFrameWrapper& frame) {
                gate(frame);
                if (frame.data[5] == 0xB1) {
                    m_channel.send(answer(frame.interface, Bytes(64, 0xB1)));
                    std::this_thread::sleep_for(50ms);
                    m_channel.send(answer(frame.interface, Bytes(64, 0xB1)));
                }
            };
        }
        UniqueFd host = rawHost(m_port);
        ASSERT_GE(host.get(), 0);
        const std::size_t before = m_links->inputCount();
        ASSERT_TRUE(sendAll(host.get(), hostFrame(16, 0xA0)));
        const std::optional<tagSInterface> name = m_links->inputInterface(before);
        ASSERT_TRUE(name);
        const tagSTcpClientContext* context = m_channel.getTcpClientContext(name->bev);
        ASSERT_NE(context, nullptr);
        const std::size_t closedBefore = [&] {
            std::lock_guard<std::mutex> lock(m_links->mutex);
            return m_links->closedConnections.size();
        }();

        // Each flood is more link checks than the bound takes (each holds about 340 bytes queued):
        // the reading pauses inside it. Both fit in the socket's buffers, so the FIN comes right
        // behind them.
        const Bytes check = commandFrame(0x00AB, 0x00);
        Bytes flood;
        for (std::size_t i = 0; i < 2000; ++i) {
            flood.insert(flood.end(), check.begin(), check.end());
        }
        ASSERT_TRUE(sendAll(host.get(), concat({flood, hostFrame(16, 0xB1), flood, hostFrame(16, 0xB2)})));
        ASSERT_TRUE(eventually([&] { return context->backlog->paused.load(); }));

        LogCapture log;
        if (row.end == EEnd::Reset) {
            resetHost(host);
        } else {
            ASSERT_EQ(::shutdown(host.get(), SHUT_WR), 0);
        }
        // Seen by the loop while the handler still holds the host-frame thread.
        if (row.end == EEnd::Reset) {
            EXPECT_TRUE(eventually([&] { return !active(*name); }));
        } else {
            EXPECT_TRUE(
                eventually([&] { return log.count(spdlog::level::info, "while its reading was paused") == 1; }));
            EXPECT_TRUE(active(*name)) << "an orderly end is read to its end";
            if (row.end == EEnd::FinThenGone) {
                host.reset();
            }
        }
        held.unlock();
        ASSERT_TRUE(m_links->waitFor([&] { return m_links->closedConnections.size() > closedBefore; }, 30s));

        std::vector<uint8_t> ran;
        std::size_t checksRun = 0;
        std::size_t closedAfter = 0;
        {
            std::lock_guard<std::mutex> lock(m_links->mutex);
            for (std::size_t i = before + 1; i < m_links->inputs.size(); ++i) {
                const SFrameWrapper& frame = *m_links->inputs[i];
                if (commandOf(frame) == 0x00AB) {
                    ++checksRun;
                } else {
                    ran.push_back(frame.data[5]);
                }
            }
            closedAfter = m_links->inputsAtClose.back();
        }
        const std::vector<uint8_t> both{0xB1, 0xB2};
        EXPECT_EQ(ran, std::vector<uint8_t>(both.begin(), both.begin() + std::ptrdiff_t(row.commandsRun)));
        EXPECT_EQ(checksRun, 0u) << "no queued link check ran for nobody";
        EXPECT_EQ(closedAfter, before + 1 + row.commandsRun) << "the end is told after its last command";
        EXPECT_EQ(log.count(spdlog::level::info, row.line), 1u);
        if (row.end == EEnd::Reset) {
            // Bytes behind the pause were dropped, and no more than the host sent.
            const auto lines = log.lines();
            const auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& line) {
                return line.second.find(row.line) != std::string::npos;
            });
            ASSERT_NE(it, lines.end());
            const std::size_t unread = std::stoul(it->second.substr(it->second.find(row.line) + std::strlen(row.line)));
            EXPECT_GT(unread, 0u) << it->second;
            EXPECT_LE(unread, 2 * flood.size() + 32) << it->second;
        }
        EXPECT_EQ(log.count(spdlog::level::warn, ""), 0u);
        EXPECT_EQ(log.count(spdlog::level::err, ""), 0u);
        EXPECT_TRUE(eventually([&] { return m_channel.queuedBytes() == 0; }));
        std::lock_guard<std::mutex> lock(m_links->mutex);
        m_links->onInput = nullptr;
    }
}

// A host that goes away with answers unread in its socket resets the connection: an ordinary end,
// one line at info, nothing at warn or error.
TEST_F(TcpHostChannel, AHostThatResetsItsEndIsOneLineAtInfo)
{
    UniqueFd host = rawHost(m_port);
    ASSERT_GE(host.get(), 0);
    const std::size_t before = m_links->inputCount();
    ASSERT_TRUE(sendAll(host.get(), hostFrame(16)));
    const std::optional<tagSInterface> name = m_links->inputInterface(before);
    ASSERT_TRUE(name);
    // A push the host never reads.
    m_channel.send(answer(*name, Bytes(64, 0xA1)));
    ASSERT_TRUE(eventually([&] {
        int unread = 0;
        return ioctl(host.get(), FIONREAD, &unread) == 0 && unread == 64;
    }));
    LogCapture log;
    resetHost(host);
    ASSERT_TRUE(m_links->waitFor([&] { return !m_links->closedConnections.empty(); }));
    EXPECT_EQ(log.count(spdlog::level::info, "reset the connection"), 1u);
    EXPECT_EQ(log.count(spdlog::level::warn, ""), 0u);
    EXPECT_EQ(log.count(spdlog::level::err, ""), 0u);
}

// A host that gives up on frames again and again: each stale part is dropped, and said at info once a
// minute for that host, with the count of the drops held back.
TEST_F(TcpHostChannel, StalePartsDroppedAreSaidOnceAMinutePerHostWithTheCount)
{
    ThrottleClock throttle;
    HostConnection host(m_port);
    const tagSInterface name = introduce(host);
    ASSERT_NE(name.bev, nullptr);
    const Bytes part{0x02, 0x00, 0x00, 24, 0x00, 0x5A};
    LogCapture log;
    auto dropPart = [&] {
        const std::size_t relayed = [&] {
            std::lock_guard<std::mutex> lock(m_links->mutex);
            return m_links->relayed;
        }();
        ASSERT_TRUE(host.send(part));
        ASSERT_TRUE(eventually([&] {
            std::lock_guard<std::mutex> lock(m_links->mutex);
            return m_links->relayed == relayed + part.size();
        }));
        m_clock.monotonic += 1100 * 1'000'000ll;
        m_channel.fireHeartBeatTimers();
        // An answer sent behind the check comes back once it has run; a heartbeat behind that is
        // answered only when the part is gone.
        m_channel.send(answer(name, Bytes(20, 0xA1)));
        ASSERT_EQ(host.receive(20), Bytes(20, 0xA1));
        ASSERT_TRUE(host.send(kHeartbeat));
        ASSERT_EQ(host.receive(8), kHeartbeatReply);
    };
    for (int i = 0; i < 3; ++i) {
        dropPart();
    }
    EXPECT_EQ(log.count(spdlog::level::info, "part of a frame dropped"), 1u);
    throttle.advance(std::chrono::seconds(61));
    dropPart();
    EXPECT_EQ(log.count(spdlog::level::info, "part of a frame dropped"), 2u);
    EXPECT_EQ(log.count(spdlog::level::info, "(2 like lines held back)"), 1u);
    EXPECT_EQ(log.count(spdlog::level::warn, ""), 0u);
}

// A channel whose loop ended with commands still queued starts its next loop with nothing counted:
// the bound in all is whole again, and a new host's command runs.
TEST(TcpHostChannelRestart, ListeningAgainStartsWithNothingQueued)
{
    SHostLimits limits;
    limits.queuedBytesInAll = 64 * 1024;
    ChannelOnLoop on(limits);
    HandlerGate held(*on.links, 0xA0);
    {
        HostConnection busy(on.port);
        ASSERT_TRUE(busy.send(hostFrame(16, 0xA0)));
        ASSERT_TRUE(on.links->waitFor([&] { return on.links->inputs.size() == 1; }));
        Bytes burst;
        for (int i = 0; i < 40; ++i) {
            const Bytes frame = hostFrame(4000, 0xA1);
            burst.insert(burst.end(), frame.begin(), frame.end());
        }
        ASSERT_TRUE(busy.send(burst));
        ASSERT_TRUE(eventually([&] { return on.channel.queuedBytes() > limits.queuedBytesInAll; }));

        // The loop ends while a command runs and the others wait: they are dropped unrun.
        std::thread restart([&] { on.listenAgain(); });
        ASSERT_TRUE(eventually([&] { return !on.channel.takesCommands(); }));
        held.unlock();
        restart.join();
    }
    EXPECT_EQ(on.channel.queuedBytes(), 0u);
    HostConnection next(on.port);
    const std::size_t before = on.links->inputCount();
    ASSERT_TRUE(next.send(concat({hostFrame(4000, 0xB0), kHeartbeat})));
    EXPECT_EQ(next.receive(8), kHeartbeatReply);
    EXPECT_TRUE(on.links->waitFor([&] { return on.links->inputs.size() == before + 1; }));
}

// ---- What hosts may hold: connections per host and in all, queued commands, turns

using networkhost::CNetworkHost;

// Connections from one host of the network beyond its limit are closed at the door, one line a
// minute for that host with the count held back; another host and local programs (each a host of
// its own) are not counted against it, only in all. A host whose connection ended may connect again.
TEST(TcpHostChannelAdmission, ConnectionsBeyondAHostsLimitAreClosedAtTheDoorWithOneLineAMinute)
{
    const std::string skipped = withTwoNetworkHosts([](in_addr_t a, in_addr_t b) {
        SHostLimits limits;
        limits.connectionsInAll = 6;
        limits.connectionsPerHost = 3;
        ChannelOnLoop on(limits);
        ThrottleClock throttleClock;
        LogCapture log;
        const auto served = [](auto& host) { return host.send(kHeartbeat) && host.receive(8) == kHeartbeatReply; };
        const auto refused = [](auto&& host) {
            host.send(kHeartbeat);
            return host.receive(1).empty();
        };

        std::list<CNetworkHost> fromA;
        for (int i = 0; i < 3; ++i) {
            fromA.emplace_back(a, on.port);
            EXPECT_TRUE(served(fromA.back())) << "connection " << i << " of host A";
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(refused(CNetworkHost(a, on.port))) << "connection " << 3 + i << " of host A";
        }
        EXPECT_EQ(log.count(spdlog::level::warn,
                            "tcp-lif connection from 10.77.0.1 refused: 3 connections from that host (at most 3)"),
                  1u);

        CNetworkHost fromB(b, on.port);
        EXPECT_TRUE(served(fromB));
        HostConnection local1(on.port);
        auto local2 = std::make_unique<HostConnection>(on.port);
        EXPECT_TRUE(served(local1));
        EXPECT_TRUE(served(*local2)) << "a local program is a host of its own";
        EXPECT_TRUE(refused(HostConnection(on.port))) << "7 in all";
        EXPECT_TRUE(refused(CNetworkHost(b, on.port))) << "7 in all";
        EXPECT_EQ(log.count(spdlog::level::warn, "connections in all (at most 6)"), 1u);

        // A minute on, host A is told of again, with the refusals since its last line. (A local
        // program leaves first, so that the next of A meets its own limit, not the one in all.)
        const auto closedCount = [&] {
            std::lock_guard<std::mutex> lock(on.links->mutex);
            return on.links->closedConnections.size();
        };
        const std::size_t closedBefore = closedCount();
        local2.reset();
        ASSERT_TRUE(on.links->waitFor([&] { return on.links->closedConnections.size() > closedBefore; }));
        throttleClock.advance(CTcpHostChannel::kRefusalLogInterval);
        EXPECT_TRUE(refused(CNetworkHost(a, on.port)));
        EXPECT_EQ(log.count(spdlog::level::warn, "from that host (at most 3) (3 like lines held back)"), 1u);

        // One of A's ends: its place is free once the loop has seen it go.
        const std::size_t closedThen = closedCount();
        fromA.pop_front();
        ASSERT_TRUE(on.links->waitFor([&] { return on.links->closedConnections.size() > closedThen; }));
        CNetworkHost again(a, on.port);
        EXPECT_TRUE(served(again));
        EXPECT_TRUE(served(fromA.back()));
    });
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}

// One host of the network with three connections, each bursting, has one turn: another host's
// command waits for at most one of theirs behind the one running, and each connection's commands
// keep their order.
TEST(TcpHostChannelAdmission, AHostsConnectionsShareOneTurn)
{
    const std::string skipped = withTwoNetworkHosts([](in_addr_t a, in_addr_t b) {
        ChannelOnLoop on;
        HandlerGate held(*on.links, 0xA0);
        CNetworkHost first(a, on.port);
        ASSERT_TRUE(first.send(hostFrame(16, 0xA0)));
        ASSERT_TRUE(on.links->waitFor([&] { return on.links->inputs.size() == 1; }));

        std::list<CNetworkHost> busy;
        for (uint8_t c = 0; c < 3; ++c) {
            busy.emplace_back(a, on.port);
            Bytes burst;
            for (uint8_t i = 0; i < 10; ++i) {
                Bytes frame = hostFrame(16, uint8_t(0xA1 + c));
                frame[6] = i;
                burst.insert(burst.end(), frame.begin(), frame.end());
            }
            // The heartbeat's reply says the loop has read (and queued) the burst before it.
            ASSERT_TRUE(busy.back().send(concat({burst, kHeartbeat})));
            ASSERT_EQ(busy.back().receive(8), kHeartbeatReply);
        }
        CNetworkHost other(b, on.port);
        ASSERT_TRUE(other.send(concat({hostFrame(16, 0xB0), kHeartbeat})));
        ASSERT_EQ(other.receive(8), kHeartbeatReply);
        held.unlock();

        ASSERT_TRUE(on.links->waitFor([&] { return on.links->inputs.size() == 32; }));
        std::lock_guard<std::mutex> lock(on.links->mutex);
        std::vector<std::vector<uint8_t>> order(3);
        std::size_t at = 0;
        for (std::size_t i = 0; i < on.links->inputs.size(); ++i) {
            const uint8_t mark = on.links->inputs[i]->data[5];
            if (mark == 0xB0) {
                at = i;
            } else if (mark >= 0xA1 && mark <= 0xA3) {
                order[mark - 0xA1].push_back(on.links->inputs[i]->data[6]);
            }
        }
        EXPECT_LE(at, 2u) << "behind the running command and at most one more of the busy host";
        for (const auto& sequence : order) {
            EXPECT_EQ(sequence, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << "a connection's order";
        }
    });
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}

// A query whose connection has ended is not run: its answer has nowhere to go. A change the host
// sent before it closed still runs, in its place; while the connection is open its queries run.
TEST_F(TcpHostChannel, AClosedConnectionsQueuedQueriesAreNotRunItsChangesAre)
{
    HandlerGate held(*m_links, 0xA0);
    // The query, a rename, the link check, layers added, the network information.
    const Bytes commands = concat({commandFrame(0x0001, 0x00), commandFrame(0x0015, 0x00), commandFrame(0x00AB, 0x00),
                                   commandFrame(0x1027, 0x01), commandFrame(0x00EB, 0x00)});
    HostConnection open(m_port);
    ASSERT_TRUE(open.send(commands));
    ASSERT_TRUE(m_links->waitFor([&] { return m_links->inputs.size() == 5; })) << "an open connection's queries run";

    tagSInterface name;
    {
        HostConnection host(m_port);
        name = introduce(host);
        ASSERT_TRUE(host.send(hostFrame(16, 0xA0)));
        ASSERT_TRUE(m_links->waitFor([&] { return m_links->inputs.size() == 7; }));
        ASSERT_TRUE(host.send(concat({commands, kHeartbeat})));
        ASSERT_EQ(host.receive(8), kHeartbeatReply);
    }
    // The loop has seen the end while the commands wait.
    ASSERT_TRUE(eventually([&] { return !active(name); }));
    LogCapture log;
    held.unlock();
    ASSERT_TRUE(m_links->waitFor([&] { return !m_links->closedConnections.empty(); }));

    std::lock_guard<std::mutex> lock(m_links->mutex);
    std::vector<uint16_t> ran;
    for (std::size_t i = 7; i < m_links->inputs.size(); ++i) {
        ran.push_back(commandOf(*m_links->inputs[i]));
    }
    EXPECT_EQ(ran, (std::vector<uint16_t>{0x0015, 0x1027}));
    EXPECT_EQ(log.count(spdlog::level::info, "3 queries of a closed connection not run"), 1u);
}

// The bound on a connection's queued commands counts the memory they take, not their bytes on the
// wire: 20-byte commands stop the reading long before 256 KiB of them wait. Nothing is lost.
TEST_F(TcpHostChannel, TheInputBoundCountsWhatAQueuedCommandHolds)
{
    HandlerGate held(*m_links);
    HostConnection host(m_port);
    const tagSInterface name = introduce(host);
    const tagSTcpClientContext* context = m_channel.getTcpClientContext(name.bev);  // stays: the host is there
    ASSERT_NE(context, nullptr);

    const Bytes check = commandFrame(0x00AB, 0x00);
    const std::size_t count = CTcpHostChannel::kInputBacklogLimit / check.size() + 100;
    Bytes flood;
    for (std::size_t i = 0; i < count; ++i) {
        flood.insert(flood.end(), check.begin(), check.end());
    }
    std::thread sender([&] { EXPECT_TRUE(host.send(flood)); });
    ASSERT_TRUE(eventually([&] { return context->backlog->paused.load(); }));

    // What the loop took from the socket and cut into commands (the rest waits in its buffer):
    // each holds at least its bytes and its frame wrapper.
    std::size_t relayed = 0;
    {
        std::lock_guard<std::mutex> lock(m_links->mutex);
        relayed = m_links->relayed;
    }
    const std::size_t queued = (relayed - context->receiveEnd - 16) / check.size();
    EXPECT_LE(queued, CTcpHostChannel::kInputBacklogLimit / (check.size() + sizeof(SFrameWrapper)) + 1);

    held.unlock();
    sender.join();
    EXPECT_TRUE(m_links->waitFor([&] { return m_links->inputs.size() == 1 + count; }, 60s));
}

// All queued commands together are bounded too: past that bound a host whose next command finds no
// room is read no further, though it has queued nothing itself, and is read again once there is room.
TEST(TcpHostChannelAdmission, PastTheBoundInAllAnotherHostsCommandWaitsForRoom)
{
    SHostLimits limits;
    limits.queuedBytesInAll = 64 * 1024;
    ChannelOnLoop on(limits);
    HandlerGate held(*on.links, 0xA0);
    HostConnection busy(on.port);
    ASSERT_TRUE(busy.send(hostFrame(16, 0xA0)));
    ASSERT_TRUE(on.links->waitFor([&] { return on.links->inputs.size() == 1; }));
    Bytes burst;
    for (uint8_t i = 0; i < 40; ++i) {
        Bytes frame = hostFrame(4000, 0xA1);
        frame[6] = i;
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    std::thread sender([&] { EXPECT_TRUE(busy.send(concat({burst, kHeartbeat}))); });
    ASSERT_TRUE(eventually([&] { return on.channel.queuedBytes() > limits.queuedBytesInAll; }));
    EXPECT_LE(on.channel.queuedBytes(), limits.queuedBytesInAll + CTcpHostChannel::queuedCommandCost(4000));

    // Another host's heartbeat is answered; its command waits, and the heartbeat behind it too.
    HostConnection other(on.port);
    ASSERT_TRUE(other.send(kHeartbeat));
    EXPECT_EQ(other.receive(8), kHeartbeatReply);
    ASSERT_TRUE(other.send(concat({hostFrame(16, 0xB0), kHeartbeat})));
    EXPECT_TRUE(other.silentFor(300ms));

    held.unlock();
    EXPECT_EQ(other.receive(8), kHeartbeatReply);
    sender.join();
    EXPECT_EQ(busy.receive(8), kHeartbeatReply);
    ASSERT_TRUE(on.links->waitFor([&] { return on.links->inputs.size() == 42; }));
    EXPECT_TRUE(eventually([&] { return on.channel.queuedBytes() == 0; })) << "every command gave its room back";
    std::lock_guard<std::mutex> lock(on.links->mutex);
    std::vector<uint8_t> order;
    for (const auto& frame : on.links->inputs) {
        if (frame->data[5] == 0xA1) {
            order.push_back(frame->data[6]);
        }
    }
    EXPECT_EQ(order.size(), 40u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

// A host whose command waits for room in all (another host's commands hold it) and which then
// closes its end: once there is room, its command still runs, and its end is told after it.
TEST(TcpHostChannelAdmission, AHostThatClosesWhileItsCommandWaitsForRoomInAllStillHasItRun)
{
    SHostLimits limits;
    limits.queuedBytesInAll = 64 * 1024;
    ChannelOnLoop on(limits);
    HandlerGate held(*on.links, 0xA0);
    HostConnection busy(on.port);
    ASSERT_TRUE(busy.send(hostFrame(16, 0xA0)));
    ASSERT_TRUE(on.links->waitFor([&] { return on.links->inputs.size() == 1; }));
    Bytes burst;
    for (uint8_t i = 0; i < 40; ++i) {
        const Bytes frame = hostFrame(4000, 0xA1);
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    std::thread sender([&] { EXPECT_TRUE(busy.send(burst)); });
    ASSERT_TRUE(eventually([&] { return on.channel.queuedBytes() > limits.queuedBytesInAll; }));

    LogCapture log;
    UniqueFd other = rawHost(on.port);
    ASSERT_GE(other.get(), 0);
    ASSERT_TRUE(sendAll(other.get(), hostFrame(16, 0xB0)));
    ASSERT_EQ(::shutdown(other.get(), SHUT_WR), 0);
    EXPECT_TRUE(eventually([&] { return log.count(spdlog::level::info, "while its reading was paused") == 1; }));

    held.unlock();
    sender.join();
    ASSERT_TRUE(on.links->waitFor([&] { return on.links->closedConnections.size() == 1; }))
        << "the closed host's reading never resumed";
    std::lock_guard<std::mutex> lock(on.links->mutex);
    const auto ran = std::find_if(on.links->inputs.begin(), on.links->inputs.end(),
                                  [](const auto& frame) { return frame->data[5] == 0xB0; });
    ASSERT_NE(ran, on.links->inputs.end());
    EXPECT_LT(std::size_t(ran - on.links->inputs.begin()), on.links->inputsAtClose.front()) << "told after it ran";
}
