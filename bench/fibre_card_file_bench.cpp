// The parameter file of a fibre card with four fibres of ten net ports, every net port carrying a
// full receiving-card layout (128 cards, 1280 numbers): one save (the JSON built, written to a
// temporary file, synced and renamed) and one load (read, parsed and handed to every net port).
//
//   build/bench/fibre_card_file_bench
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorFiberx4_10G.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <vector>

namespace {

constexpr auto kFibreCard = static_cast<ESubBoardID>(0x92);
constexpr uint16_t kSlot = 4108;

// Shared setup of both benchmarks. Each builds its own instance before its timing loop, so
// creating the ports and filling the layouts is not measured.
struct SFibreCard {
    SFibreCard()
    {
        // Silences spdlog for the process, so that log output does not add to the measured times.
        spdlog::set_level(spdlog::level::off);
        // The cast gives null when the device returns no board or one of another type; the port
        // loop is then skipped and the benchmarks report the error.
        card = dynamic_cast<COutputBoardSimulatorFiberx4_10G*>(
            device.createSubBoardSimulator(kSlot, kFibreCard, BoardSet_Output, 1));
        std::vector<uint8_t> layout(tagSComplexLayout::kTableSize);
        for (std::size_t i = 0; i < layout.size(); ++i) {
            // The cast wraps modulo 256: entry 36 is 252 and entry 37 is 3 (259 - 256).
            layout[i] = static_cast<uint8_t>(i * 7);
        }
        for (uint8_t f = 0; card != nullptr && f < 4; ++f) {
            auto* fibre = card->createPortSimulator<CFiberPortSimulator>(COutputPortSimulator::kFiberPortType,
                                                                         SAllChipIdx(0), SFpgaChipPort(f), card);
            for (uint16_t n = 0; n < 10; ++n) {
                CNetportSimulator* net =
                    fibre->CreateNetportSimulator(SAllChipIdx(0), SFpgaChipPort(10 * f + n), fibre);
                // Numbers the ports across the whole card: fibre 0 has 0 to 9, and port 9 of fibre
                // 3 is 10 * 3 + 9 = 39.
                net->setPortIdxToBoard(static_cast<uint8_t>(10 * f + n));
                net->SetComplexLayout(tagSComplexLayout::kMaxRcvCards, layout);
            }
        }
    }
    // Declared before the device, so it is constructed first and destroyed last.
    TempRoot root{true};
    CDeviceSimulator device;
    COutputBoardSimulatorFiberx4_10G* card = nullptr;
};

void BM_FibreCardSave(benchmark::State& state)
{
    SFibreCard fixture;
    if (fixture.card == nullptr) {
        state.SkipWithError("no fibre card");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.card->saveParam());
    }
    std::error_code ec;
    // Read after the loop, so it is the size left by the last save and costs no measured time.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(fixture.card->getStorePath(), ec));
}

void BM_FibreCardLoad(benchmark::State& state)
{
    SFibreCard fixture;
    // The first save, outside the timing, writes the file that every iteration loads; an empty
    // result counts as failure.
    if (fixture.card == nullptr || fixture.card->saveParam().empty()) {
        state.SkipWithError("no fibre card file");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.card->loadParam());
    }
}

}  // namespace

BENCHMARK(BM_FibreCardSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FibreCardLoad)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
