// The whole program where the host-frame thread meets the rest of the host road: the login gate
// with hosts from the network that close while their refused commands wait, the orderly stop with
// commands still queued, subscriptions of hosts that closed while their handle went to a new host,
// and the input bound that stops reading a host while the idle rule watches it.
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/LittleEndianBytes.h"
#include "support/NetworkHost.h"
#include "support/PrivateNetwork.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using lebytes::le;
using lebytes::put;
using pushframes::hostFrame;
using namespace std::chrono_literals;

constexpr uint8_t kAnswerWanted = 0x04;
// The demo chassis's HDMI input card.
constexpr uint16_t kCardSlot = 4096;
constexpr uint8_t kCardType = 0x11;
constexpr uint32_t kLayers = 96;
constexpr uint32_t kItemLength = 132;
const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";
const Bytes kHeartbeat{0x99, 0x99, 0x00, 0x08, 0x01, 0x02, 0x03, 0x04};
const Bytes kHeartbeatReply{0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};

// A query for an answer id nobody serves: answered with the bare 8-byte answer 0x00F1, after every
// command the same host sent before it has been handled.
Bytes barrierQuery(uint16_t sn)
{
    return queryFrame(0x7FFF, 0x00, sn);
}

// Whether every command `host` sent before has been handled: the bare answer to a barrier query.
bool handled(HostConnection& host, uint16_t sn)
{
    if (!host.send(barrierQuery(sn))) {
        return false;
    }
    const Bytes answer = host.receive(8, 30s);
    return answer.size() == 8 && le(answer, 0, 2) == 0x00F1;
}

// The 96 layers of screen `screen` (ids 0-95 for a rebuild), each showing a port of the input card,
// `width` pixels wide: the list header (screen id at 0, item length at 8, count at 20), then the
// 132-byte items (layer id 0, slot 44, board type 46, port 49, x 72, y 76, width 80, height 84).
Bytes layerList(uint8_t screen, uint32_t width)
{
    Bytes bytes(24, 0);
    bytes[0] = screen;
    put(bytes, 8, kItemLength, 4);
    put(bytes, 20, kLayers, 4);
    for (uint32_t id = 0; id < kLayers; ++id) {
        Bytes item(kItemLength, 0);
        put(item, 0, id, 4);
        put(item, 44, kCardSlot, 2);
        item[46] = kCardType;
        item[49] = static_cast<uint8_t>(id % 2);
        put(item, 72, (id % 12) * 160, 4);
        put(item, 76, (id / 12) * 135, 4);
        put(item, 80, width, 4);
        put(item, 84, 135, 4);
        bytes.insert(bytes.end(), item.begin(), item.end());
    }
    return bytes;
}

Bytes addLayers(uint8_t screen, uint32_t width)
{
    return hostFrame(0x1027, 0x01, 0x0100, layerList(screen, width));
}

Bytes rebuildLayers(uint8_t screen, uint32_t width, uint16_t sn)
{
    return hostFrame(0x1027, 0x05, sn, layerList(screen, width));
}

// Creates a 1920 x 1080 screen (0x100c/0x08, frame rate 60.00 Hz at 6, canvas at 8 and 12) and
// gives it the 96 layers `width` wide; the new screen's id (the value of the 0x00EF answer, at 16),
// none when a step failed.
std::optional<uint8_t> screenWithLayers(HostConnection& host, uint16_t sn, uint32_t width)
{
    Bytes create(32, 0);
    put(create, 6, 6000, 2);
    put(create, 8, 1920, 4);
    put(create, 12, 1080, 4);
    if (!host.send(hostFrame(0x100c, 0x08, sn, create, kAnswerWanted))) {
        return std::nullopt;
    }
    const Bytes answer = host.receive(36, 10s);
    if (answer.size() != 36 || le(answer, 0, 2) != 0x00EF || le(answer, 20, 2) != 0) {
        return std::nullopt;
    }
    const auto screen = static_cast<uint8_t>(le(answer, 16, 4));
    if (!host.send(addLayers(screen, width)) || !handled(host, sn)) {
        return std::nullopt;
    }
    return screen;
}

// The widths of the layers kept in a screen's layer file, in file order.
std::vector<uint32_t> savedWidths(const std::filesystem::path& file)
{
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> widths;
    const std::string key = "\"width\":";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        widths.push_back(static_cast<uint32_t>(std::strtoul(text.c_str() + at + key.size(), nullptr, 10)));
    }
    return widths;
}

// Sends `frames` back to back from a thread of its own (the service stops reading a host whose
// commands wait beyond its input bound, so the sender may block for a while).
class CBackgroundSender {
public:
    CBackgroundSender(HostConnection& host, Bytes bytes)
        : m_thread([this, &host, bytes = std::move(bytes)] { m_sent = host.send(bytes); })
    {
    }
    ~CBackgroundSender() { wait(); }
    CBackgroundSender(const CBackgroundSender&) = delete;
    CBackgroundSender& operator=(const CBackgroundSender&) = delete;

    // Whether every byte was sent, once the sending has ended.
    bool wait()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_sent;
    }

private:
    std::atomic<bool> m_sent{false};
    std::thread m_thread;
};

// The service against the demo chassis, its parameters ready.
class HostRoadThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.valid());
        m_port = m_service.startUntilReady(60s);
        ASSERT_NE(m_port, 0) << m_service.output();
    }

    CChassisSimulator m_sim{demoChassis()};
    ScopedEnv m_link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(m_sim.port())};
    ServiceProcess m_service;
    uint16_t m_port = 0;
};

// ---- The login gate and hosts from the network

using networkhost::addNetworkAddress;
using networkhost::CNetworkHost;

// A rename (0x0015: the name's length at payload 0, the name from 4) asking for an answer: a command
// the login gate refuses to a host from the network that has not logged in.
Bytes renameAskingForAnswer(uint16_t sn)
{
    const std::string name = "Gate";
    Bytes payload(4 + name.size(), 0);
    payload[0] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), payload.begin() + 4);
    Bytes frame = hostFrame(0x0015, 0x00, sn, payload, kAnswerWanted);
    frame[10] = 0x01;  // UTF-8
    return frame;
}

// With the login asked for, hosts from the network send commands that the gate refuses and close
// before they are all handled: the refusals are dropped with their connections, and the service
// still answers the next host.
TEST(HostRoadThreadsGate, HostsFromTheNetworkThatCloseWithRefusedCommandsWaitingLeaveTheServiceRunning)
{
    std::string skipped;
    const std::string failure = runInPrivateNetwork([&] {
        in_addr_t address = 0;
        skipped = addNetworkAddress(address);
        if (!skipped.empty()) {
            return;
        }
        CChassisSimulator sim{demoChassis()};
        ASSERT_TRUE(sim.valid());
        ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
        ServiceProcess service;
        const uint16_t port = service.startUntilReady(60s);
        ASSERT_NE(port, 0) << service.output();

        // The login flag (0x0012, payload byte 0), set from the device itself (a loopback host is
        // never asked to log in); in force once the query behind it is answered.
        HostConnection local(port);
        Bytes flag(16, 0);
        flag[0] = 1;
        ASSERT_TRUE(local.send(hostFrame(0x0012, 0x00, 1, flag)));
        ASSERT_TRUE(handled(local, 2)) << service.output();

        {
            // The gate is on for a host from the network: its rename is refused with status 54.
            CNetworkHost remote(address, port);
            ASSERT_TRUE(remote.send(renameAskingForAnswer(3)));
            const Bytes refusal = remote.receive(36);
            ASSERT_EQ(refusal.size(), 36u) << service.output();
            EXPECT_EQ(le(refusal, 0, 2), 0x00EFu);
            EXPECT_EQ(le(refusal, 20, 2), 54u);
        }
        for (int host = 0; host < 3; ++host) {
            CNetworkHost remote(address, port);
            Bytes burst;
            for (uint16_t i = 0; i < 50; ++i) {
                const Bytes rename = renameAskingForAnswer(static_cast<uint16_t>(0x0100 * (host + 1) + i));
                burst.insert(burst.end(), rename.begin(), rename.end());
            }
            // The service may already be gone (the fault): the next host then finds nobody.
            EXPECT_TRUE(remote.send(burst)) << "host " << host << ": " << service.describeState();
            remote.close();
            std::this_thread::sleep_for(100ms);
        }

        HostConnection next(port);
        ASSERT_TRUE(next.send(kHeartbeat));
        EXPECT_EQ(next.receive(8), kHeartbeatReply) << service.describeState() << "\n" << service.output();
        EXPECT_TRUE(handled(next, 4));
        EXPECT_EQ(service.describeState(), "is still running");
        EXPECT_EQ(service.stop(), 0);
    });
    if (!failure.empty() || !skipped.empty()) {
        GTEST_SKIP() << failure << skipped;
    }
}

// ---- Stopping with commands queued

// Eight hosts each queue twenty rebuilds of their own screen's 96 layers, each followed by a query
// answered only once the rebuild before it ran, while a ninth host queues three seconds of link
// checks (0x00AB/0x00 holds the host-frame thread for 40 ms each); SIGINT comes while most of them
// still wait. What a host was answered for is in its screen's layer file, whole, when the service
// has stopped, and no change was made after the final save had begun (its save request dropped).
TEST_F(HostRoadThreads, AStopWithCommandsQueuedKeepsEveryAnsweredChange)
{
    constexpr int kHosts = 8;
    constexpr int kRebuilds = 20;
    constexpr uint32_t kAddedWidth = 500;
    const auto widthOf = [](int rebuild) { return static_cast<uint32_t>(1000 + rebuild); };

    std::vector<uint8_t> screens;
    {
        HostConnection setup(m_port);
        for (int h = 0; h < kHosts; ++h) {
            const std::optional<uint8_t> screen = screenWithLayers(setup, static_cast<uint16_t>(0x10 + h), kAddedWidth);
            ASSERT_TRUE(screen.has_value()) << m_service.output();
            screens.push_back(*screen);
        }
    }

    std::vector<std::unique_ptr<HostConnection>> hosts;
    std::vector<std::unique_ptr<CBackgroundSender>> senders;
    HostConnection slow(m_port);
    Bytes checks;
    for (int i = 0; i < 75; ++i) {
        const Bytes check = hostFrame(0x00AB, 0x00, 1, Bytes(4, 0));
        checks.insert(checks.end(), check.begin(), check.end());
    }
    ASSERT_TRUE(slow.send(checks));
    for (int h = 0; h < kHosts; ++h) {
        hosts.push_back(std::make_unique<HostConnection>(m_port));
        ASSERT_TRUE(hosts.back()->connected());
    }
    for (int h = 0; h < kHosts; ++h) {
        Bytes commands;
        for (int k = 0; k < kRebuilds; ++k) {
            const auto sn = static_cast<uint16_t>(0x1000 + k);
            for (const Bytes& frame : {rebuildLayers(screens[h], widthOf(k), sn), barrierQuery(sn)}) {
                commands.insert(commands.end(), frame.begin(), frame.end());
            }
        }
        senders.push_back(std::make_unique<CBackgroundSender>(*hosts[h], std::move(commands)));
    }
    std::this_thread::sleep_for(300ms);
    std::thread stop([&] { EXPECT_EQ(m_service.stop(30s), 0) << m_service.output(); });

    // Each host's answers until its connection ends: the count is the number of its rebuilds that
    // ran and were answered.
    std::vector<int> answered(kHosts, 0);
    for (int h = 0; h < kHosts; ++h) {
        while (answered[h] < kRebuilds && hosts[h]->receive(8, 10s).size() == 8) {
            ++answered[h];
        }
    }
    stop.join();
    senders.clear();
    ASSERT_FALSE(m_service.running());

    int answeredInAll = 0;
    for (int h = 0; h < kHosts; ++h) {
        SCOPED_TRACE("host " + std::to_string(h) + ", screen " + std::to_string(screens[h]));
        answeredInAll += answered[h];
        const std::vector<uint32_t> widths =
            savedWidths(m_service.rootPath(kGroups) + "/og" + std::to_string(screens[h]) + "/oglayer.json");
        ASSERT_EQ(widths.size(), kLayers);
        // The layers of one command all have one width, that of the last change saved.
        EXPECT_EQ(std::count(widths.begin(), widths.end(), widths.front()), static_cast<long>(kLayers));
        if (answered[h] > 0) {
            EXPECT_GE(widths.front(), widthOf(answered[h] - 1)) << "answered for " << answered[h] << " rebuilds";
            EXPECT_LT(widths.front(), widthOf(kRebuilds));
        }
    }
    // The stop came while commands were queued: neither none nor all of them answered.
    EXPECT_LT(answeredInAll, kHosts * kRebuilds);
    const std::string output = m_service.output();
    EXPECT_EQ(output.find("no parameter-save thread yet, request dropped"), std::string::npos) << output;
}

// ---- Subscriptions and handles of closed hosts

// Host A subscribes and closes while another host's link checks keep the host-frame thread busy
// (0x00AB/0x00 holds it for 40 ms each; their few bytes are all read at once, so the loop has
// nothing else to read meanwhile). Two hosts connect after it: the second is likely given A's
// freed handle (the subscription, still queued, named A by that handle alone before). Neither ever subscribed:
// they get no push, while a host subscribed afterwards gets the pushes of a rebuild.
TEST_F(HostRoadThreads, AHostThatNeverSubscribedGetsNoPushAfterASubscriberClosed)
{
    HostConnection setup(m_port);
    const std::optional<uint8_t> screen = screenWithLayers(setup, 0x20, 500);
    ASSERT_TRUE(screen.has_value()) << m_service.output();

    // Hosts that came and went before: the handles of ended connections are given again once
    // enough of them were freed (the allocator keeps the first few for other uses).
    for (int i = 0; i < 12; ++i) {
        HostConnection passing(m_port);
        ASSERT_TRUE(passing.connected());
        ASSERT_TRUE(handled(passing, static_cast<uint16_t>(0x2000 + i)));
    }

    HostConnection busy(m_port);
    Bytes checks;
    const Bytes check = hostFrame(0x00AB, 0x00, 1, Bytes(4, 0));
    for (int i = 0; i < 60; ++i) {
        checks.insert(checks.end(), check.begin(), check.end());
    }
    const Bytes barrier = barrierQuery(0x2100);
    checks.insert(checks.end(), barrier.begin(), barrier.end());
    ASSERT_TRUE(busy.send(checks));
    std::this_thread::sleep_for(50ms);

    // Each closed subscriber is followed by two hosts that never subscribe.
    std::vector<std::unique_ptr<HostConnection>> neverSubscribed;
    for (int i = 0; i < 4; ++i) {
        {
            HostConnection subscriber(m_port);
            ASSERT_TRUE(subscriber.send(pushframes::subscription(2, 0x01)));
        }
        std::this_thread::sleep_for(30ms);
        for (int k = 0; k < 2; ++k) {
            neverSubscribed.push_back(std::make_unique<HostConnection>(m_port));
            ASSERT_TRUE(neverSubscribed.back()->connected());
            std::this_thread::sleep_for(15ms);
        }
    }
    // Every check and every subscription has been handled once the busy host's query is answered.
    ASSERT_EQ(busy.receive(8, 30s).size(), 8u) << m_service.output();

    // A rebuild: pushed to a host subscribed now, and to none of the others.
    HostConnection witness(m_port);
    ASSERT_TRUE(pushframes::subscribe(witness, 2, 0x01)) << m_service.output();
    ASSERT_TRUE(setup.send(rebuildLayers(*screen, 700, 0x2200)));
    for (bool last = false; !last;) {
        const std::optional<Bytes> batch = pushframes::batchWith(witness, 0x0036);
        ASSERT_TRUE(batch.has_value()) << m_service.output();
        const Bytes layers = pushframes::answerIn(*batch, 0x0036);
        last = layers.size() >= 32 + kItemLength && le(layers, 32 + 80, 4) == 700;
    }
    for (std::size_t i = 0; i < neverSubscribed.size(); ++i) {
        const Bytes stray = neverSubscribed[i]->receive(8, 300ms);
        EXPECT_TRUE(stray.empty()) << "host " << i << " got " << ::testing::PrintToString(stray);
    }
}

// ---- The input bound and the idle rule

// The link check 0x00AB/0x00 (payload byte 0 = 0) holds the host-frame thread for 40 ms. A host
// queues 270 of them (about 11 s of work) and 300 KB of commands that cost nothing (the same command
// with payload byte 0 = 1, 30,000 bytes each) behind them: past the 256 KiB input bound the service
// stops reading it until the thread has caught up. Meanwhile the host sends a heartbeat each second:
// it is not closed as idle, and every heartbeat is answered once it is read again.
TEST(HostRoadThreadsInputBound, AHostHeldBackByTheInputBoundKeepsItsConnection)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    HostConnection host(port);
    ASSERT_TRUE(host.connected());

    Bytes commands;
    const Bytes check = hostFrame(0x00AB, 0x00, 1, Bytes(4, 0));
    for (int i = 0; i < 270; ++i) {
        commands.insert(commands.end(), check.begin(), check.end());
    }
    Bytes idlePayload(30000 - 16, 0);
    idlePayload[0] = 1;
    const Bytes idle = hostFrame(0x00AB, 0x00, 2, idlePayload);
    for (int i = 0; i < 10; ++i) {
        commands.insert(commands.end(), idle.begin(), idle.end());
    }
    ASSERT_TRUE(host.send(commands));

    // Held back: the first heartbeat waits behind the commands.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(host.send(kHeartbeat));
    int sent = 1;
    EXPECT_TRUE(host.silentFor(2s)) << "the host was not held back";
    Bytes answers;
    const auto expected = [&] { return static_cast<std::size_t>(sent) * kHeartbeatReply.size(); };
    while (std::chrono::steady_clock::now() - start < 25s && answers.size() < expected()) {
        if (std::chrono::steady_clock::now() - start < 13s) {
            ASSERT_TRUE(host.send(kHeartbeat));
            ++sent;
        }
        const Bytes got = host.receive(expected() - answers.size(), 1s);
        answers.insert(answers.end(), got.begin(), got.end());
    }
    ASSERT_EQ(answers.size(), expected()) << service.output();
    for (std::size_t at = 0; at < answers.size(); at += kHeartbeatReply.size()) {
        EXPECT_EQ(Bytes(answers.begin() + at, answers.begin() + at + 8), kHeartbeatReply);
    }
    EXPECT_EQ(service.output().find("heartbeat package callBack time_out"), std::string::npos);
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
