// A preset of a screen of 96 layers loaded by the host (0x1002/0x00, the screen's fade off), through
// the whole program: the time from sending the command over loopback TCP to the arrival of the
// last frame of the new scene (the batch end of the parameter send that the fade start makes) at
// the chassis simulator on the loopback FPGA link. Two presets of 96 layers each are loaded in
// turn; between loads the benchmark waits, untimed, for the load window to close. The service
// runs as its own process against the demo chassis.
//
//   build/bench/preset_load_bench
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

// The service with screen 0 holding two presets of 96 layers, the chassis simulator it drives,
// and a host.
struct Rig : ScreenRig {
    Rig()
    {
        if (!startWithScreen()) {
            return;
        }
        // Presets 0 and 1: the 96 layers at two widths.
        for (uint32_t preset = 0; preset < 2; ++preset) {
            watch->arm();
            const uint8_t sub = preset == 0 ? 0x01 : 0x05;
            if (!host->send(pushframes::hostFrame(0x1027, sub, 2, layerList(300 + 10 * preset))) || !watch->wait(10s)) {
                error = "the 96 layers were not set";
                return;
            }
            if (!host->send(pushframes::hostFrame(0x1007, 0x01, 3, Bytes(69, 0)))) {
                error = "preset not saved";
                return;
            }
        }
        if (!waitForCount("COutputGroupPreset::savePresetScene id", 2)) {
            error = "the presets were not saved";
            return;
        }
        ready = true;
    }

    // Waits (bounded) until the service has logged `mark` `count` times.
    bool waitForCount(const std::string& mark, std::size_t count) const
    {
        for (int i = 0; i < 200; ++i) {
            if (occurrences(mark) >= count) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    std::size_t occurrences(const std::string& mark) const
    {
        const std::string output = service.output();
        std::size_t found = 0;
        for (std::size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1)) {
            ++found;
        }
        return found;
    }
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

void BM_PresetLoad(benchmark::State& state)
{
    Rig& r = rig();
    if (!r.ready) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    // Kept across the library's runs of this function: a run that began again with the layout (or
    // preset) the last run ended on would change nothing and send nothing.
    static std::size_t turn = 0;
    std::size_t frames = 0;
    std::size_t ended = r.occurrences("load preset end");
    for (auto _ : state) {
        const uint8_t preset = static_cast<uint8_t>(turn++ % 2);
        r.watch->arm();
        const Clock::time_point sent = Clock::now();
        if (!r.host->send(pushframes::hostFrame(0x1002, 0x00, 4, Bytes{0, preset, 0}))) {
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
        // The next load would be dropped inside this one's window: wait for the load to end.
        state.PauseTiming();
        if (!r.waitForCount("load preset end", ++ended)) {
            state.SkipWithError("the load did not end");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["layers"] = kLayers;
    state.counters["frames"] = static_cast<double>(frames);
}

}  // namespace

BENCHMARK(BM_PresetLoad)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
