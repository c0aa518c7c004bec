// Quick files, in process with logging off: a read of a 16 MiB range of a screen's quick file
// (BM_QuickFileRead: the range's CRC-32, then the range read piece by piece into its answer
// packets, each piece taken at once by a road that counts and frees it; "answer" is the bytes of
// the packets) and the CRC check of the same range (BM_QuickFileCrc).
//
//   build/bench/quick_file_bench
#include "core/interface/SAnswerPace.h"
#include "core/output/COutputBaseFrame.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/progress/CQuickFile.h"

#include "InputChassisBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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

// Takes each piece as a connection that writes it at once would: the packets are counted and freed.
class CCountingRoad : public CAtfilePacedAnswer::IRoad {
public:
    void queue(const std::shared_ptr<COutputBaseFrame>& piece) override
    {
        for (const auto& wrapper : piece->getFrameWrappers()) {
            answered += wrapper->bufferSize;
            if (SAnswerPace* pace = pacedAnswerOf(wrapper)) {
                pace->admitted = true;
            }
        }
    }
    std::optional<std::size_t> waitingOutput(const tagSInterface&) override { return 0; }
    void close(const tagSInterface&, const std::string&) override {}
    void pause() override {}
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

    std::size_t answered = 0;
};

void BM_QuickFileRead(benchmark::State& state)
{
    prepare();
    SSinks sinks;
    CCountingRoad road;
    CQuickFileOpProcess::setAnswerRoadForTesting(&road);
    std::size_t answered = 0;
    for (auto _ : state) {
        road.answered = 0;
        run(QuickFileOp_Read, block(0, kRange, 0));
        answered = road.answered;
    }
    CQuickFileOpProcess::setAnswerRoadForTesting(nullptr);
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
