// While the device asks hosts to log in, only a peer that passed the login check (or an exempt
// link, peer or command) reaches a handler; passwords never show in a dump or the debug mirror.
#include "core/vprotocal/hta_frame/CHostLoginGate.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "support/ThrottleClock.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <arpa/inet.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <unistd.h>
#include <cstring>

using namespace hostframe_test;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint8_t kAnswerWanted = 0x04;

class CCountingHandler : public CHostToArmBaseFrame {
public:
    explicit CCountingHandler(std::string name) : CHostToArmBaseFrame(std::move(name)) {}
    FrameList localProcess() override
    {
        ++runs;
        dumpFrame();
        return {};
    }
    int runs = 0;
};

std::shared_ptr<SFrameWrapper> udpRequest(uint16_t cmd, const char* address, uint16_t port, uint8_t flags = 0,
                                          const Bytes& payload = {})
{
    SHostFrame f;
    f.cmd = cmd;
    f.flags = flags;
    f.payload = payload;
    auto frame = makeFrame(f.bytes());
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_port = htons(port);
    inet_pton(AF_INET, address, &from.sin_addr);
    std::memcpy(frame->interface.peerAddress, &from, sizeof(from));
    return frame;
}

class CHostLoginGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CHostLoginGate::setLoginFlagHook([this] { return flag; });
    }
    void TearDown() override
    {
        CHostLoginGate::setPeerPassed(*udpRequest(0x0010, "10.1.2.3", 5000), false);
        CHostLoginGate::setLoginFlagHook(nullptr);
    }
    uint8_t flag = 1;
};

}  // namespace

TEST_F(CHostLoginGateTest, AdmitsByFlagLinkPeerAndCommand)
{
    struct Case {
        const char* what;
        uint8_t flag;
        uint16_t cmd;
        const char* address;
        EFrameChannelType channel;
        bool passed;
        bool admitted;
    };
    const Case cases[] = {
        {"no login asked", 0, 0x0010, "10.1.2.3", FrameChannelType_HTA_LAN, false, true},
        {"any non-zero flag asks", 2, 0x0010, "10.1.2.3", FrameChannelType_HTA_LAN, false, false},
        {"a peer that has not logged in", 1, 0x0010, "10.1.2.3", FrameChannelType_HTA_LAN, false, false},
        {"a peer that passed", 1, 0x0010, "10.1.2.3", FrameChannelType_HTA_LAN, true, true},
        {"commands of other groups too", 1, 0x1001, "10.1.2.3", FrameChannelType_HTA_LAN, false, false},
        {"link search", 1, 0x0001, "10.1.2.3", FrameChannelType_HTA_LAN, false, true},
        {"link information", 1, 0x0002, "10.1.2.3", FrameChannelType_HTA_LAN, false, true},
        {"the login itself", 1, 0x0014, "10.1.2.3", FrameChannelType_HTA_LAN, false, true},
        {"subscription", 1, 0x0082, "10.1.2.3", FrameChannelType_HTA_LAN, false, true},
        {"network information", 1, 0x00EB, "10.1.2.3", FrameChannelType_HTA_LAN, false, true},
        {"echo", 1, 0x9999, "10.1.2.3", FrameChannelType_HTA_LAN, false, true},
        {"the account is not open", 1, 0x0013, "10.1.2.3", FrameChannelType_HTA_LAN, false, false},
        {"loopback peer", 1, 0x0010, "127.0.0.1", FrameChannelType_HTA_LAN, false, true},
        {"serial line", 1, 0x0010, "10.1.2.3", FrameChannelType_HTA_RS232, false, true},
        {"USB", 1, 0x0010, "10.1.2.3", FrameChannelType_HTA_USB, false, true},
        {"front panel", 1, 0x0010, "10.1.2.3", FrameChannelType_FATA_RS232, false, true},
        {"light board", 1, 0x0010, "10.1.2.3", FrameChannelType_LATA_RS232, false, true},
    };
    for (const Case& c : cases) {
        flag = c.flag;
        auto frame = udpRequest(c.cmd, c.address, 5000);
        frame->channelType = c.channel;
        CHostLoginGate::setPeerPassed(*frame, c.passed);
        EXPECT_EQ(CHostLoginGate::admits(*frame, c.cmd), c.admitted) << c.what;
        CHostLoginGate::setPeerPassed(*frame, false);
    }
}

TEST_F(CHostLoginGateTest, RefusedRequestNeverReachesTheHandlerAndAnswers54WhenAsked)
{
    CCountingHandler handler("CCountingHandler");
    handler.setFrameWrapper(udpRequest(0x0010, "10.1.2.3", 5000, kAnswerWanted));
    auto frames = handler.process();
    EXPECT_EQ(handler.runs, 0);
    ASSERT_EQ(frames.size(), 1u);
    const Bytes answer = frameBytes(*frames.front());
    EXPECT_EQ(le16(answer, 0), CHostToArmBaseFrame::kAnswerCommand);
    EXPECT_EQ(le16(answer, 10), 0x0010);
    EXPECT_EQ(le16(answer, 20), CHostLoginGate::kStatusLoginRequired);

    handler.setFrameWrapper(udpRequest(0x0010, "10.1.2.3", 5000));
    EXPECT_TRUE(handler.process().empty());
    EXPECT_EQ(handler.runs, 0);
}

// A host from the network may send refused commands as fast as it likes: each is still refused and
// answered, but the log says so once a minute for each host, with the count held back since.
TEST_F(CHostLoginGateTest, RefusalsAreLoggedOnceAMinutePerHostWithTheirCount)
{
    ThrottleClock clock;
    LogCapture log;
    CCountingHandler handler("CCountingHandler");
    // Hosts of their own for each run of this test: the gate's lines of an earlier run are still
    // remembered (by a clock of its own).
    static int run = 0;
    ++run;
    const std::string first = "10.2." + std::to_string(run) + ".3";
    const std::string second = "10.2." + std::to_string(run) + ".4";
    const auto refuse = [&](const std::string& address, int times) {
        for (int i = 0; i < times; ++i) {
            handler.setFrameWrapper(
                udpRequest(0x0010, address.c_str(), static_cast<uint16_t>(5000 + i), kAnswerWanted));
            EXPECT_EQ(handler.process().size(), 1u) << "answered with its status";
        }
    };
    refuse(first, 100);
    refuse(second, 3);
    EXPECT_EQ(log.count(spdlog::level::warn, "refused: its host " + first + " has not logged in"), 1u);
    EXPECT_EQ(log.count(spdlog::level::warn, "refused: its host " + second + " has not logged in"), 1u);

    clock.advance(CLogThrottle::kPeriodic);
    refuse(first, 1);
    EXPECT_EQ(log.count(spdlog::level::warn, "its host " + first + " has not logged in (99 like lines held back)"), 1u);
    EXPECT_EQ(log.count(spdlog::level::warn, "has not logged in"), 3u);
    EXPECT_EQ(handler.runs, 0);
}

TEST_F(CHostLoginGateTest, APassMarksOnlyThatPeerAndAFailedCheckTakesItBack)
{
    CCountingHandler handler("CCountingHandler");
    CHostLoginGate::setPeerPassed(*udpRequest(0x0014, "10.1.2.3", 5000), true);

    handler.setFrameWrapper(udpRequest(0x0010, "10.1.2.3", 5000));
    handler.process();
    EXPECT_EQ(handler.runs, 1);

    handler.setFrameWrapper(udpRequest(0x0010, "10.1.2.3", 5001));
    handler.process();
    handler.setFrameWrapper(udpRequest(0x0010, "10.1.2.4", 5000));
    handler.process();
    EXPECT_EQ(handler.runs, 1) << "another sender is another peer";

    // A TCP connection is its handle and generation: a later connection on a reused handle
    // has not logged in.
    event_base* base = event_base_new();
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    bufferevent* bev = bufferevent_socket_new(base, fds[0], BEV_OPT_CLOSE_ON_FREE);
    auto tcp = udpRequest(0x0010, "10.1.2.3", 5000);
    tcp->interface.bev = bev;
    tcp->interface.generation = 7;
    CHostLoginGate::setPeerPassed(*tcp, true);
    auto later = udpRequest(0x0010, "10.1.2.3", 5000);
    later->interface.bev = bev;
    later->interface.generation = 8;
    EXPECT_TRUE(CHostLoginGate::admits(*tcp, 0x0010));
    EXPECT_FALSE(CHostLoginGate::admits(*later, 0x0010));
    CHostLoginGate::setPeerPassed(*tcp, false);
    bufferevent_free(bev);
    close(fds[1]);
    event_base_free(base);

    CHostLoginGate::setPeerPassed(*udpRequest(0x0014, "10.1.2.3", 5000), false);
    handler.setFrameWrapper(udpRequest(0x0010, "10.1.2.3", 5000));
    handler.process();
    EXPECT_EQ(handler.runs, 1);
}

// The gate runs on the host-frame thread, after the loop may have freed the connection and given its
// handle to a later host: it decides from what the frame carries from the accept (the peer's address),
// never from the connection. Here the handle names no socket at all (freed, as far as the gate can
// tell); a socket on the handle would say something else.
TEST_F(CHostLoginGateTest, AConnectionIsJudgedByThePeerAddressItHadAtAccept)
{
    event_base* base = event_base_new();
    bufferevent* freed = bufferevent_socket_new(base, -1, 0);
    ASSERT_NE(freed, nullptr);
    const auto tcp = [&](const char* address, uint64_t generation) {
        auto frame = udpRequest(0x0010, address, 5000);
        frame->interface.bev = freed;
        frame->interface.generation = generation;
        return frame;
    };
    EXPECT_TRUE(CHostLoginGate::admits(*tcp("127.0.0.1", 3), 0x0010)) << "the device's own tools";
    EXPECT_FALSE(CHostLoginGate::admits(*tcp("10.1.2.3", 4), 0x0010)) << "a host from afar";

    // A connection's pass ends with it: a later connection that somehow had its generation would
    // not inherit it, and the passes of hosts long gone do not push out those of hosts still there.
    CHostLoginGate::setPeerPassed(*tcp("10.1.2.3", 4), true);
    EXPECT_TRUE(CHostLoginGate::admits(*tcp("10.1.2.3", 4), 0x0010));
    CHostLoginGate::forgetConnection(freed, 5);
    EXPECT_TRUE(CHostLoginGate::admits(*tcp("10.1.2.3", 4), 0x0010)) << "another generation's end";
    CHostLoginGate::forgetConnection(freed, 4);
    EXPECT_FALSE(CHostLoginGate::admits(*tcp("10.1.2.3", 4), 0x0010));
    bufferevent_free(freed);
    event_base_free(base);
}

TEST_F(CHostLoginGateTest, PassedPeersAreBoundedOldestFirst)
{
    auto peer = [](std::size_t i) { return udpRequest(0x0010, "10.9.0.1", static_cast<uint16_t>(6000 + i)); };
    for (std::size_t i = 0; i <= CHostLoginGate::kMaxPassedPeers; ++i) {
        CHostLoginGate::setPeerPassed(*peer(i), true);
    }
    EXPECT_FALSE(CHostLoginGate::admits(*peer(0), 0x0010));
    EXPECT_TRUE(CHostLoginGate::admits(*peer(1), 0x0010));
    EXPECT_TRUE(CHostLoginGate::admits(*peer(CHostLoginGate::kMaxPassedPeers), 0x0010));
    for (std::size_t i = 0; i <= CHostLoginGate::kMaxPassedPeers; ++i) {
        CHostLoginGate::setPeerPassed(*peer(i), false);
    }
}

TEST(CHostLoginGatePassword, MirrorCopyHidesPayloadBytes0To47OfTheLoginCommands)
{
    Bytes payload(64);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<uint8_t>(0x40 + i);
    }
    struct Case {
        const char* what;
        uint16_t cmd;
        uint8_t flags;
        std::size_t payloadBytes;
        std::size_t hiddenFrom;
        std::size_t hiddenTo;
    };
    const Case cases[] = {
        {"account", 0x0013, 0, 64, 16, 16 + 48},
        {"login", 0x0014, 0, 64, 16, 16 + 48},
        {"with the unit bitmap", 0x0014, 0x01, 64, 48, 48 + 48},
        {"cut inside the password", 0x0013, 0, 40, 16, 16 + 40},
        {"cut inside the account", 0x0014, 0, 10, 16, 16 + 10},
        {"other commands untouched", 0x0015, 0, 64, 0, 0},
    };
    for (const Case& c : cases) {
        SHostFrame f;
        f.cmd = c.cmd;
        f.flags = c.flags;
        f.payload.assign(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(c.payloadBytes));
        const Bytes original = f.bytes();
        const Bytes copy = CHostLoginGate::withoutCredentials(original.data(), original.size());
        ASSERT_EQ(copy.size(), original.size()) << c.what;
        for (std::size_t i = 0; i < copy.size(); ++i) {
            const bool hidden = i >= c.hiddenFrom && i < c.hiddenTo;
            EXPECT_EQ(copy[i], hidden ? '*' : original[i]) << c.what << " byte " << i;
        }
    }
}

TEST_F(CHostLoginGateTest, DumpOfTheAccountCommandShowsStarsInPlaceOfTheAccountAndPassword)
{
    flag = 0;
    Bytes payload(64, 0);
    const char account[] = "alice-the-operator";
    const char password[] = "s3cr3t-PASSWORD!";
    std::memcpy(payload.data(), account, sizeof account - 1);
    std::memcpy(payload.data() + 32, password, 16);
    LogCapture log;
    CCountingHandler handler("CCountingHandler");
    handler.setFrameWrapper(udpRequest(0x0013, "10.1.2.3", 5000, 0, payload));
    handler.process();
    ASSERT_EQ(handler.runs, 1);
    // Payload bytes 0-47 are frame bytes 16-63: the second to the fourth dump line.
    for (const char* line : {" 0x01:  ", " 0x02:  ", " 0x03:  "}) {
        EXPECT_EQ(
            log.count(spdlog::level::debug, line + std::string("2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a 2a")), 1u)
            << line;
    }
    EXPECT_EQ(log.count(" 73 33 63 72"), 0u) << "no byte of the password shows";
    EXPECT_EQ(log.count(" 61 6c 69 63"), 0u) << "no byte of the account shows";
}

// Camera URLs in any frame: the password between "user:" and "@" reads as '*' in every dump and
// mirror, the length and everything else unchanged.
TEST(CHostLoginGateMask, CameraUrlPasswordsAreMasked)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"rtsp://viewer:hunter2@127.0.0.1/gate", "rtsp://viewer:*******@127.0.0.1/gate"},
        {"xx rtsp://a:b@h/p rtsp://c:dd@h", "xx rtsp://a:*@h/p rtsp://c:**@h"},
        {"rtsp://127.0.0.1/no-user", "rtsp://127.0.0.1/no-user"},
        {"rtsp://user@127.0.0.1/no-password", "rtsp://user@127.0.0.1/no-password"},
        {"http://h:8080/path@x", "http://h:8080/path@x"},
        {"rtsp://u:p@", "rtsp://u:*@"},
        {"://", "://"},
        {":/", ":/"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.in.begin(), c.in.end());
        CHostLoginGate::maskUrlPasswords(bytes);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.out) << c.in;
    }
    // Through the copy every dump takes.
    const std::string url = "rtsp://viewer:hunter2@127.0.0.1/gate";
    std::vector<uint8_t> frame(16, 0);
    frame.insert(frame.end(), url.begin(), url.end());
    const auto masked = CHostLoginGate::withoutCredentials(frame.data(), frame.size());
    EXPECT_EQ(std::string(masked.begin() + 16, masked.end()), "rtsp://viewer:*******@127.0.0.1/gate");
}
