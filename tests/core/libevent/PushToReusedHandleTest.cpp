// Pushes of the upload thread through a real host channel, when a connection
// closes and a later one takes its place (the allocator hands out freed
// handles again): the upload thread names connections by handle and
// generation only, so neither its packets nor its requester rule ever apply a
// closed connection's state to the new one.
#include "core/libevent/CTcpHostChannel.h"
#include "core/libevent/ITcpHostLinks.h"
#include "core/upload/CActiveUploadDataThread.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <event2/event.h>
#include <event2/thread.h>

#include <condition_variable>
#include <csignal>
#include <thread>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Records the name of every host frame and every closed connection.
class RecordingLinks : public ITcpHostLinks {
public:
    void input(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inputs.push_back(frame->interface);
        m_changed.notify_all();
    }
    void mirror(const uint8_t*, std::size_t) override {}
    void relay(const uint8_t*, std::size_t, bufferevent*) override {}
    void closed(bufferevent*, uint64_t) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_closed;
        m_changed.notify_all();
    }
    std::optional<tagSInterface> waitInput(std::size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, 10s, [&] { return m_inputs.size() > n; })) {
            return std::nullopt;
        }
        return m_inputs[n];
    }
    std::size_t inputCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_inputs.size();
    }
    bool waitClosed(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_closed >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<tagSInterface> m_inputs;
    std::size_t m_closed = 0;
};

// The upload thread's view of the channel; packets can be held back, as in an
// output queue that has not reached them yet.
class ChannelTargets : public IUploadTargets {
public:
    ChannelTargets(CTcpHostChannel& channel, std::vector<std::shared_ptr<SFrameWrapper>>& held, bool& holding)
        : m_channel(channel), m_held(held), m_holding(holding)
    {
    }
    std::vector<SHostConnection> getUploadDataTcpClientContexts() override
    {
        return m_channel.getUploadDataTcpClientContexts();
    }
    std::optional<SHostConnection> getTcpClientInfo(bufferevent* bev, uint64_t generation) override
    {
        return m_channel.getTcpClientInfo(bev, generation);
    }
    void setOutputFrame(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        if (m_holding) {
            m_held.push_back(frame);
        } else {
            m_channel.send(frame);
        }
    }

private:
    CTcpHostChannel& m_channel;
    std::vector<std::shared_ptr<SFrameWrapper>>& m_held;
    bool& m_holding;
};

// A pushed answer of four bytes, caused by the request named `from`.
class CPushProbe : public IDataToHost {
public:
    explicit CPushProbe(const tagSInterface& from) : IDataToHost("CPushProbe") { setCmdIDAndInterface(0x0042, from); }
    uint32_t doDetect() override
    {
        for (uint32_t i = 0; i < 4; ++i) {
            putU8(i, 0xA0 + i);
        }
        return 4;
    }
};

constexpr std::size_t kDataPacket = 32 + 4;
constexpr std::size_t kTerminator = 32;

Bytes hostFrame()
{
    Bytes bytes(16, 0x5A);
    bytes[0] = 0x02;
    bytes[1] = 0x00;
    bytes[2] = 0x00;
    bytes[3] = 16;
    bytes[4] = 0;
    return bytes;
}
}  // namespace

class PushToReusedHandle : public ::testing::Test {
protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        evthread_use_pthreads();
        m_base = event_base_new();
        ASSERT_NE(m_base, nullptr);
        evthread_make_base_notifiable(m_base);
        m_port = m_channel.listen(m_base, 0);
        ASSERT_NE(m_port, 0);
        m_loop = std::thread([this] { event_base_loop(m_base, EVLOOP_NO_EXIT_ON_EMPTY); });
    }
    void TearDown() override
    {
        event_base_loopbreak(m_base);
        m_loop.join();
        m_channel.close();
        event_base_free(m_base);
    }

    // A host that has sent one frame, with the kind of host and subscription given.
    tagSInterface open(HostConnection& host, tagEInterfaceSource source, bool subscribed)
    {
        const std::size_t n = m_links->inputCount();
        EXPECT_TRUE(host.send(hostFrame()));
        const tagSInterface name = m_links->waitInput(n).value_or(tagSInterface{});
        m_channel.setTcpClientSource(name.bev, name.generation, source, subscribed, false);
        return name;
    }
    // A host that came and went; its name.
    tagSInterface openAndClose(tagEInterfaceSource source, bool subscribed)
    {
        tagSInterface name;
        {
            HostConnection host(m_port);
            name = open(host, source, subscribed);
        }
        EXPECT_TRUE(m_links->waitClosed(++m_closedCount));
        return name;
    }
    void push(const tagSInterface& cause)
    {
        m_upload.addSharedPtrPushObjAndActive({std::make_shared<CPushProbe>(cause)}, UploadMethod_Immediately);
    }

    std::shared_ptr<RecordingLinks> m_links = std::make_shared<RecordingLinks>();
    CTcpHostChannel m_channel{m_links};
    std::vector<std::shared_ptr<SFrameWrapper>> m_held;
    bool m_holding = false;
    CActiveUploadDataThread m_upload{std::make_unique<ChannelTargets>(m_channel, m_held, m_holding)};
    event_base* m_base = nullptr;
    uint16_t m_port = 0;
    std::thread m_loop;
    std::size_t m_closedCount = 0;
};

TEST_F(PushToReusedHandle, PacketsForASubscriberThatClosedNeverReachTheNextHost)
{
    tagSInterface gone;
    {
        HostConnection subscriber(m_port);
        gone = open(subscriber, 3, true);
        m_holding = true;
        push(tagSInterface{});
        m_holding = false;
        ASSERT_EQ(m_held.size(), 2u);
    }
    ASSERT_TRUE(m_links->waitClosed(1));

    HostConnection next(m_port);
    const tagSInterface now = open(next, 3, true);
    EXPECT_NE(now.generation, gone.generation);
    // The packets made for the closed subscriber reach the loop only now.
    for (const auto& frame : m_held) {
        EXPECT_EQ(frame->interface.bev, gone.bev);
        m_channel.send(frame);
    }
    EXPECT_TRUE(next.silentFor(200ms));

    push(tagSInterface{});
    EXPECT_EQ(next.receive(kDataPacket + kTerminator).size(), kDataPacket + kTerminator);
}

TEST_F(PushToReusedHandle, ARequestFromAClosedHostIsNotTakenForTheNextHostAtItsHandle)
{
    // The closed host asked; its answer is pushed after it has gone. Hosts
    // of its kind that did not ask for their own kind's pushes would skip it
    // while it was open, but it is not: everyone receives it.
    const tagSInterface asker = openAndClose(5, false);
    HostConnection next(m_port);
    HostConnection other(m_port);
    const tagSInterface nextName = open(next, 5, true);
    open(other, 5, true);
    // Only with the handle reused does a look-up by handle alone go wrong;
    // the allocator usually obliges, and the run records whether it did.
    RecordProperty("handleReused", nextName.bev == asker.bev ? "yes" : "no");

    push(asker);
    EXPECT_EQ(next.receive(kDataPacket + kTerminator).size(), kDataPacket + kTerminator);
    EXPECT_EQ(other.receive(kDataPacket + kTerminator).size(), kDataPacket + kTerminator);

    // While the asker is open, the same rule skips its kind.
    HostConnection asking(m_port);
    const tagSInterface open5 = open(asking, 5, true);
    push(open5);
    EXPECT_TRUE(next.silentFor(100ms));
    EXPECT_TRUE(other.silentFor(100ms));
    EXPECT_TRUE(asking.silentFor(100ms));
}
