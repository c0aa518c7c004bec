// A full save of the device hub's files: every available card's parameter file, the security
// data, the profile marker, each backed-up file with one backup copy, then one sync of the file
// system. Measured on a device with only its fixed boards, and with 20 cards in service (a full
// chassis of card slots).
//
//   build/bench/hub_save_bench
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "runtime/configure/CConfigure.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// No product has a card of this type.
constexpr auto kBenchBoardType = static_cast<ESubBoardID>(0xE8);

class CBenchCard : public CSubBoardSimulator {
public:
    using CSubBoardSimulator::CSubBoardSimulator;
};

const CSubBoardFactory::Register<CBenchCard> registerBenchCard(kBenchBoardType, BoardSet_Input);

struct SFileCount {
    uint64_t files = 0;
    uint64_t bytes = 0;
};

// What one save writes: every file under the save root, and for each backed-up file one of its two
// copies in the mirror tree (counted by its "_backup1" copy, which the first save writes).
SFileCount countWrittenPerSave()
{
    SFileCount count;
    const std::string root = CConfigure().getSaveProcessorParamPath();
    const auto walk = [&count](const std::string& tree, const std::string& suffix) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (it->is_regular_file(ec) && (suffix.empty() || name.ends_with(suffix))) {
                ++count.files;
                count.bytes += it->file_size(ec);
            }
        }
    };
    walk(root, "");
    walk(root + "Backup", "_backup1");
    return count;
}

void BM_HubFullSave(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off);
    TempRoot root(true);
    CDeviceSimulator device;
    for (int64_t i = 0; i < state.range(0); ++i) {
        device.createSubBoardSimulator(static_cast<uint16_t>(4096 + i), kBenchBoardType, BoardSet_Input, 1);
    }
    CDeviceSimulatorHelper* hub = device.getDeviceSimulatorHelper();
    tagSSerialNum serial{};
    serial.fill(0x5A);
    hub->getSecurityData()->SetSerialNum(serial);

    for (auto _ : state) {
        benchmark::DoNotOptimize(hub->saveParam());
    }
    const SFileCount count = countWrittenPerSave();
    state.counters["files"] = static_cast<double>(count.files);
    state.counters["bytes"] = static_cast<double>(count.bytes);
}

}  // namespace

BENCHMARK(BM_HubFullSave)->Arg(0)->Arg(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
