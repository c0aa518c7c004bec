// Cost of the device's drawing line, without drawing: a command taking its place and queuing a
// drawing that replaces the waiting one of its item (a host repeating a quick position), with one
// to 64 items waiting beside it; and a drawing that fits passing through the budget to a thread
// and back (the thread is the caller's: the pool's hand-over is not measured).

#include "module/og/osd/CDrawingBudget.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <deque>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
using Kind = CDrawingBudget::EItemKind;

// The budget is held by one drawing that never ends: every later one waits in the line.
void BM_ReplaceWaitingDrawing(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    const auto items = static_cast<uint16_t>(state.range(0));
    CDrawingBudget budget(64 * kMiB);
    std::deque<CDrawingBudget::Work> held;
    budget.setStartForTesting([&held](CDrawingBudget::Work work) {
        held.push_back(std::move(work));
        return true;
    });
    budget.run(64 * kMiB, [] {});
    for (uint16_t i = 0; i < items; ++i) {
        CDrawingBudget::CPlace place = budget.reserve(CDrawingBudget::item(Kind::Text, 1, i, 2, 1));
        place.run(8 * kMiB, [] {});
    }
    uint16_t next = 0;
    for (auto _ : state) {
        CDrawingBudget::CPlace place = budget.reserve(CDrawingBudget::item(Kind::Text, 1, next, 2, 1));
        benchmark::DoNotOptimize(place.run(8 * kMiB, [] {}));
        next = static_cast<uint16_t>((next + 1) % items);
    }
    state.counters["waiting"] = static_cast<double>(budget.waiting());
    state.counters["replaced"] = static_cast<double>(budget.replaced());
    budget.setStartForTesting([](CDrawingBudget::Work) { return true; });
    held.front()();
}
BENCHMARK(BM_ReplaceWaitingDrawing)->Arg(1)->Arg(9)->Arg(64);

void BM_DrawingThroughTheBudget(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    CDrawingBudget budget(64 * kMiB);
    budget.setStartForTesting([](CDrawingBudget::Work work) {
        work();
        return true;
    });
    std::size_t ran = 0;
    for (auto _ : state) {
        CDrawingBudget::CPlace place = budget.reserve(CDrawingBudget::item(Kind::Picture, 2, 0, 2));
        benchmark::DoNotOptimize(place.run(8 * kMiB, [&ran] { ++ran; }));
    }
    state.counters["ran"] = static_cast<double>(ran);
}
BENCHMARK(BM_DrawingThroughTheBudget);

}  // namespace

BENCHMARK_MAIN();
