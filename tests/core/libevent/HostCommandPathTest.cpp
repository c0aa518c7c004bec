// A host command over TCP through the real event loop, parser, handler, data
// manager and output path, with a handler that only answers.
#include "core/interface/CObjectFactory.h"
#include "core/libevent/CLibevent.h"
#include "core/relay/CConnectOtherVoraService.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"
#include "support/InProcessLoop.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

class CTestAnswer : public CHostToArmFrame00 {
public:
    using CHostToArmFrame00::CHostToArmFrame00;
    FrameList localProcess() override
    {
        const uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
        return {responseSuccess(ReturnStatus_Success, 0x1234, data, sizeof(data), true)};
    }
};
// Handlers are found by name: the last four hex digits are the first two bytes of the request, so
// 0xfc then 0x00 leads here. Being a global, it registers before any test starts the loop.
CObjectFactory::Register1<CTestAnswer> g_register("CHostToArmFrame00fc00");

// Command 0xf5 gives no frames at all but throws, so whatever its connection still does afterwards
// happens in spite of the exception.
class CThrowingCommand : public CHostToArmFrame00 {
public:
    using CHostToArmFrame00::CHostToArmFrame00;
    FrameList localProcess() override { throw std::runtime_error("command failed"); }
};
CObjectFactory::Register1<CThrowingCommand> g_registerThrowing("CHostToArmFrame00f500");

const Bytes kHeartbeat{0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};

// A 16-byte command with no payload. Byte 3 holds the length, byte 9 the flags, where 0x04 asks
// for an answer, and bytes 12 and 13 the sequence number, low byte first: 0x0A0B is sent as 0B 0A.
Bytes request(uint16_t sn, uint8_t flags, uint8_t command = 0xfc)
{
    Bytes bytes(16, 0);
    bytes[0] = command;
    bytes[3] = 16;
    bytes[7] = 0xFF;
    bytes[8] = 0xFF;
    bytes[9] = flags;
    bytes[12] = uint8_t(sn);
    bytes[13] = uint8_t(sn >> 8);
    return bytes;
}

// Reads two bytes, low byte first. The caller must have checked that at + 1 lies inside the
// buffer, which is why the tests assert the answer's size before using it.
uint16_t u16(const Bytes& b, std::size_t at)
{
    return uint16_t(b[at] | (b[at + 1] << 8));
}
}  // namespace

class HostCommandPath : public ::testing::Test {
protected:
    // One loop serves the whole suite, so what a test leaves behind in the service is seen by
    // those after it.
    static void SetUpTestSuite() { s_port = InProcessLoop::start(); }
    static void TearDownTestSuite() { InProcessLoop::stop(); }
    static uint16_t s_port;
};
uint16_t HostCommandPath::s_port = 0;

TEST_F(HostCommandPath, AnswerReachesTheAskingConnectionOnly)
{
    HostConnection asking(s_port);
    HostConnection other(s_port);
    ASSERT_TRUE(asking.connected());
    ASSERT_TRUE(other.connected());

    ASSERT_TRUE(asking.send(request(0x0A0B, 0x04)));
    const Bytes answer = asking.receive(36);
    ASSERT_EQ(answer.size(), 36u);
    EXPECT_EQ(u16(answer, 0), 0x00EF);
    EXPECT_EQ(u16(answer, 3), 36);
    EXPECT_EQ(u16(answer, 8), 0x0A0B);  // sequence number echoed
    EXPECT_EQ(u16(answer, 10), 0x00fc);
    EXPECT_EQ(answer[15], 1);
    EXPECT_EQ(u16(answer, 16), 0x1234);
    EXPECT_EQ(Bytes(answer.begin() + 24, answer.begin() + 28), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    // The wait for silence is what shows that nothing was sent to the wrong connection; the
    // shorter one below rules out a second answer to the asker.
    EXPECT_TRUE(other.silentFor(200ms));
    EXPECT_TRUE(asking.silentFor(50ms));
}

TEST_F(HostCommandPath, NoAnswerUnlessAsked)
{
    HostConnection host(s_port);
    ASSERT_TRUE(host.send(request(1, 0x00)));
    EXPECT_TRUE(host.silentFor(200ms));
}

TEST_F(HostCommandPath, FrameSplitAcrossReadsIsAnswered)
{
    HostConnection host(s_port);
    const Bytes bytes = request(7, 0x04);
    // The cut after five bytes delivers the length in byte 3 but not the rest of the frame. The
    // pause makes it likely that the two parts are read separately instead of being joined by TCP.
    ASSERT_TRUE(host.send(Bytes(bytes.begin(), bytes.begin() + 5)));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(host.send(Bytes(bytes.begin() + 5, bytes.end())));
    const Bytes answer = host.receive(36);
    ASSERT_EQ(answer.size(), 36u);
    EXPECT_EQ(u16(answer, 8), 7);
}

TEST_F(HostCommandPath, AnswersFollowRequestsInOrderOnOneConnection)
{
    HostConnection host(s_port);
    Bytes burst;
    for (uint16_t sn = 100; sn < 110; ++sn) {
        const Bytes one = request(sn, 0x04);
        burst.insert(burst.end(), one.begin(), one.end());
    }
    // All ten requests go in one send, so the parser has to cut several frames out of what may be
    // a single read.
    ASSERT_TRUE(host.send(burst));
    for (uint16_t sn = 100; sn < 110; ++sn) {
        const Bytes answer = host.receive(36);
        ASSERT_EQ(answer.size(), 36u);
        EXPECT_EQ(u16(answer, 8), sn);
    }
}

TEST_F(HostCommandPath, AThrowingHandlerLeavesTheConnectionServed)
{
    HostConnection host(s_port);
    Bytes burst = request(1, 0x04, 0xf5);
    // The heartbeat travels right behind the failing command. Since it is the first thing to come
    // back, the exception produced no answer and did not stop the frames after it.
    burst.insert(burst.end(), kHeartbeat.begin(), kHeartbeat.end());
    ASSERT_TRUE(host.send(burst));
    EXPECT_EQ(host.receive(8), kHeartbeat);
    ASSERT_TRUE(host.send(request(2, 0x04)));
    const Bytes answer = host.receive(36);
    ASSERT_EQ(answer.size(), 36u);
    EXPECT_EQ(u16(answer, 8), 2);
}

TEST_F(HostCommandPath, UnderConnectionChurnAnAnswerReachesOnlyTheHostThatAsked)
{
    // Hosts connect, ask for the standard answer and leave, half of them
    // before the answer is there: answers for hosts that are gone are
    // dropped, and a host that stays gets its own answer and nothing else,
    // even when its connection took the place of one that is gone.
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                // Unique over all threads and rounds, so an answer meant for another host shows by
                // its number: thread 1, round 2 sends 0x4000 + 42 = 0x402A. The highest is 0x4000
                // + 319, well within 16 bits.
                const auto sn = uint16_t(0x4000 + t * kRounds + r);
                HostConnection host(s_port);
                if (!host.send(request(sn, 0x04))) {
                    ADD_FAILURE() << "send failed";
                    continue;
                }
                // Even rounds wait for their answer; odd ones drop the connection at once, leaving
                // an answer with nowhere to go.
                if (r % 2 == 0) {
                    const Bytes answer = host.receive(36);
                    // The size is tested first so that a short answer is never indexed.
                    if (answer.size() != 36u || u16(answer, 8) != sn || !host.silentFor(1ms)) {
                        ADD_FAILURE() << "host " << sn << " got " << answer.size() << " bytes for sn "
                                      << (answer.size() >= 10 ? u16(answer, 8) : 0);
                    } else {
                        ++answered;
                    }
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Only even rounds count: 8 * 40 / 2 = 160 answers.
    EXPECT_EQ(answered.load(), kThreads * kRounds / 2);
    HostConnection after(s_port);
    ASSERT_TRUE(after.send(request(9, 0x04)));
    EXPECT_EQ(after.receive(36).size(), 36u);
}

TEST_F(HostCommandPath, ThePeerRelayLetsGoOfAClosedPeerConnection)
{
    CConnectOtherVoraService* relay = CLibevent::getInstance()->getConnectOtherVoraService();
    ASSERT_NE(relay, nullptr);
    ASSERT_EQ(relay->GetBev(), nullptr);
    // The relay's state changes on the loop's thread, so it is polled, for about five seconds at
    // most. The predicate runs once more after the loop, so it must bear being repeated.
    auto waitFor = [](auto predicate) {
        for (int i = 0; i < 500 && !predicate(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return predicate();
    };
    {
        HostConnection peer(s_port);
        // 0x0082 naming the cascaded peer unit (source 13).
        Bytes subscription(21, 0);
        subscription[0] = 0x82;
        subscription[3] = 21;
        subscription[7] = 0xFF;
        subscription[8] = 0xFF;
        subscription[16] = CConnectOtherVoraService::kPeerSource;
        ASSERT_TRUE(peer.send(subscription));
        // The relay finds the peer with the next bytes read.
        ASSERT_TRUE(waitFor([&] {
            // Each poll sends another heartbeat, giving the relay fresh bytes to find the peer by.
            peer.send(kHeartbeat);
            return relay->GetBev() != nullptr;
        }));
        EXPECT_TRUE(relay->GetIsConnectedOtherVoraService());
    }
    // The peer's connection ended with the scope above, but the loop notices that only later,
    // hence the polling.
    EXPECT_TRUE(waitFor([&] { return relay->GetBev() == nullptr; }));
    EXPECT_FALSE(relay->GetIsConnectedOtherVoraService());
}
