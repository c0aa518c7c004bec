// A screen of 96 layers rebuilt by one multi-layer set command (0x1027/0x05 changing every layer),
// through the whole program: the time from sending the command over loopback TCP to the arrival
// of its last frame (the batch end after the layer frames) at the chassis simulator on the
// loopback FPGA link. The service runs as its own process against the demo chassis.
//
//   build/bench/layer_set_bench
#include "ScreenServiceBench.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace screenbench;
using namespace std::chrono_literals;

// The service with screen 0 holding 96 layers, the chassis simulator it drives, and a host.
struct Rig : ScreenRig {
    Rig()
    {
        if (!startWithScreen()) {
            return;
        }
        watch->arm();
        if (!host->send(pushframes::hostFrame(0x1027, 0x01, 2, layerList(320))) || !watch->wait(10s)) {
            error = "the 96 layers were not added";
            return;
        }
        ready = true;
    }
};

// The mean of the costs the command handler logs for itself (whole milliseconds each).
double handlerMilliseconds(const std::string& output)
{
    const std::string mark = "CHostToArmFrame102705 cost ";
    double total = 0;
    std::size_t count = 0;
    for (std::size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1)) {
        total += std::strtod(output.c_str() + at + mark.size(), nullptr);
        ++count;
    }
    return count == 0 ? 0 : total / static_cast<double>(count);
}

Rig& rig()
{
    static Rig instance;
    return instance;
}

void BM_MultiLayerSet(benchmark::State& state)
{
    Rig& r = rig();
    if (!r.ready) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    // Two layouts in turn, so that every command changes all 96 layers.
    const Bytes commands[2] = {pushframes::hostFrame(0x1027, 0x05, 3, layerList(300)),
                               pushframes::hostFrame(0x1027, 0x05, 4, layerList(310))};
    // Kept across the library's runs of this function: a run that began again with the layout (or
    // preset) the last run ended on would change nothing and send nothing.
    static std::size_t turn = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        r.watch->arm();
        const Clock::time_point sent = Clock::now();
        if (!r.host->send(commands[turn++ % 2])) {
            state.SkipWithError("send failed");
            break;
        }
        const std::optional<Clock::time_point> last = r.watch->wait(10s);
        if (!last) {
            state.SkipWithError("no batch end within 10 s");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*last - sent).count());
        frames = r.watch->frames();
    }
    // Frames that come after the batch end would mean it is not the last one: expected 0 (apart
    // from the service's own periodic frames).
    std::this_thread::sleep_for(300ms);
    state.counters["late_frames"] = static_cast<double>(r.watch->frames() - frames);
    state.counters["handler_ms"] = handlerMilliseconds(r.service.output());
    state.counters["layers"] = kLayers;
    state.counters["frames"] = static_cast<double>(frames);
}

}  // namespace

BENCHMARK(BM_MultiLayerSet)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
