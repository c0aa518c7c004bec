// Quick files, in process with logging off: a read of a 16 MiB range of a screen's quick file
// (BM_QuickFileRead: the range and its CRC-32 read into the answer, the answer not sent) and the
// CRC check of the same range (BM_QuickFileCrc).
//
//   build/bench/quick_file_bench
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/progress/CQuickFile.h"

#include "InputChassisBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using namespace inputbench;

constexpr uint8_t kScreen = 1;
constexpr uint32_t kRange = 16U << 20;

std::vector<uint8_t> block(uint32_t start, uint32_t length, uint32_t third, const std::vector<uint8_t>& data = {})
{
    std::vector<uint8_t> b(36 + data.size(), 0);
    b[1] = kScreen;
    for (int i = 0; i < 4; ++i) {
        b[24 + i] = static_cast<uint8_t>(start >> (8 * i));
        b[28 + i] = static_cast<uint8_t>(length >> (8 * i));
        b[32 + i] = static_cast<uint8_t>(third >> (8 * i));
    }
    std::copy(data.begin(), data.end(), b.begin() + 36);
    return b;
}

void run(EQuickFileOp op, std::vector<uint8_t> data)
{
    tagUQuickFileFeature feature{};
    feature[0] = kScreen;
    CQuickFileOpProcess(QuickFileType_OgComplexLayout, feature, op, std::move(data), 1, tagSInterface{}, nullptr)
        .updateProcessInfo();
}

// A screen with a 16 MiB quick file.
void prepare()
{
    benchRoot();
    COutputGroupManger* screens = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManager();
    if (screens->getOutputGroup(SScreenGroupId(kScreen)) == nullptr) {
        screens->NewOutputGroup(SScreenGroupId(kScreen), OgScreenType_VideoPort);
    }
    std::vector<uint8_t> data(kRange);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7);
    }
    run(QuickFileOp_Write, block(0, kRange, kRange, data));
}

void BM_QuickFileRead(benchmark::State& state)
{
    prepare();
    SSinks sinks;
    std::size_t answered = 0;
    CQuickFileOpProcess::setReadAnswerForTesting(
        [&](const std::vector<uint8_t>& answer, uint16_t) { answered = answer.size(); });
    for (auto _ : state) {
        run(QuickFileOp_Read, block(0, kRange, 0));
    }
    CQuickFileOpProcess::setReadAnswerForTesting({});
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRange);
    state.counters["answer"] = static_cast<double>(answered);
}

void BM_QuickFileCrc(benchmark::State& state)
{
    prepare();
    SSinks sinks;
    for (auto _ : state) {
        run(QuickFileOp_Crc, block(0, kRange, 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRange);
}

}  // namespace

BENCHMARK(BM_QuickFileRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickFileCrc)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
