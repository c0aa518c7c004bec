// The remaining-time forecast of a firmware upgrade (no service, pure calculation): the 32-lane
// simulation that the upgrade manager runs once a second and that answer 0x00D6 runs per query,
// over 32 running events and the rest waiting. Event times are those of ordinary chips: 60 to
// 340 s each (an FPGA block to a 1 MiB ARM program), spread by a fixed pattern.
//
//   build/bench/upgrade_forecast_bench
#include "module/base/upgrade/CUpgradeManager.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <vector>

namespace {

void BM_RemainTimeForecast(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    const auto events = static_cast<std::size_t>(state.range(0));
    std::vector<uint32_t> running;
    std::vector<uint32_t> waiting;
    for (std::size_t i = 0; i < events; ++i) {
        const uint32_t seconds = 60 + static_cast<uint32_t>((i * 97) % 281);
        (i < 32 ? running : waiting).push_back(seconds);
    }
    uint32_t forecast = 0;
    for (auto _ : state) {
        forecast = CUpgradeManager::simulateRemainSeconds(running, waiting);
        benchmark::DoNotOptimize(forecast);
    }
    state.counters["forecast_s"] = forecast;
}
BENCHMARK(BM_RemainTimeForecast)->Arg(40)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
