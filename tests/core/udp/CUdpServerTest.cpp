// The UDP host channel seen from a host on loopback: service texts, debug
// peers, raw FPGA frames and host frames with their answers.
#include "core/interface/SFrameWrapper.h"
#include "core/libevent/CLibevent.h"
#include "core/relay/CConnectOtherVoraService.h"
#include "core/udp/CUdpServer.h"
#include "core/udp/UdpTestPeer.h"
#include "platform/fd/UniqueFd.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Collects frames handed on by the server thread.
class FrameLog {
public:
    void add(const std::shared_ptr<SFrameWrapper>& frame)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back(frame);
        m_condition.notify_all();
    }
    // Waits until `count` frames arrived; the frames seen so far.
    std::vector<std::shared_ptr<SFrameWrapper>> waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_condition.wait_for(lock, 5s, [&] { return m_frames.size() >= count; });
        return m_frames;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<std::shared_ptr<SFrameWrapper>> m_frames;
};

Bytes bytesOf(const std::shared_ptr<SFrameWrapper>& frame)
{
    return Bytes(frame->data.get(), frame->data.get() + frame->bufferSize);
}

// Host frames are recorded instead of parsed; with echo on, each one is sent
// back through the answer path, as a handler's answer would be.
// The relay peer named by 0xEB datagrams is kept by a relay of the test's own.
// The base starts its thread in its constructor; the thread opens its socket only once this
// class is whole, so no datagram reaches udpMessageReceived through a half-built object.
class TestUdpServer : public CUdpServer {
public:
    explicit TestUdpServer(int port) : TestUdpServer(port, std::make_shared<ConstructionGate>()) {}
    ~TestUdpServer() override { stop(); }
    void udpMessageReceived(const uint8_t* data, std::size_t length, int socket, const sockaddr_in& sender) override
    {
        auto frame = makeInputFrame(data, length, socket, sender);
        if (throwOnHostFrame.exchange(false)) {
            throw 7;  // not even a std::exception
        }
        if (echo && isInChannel(frame->interface.handle)) {
            sendDataToHost(frame);
        }
        hostFrames.add(frame);
    }
    // Opened by the constructor's last step; the server thread waits for it before its socket.
    class ConstructionGate {
    public:
        void open()
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_open = true;
            }
            m_condition.notify_all();
        }
        void waitOpen()
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_condition.wait(lock, [this] { return m_open; });
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_condition;
        bool m_open = false;
    };
    TestUdpServer(int port, const std::shared_ptr<ConstructionGate>& gate) : CUdpServer(port, links(this, gate))
    {
        setFpgaSink([this](const std::shared_ptr<SFrameWrapper>& frame) { fpga.add(frame); });
        gate->open();
    }
    static Links links(TestUdpServer* server, const std::shared_ptr<ConstructionGate>& gate)
    {
        Links l;
        l.relay = [server] { return &server->relay; };
        l.openSocket = [gate](int port) {
            gate->waitOpen();
            UniqueFd fd(::socket(AF_INET, SOCK_DGRAM, 0));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_ANY);
            address.sin_port = htons(static_cast<uint16_t>(port));
            if (!fd) {
                return -1;
            }
            if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                const int error = errno;  // the server moves on to the next port on EADDRINUSE
                fd.reset();
                errno = error;
                return -1;
            }
            return fd.release();
        };
        return l;
    }
    static CConnectOtherVoraService::Links relayLinks()
    {
        CConnectOtherVoraService::Links l;
        l.findPeerConnection = [] { return std::optional<SHostConnection>(); };
        l.output = [](const std::shared_ptr<SFrameWrapper>&) {};
        l.udpSocket = [] { return -1; };
        return l;
    }
    CConnectOtherVoraService relay{nullptr, relayLinks()};
    std::atomic<bool> echo{false};
    std::atomic<bool> throwOnHostFrame{false};
    FrameLog hostFrames;
    FrameLog fpga;
};

const Bytes kMarker{0x02, 0x00, 0x00, 0x10, 0x00};
}  // namespace

class UdpServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.waitBound(5s));
        ASSERT_TRUE(host.valid());
        port = uint16_t(server.boundPort());
    }
    void TearDown() override
    {
        // The debug-peer list is process-wide.
        if (server.isDebugSenderAllowed(host.address())) {
            host.sendTo(port, std::string("unregister"));
            host.receive(2s);
        }
    }
    // A host frame sent after `before` frames: once it is seen, everything
    // sent before it has been handled.
    std::vector<std::shared_ptr<SFrameWrapper>> syncHostFrames(std::size_t before)
    {
        EXPECT_TRUE(host.sendTo(port, kMarker));
        auto frames = server.hostFrames.waitFor(before + 1);
        EXPECT_EQ(frames.size(), before + 1);
        if (!frames.empty()) {
            EXPECT_EQ(Bytes(frames.back()->data.get(), frames.back()->data.get() + 5), kMarker);
            frames.pop_back();
        }
        return frames;
    }

    TestUdpServer server{0};
    UdpTestPeer host;
    uint16_t port = 0;
};

TEST_F(UdpServer, VersionQueryIsAnsweredAndNotAHostFrame)
{
    ASSERT_TRUE(host.sendTo(port, std::string("rk-ver")));
    const auto answer = host.receiveText();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->rfind("rk-ver: build time ", 0), 0u) << *answer;
    // "YYYY-MM-DD hh:mm:ss" follows directly, then "svn " and the revision.
    const std::string rest = answer->substr(19);
    ASSERT_GE(rest.size(), 23u) << *answer;
    EXPECT_EQ(rest[4], '-');
    EXPECT_EQ(rest[10], ' ');
    EXPECT_EQ(rest.substr(19, 4), "svn ");
    EXPECT_NE(rest.find_first_of("0123456789", 23), std::string::npos);
    EXPECT_TRUE(syncHostFrames(0).empty());
}

TEST_F(UdpServer, CalibrationIntervalText)
{
    struct Case {
        const char* request;
        const char* answer;
        int interval;  // -1: unchanged
    };
    const Case cases[] = {
        {"jz-speed:250", "jz-speed:250 OK", 250},       {"jz-speed:0", "jz-speed:0 OK", 0},
        {"jz-speed:65535", "jz-speed:65535 OK", 65535}, {"jz-speed:65536", "jz-speed: error", -1},
        {"jz-speed:x", "jz-speed: error", -1},          {"jz-speed:-5", "jz-speed: error", -1},
        {"jz-speed:", "jz-speed: error", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        CLibevent::m_calibrateDownInterval = 777;
        ASSERT_TRUE(host.sendTo(port, std::string(c.request)));
        EXPECT_EQ(host.receiveText(), std::string(c.answer));
        EXPECT_EQ(CLibevent::m_calibrateDownInterval, c.interval < 0 ? 777 : c.interval);
    }
    CLibevent::m_calibrateDownInterval = 1000;
    EXPECT_TRUE(syncHostFrames(0).empty());
}

TEST_F(UdpServer, IntervalIsTheNumberAfterTheFirstColon)
{
    EXPECT_EQ(CUdpServer::getIntervalUs("jz-speed:42"), 42);
    EXPECT_EQ(CUdpServer::getIntervalUs("a:7:9"), 7);
    EXPECT_EQ(CUdpServer::getIntervalUs("no colon"), -1);
    EXPECT_EQ(CUdpServer::getIntervalUs("x:abc"), -1);
    EXPECT_EQ(CUdpServer::getIntervalUs("x:99999999999"), -1);
}

TEST_F(UdpServer, DebugPeerRegistrationAndMirror)
{
    UdpTestPeer other;
    ASSERT_TRUE(host.sendTo(port, std::string("register")));
    EXPECT_EQ(host.receive(), Bytes({'r', 'e', 'g', 'i', 's', 't', 'e', 'r', ' ', 'o', 'k', 0}));
    // Again from the same address but another port: one entry, now at that port.
    ASSERT_TRUE(other.sendTo(port, std::string("register")));
    EXPECT_EQ(other.receive()->size(), 12u);
    const auto peers = CUdpServer::debugPeers();
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(ntohs(peers[0].sin_port), other.port());

    const Bytes traffic{1, 2, 3, 4, 5};
    server.send(traffic.data(), int(traffic.size()));
    EXPECT_EQ(other.receive(), traffic);
    server.send(traffic.data(), 0);
    server.send(nullptr, 5);

    ASSERT_TRUE(other.sendTo(port, std::string("unregister")));
    const auto answer = other.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Bytes({'u', 'n', 'r', 'e', 'g', 'i', 's', 't', 'e', 'r', ' ', 'o', 'k', 0}));
    EXPECT_TRUE(CUdpServer::debugPeers().empty());
    // Not listed: still acknowledged.
    ASSERT_TRUE(other.sendTo(port, std::string("unregister")));
    EXPECT_EQ(other.receive()->size(), 14u);

    server.send(traffic.data(), int(traffic.size()));
    EXPECT_TRUE(syncHostFrames(0).empty());
    // Loopback delivers during sendto: a datagram for a listed peer would already wait.
    EXPECT_FALSE(other.receive(0ms));
}

// The debug mirror is sent from the FPGA output thread while another server may be stopping:
// a send must never reach the socket number the stop closes (and may already have reused).
TEST_F(UdpServer, MirrorSentWhileAServerStopsNeverUsesItsClosedSocket)
{
    ASSERT_TRUE(host.sendTo(port, std::string("register")));
    ASSERT_TRUE(host.receive());
    CUdpServer mirror(0);  // the peer list is process-wide: this server mirrors to the host too
    ASSERT_TRUE(mirror.waitBound(5s));
    const Bytes traffic{9, 8, 7};
    std::atomic<bool> stopped{false};
    std::thread sender([&] {
        while (!stopped) {
            mirror.send(traffic.data(), int(traffic.size()));
        }
    });
    EXPECT_EQ(host.receive(), traffic);  // sends were under way before the stop
    mirror.stop();
    EXPECT_LT(mirror.getUdpContext().socket, 0);
    stopped = true;
    sender.join();
}

TEST_F(UdpServer, ShortHostDatagramIsPaddedAndAnsweredToItsSender)
{
    server.echo = true;
    const Bytes request{0x02, 0x00, 0x00, 0x05, 0x00};
    ASSERT_TRUE(host.sendTo(port, request));
    const auto frames = server.hostFrames.waitFor(1);
    ASSERT_EQ(frames.size(), 1u);
    const auto& frame = frames[0];
    Bytes expected = request;
    expected.resize(16, 0);
    EXPECT_EQ(bytesOf(frame), expected);
    EXPECT_EQ(frame->channelType, FrameChannelType_HTA_LAN);
    EXPECT_EQ(frame->interface.bev, nullptr);
    EXPECT_EQ(frame->interface.source, 0);
    EXPECT_TRUE(server.isInChannel(frame->interface.handle));
    EXPECT_FALSE(server.isInChannel(frame->interface.handle + 1));
    sockaddr_in sender{};
    std::memcpy(&sender, frame->interface.peerAddress, sizeof(sender));
    EXPECT_EQ(ntohs(sender.sin_port), host.port());
    EXPECT_EQ(sender.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

    EXPECT_EQ(host.receive(), expected);
}

TEST_F(UdpServer, RawFpgaTestFrameGoesToTheFpgaAndTheHostPath)
{
    Bytes datagram(40, 0);
    datagram[0] = 0x18;
    datagram[2] = 0x34;
    datagram[3] = 0x12;  // slot 0x1234
    datagram[4] = 7;     // interval ms
    datagram[7] = 0x21;  // board type
    for (std::size_t i = 8; i < datagram.size(); ++i) {
        datagram[i] = uint8_t(i);
    }
    ASSERT_TRUE(host.sendTo(port, datagram));
    const auto sent = server.fpga.waitFor(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->slot, 0x1234);
    EXPECT_EQ(int(sent[0]->boardType), 0x21);
    EXPECT_EQ(sent[0]->interval.getValue(), 7000u);
    EXPECT_EQ(sent[0]->priority, 1);
    Bytes expected(datagram.begin() + 1, datagram.end());
    expected.push_back(0);
    EXPECT_EQ(bytesOf(sent[0]), expected);

    const auto frames = server.hostFrames.waitFor(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(bytesOf(frames[0]), datagram);

    // One byte too long for a test frame: only the host path sees it.
    Bytes large(CUdpServer::kMaxFpgaTestFrameSize + 1, 0x18);
    ASSERT_TRUE(host.sendTo(port, large));
    ASSERT_EQ(server.hostFrames.waitFor(2).size(), 2u);
    syncHostFrames(2);
    EXPECT_EQ(server.fpga.waitFor(0).size(), 1u);
}

TEST_F(UdpServer, SpeedTestFrame)
{
    Bytes request(24, 0);
    request[0] = 0x12;
    request[16] = 0x10;  // interval 0x00000210
    request[17] = 0x02;
    request[20] = 0x05;  // count 5
    ASSERT_TRUE(host.sendTo(port, request));
    const auto sent = server.fpga.waitFor(1);
    ASSERT_EQ(sent.size(), 1u);
    const Bytes frame = bytesOf(sent[0]);
    ASSERT_EQ(frame.size(), 71u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 12),
              Bytes({0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x20, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(Bytes(frame.begin() + 12, frame.begin() + 32), Bytes(20, 0));
    EXPECT_EQ(Bytes(frame.begin() + 32, frame.begin() + 43),
              Bytes({0x25, 0x00, 0x12, 0x10, 0x02, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Bytes(frame.begin() + 43, frame.end()), Bytes(28, 0));
    EXPECT_TRUE(syncHostFrames(0).empty());
}

// The allowed senders are read when the server starts: set before the fixture's server.
struct OtherDebugPeersAllowed {
    ScopedEnv allowed{"VORA_UDP_DEBUG_PEERS", std::string("10.9.8.7, 10.9.8.6")};
};
class UdpServerForOtherDebugPeers : private OtherDebugPeersAllowed, public UdpServer {};

TEST_F(UdpServerForOtherDebugPeers, DebugServicesRefuseSendersThatAreNotAllowed)
{
    ASSERT_TRUE(host.sendTo(port, std::string("register")));
    Bytes rawFrame(20, 0);
    rawFrame[0] = 0x18;
    ASSERT_TRUE(host.sendTo(port, rawFrame));
    Bytes speed(24, 0);
    speed[0] = 0x12;
    ASSERT_TRUE(host.sendTo(port, speed));
    // The host path stays open: the raw frame still arrives there.
    const auto frames = syncHostFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->data[0], 0x18);
    EXPECT_TRUE(CUdpServer::debugPeers().empty());
    EXPECT_TRUE(server.fpga.waitFor(0).empty());
    // The version query is still answered, and it is the first reply.
    ASSERT_TRUE(host.sendTo(port, std::string("rk-ver")));
    const auto answer = host.receiveText();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->rfind("rk-ver", 0), 0u) << *answer;
}

TEST_F(UdpServer, ThrowingHostFrameCostsOnlyThatDatagram)
{
    server.throwOnHostFrame = true;
    const Bytes request{0x01, 0x7f, 0x01, 0x10, 0x00};
    ASSERT_TRUE(host.sendTo(port, request));
    ASSERT_TRUE(host.sendTo(port, std::string("rk-ver")));
    const auto answer = host.receiveText();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->rfind("rk-ver", 0), 0u) << *answer;
    EXPECT_TRUE(syncHostFrames(0).empty());
}

// 127.0.0.1 never names the relay peer, so the hosts here use other loopback addresses.
struct RelayDebugPeerAllowed {
    ScopedEnv allowed{"VORA_UDP_DEBUG_PEERS", std::string("127.0.0.2")};
};
class UdpServerRelayPeer : private RelayDebugPeerAllowed, public UdpServer {
protected:
    Bytes relayCommand() const
    {
        Bytes frame(16, 0);
        frame[0] = 0xEB;
        frame[3] = 16;
        frame[5] = 0x55;
        frame[6] = 0xEE;
        frame[7] = 0xCC;
        return frame;
    }
    UdpTestPeer allowed{"127.0.0.2"};
    UdpTestPeer other{"127.0.0.3"};
};

TEST_F(UdpServerRelayPeer, OnlyAnAllowedSenderNamesTheRelayPeer)
{
    ASSERT_TRUE(allowed.valid());
    ASSERT_TRUE(other.valid());
    ASSERT_TRUE(other.sendTo(port, relayCommand()));
    // Refused or not, the command goes on to the host path.
    EXPECT_EQ(server.hostFrames.waitFor(1).size(), 1u);
    EXPECT_EQ(server.relay.peerAddress().toString(), "0.0.0.0");

    ASSERT_TRUE(allowed.sendTo(port, relayCommand()));
    EXPECT_EQ(server.hostFrames.waitFor(2).size(), 2u);
    EXPECT_EQ(server.relay.peerAddress().toString(), "127.0.0.2");

    ASSERT_TRUE(other.sendTo(port, relayCommand()));
    EXPECT_EQ(server.hostFrames.waitFor(3).size(), 3u);
    EXPECT_EQ(server.relay.peerAddress().toString(), "127.0.0.2");
}

// Gets sockets for the server from a script of results; every attempt is counted.
class SocketScript {
public:
    // Ports below `firstGood` fail with `error`; from it on a real socket is bound.
    SocketScript(int error, int firstGood) : m_error(error), m_firstGood(firstGood) {}

    CUdpServer::Links links()
    {
        CUdpServer::Links l;
        l.openSocket = [this](int port) {
            // On loopback at a free port, whatever port is asked for.
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_ports.push_back(port);
            }
            m_condition.notify_all();
            if (port < m_firstGood) {
                errno = m_error;
                return -1;
            }
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 ? fd : -1;
        };
        // Long enough that a test never sees a second attempt after a pause.
        l.firstRetryPause = std::chrono::hours(1);
        l.maxRetryPause = std::chrono::hours(1);
        return l;
    }
    std::vector<int> waitForAttempts(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_condition.wait_for(lock, 5s, [&] { return m_ports.size() >= count; });
        return m_ports;
    }

private:
    int m_error;
    int m_firstGood;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<int> m_ports;
};

TEST(UdpServerBind, SocketFailuresMoveOnOrPauseAndStopEndsThePause)
{
    struct Case {
        const char* what;
        int error;
        bool bound;                 // a socket is bound before the stop
        std::vector<int> attempts;  // ports tried before the stop
    };
    const Case cases[] = {
        {"a port in use: the next one at once", EADDRINUSE, true, {7000, 7001}},
        {"no socket to be had: a pause, which the stop ends", EMFILE, false, {7000}},
        {"no address: a pause, which the stop ends", EADDRNOTAVAIL, false, {7000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Shared with the stopping thread, which outlives a failed test.
        auto script = std::make_shared<SocketScript>(c.error, 7001);
        auto server = std::make_shared<CUdpServer>(7000, script->links());
        EXPECT_EQ(server->waitBound(c.bound ? 5s : 0s), c.bound);
        script->waitForAttempts(c.attempts.size());
        // The stop ends the loop or the pause; a server that does not stop
        // fails here instead of hanging the suite.
        auto stopped = std::make_shared<std::promise<void>>();
        auto done = stopped->get_future();
        std::thread([server, script, stopped]() mutable {
            server->stop();
            server.reset();  // the test's own reference is the last one
            script.reset();
            stopped->set_value();
        }).detach();
        ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(script->waitForAttempts(0), c.attempts);
    }
}

TEST(UdpServerBind, TakenPortMovesToTheNextOne)
{
    UdpTestPeer taken("0.0.0.0");
    ASSERT_TRUE(taken.valid());
    CUdpServer server(taken.port());
    ASSERT_TRUE(server.waitBound(5s));
    EXPECT_GT(server.boundPort(), int(taken.port()));
    EXPECT_GE(server.getUdpContext().socket, 0);
}
