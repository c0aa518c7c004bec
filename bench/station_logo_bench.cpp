// The station logos, in process with logging off: the data frames of a 512 x 512 text logo of
// 4 bytes a pixel for one HDMI x4 input card (BM_LogoDataFrames: 1 MiB cut into 1024-byte packets
// for each FPGA chip of the card; built, not sent), and the preview command 0x0420/0x1a
// (BM_PreviewCommand: a text setting laid out, drawn into a preview about 100 pixels high and
// written as a PNG file, its path answered).
//
//   build/bench/station_logo_bench
#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/input/stationLogo/StationLogoAFframeProcess.h"

#include "InputChassisBench.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace inputbench;

void BM_LogoDataFrames(benchmark::State& state)
{
    benchRoot();
    SSinks sinks;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    fillChassis(*device, 1);
    const uint16_t slot = device->getSlotConfig()->GetInputSlots().front();
    Bytes logo(512 * 512 * 4);
    for (std::size_t i = 0; i < logo.size(); ++i) {
        logo[i] = static_cast<uint8_t>(i);
    }
    std::size_t frames = 0;
    for (auto _ : state) {
        const auto built =
            StationLogoAFframeProcess::setStationLogoData(slot, static_cast<ESubBoardID>(kHdmi), 0, logo.data(),
                                                          static_cast<uint32_t>(logo.size()), StationLogo_Text);
        frames = built.size();
        benchmark::DoNotOptimize(built);
    }
    state.counters["frames"] = static_cast<double>(frames);
}

void BM_PreviewCommand(benchmark::State& state)
{
    benchRoot();
    SSinks sinks;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    fillChassis(*device, 1);
    const uint16_t slot = device->getSlotConfig()->GetInputSlots().front();
    Bytes payload(354, 0);
    put(payload, 0, slot, 2);
    payload[2] = kHdmi;
    payload[4] = 17;
    payload[10] = 1;
    put(payload, 15, 400, 2);  // display 400 x 100
    put(payload, 17, 100, 2);
    const std::size_t block = 27;
    payload[block + 2] = 100;
    payload[block + 3] = 50;
    payload[block + 4] = 0x03;  // canvas follows the display, font size given directly
    put(payload, block + 69, 60, 2);
    put(payload, block + 71 + 2, 255, 2);
    const std::string text = "STATION LOGO";
    std::copy(text.begin(), text.end(), payload.begin() + block + 99);
    Bytes frame = hostFrame(0x0420, payload);
    frame[2] = 0x1a;
    frame[10] = 1;  // UTF-8
    auto handler = CObjectFactory::createSharedPtrObject<CBaseFrame>("CHostToArmFrame04201a");
    const auto wrapped = wrap(frame);
    for (auto _ : state) {
        handler->setFrameWrapper(wrapped);
        benchmark::DoNotOptimize(handler->process());
    }
}

}  // namespace

BENCHMARK(BM_LogoDataFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewCommand)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
