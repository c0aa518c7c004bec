// Cost of one second of board-information reports on the frame thread: a
// full chassis reports every chip of every card, and the device root judges
// each record and walks it through its card (faults, temperatures, versions).

#include "core/interface/IDataToHost.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "sim/CBoardInfoPacketBuilder.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <list>
#include <memory>
#include <vector>

namespace {

struct BenchRoot {
    BenchRoot() { spdlog::set_level(spdlog::level::off); }
    TempRoot root{true};
};

BenchRoot& benchRoot()
{
    static BenchRoot instance;
    return instance;
}

// Pushes go nowhere: the upload thread is not what is measured.
void dropPushes(const IDataToHost::PushList& /*objects*/, EUploadMethod /*method*/) {}

// One report of `cards` HDMI input cards with three chips each, in the input slots.
std::list<std::shared_ptr<SFrameWrapper>> chassisReport(CDeviceSimulator& root, std::size_t cards)
{
    std::vector<CBoardInfoPacketBuilder::SRecord> records;
    std::size_t placed = 0;
    for (uint16_t slot : root.getSlotConfig()->GetInputSlots()) {
        if (placed++ == cards) {
            break;
        }
        for (uint8_t chip = 0; chip < 3; ++chip) {
            CBoardInfoPacketBuilder::SRecord r;
            r.slot = slot;
            r.boardType = Board_HDMIx4In;
            r.chipIdx = chip;
            r.chipType = BoardChipType_FPGA;
            r.majorVersion = 1;
            r.temperature = 0xC198;
            records.push_back(r);
        }
    }
    std::list<std::shared_ptr<SFrameWrapper>> group;
    for (const auto& bytes : CBoardInfoPacketBuilder::burst(records)) {
        auto packet = std::make_shared<SFrameWrapper>();
        packet->setData(bytes.data(), bytes.size());
        group.push_back(packet);
    }
    return group;
}

void BM_ChassisReport(benchmark::State& state)
{
    benchRoot();
    IDataToHost::setUploadHandOffForTesting(&dropPushes);
    CDeviceSimulator root;
    const auto group = chassisReport(root, static_cast<std::size_t>(state.range(0)));
    // The cards are believed, created and started before the measured reports.
    for (int second = 0; second < 6; ++second) {
        root.Frame0AUpdateData(group);
    }
    for (auto _ : state) {
        root.Frame0AUpdateData(group);
    }
    state.counters["packets"] = static_cast<double>(group.size());
    state.counters["cards"] = static_cast<double>(root.getSubBoardSimulators<CSubBoardSimulator*>(1).size());
    IDataToHost::setUploadHandOffForTesting(nullptr);
}

}  // namespace

BENCHMARK(BM_ChassisReport)->Arg(1)->Arg(8)->Arg(18)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
