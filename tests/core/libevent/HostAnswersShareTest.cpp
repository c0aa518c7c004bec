// The host channel's count of answers waiting per host: what is posted or buffered for a host counts
// in its share until its socket takes it or its connection ends; a host whose answers pass twice
// its share (here pieces of a paced answer, which no bound per connection holds back) reads
// nothing and is closed once, with one line, while another host's answer still goes whole.
#include "core/interface/SAnswerPace.h"
#include "core/libevent/CTcpHostChannel.h"
#include "core/libevent/ITcpHostLinks.h"
#include "core/parser/HostFrameTestSupport.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <event2/event.h>
#include <event2/thread.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Records the interface of every command read.
class InterfaceLinks : public ITcpHostLinks {
public:
    void input(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inputs.push_back(frame->interface);
        m_changed.notify_all();
    }
    void mirror(const uint8_t*, std::size_t) override {}
    void relay(const uint8_t*, std::size_t, bufferevent*) override {}
    void closed(bufferevent*, uint64_t) override {}

    std::optional<tagSInterface> input(std::size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, 10s, [&] { return m_inputs.size() > n; })) {
            return std::nullopt;
        }
        return m_inputs[n];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<tagSInterface> m_inputs;
};

// A channel listening on a free loopback port, its loop on a thread of its own.
class HostAnswersShare : public ::testing::Test {
protected:
    HostAnswersShare()
    {
        evthread_use_pthreads();
        m_base = event_base_new();
        m_port = m_channel.listen(m_base, 0);
        m_loop = std::thread([this] { event_base_loop(m_base, EVLOOP_NO_EXIT_ON_EMPTY); });
    }
    ~HostAnswersShare() override
    {
        event_base_loopbreak(m_base);
        m_loop.join();
        m_channel.close();
        event_base_free(m_base);
        for (const int fd : m_fds) {
            ::close(fd);
        }
    }

    // A loopback host that has sent one command; the channel's name for its connection. One that
    // reads nothing gets a small receive buffer, so that its answers wait in the service.
    tagSInterface connectHost(int receiveBuffer = 0)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_fds.push_back(fd);
        if (receiveBuffer != 0) {
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        }
        const timeval wait{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(m_port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Bytes command(16, 0);
        command[0] = 0x02;
        command[3] = 16;
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof(server)), 0);
        EXPECT_EQ(::send(fd, command.data(), command.size(), MSG_NOSIGNAL), 16);
        m_hostFds.push_back(fd);
        return m_links->input(m_hostFds.size() - 1).value_or(tagSInterface{});
    }

    std::shared_ptr<SFrameWrapper> answer(const tagSInterface& to, std::size_t size,
                                          const std::shared_ptr<SAnswerPace>& pace = nullptr)
    {
        auto frame = pace ? makePacedFrame(pace, size) : std::make_shared<SFrameWrapper>();
        frame->channelType = FrameChannelType_HTA_LAN;
        frame->interface = to;
        const Bytes bytes(size, 0x5A);
        frame->setData(bytes.data(), bytes.size());
        return frame;
    }

    std::shared_ptr<InterfaceLinks> m_links = std::make_shared<InterfaceLinks>();
    CTcpHostChannel m_channel{m_links};
    event_base* m_base = nullptr;
    uint16_t m_port = 0;
    std::thread m_loop;
    std::vector<int> m_fds;
    std::vector<int> m_hostFds;
};
}  // namespace

TEST_F(HostAnswersShare, AHostPastTwiceItsShareIsClosedOnceAndItsAnswersLeaveTheCount)
{
    hostframe_test::LogCapture log;
    const tagSInterface deaf = connectHost(4096);
    const tagSInterface reader = connectHost();
    ASSERT_NE(deaf.bev, nullptr);
    ASSERT_NE(reader.bev, nullptr);
    CShareBudget& answers = m_channel.answersWaiting();
    const CShareBudget::Key deafHost = CHostFrameThread::hostKey(htonl(INADDR_LOOPBACK), deaf.generation);

    // Pieces of one paced answer, far past twice the share, as fast as they are made.
    constexpr std::size_t kPiece = 60000;
    const auto pace = std::make_shared<SAnswerPace>();
    for (std::size_t sent = 0; sent < 3 * CTcpHostChannel::kAnswerSharePerHost; sent += kPiece) {
        m_channel.send(answer(deaf, kPiece, pace));
    }
    ASSERT_TRUE(eventually([&] { return !m_channel.waitingOutput(deaf.bev, deaf.generation).has_value(); }))
        << answers.held(deafHost) << " bytes wait for the host and it is still open";
    EXPECT_EQ(log.count(spdlog::level::warn, "reads nothing: "), 1u) << "one line for the host";
    EXPECT_TRUE(eventually([&] { return answers.held(deafHost) == 0; }))
        << answers.held(deafHost) << " bytes still counted for a closed host";

    // The other host's answer goes whole, and leaves the count once its socket took it.
    m_channel.send(answer(reader, 30000));
    Bytes got(30000);
    std::size_t at = 0;
    while (at < got.size()) {
        const ssize_t n = ::recv(m_hostFds[1], got.data() + at, got.size() - at, 0);
        ASSERT_GT(n, 0) << "after " << at << " bytes";
        at += std::size_t(n);
    }
    EXPECT_EQ(got, Bytes(30000, 0x5A));
    EXPECT_TRUE(eventually([&] { return answers.heldInAll() == 0; })) << answers.heldInAll();
}
