// Texts a second that the websocket push server delivers to every one of 1 or 16 clients over
// loopback: each round queues 200 texts of 100 bytes (never more than the 20 the queue keeps) and
// ends when every client has read all of them.
#include "module/comm/WebSocketServer.h"
#include "support/ServiceProcess.h"
#include "support/WebSocketTestClient.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Texts queued in one round and expected by each reader; the sender loop, the reader loop and both
// counters use it, so they stay in step.
constexpr int kTextsPerRound = 200;

void BM_WebSocketPush(benchmark::State& state)
{
    const int clientCount = static_cast<int>(state.range(0));
    const uint16_t port = ServiceProcess::freePort();
    WebSocketServer server;
    server.start(port);
    // Clients connect only once the context reports ready, so an early connection attempt cannot
    // end the benchmark.
    while (!server.contextReady()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<std::unique_ptr<WebSocketTestClient>> clients;
    for (int i = 0; i < clientCount; ++i) {
        clients.push_back(std::make_unique<WebSocketTestClient>(port));
        if (!clients.back()->connected()) {
            state.SkipWithError("client could not connect");
            return;
        }
    }
    // A client can see itself connected before the server has counted it. Waiting here keeps the
    // first texts from going out to fewer clients than the readers expect.
    while (server.clientCount() < clientCount) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string text(100, 'w');
    std::atomic<bool> failed{false};
    for (auto _ : state) {
        std::vector<std::thread> readers;
        for (auto& client : clients) {
            // One reader thread per client starts before the first send, so the queue can drain
            // while it is being filled. The 10 s limit holds for each text, not for the round.
            readers.emplace_back([&client, &failed] {
                for (int i = 0; i < kTextsPerRound; ++i) {
                    if (!client->receiveText(std::chrono::seconds(10))) {
                        failed = true;
                        return;
                    }
                }
            });
        }
        for (int i = 0; i < kTextsPerRound; ++i) {
            // Sending waits until fewer than kQueueBound - 1 texts are queued, which leaves room
            // for the next one. This thread is the only sender, so nothing else can take that
            // place.
            while (server.queuedCount() >= WebSocketServer::kQueueBound - 1) {
                std::this_thread::yield();
            }
            server.send(text);
        }
        // Joining makes the round last as long as its slowest client and ends all writes to failed
        // before it is checked.
        for (auto& reader : readers) {
            reader.join();
        }
        if (failed) {
            state.SkipWithError("a client missed a text");
            return;
        }
    }
    state.counters["texts/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kTextsPerRound, benchmark::Counter::kIsRate);
    // With 16 clients one round counts as 200 texts but 3200 deliveries.
    state.counters["deliveries/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kTextsPerRound * clientCount, benchmark::Counter::kIsRate);
}

}  // namespace

// Rates are taken over wall-clock time, because much of the work runs on the reader threads and
// would be missing from this thread's CPU time.
BENCHMARK(BM_WebSocketPush)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
