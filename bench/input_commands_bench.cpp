// The handler time of two input commands on the host-frame thread, in process: the EDID command
// 0x0404/00 on one port (a new EDID each time: store, disable, scaler and EDID frames, immediate
// save, the port's wait and the five pushes), and the brightness command 0x0440/00 for every port
// of 1 and of 18 HDMI x4 input cards (a full chassis of input slots, four ports each: store, the
// frames of every card, the save request and the push). Frames, pushes and saves are taken by
// sinks that drop them: what is measured is the handler's own work.
//
//   build/bench/input_commands_bench
#include "core/interface/CObjectFactory.h"
#include "core/interface/IDataToHost.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/IFpgaFrameOutput.h"
#include "sim/CBoardInfoPacketBuilder.h"
#include "support/TempRoot.h"

#include "InputChassisBench.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace {

using namespace inputbench;

void BM_EdidCommand(benchmark::State& state)
{
    benchRoot();
    SSinks sinks;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    fillChassis(*device, 1);
    const uint16_t slot = device->getSlotConfig()->GetInputSlots().front();
    auto handler = CObjectFactory::createSharedPtrObject<CBaseFrame>("CHostToArmFrame040400");
    std::vector<std::shared_ptr<SFrameWrapper>> frames;
    for (uint16_t width : {1280, 1920}) {
        Bytes payload(272, 0);
        put(payload, 0, slot, 2);
        payload[2] = kHdmi;
        payload[4] = 17;
        put(payload, 6, 6000, 2);
        put(payload, 8, width, 2);
        put(payload, 10, 720, 2);
        frames.push_back(wrap(hostFrame(0x0404, payload)));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        handler->setFrameWrapper(frames[next++ % frames.size()]);
        benchmark::DoNotOptimize(handler->process());
    }
    state.counters["frames_per_call"] =
        benchmark::Counter(static_cast<double>(sinks.frames.frames), benchmark::Counter::kAvgIterations);
}

void BM_BrightnessAllPorts(benchmark::State& state)
{
    benchRoot();
    SSinks sinks;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    fillChassis(*device, static_cast<std::size_t>(state.range(0)));
    auto handler = CObjectFactory::createSharedPtrObject<CBaseFrame>("CHostToArmFrame044000");
    std::vector<std::shared_ptr<SFrameWrapper>> frames;
    for (uint16_t bright : {5000, 6000}) {
        Bytes payload(8, 0);
        put(payload, 0, 0xFFFF, 2);
        payload[2] = kHdmi;
        payload[5] = 0xFF;
        put(payload, 6, bright, 2);
        frames.push_back(wrap(hostFrame(0x0440, payload)));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        handler->setFrameWrapper(frames[next++ % frames.size()]);
        benchmark::DoNotOptimize(handler->process());
    }
    state.counters["cards"] = static_cast<double>(device->getSubBoardSimulators<CInputBoardSimulator*>(1).size());
    state.counters["frames_per_call"] =
        benchmark::Counter(static_cast<double>(sinks.frames.frames), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_EdidCommand)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrightnessAllPorts)->Arg(1)->Arg(18)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
