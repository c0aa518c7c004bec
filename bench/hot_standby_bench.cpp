// The device's health sampler and the hot-standby records. In process, logging off:
// - BM_SamplerTick: one second of the sampler (the supplies of a power module without supplies, the
//   main board from this machine's /proc and file system); pushes are dropped.
// - BM_LayerSendWithHotStandby: the layer frames of screens spread over a chassis of 16 net-port
//   cards (one screen per card, the function open, every screen listed), as the hot-standby send
//   builds them: each screen's layers followed by its record for the back board. Built, not sent.
//
//   build/bench/hot_standby_bench
#include "core/interface/IDataToHost.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/dualMachine/CDualMachineHoStandby.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/powerModule/CPowerModuleBase.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "support/DiscardedFpgaOutput.h"
#include "support/ScreenTestKit.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <list>
#include <memory>
#include <vector>

namespace {

constexpr auto kNetportCard = static_cast<ESubBoardID>(0x84);
constexpr std::size_t kCards = 16;

void dropPushes(const IDataToHost::PushList& /*objects*/, EUploadMethod /*method*/) {}

class NoSupplies : public CPowerModuleBase {
public:
    NoSupplies() : CPowerModuleBase(EDeviceID::Quillon, "NoSupplies") { setPowerBays(4); }
    JDInfoMap getJDInfoMap() override { return {}; }
};

TempRoot& benchRoot()
{
    static TempRoot root{true};
    static const bool product = [] {
        CDifferenceTypeFactory::getInstance();
        CDifferenceTypeFactory::updateConfigJson(EDeviceID::Quillon, false);
        return true;
    }();
    (void)product;
    return root;
}

void BM_SamplerTick(benchmark::State& state)
{
    benchRoot();
    spdlog::set_level(spdlog::level::off);
    IDataToHost::setUploadHandOffForTesting(&dropPushes);
    NoSupplies power;
    CMonitoringData sampler(&power);
    for (auto _ : state) {
        sampler.Timer1SEvent();
    }
    benchmark::DoNotOptimize(sampler.GetDeviceMainBoardState().cpuUsage);
    IDataToHost::setUploadHandOffForTesting(nullptr);
}
BENCHMARK(BM_SamplerTick);

// A back board and 16 net-port cards of 8 ports, card i serving screen i with four layers.
struct Chassis {
    Chassis()
    {
        benchRoot();
        spdlog::set_level(spdlog::level::off);
        CArmToFpgaFrame::setFrameOutputForTesting(&output);
        CDeviceSimulator* device = CDeviceSimulator::getInstance();
        keys.push_back(device->createSubBoardSimulator(241, Board_Back, BoardSet_Back, 1)->getBoardKey());
        uint16_t global = 0;
        for (uint16_t slot : device->getSlotConfig()->GetOutputSlots()) {
            if (screens.size() == kCards) {
                break;
            }
            auto* card = dynamic_cast<COutputBoardSimulator*>(
                device->createSubBoardSimulator(slot, kNetportCard, BoardSet_Output, 1));
            if (card == nullptr) {
                continue;
            }
            auto screen = screenkit::listedScreen(SScreenGroupId(static_cast<uint8_t>(screens.size())));
            for (uint8_t port = 0; port < 8; ++port) {
                auto* net = card->createPortSimulator<CNetportSimulator>(SAllChipIdx(port / 4), SFpgaChipPort(port % 4),
                                                                         SGlobalPort(global++), port);
                screenkit::serveScreen(net, screen);
                net->SetFobOrNobOutputPortArea(SCanvasRect{0, 0, 1920, 1080});
            }
            card->CalCanvasSize();
            screenkit::mapCard(screen, card);
            std::vector<SOGLayerInfoData> layers;
            for (int i = 0; i < 4; ++i) {
                SOGLayerInfoData layer;
                layer.OGLayerVideo.boardSlot = 4099;
                layer.OGLayerVideo.boardType = 0x10;
                layer.OGLayerVideo.videoType = 17;
                layer.OGLayerVideo.videoIdx = static_cast<uint8_t>(i);
                layer.x = 100 * i;
                layer.width = 1280;
                layer.height = 720;
                layers.push_back(layer);
            }
            screen->getLayer()->AddLayer(layers);
            card->calAllInputParams();
            keys.push_back(card->getBoardKey());
            screens.push_back(screen);
        }
        CDualMachineHoStandby* standby = device->getDeviceSimulatorHelper()->getDualMachineHoStandby();
        standby->setFuncEnable(DOdeV::DMHS::open);
        std::vector<SScreenGroupId> ids;
        for (const auto& screen : screens) {
            ids.push_back(screen->getOutputGroupIdx());
        }
        standby->setScreenGroupIds(ids);
        engine = device->getDeviceSimulatorHelper()->getArmToFpgaFrame();
    }

    CDiscardedFpgaOutput output;
    std::list<SBoard> keys;
    std::vector<std::shared_ptr<COutputGroup>> screens;
    CArmToFpgaFrame* engine = nullptr;
};

void BM_LayerSendWithHotStandby(benchmark::State& state)
{
    static Chassis chassis;
    std::size_t frames = 0;
    for (auto _ : state) {
        frames = chassis.engine->sendLayer_ex({hotStandby}, chassis.keys).size();
    }
    state.counters["screens"] = static_cast<double>(chassis.screens.size());
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_LayerSendWithHotStandby);

}  // namespace

BENCHMARK_MAIN();
