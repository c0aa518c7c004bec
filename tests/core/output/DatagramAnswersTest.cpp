// A datagram host's answers are host answers of the output thread, as a TCP host's are: they wait in
// their host's queue (the key their datagram waited under for its turn), count in its share of
// answers waiting until they are written, take turns with the other hosts' answers a batch at a
// time, and are never dropped for the bound of the serial frames. Past its share the sender's next
// datagram waits at the host-frame thread's gate, let through by the give-back of the real host
// channel. Once large datagram answers have gone quiet the allocator gives its pages back.
#include "core/libevent/CHostFrameThread.h"
#include "core/libevent/CTcpHostChannel.h"
#include "core/libevent/ITcpHostLinks.h"
#include "core/output/CBaseOutputThread.h"
#include "core/output/COutputBaseFrame.h"
#include "core/output/OutputTestSupport.h"

#include <arpa/inet.h>
#include <event2/event.h>
#include <event2/thread.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <vector>

using namespace outputtest;

namespace {

constexpr int kUdpSocket = 7;  // the UDP host socket's descriptor, as the datagram's frame names it

in_addr_t addressOf(const char* dotted)
{
    in_addr ip{};
    inet_pton(AF_INET, dotted, &ip);
    return ip.s_addr;
}

// Where an answer goes: a TCP connection of `address` (generation not 0), or the datagram sender
// `address`:`port`.
struct SDestination {
    const char* address;
    uint64_t generation = 0;
    uint16_t port = 0;

    // The host the answer counts for: a connection's host, or the queue its datagram waited in.
    uint64_t host() const
    {
        return generation != 0 ? CHostFrameThread::hostKey(addressOf(address), generation)
                               : CTcpHostChannel::datagramKey(addressOf(address));
    }
    std::string name() const
    {
        return std::string(generation != 0 ? "connection of " : "datagram sender ") + address + ":" +
               std::to_string(generation != 0 ? generation : port);
    }
};

std::shared_ptr<SFrameWrapper> packetTo(const SDestination& to, std::size_t size)
{
    auto wrapper = makeWrapper(FrameChannelType_HTA_LAN, size);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = addressOf(to.address);
    peer.sin_port = htons(to.port);
    std::memcpy(wrapper->interface.peerAddress, &peer, sizeof(peer));
    if (to.generation != 0) {
        wrapper->interface.bev = reinterpret_cast<bufferevent*>(uintptr_t{0x1000} + to.generation * 0x100);
        wrapper->interface.generation = to.generation;
    } else {
        wrapper->interface.handle = kUdpSocket;
    }
    return wrapper;
}

// One answer of `packets` packets of `size` bytes, as a handler queues it: one frame.
std::shared_ptr<COutputBaseFrame> answerTo(const SDestination& to, std::size_t packets, std::size_t size,
                                           std::vector<uint64_t>* keys = nullptr)
{
    FrameWrapperList wrappers;
    for (std::size_t i = 0; i < packets; ++i) {
        wrappers.push_back(packetTo(to, size));
        if (keys != nullptr) {
            keys->push_back(wrappers.back()->frameKey);
        }
    }
    return std::make_shared<COutputSerialFrame>(wrappers);
}

std::shared_ptr<COutputBaseFrame> rawFrame(const std::shared_ptr<SFrameWrapper>& wrapper)
{
    return std::make_shared<COutputRawFrame>(wrapper);
}

class DatagramAnswers : public ::testing::Test {
protected:
    LogCapture logs;
};

}  // namespace

// Whatever way its command came, a host's large answer (120 packets of 1,426 bytes, more than one
// 64-KiB batch) counts in its host's share while it waits and is given back once written, goes out
// whole and in order, and another host's small answer queued behind it leaves after at most one
// batch of it. With the serial frames at their 64-MiB bound, no host answer is dropped.
TEST_F(DatagramAnswers, ALargeAnswerTakesTurnsAndCountsInItsHostsShareByConnectionOrDatagram)
{
    constexpr std::size_t kPacket = 1426;
    constexpr std::size_t kPackets = 120;
    constexpr std::size_t kSmall = 60;
    constexpr std::size_t kBatch = (64 * 1024) / kPacket;
    constexpr std::size_t kSerialBound = std::size_t(64) << 20;
    struct SCase {
        SDestination large;
        SDestination small;
    };
    const std::vector<SCase> cases = {
        {{"10.77.0.1", 1, 0}, {"10.77.0.2", 0, 4001}},
        {{"10.77.0.1", 0, 4000}, {"10.77.0.2", 2, 0}},
        {{"127.0.0.1", 0, 4000}, {"10.77.0.2", 0, 4001}},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.large.name() + ", then " + row.small.name());
        FakeOutputEnvironment environment;
        environment.answers.setLimits(std::size_t(1) << 20, std::size_t(4) << 20);
        CBaseOutputThread thread(environment);
        const auto busy = makeWrapper(FrameChannelType_ATH_LAN, 16);
        environment.hold(busy->frameKey);
        thread.initThread();
        thread.setOutputFrame(rawFrame(busy));
        ASSERT_TRUE(environment.waitForSent(1));

        // The serial frames fill their bound: one buffer of a sixteenth of it, queued sixteen times.
        const auto serial = makeWrapper(FrameChannelType_ATH_LAN, kSerialBound / 16);
        for (int i = 0; i < 16; ++i) {
            thread.setOutputFrame(rawFrame(serial));
        }
        std::vector<uint64_t> largeKeys;
        thread.setOutputFrame(answerTo(row.large, kPackets, kPacket, &largeKeys));
        const auto small = packetTo(row.small, kSmall);
        thread.setOutputFrame(rawFrame(small));
        EXPECT_EQ(environment.answers.held(row.large.host()), kPackets * kPacket);
        EXPECT_EQ(environment.answers.held(row.small.host()), kSmall);
        EXPECT_EQ(environment.answers.heldInAll(), kPackets * kPacket + kSmall);

        environment.release(busy->frameKey);
        ASSERT_TRUE(environment.waitForSent(1 + 16 + kPackets + 1));
        ASSERT_TRUE(spinUntil([&] { return environment.answers.heldInAll() == 0; }))
            << environment.answers.heldInAll() << " bytes still counted after every answer was written";
        thread.releaseThread();
        EXPECT_EQ(logs.count(spdlog::level::warn, "dropped"), 0u);
        const std::vector<uint64_t> keys = environment.sentKeys();
        ASSERT_EQ(keys.size(), 1 + 16 + kPackets + 1);
        const auto at = std::find(keys.begin(), keys.end(), small->frameKey) - keys.begin();
        EXPECT_LE(at, static_cast<std::ptrdiff_t>(1 + 16 + kBatch + 1)) << "the small answer waited for more "
                                                                           "than one batch of the large one";
        std::vector<uint64_t> largeSent;
        std::copy_if(keys.begin(), keys.end(), std::back_inserter(largeSent), [&](uint64_t key) {
            return std::find(largeKeys.begin(), largeKeys.end(), key) != largeKeys.end();
        });
        EXPECT_EQ(largeSent, largeKeys) << "every packet of the large answer, in order";
    }
}

namespace {

class NoLinks : public ITcpHostLinks {
public:
    void input(const std::shared_ptr<SFrameWrapper>&) override {}
    void mirror(const uint8_t*, std::size_t) override {}
    void relay(const uint8_t*, std::size_t, bufferevent*) override {}
    void closed(bufferevent*, uint64_t) override {}
};

// The output side of the program wired to a host channel: the answers it holds count in the
// channel's own budget, whose give-back lets held hosts take their turns again.
class ChannelEnvironment : public FakeOutputEnvironment {
public:
    explicit ChannelEnvironment(CTcpHostChannel& channel) : m_channel(channel) {}
    CShareBudget* hostAnswers() override { return &m_channel.answersWaiting(); }

private:
    CTcpHostChannel& m_channel;
};

}  // namespace

// A datagram sender whose answer passes its share (8 MiB) has its next datagram's command wait at the
// host-frame thread: its turn passes and another host's command runs first. Once the output thread
// has written enough of the answer to bring the sender below its share, the channel's own give-back
// lets the waiting command run; the rest of the answer is still on its way then.
TEST(DatagramAnswersShare, PastItsShareASendersNextDatagramWaitsUntilItsAnswersHaveLeft)
{
    constexpr std::size_t kShare = 8 * 1024 * 1024;
    constexpr std::size_t kPacket = 60000;
    constexpr std::size_t kPackets = kShare / kPacket + 2;
    const std::vector<SDestination> senders = {{"10.77.0.9", 0, 4000}, {"127.0.0.1", 0, 4000}};
    const SDestination other{"10.77.0.50", 0, 5000};
    evthread_use_pthreads();
    for (const SDestination& sender : senders) {
        SCOPED_TRACE(sender.name());
        // Before the channel and the thread: a task the give-back of a stopping thread lets run
        // still finds them.
        std::promise<void> answered;
        std::promise<std::size_t> nextRan;
        std::promise<void> otherRan;
        event_base* base = event_base_new();
        CTcpHostChannel channel(std::make_shared<NoLinks>());
        channel.listen(base, 0);
        ChannelEnvironment environment(channel);
        CBaseOutputThread thread(environment);
        const auto busy = makeWrapper(FrameChannelType_ATH_LAN, 16);
        environment.hold(busy->frameKey);
        thread.initThread();
        thread.setOutputFrame(rawFrame(busy));
        ASSERT_TRUE(environment.waitForSent(1));

        const in_addr_t address = addressOf(sender.address);
        ASSERT_TRUE(channel.postDatagramTask(address, [&] {
            thread.setOutputFrame(answerTo(sender, kPackets, kPacket));
            answered.set_value();
        }));
        ASSERT_EQ(answered.get_future().wait_for(kBound), std::future_status::ready);
        CShareBudget& answers = channel.answersWaiting();
        EXPECT_EQ(answers.held(sender.host()), kPackets * kPacket);

        // The sender's next datagram, then another host's: the sender's turn comes first and passes.
        ASSERT_TRUE(channel.postDatagramTask(address, [&] { nextRan.set_value(answers.held(sender.host())); }));
        ASSERT_TRUE(channel.postDatagramTask(addressOf(other.address), [&] { otherRan.set_value(); }));
        ASSERT_EQ(otherRan.get_future().wait_for(kBound), std::future_status::ready);
        std::future<std::size_t> next = nextRan.get_future();
        EXPECT_EQ(next.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << "the sender's command ran while its answers held more than its share";

        environment.release(busy->frameKey);
        ASSERT_EQ(next.wait_for(kBound), std::future_status::ready) << "the give-back never let the sender on";
        const std::size_t heldWhenRun = next.get();
        EXPECT_LT(heldWhenRun, kShare);
        EXPECT_TRUE(environment.waitForSent(1 + kPackets));
        EXPECT_TRUE(spinUntil([&] { return answers.heldInAll() == 0; })) << answers.heldInAll();
        thread.releaseThread();
        channel.close();
        event_base_free(base);
    }
}

// Once 1 MiB or more of datagram answers have been written and none has followed for a second (on
// the output's clock), the allocator is asked once to give its free pages back; less than 1 MiB, or
// TCP answers (whose channel trims when their connection ends), ask nothing of it.
TEST_F(DatagramAnswers, LargeDatagramAnswersThatFallQuietGiveTheirMemoryBack)
{
    constexpr uint64_t kSecondUs = 1000 * 1000;
    constexpr std::size_t kMiB = 1024 * 1024;
    struct SCase {
        SDestination to;
        std::size_t bytes;
        std::size_t trims;
    };
    const std::vector<SCase> cases = {
        {{"10.77.0.1", 0, 4000}, kMiB, 1},
        {{"127.0.0.1", 0, 4000}, 2 * kMiB, 1},
        {{"10.77.0.1", 0, 4000}, kMiB - 1000, 0},
        {{"10.77.0.1", 1, 0}, 2 * kMiB, 0},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.to.name() + ", " + std::to_string(row.bytes) + " bytes");
        FakeOutputEnvironment environment;
        environment.answers.setLimits(8 * kMiB, 32 * kMiB);
        environment.setNow(5000);
        CBaseOutputThread thread(environment);
        thread.initThread();
        // Answers of 1,000-byte packets, the last one shorter, each queued as the handlers do.
        std::size_t packets = 0;
        for (std::size_t left = row.bytes; left != 0; left -= std::min<std::size_t>(left, 1000), ++packets) {
            thread.setOutputFrame(rawFrame(packetTo(row.to, std::min<std::size_t>(left, 1000))));
        }
        ASSERT_TRUE(environment.waitForSent(packets));
        if (row.trims != 0) {
            // The worker keeps looking at the clock, and asks nothing until a second has passed.
            ASSERT_TRUE(environment.waitForClockReads(environment.clockReads(), 3));
            EXPECT_EQ(environment.trims.load(), 0u) << "trimmed while the answers had just gone";
            environment.setNow(5000 + kSecondUs - 1);
            ASSERT_TRUE(environment.waitForClockReads(environment.clockReads(), 2));
            EXPECT_EQ(environment.trims.load(), 0u);
            environment.setNow(5000 + kSecondUs);
            EXPECT_TRUE(spinUntil([&] { return environment.trims.load() == row.trims; }));
        }
        // A later frame makes the worker pass again, a long quiet time later: nothing more is trimmed.
        environment.setNow(5000 + 5 * kSecondUs);
        thread.setOutputFrame(rawFrame(makeWrapper(FrameChannelType_ATH_LAN, 16)));
        ASSERT_TRUE(environment.waitForSent(packets + 1));
        thread.releaseThread();
        EXPECT_EQ(environment.trims.load(), row.trims);
    }
}
