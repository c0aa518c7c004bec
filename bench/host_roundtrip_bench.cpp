// Round trip of a host command that asks for the standard answer, over
// loopback TCP through the real event loop, parser, data manager and output
// thread, with 1, 16 and 64 hosts connected and all of them sending; the
// query command 0x0001 for an answer made by name; and pushes through the
// active upload thread to 1 and 16 subscribed hosts; and the rate at which
// answers leave the output thread when 16 or 64 hosts keep it busy, against
// the cap of its pacing.
//
//   build/bench/host_roundtrip_bench
#include "HeartbeatHosts.h"
#include "core/interface/CObjectFactory.h"
#include "core/interface/IDataToHost.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"
#include "support/InProcessLoop.h"
#include "support/IsolatedProcess.h"
#include "support/ServiceProcess.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace {
// A command that only answers: what is measured is the path, not a handler.
class CBenchAnswer : public CHostToArmFrame00 {
public:
    using CHostToArmFrame00::CHostToArmFrame00;
    FrameList localProcess() override
    {
        const uint8_t data[4] = {1, 2, 3, 4};
        return {responseSuccess(ReturnStatus_Success, 0, data, sizeof(data), false)};
    }
};
CObjectFactory::Register1<CBenchAnswer> g_register("CHostToArmFrame00fd00");

// A 64-byte answer: the query creates it by name for every request.
class CDetect7ffe : public IDataToHost {
public:
    explicit CDetect7ffe(std::string name) : IDataToHost(std::move(name)) { m_answerId = 0x7ffe; }
    uint32_t doDetect() override
    {
        for (uint32_t i = 0; i < kLength; ++i) {
            putU8(i, static_cast<uint8_t>(i));
        }
        return kLength;
    }
    static constexpr uint32_t kLength = 64;
};
CObjectFactory::Register1<CDetect7ffe> g_registerAnswer("CDetect7ffe");

// A command that pushes one 64-byte answer stamped with its request.
class CBenchPush : public CHostToArmFrame00 {
public:
    using CHostToArmFrame00::CHostToArmFrame00;
    FrameList localProcess() override
    {
        auto answer = std::make_shared<CDetect7ffe>("CUpload7ffe");
        answer->setCmdIDAndInterface(getSn(), m_frame->interface);
        IDataToHost::pushSharedPtrToHost({answer}, UploadMethod_Active);
        return {};
    }
};
CObjectFactory::Register1<CBenchPush> g_registerPush("CHostToArmFrame00fb00");

std::vector<uint8_t> frame(uint16_t cmd, uint16_t sn, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> bytes(16 + payload.size(), 0);
    std::copy(payload.begin(), payload.end(), bytes.begin() + 16);
    bytes[0] = uint8_t(cmd);
    bytes[1] = uint8_t(cmd >> 8);
    bytes[7] = 0xFF;
    bytes[8] = 0xFF;  // every unit
    bytes[12] = uint8_t(sn);
    bytes[13] = uint8_t(sn >> 8);
    bytes[3] = uint8_t(bytes.size());
    bytes[4] = uint8_t(bytes.size() >> 8);
    return bytes;
}

std::vector<uint8_t> request(uint16_t sn)
{
    std::vector<uint8_t> bytes(16, 0);
    bytes[0] = 0xfd;
    bytes[3] = 16;
    bytes[7] = 0xFF;
    bytes[8] = 0xFF;  // every unit
    bytes[9] = 0x04;  // answer wanted
    bytes[12] = uint8_t(sn);
    bytes[13] = uint8_t(sn >> 8);
    return bytes;
}

// The program's loop on a thread of this process, started by the first case that needs it.
struct Loop {
    uint16_t port = InProcessLoop::start();
};

Loop& loop()
{
    static Loop instance;
    return instance;
}

void BM_HostRoundTrip(benchmark::State& state)
{
    const int hosts = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<HostConnection>> connections;
    for (int i = 0; i < hosts; ++i) {
        connections.push_back(std::make_unique<HostConnection>(loop().port));
        if (!connections.back()->connected()) {
            state.SkipWithError("connect failed");
            return;
        }
    }
    uint16_t sn = 0;
    for (auto _ : state) {
        ++sn;
        for (auto& c : connections) {
            c->send(request(sn));
        }
        for (auto& c : connections) {
            if (c->receive(36).size() != 36) {
                state.SkipWithError("no answer");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * hosts);
}
BENCHMARK(BM_HostRoundTrip)->Arg(1)->Arg(16)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Query 0x0001 for answer 0x7ffe: the short answer frame 0x00F1 (8 + 64 bytes).
void BM_QueryRoundTrip(benchmark::State& state)
{
    HostConnection host(loop().port);
    std::vector<uint8_t> payload(24, 0);
    payload[6] = 0xfe;
    payload[7] = 0x7f;
    const std::vector<uint8_t> query = frame(0x0001, 1, payload);
    for (auto _ : state) {
        host.send(query);
        if (host.receive(8 + CDetect7ffe::kLength).size() != 8 + CDetect7ffe::kLength) {
            state.SkipWithError("no answer");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueryRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One upload packet; false when none arrives.
bool readUploadPacket(HostConnection& host, bool& last)
{
    const std::vector<uint8_t> header = host.receive(32);
    if (header.size() != 32) {
        return false;
    }
    const std::size_t length = header[3] | (header[4] << 8);
    last = header[12] == 1;
    return length >= 32 && host.receive(length - 32).size() == length - 32;
}

// A host changes something `burst` times (one write); every subscribed host
// receives every push. Items: pushes delivered to each subscriber.
void BM_PushToSubscribers(benchmark::State& state)
{
    const int hosts = static_cast<int>(state.range(0));
    const int burst = static_cast<int>(state.range(1));
    HostConnection causer(loop().port);
    std::vector<std::unique_ptr<HostConnection>> subscribers;
    for (int i = 0; i < hosts; ++i) {
        subscribers.push_back(std::make_unique<HostConnection>(loop().port));
        auto& s = *subscribers.back();
        s.send(frame(0x0082, 1, {2, 0, 0, 0, 0x01}));
        // Answered on the same connection after the subscription took effect.
        std::vector<uint8_t> query(24, 0);
        query[6] = 0xfe;
        query[7] = 0x7f;
        s.send(frame(0x0001, 2, query));
        if (s.receive(8 + CDetect7ffe::kLength).size() != 8 + CDetect7ffe::kLength) {
            state.SkipWithError("subscription not confirmed");
            return;
        }
    }
    uint16_t sn = 0;
    for (auto _ : state) {
        std::vector<uint8_t> requests;
        for (int i = 0; i < burst; ++i) {
            const auto one = frame(0x00fb, ++sn, {});
            requests.insert(requests.end(), one.begin(), one.end());
        }
        causer.send(requests);
        for (auto& s : subscribers) {
            // Every push is one data packet; batches end with a terminator.
            int data = 0;
            bool last = false;
            while (data < burst || !last) {
                bool isLast = false;
                if (!readUploadPacket(*s, isLast)) {
                    state.SkipWithError("push missing");
                    return;
                }
                data += isLast ? 0 : 1;
                last = isLast;
            }
        }
    }
    // Pushes (subscriber-side deliveries divided by the subscriber count).
    state.SetItemsProcessed(state.iterations() * burst);
    // Drop the subscriptions before the connections go.
    for (auto& s : subscribers) {
        s->send(frame(0x0082, 3, {2, 0, 0, 0, 0x00}));
    }
}
BENCHMARK(BM_PushToSubscribers)
    ->Args({1, 1})
    ->Args({16, 1})
    ->Args({1, 16})
    ->Args({16, 16})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// Every answer is followed by a 100 µs pause of the output thread: at most
// 10,000 answers a second leave it, whatever the hosts do.
constexpr double kAnswerCap = 10000.0;
constexpr std::size_t kAnswerSize = 36;

// Hosts that each keep `window` requests outstanding, so that the output
// thread always has answers queued and its pacing is what is measured.
class CPipelinedHosts {
public:
    CPipelinedHosts(uint16_t port, int count, int window)
        : m_window(window), m_hosts(port, count), m_partial(m_hosts.fds().size(), 0)
    {
    }

    bool connected() const { return m_hosts.connected(); }

    bool start()
    {
        for (std::size_t i = 0; i < m_hosts.fds().size(); ++i) {
            for (int k = 0; k < m_window; ++k) {
                if (!sendRequest(i)) {
                    return false;
                }
            }
        }
        return true;
    }

    // Takes answers until `count` more have arrived, asking again for each
    // unless `askAgain` is false; false when the answers stop.
    bool take(std::size_t count, bool askAgain = true)
    {
        std::size_t taken = 0;
        std::array<epoll_event, 64> events{};
        while (taken < count) {
            // The program catches signals (its children ending, among them), and any thread may
            // take one: an interrupted wait is no silence.
            const int ready = epoll_wait(m_hosts.epollFd(), events.data(), int(events.size()), 5000);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                return false;
            }
            for (int e = 0; e < ready; ++e) {
                const std::size_t i = events[std::size_t(e)].data.u32;
                std::array<uint8_t, 4096> buffer{};
                const ssize_t n = recv(m_hosts.fds()[i], buffer.data(), buffer.size(), 0);
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                    continue;
                }
                if (n <= 0) {
                    return false;
                }
                m_partial[i] += std::size_t(n);
                while (m_partial[i] >= kAnswerSize) {
                    m_partial[i] -= kAnswerSize;
                    ++taken;
                    if (askAgain && !sendRequest(i)) {
                        return false;
                    }
                }
            }
        }
        return true;
    }

private:
    bool sendRequest(std::size_t i)
    {
        const std::vector<uint8_t> bytes = request(++m_sn);
        return send(m_hosts.fds()[i], bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    int m_window;
    heartbeatbench::CLoopbackHosts m_hosts;
    uint16_t m_sn = 0;
    std::vector<std::size_t> m_partial;
};

// Answers per second leaving the output thread, and that rate as a fraction
// of the cap its pauses allow.
void BM_AnswerRate(benchmark::State& state)
{
    const int hosts = static_cast<int>(state.range(0));
    CPipelinedHosts clients(loop().port, hosts, 4);
    if (!clients.connected() || !clients.start() || !clients.take(std::size_t(hosts) * 4)) {
        state.SkipWithError("no answers");
        return;
    }
    std::size_t answers = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!clients.take(std::size_t(hosts))) {
            state.SkipWithError("answers stopped");
            return;
        }
        answers += std::size_t(hosts);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // No connection closes with answers still on their way to it.
    if (!clients.take(std::size_t(hosts) * 4, false)) {
        state.SkipWithError("answers stopped");
        return;
    }
    const double rate = seconds > 0 ? double(answers) / seconds : 0;
    state.counters["answers_per_s"] = rate;
    state.counters["fraction_of_cap"] = rate / kAnswerCap;
    state.SetItemsProcessed(int64_t(answers));
}
BENCHMARK(BM_AnswerRate)->Arg(16)->Arg(64)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv)
{
    // Before anything reads the program's paths.
    static IsolatedProcess environment;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    spdlog::set_level(spdlog::level::warn);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Here, not from an exit handler: the loop's end reaches the device model, which the loop
    // thread made after the loop's static, so exit would destroy it first; the program's threads
    // end too, as the program ends them, before the singletons go.
    InProcessLoop::end();
    return 0;
}
