// The 3D recalculation of a screen of 96 layers, which the FPGA dispatch runs for the screen every
// time it sends. In process, logging at warn: one recalculation from the screen (its layers and
// canvas copied in, each layer doubled for the right eye, a clip looked up for each layer) with a
// separate right-eye source per layer.
//
//   build/bench/three_d_bench
#include "module/og/3D/COutputGroup3D.h"
#include "module/og/outputGroup/COutputGroup.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

namespace {

constexpr int kLayers = 96;

void fillScreen(COutputGroup& screen, uint8_t sources)
{
    spdlog::set_level(spdlog::level::warn);
    for (int i = 0; i < kLayers; ++i) {
        SOGLayerInfoData layer;
        layer.OGLayerVideo.boardSlot = 4096;
        layer.OGLayerVideo.boardType = 0x11;
        layer.OGLayerVideo.videoIdx = static_cast<uint8_t>(i % 4);
        layer.x = i * 10;
        layer.width = 100;
        layer.height = 100;
        layer.flag = SOGLayerInfoData::kFlagValid;
        screen.getLayer()->AddLayer(static_cast<uint32_t>(i), layer);
    }
    tagSOG3DRightEyeInput inputs;
    for (int i = 0; i < sources; ++i) {
        tagSOG3DEachRightEyeInput input;
        input.slot = 4097;
        inputs.inputs.push_back(input);
    }
    screen.get3D()->enable3D(1);
    screen.get3D()->set3DRightEyeInput(inputs);
}

void BM_Recalculate96Layers(benchmark::State& state)
{
    COutputGroup screen(SScreenGroupId(0), OgScreenType_Saved);
    fillScreen(screen, kLayers);
    for (auto _ : state) {
        screen.get3D()->calculate3DParam();
        benchmark::DoNotOptimize(screen.get3D()->is3DEnable());
    }
}
BENCHMARK(BM_Recalculate96Layers);

}  // namespace

BENCHMARK_MAIN();
