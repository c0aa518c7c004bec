// The pass-through to the receiving cards in block mode (0x00CD 00, flags bit 1), whole program:
// the service against the chassis simulator of the demo chassis, one host on loopback TCP. Each
// round sends one command of `blocks` blocks of 1038 bytes, broadcast through the back board, and
// measures from the send to the last of its frames (FPGA command 0xCC) at the simulator's end of
// the FPGA link. The blocks are paced at the calibration down-interval (1000 µs unless the debug
// setting says otherwise), so a round takes at least (blocks - 1) intervals.
//
//   build/bench/passthrough_bench
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/ServiceProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kBlock = 1038;

// Counts the pass-through frames at the simulator and lets the round wait for a number of them.
class CFrameCounter {
public:
    void seen(const CFpgaLinkPeer::Frame& frame)
    {
        if (frame.bytes.size() <= CChassisSimulator::kCommandOffset ||
            frame.bytes[CChassisSimulator::kCommandOffset] != 0xCC) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_last = Clock::now();
        m_changed.notify_all();
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    // The time the `target`-th frame came, or nothing within `timeout`.
    std::optional<Clock::time_point> waitFor(std::size_t target, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, timeout, [&] { return m_count >= target; })) {
            return std::nullopt;
        }
        return m_last;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_count = 0;
    Clock::time_point m_last;
};

Bytes passThrough(std::size_t blocks)
{
    constexpr std::size_t kHeader = 16;
    constexpr std::size_t kPassHeader = 6;
    Bytes frame(kHeader + kPassHeader + blocks * kBlock, 0x5A);
    std::fill(frame.begin(), frame.begin() + kHeader, 0);
    frame[0] = 0xCD;
    frame[3] = static_cast<uint8_t>(frame.size());
    frame[4] = static_cast<uint8_t>(frame.size() >> 8);
    frame[7] = 0xFF;
    frame[8] = 0xFF;
    // Every port, screen 0, through the back board (bits 2-3), block mode (bit 1).
    const uint8_t passHeader[kPassHeader] = {0xFF, 0xFF, 0, 0x0E, 0, 0};
    std::copy(passHeader, passHeader + kPassHeader, frame.begin() + kHeader);
    return frame;
}

struct SWholeProgram {
    std::unique_ptr<CChassisSimulator> sim;
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<HostConnection> host;
    CFrameCounter counter;
    bool ready = false;
};

SWholeProgram& program()
{
    static SWholeProgram p;
    if (p.sim) {
        return p;
    }
    std::string error;
    std::optional<CChassis> chassis = CChassis::loadFile(VORA_SOURCE_DIR "/sim/chassis/device35.json", &error);
    if (!chassis) {
        return p;
    }
    p.sim = std::make_unique<CChassisSimulator>(*chassis);
    p.sim->peer().setRecorder([](const CFpgaLinkPeer::Frame& frame) { program().counter.seen(frame); });
    setenv("VORA_FPGA_LINK", ("udp:127.0.0.1:" + std::to_string(p.sim->port())).c_str(), 1);
    p.service = std::make_unique<ServiceProcess>();
    if (!p.service->start()) {
        return p;
    }
    const uint16_t port = p.service->waitListening();
    if (port == 0 || !p.service->waitForOutput("SetDeviceParamReady, bReady=1", 60s)) {
        return p;
    }
    p.host = std::make_unique<HostConnection>(port);
    p.ready = p.host->connected();
    return p;
}

void BM_PassThroughBlocks(benchmark::State& state)
{
    SWholeProgram& p = program();
    if (!p.ready) {
        state.SkipWithError("the service or the simulator did not come up");
        return;
    }
    const auto blocks = static_cast<std::size_t>(state.range(0));
    const Bytes command = passThrough(blocks);
    // Frames per command: one per block on every back-board chip that carries it.
    std::size_t before = p.counter.count();
    p.host->send(command);
    std::this_thread::sleep_for(500ms + std::chrono::milliseconds(blocks * 2));
    const std::size_t perCommand = p.counter.count() - before;
    if (perCommand == 0) {
        state.SkipWithError("no pass-through frame reached the link");
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        before = p.counter.count();
        const auto sent = Clock::now();
        p.host->send(command);
        const auto last = p.counter.waitFor(before + perCommand, 5s);
        if (!last) {
            state.SkipWithError("frames lost");
            return;
        }
        const double us = std::chrono::duration<double, std::micro>(*last - sent).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    std::sort(micros.begin(), micros.end());
    state.counters["frames"] = static_cast<double>(perCommand);
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["max_us"] = micros.back();
}

}  // namespace

BENCHMARK(BM_PassThroughBlocks)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
