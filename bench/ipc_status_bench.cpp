// One decode-status report of an IP card with 512 cameras (the most 8 input slots allow), on a
// device with 10 screens that show every camera in one layer each (52 and 50 layers a screen),
// processed in process as the FPGA answer path does: the report joined from its frames, each
// camera's slot and its layers' decode bit, the card's stored report and the merged view, and the
// camera list pushed. `/0`: the same report again (no change); `/1`: a width changes every round,
// so every camera layer is bound to the card again and each screen's layers are pushed and sent.
// Pushes and FPGA sends are dropped; logging is off.
//
//   build/bench/ipc_status_bench
#include "core/interface/IDataToHost.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/IPx2/CIpBoardInfoProcessor.h"
#include "module/subBoard/IO/input/IPx2/CIpcCommandSupport.h"
#include "support/TempRoot.h"
#include "tests/core/vprotocal/FtaFrameTestSupport.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <vector>

namespace {

constexpr uint16_t kCameras = 512;
constexpr uint8_t kScreens = 10;
constexpr uint16_t kSlot = 4097;
constexpr std::size_t kFramePayload = 3000;

// The frames of one status report: every camera decoded by this card at `width` x 1080.
CIpBoardInfoProcessor::PacketList statusReport(uint16_t width)
{
    std::vector<uint8_t> stream(8, 0);
    stream[0] = static_cast<uint8_t>(kCameras);
    stream[1] = static_cast<uint8_t>(kCameras >> 8);
    for (uint16_t id = 1; id <= kCameras; ++id) {
        const uint8_t item[14] = {static_cast<uint8_t>(id),
                                  static_cast<uint8_t>(id >> 8),
                                  0,
                                  0,
                                  0,
                                  1,
                                  static_cast<uint8_t>(width),
                                  static_cast<uint8_t>(width >> 8),
                                  0,
                                  0,
                                  0x38,
                                  0x04,
                                  0,
                                  0};
        stream.insert(stream.end(), item, item + 14);
    }
    CIpBoardInfoProcessor::PacketList frames;
    const std::size_t count = (stream.size() + kFramePayload - 1) / kFramePayload;
    for (std::size_t k = 0; k < count; ++k) {
        ftaframe_test::SIpPacket packet;
        packet.slot = kSlot;
        packet.count = static_cast<uint16_t>(count);
        packet.index = static_cast<uint16_t>(k);
        const std::size_t from = k * kFramePayload;
        const std::size_t to = std::min(stream.size(), from + kFramePayload);
        packet.payload.assign(stream.begin() + static_cast<std::ptrdiff_t>(from),
                              stream.begin() + static_cast<std::ptrdiff_t>(to));
        frames.push_back(ftaframe_test::wrap(packet.bytes()));
    }
    return frames;
}

struct Rig {
    Rig()
    {
        spdlog::set_level(spdlog::level::off);
        IDataToHost::setUploadHandOffForTesting([](const IDataToHost::PushList&, EUploadMethod) {});
        IpcCommand::setParamSenderForTesting(
            [](const std::set<EFpgaParam>&, const std::vector<std::shared_ptr<COutputGroup>>&) {});
        CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
        CIpcListData& cameras = hub->getBasicData()->getIpcListData();
        for (uint16_t id = 1; id <= kCameras; ++id) {
            cameras.AddVibIpc(tagSVibIpcInfo{id, "cam", 1, 0, 0, "rtsp://127.0.0.1/c", 0});
        }
        for (uint8_t s = 0; s < kScreens; ++s) {
            auto screen = hub->getOgManger()->NewOutputGroup(SScreenGroupId(s), OgScreenType_VideoPort);
            if (screen == nullptr) {
                continue;
            }
            std::vector<SOGLayerInfoData> layers;
            for (uint16_t id = 1; id <= kCameras; ++id) {
                if (id % kScreens == s) {
                    SOGLayerInfoData layer;
                    layer.OGLayerVideo.sourceType = 1;
                    layer.OGLayerVideo.ipcId = id;
                    layer.width = 192;
                    layer.height = 108;
                    layers.push_back(layer);
                }
            }
            screen->getLayer()->AddLayer(layers);
            shown += screen->getLayer()->GetOGLayersInfo().size();
        }
    }
    TempRoot root{true};
    std::size_t shown = 0;
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

void BM_StatusReport512CamerasOn10Screens(benchmark::State& state)
{
    Rig& r = rig();
    if (r.shown != kCameras) {
        state.SkipWithError("the screens do not show every camera");
        return;
    }
    const bool changing = state.range(0) != 0;
    const CIpBoardInfoProcessor::PacketList reports[2] = {statusReport(1920), statusReport(1280)};
    std::size_t turn = 0;
    for (auto _ : state) {
        if (changing) {
            turn ^= 1;
        }
        benchmark::DoNotOptimize(CIpBoardInfoProcessor::processIpBoardIpcInfo(reports[turn]));
    }
    state.counters["frames"] = static_cast<double>(reports[0].size());
}
BENCHMARK(BM_StatusReport512CamerasOn10Screens)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
