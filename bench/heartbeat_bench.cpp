// Heartbeat round trip over loopback TCP with 1, 16 and 64 hosts, measured
// against two servers in the same run:
//   service  the VoraService program, started as its own process: its event
//            loop answers the heartbeat inside the read callback, so every
//            pause of the loop shows as a late answer;
//   minimal  a minimal epoll server in this process that answers the same
//            bytes, the floor that the machine allows at this moment.
// The cases alternate (service, minimal, service, ...) so that both see the
// same machine load. Every host sends one heartbeat per round and the round
// ends when all have their answer; each answer's latency is taken from its
// own send. Counters: p50_us, p99_us, p999_us and max_us over all answers.
//
//   build/bench/heartbeat_bench [--benchmark_filter=...]
//   VORA_BENCH_ROUNDS=<n> sets the rounds per case (default 40000 answers per case)
#include "HeartbeatHosts.h"
#include "support/IsolatedProcess.h"
#include "support/ServiceProcess.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {
using namespace heartbeatbench;

// The service under test, started once for the whole run.
class CService {
public:
    CService()
    {
        if (m_process.start()) {
            m_port = m_process.waitListening();
        }
    }
    ~CService() { m_process.stop(); }
    uint16_t port() const { return m_port; }

private:
    ServiceProcess m_process;
    uint16_t m_port = 0;
};

IsolatedProcess& environment()
{
    static IsolatedProcess instance;
    return instance;
}

CService& service()
{
    environment();
    static CService instance;
    return instance;
}

CMinimalEpollServer& minimalServer()
{
    static CMinimalEpollServer instance;
    return instance;
}

int roundsFor(int hosts)
{
    if (const char* text = std::getenv("VORA_BENCH_ROUNDS")) {
        return std::max(1, std::atoi(text));
    }
    return std::max(200, 40000 / hosts);
}

void heartbeatRoundTrip(benchmark::State& state, uint16_t port)
{
    const int hosts = static_cast<int>(state.range(0));
    if (port == 0) {
        state.SkipWithError("server not running");
        return;
    }
    CHeartbeatHosts clients(port, hosts);
    if (!clients.connected()) {
        state.SkipWithError("connect failed");
        return;
    }
    // Warm-up: connections accepted, buffers and timers set up.
    for (int i = 0; i < 20; ++i) {
        if (!clients.round(nullptr)) {
            state.SkipWithError("no answer");
            return;
        }
    }
    std::vector<int64_t> latencies;
    latencies.reserve(std::size_t(state.max_iterations) * std::size_t(hosts));
    for (auto _ : state) {
        if (!clients.round(&latencies)) {
            state.SkipWithError("no answer");
            return;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    const auto us = [](int64_t ns) { return double(ns) / 1000.0; };
    state.counters["p50_us"] = us(percentile(latencies, 0.50));
    state.counters["p99_us"] = us(percentile(latencies, 0.99));
    state.counters["p999_us"] = us(percentile(latencies, 0.999));
    state.counters["max_us"] = us(latencies.empty() ? 0 : latencies.back());
    state.SetItemsProcessed(int64_t(latencies.size()));
}

void BM_HeartbeatService(benchmark::State& state)
{
    heartbeatRoundTrip(state, service().port());
}

void BM_HeartbeatMinimalEpoll(benchmark::State& state)
{
    heartbeatRoundTrip(state, minimalServer().port());
}
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    environment();
    // Alternating, so that the service and the floor see the same load.
    for (int hosts : {1, 16, 64}) {
        benchmark::RegisterBenchmark("BM_HeartbeatService", BM_HeartbeatService)
            ->Arg(hosts)
            ->Iterations(roundsFor(hosts))
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_HeartbeatMinimalEpoll", BM_HeartbeatMinimalEpoll)
            ->Arg(hosts)
            ->Iterations(roundsFor(hosts))
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
