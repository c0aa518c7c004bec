// Cost of building the frames of a parameter change of one screen that spans
// a chassis of 16 net-port cards (the change names 1 or all 16 of them): the display-related sequence with every kind
// it serves, the layer sequence (coefficients and a scaler frame per layer and card) and the whole dispatch of the
// power-on set. Frames are built, not sent.

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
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
#include <set>
#include <vector>

namespace {

constexpr auto kNetportCard = static_cast<ESubBoardID>(0x84);
constexpr uint8_t kChipsPerCard = 2;
constexpr uint8_t kPortsPerChip = 4;
constexpr std::size_t kLayersPerCard = 4;

// One root folder for the whole run (the device model lives as long as the
// process), as the product with twenty output slots.
TempRoot& benchRoot()
{
    static TempRoot root{true};
    static const bool product = [] {
        // The factory records the pins' product when it is made: made later, it would undo this one.
        CDifferenceTypeFactory::getInstance();
        CDifferenceTypeFactory::updateConfigJson(EDeviceID::Quillon, false);
        return true;
    }();
    (void)product;
    return root;
}

// A chassis with a back board and `cards` net-port cards in the output slots,
// every port serving screen 1, each card showing four layers of its own.
struct Chassis {
    explicit Chassis(std::size_t cards)
    {
        benchRoot();
        spdlog::set_level(spdlog::level::off);
        CArmToFpgaFrame::setFrameOutputForTesting(&output);
        CDeviceSimulator* device = CDeviceSimulator::getInstance();
        back = device->createSubBoardSimulator(241, Board_Back, BoardSet_Back, 1);
        screen = screenkit::listedScreen(SScreenGroupId(1));
        uint16_t global = 0;
        for (uint16_t slot : device->getSlotConfig()->GetOutputSlots()) {
            if (boards.size() == cards) {
                break;
            }
            auto* card = dynamic_cast<COutputBoardSimulator*>(
                device->createSubBoardSimulator(slot, kNetportCard, BoardSet_Output, 1));
            if (card == nullptr) {
                continue;
            }
            for (uint8_t chip = 0; chip < kChipsPerCard; ++chip) {
                for (uint8_t port = 0; port < kPortsPerChip; ++port) {
                    auto* net = card->createPortSimulator<CNetportSimulator>(
                        SAllChipIdx(chip), SFpgaChipPort(port), SGlobalPort(global++),
                        static_cast<uint8_t>(chip * kPortsPerChip + port));
                    screenkit::serveScreen(net, screen);
                }
            }
            // Card i shows (1920 i, 0, 1920, 1080) of the screen.
            const auto x = static_cast<int32_t>(1920 * boards.size());
            for (COutputPortSimulator* port : card->getPortSimulators<COutputPortSimulator*>()) {
                port->SetFobOrNobOutputPortArea(SCanvasRect{x, 0, 1920, 1080});
            }
            card->CalCanvasSize();
            screenkit::mapCard(screen, card);
            boards.push_back(card);
        }
        engine = device->getDeviceSimulatorHelper()->getArmToFpgaFrame();
        showLayers(kLayersPerCard);
    }

    // `perCard` HD layers inside each card's part of the screen, each showing an input of its own;
    // every card then takes its layers in.
    void showLayers(std::size_t perCard)
    {
        std::vector<SOGLayerInfoData> layers;
        for (std::size_t card = 0; card < boards.size(); ++card) {
            for (std::size_t i = 0; i < perCard; ++i) {
                SOGLayerInfoData layer;
                layer.OGLayerVideo.boardSlot = 4099;
                layer.OGLayerVideo.boardType = 0x10;
                layer.OGLayerVideo.videoType = 17;
                layer.OGLayerVideo.videoIdx = static_cast<uint8_t>(i);
                layer.x = static_cast<int32_t>(1920 * card + 100 * i);
                layer.y = static_cast<int32_t>(50 * i);
                layer.width = 1280;
                layer.height = 720;
                layers.push_back(layer);
            }
        }
        screen->getLayer()->clearLayers();
        screen->getLayer()->AddLayer(layers);
        for (COutputBoardSimulator* card : boards) {
            card->calAllInputParams();
        }
    }
    Chassis(const Chassis&) = delete;
    Chassis& operator=(const Chassis&) = delete;

    // The keys of the first `cards` cards and the back board.
    std::list<SBoard> keysOf(std::size_t cards) const
    {
        std::list<SBoard> some;
        for (std::size_t i = 0; i < cards && i < boards.size(); ++i) {
            some.push_back(boards[i]->getBoardKey());
        }
        if (back != nullptr) {
            some.push_back(back->getBoardKey());
        }
        return some;
    }

    CDiscardedFpgaOutput output;
    CSubBoardSimulator* back = nullptr;
    std::vector<COutputBoardSimulator*> boards;
    std::shared_ptr<COutputGroup> screen;
    CArmToFpgaFrame* engine = nullptr;
};

// Every kind the display-related sequence serves.
std::set<EFpgaParam> displayKinds()
{
    return {
        ogOutputBitWidth,  ogTestMode,      ogTrimming, ogCameraCorrect, ogEnable,        ogFreeze, ogVideoOutputArea,
        outputVideoTiming, pllConfig,       ogFreqMult, ogNetPortArea,   ogOutputArea,    ogCanvas, ogFreqMultFrame,
        og3DEnable,        og3DRightEyePos, og3DParam,  ogFreqMultParam, ogBoardBitWidth, ogOsd,    ogBackgroundImage};
}

constexpr std::size_t kChassisCards = 16;

// Built once: the device model keeps its boards for the life of the process.
Chassis& chassis()
{
    static Chassis instance(kChassisCards);
    return instance;
}

void report(benchmark::State& state, std::size_t cards, std::size_t frames)
{
    state.counters["cards"] = static_cast<double>(cards);
    state.counters["frames"] = static_cast<double>(frames);
}

void BM_DisplaySequence(benchmark::State& state)
{
    const auto cards = static_cast<std::size_t>(state.range(0));
    const std::list<SBoard> keys = chassis().keysOf(cards);
    const std::set<EFpgaParam> kinds = displayKinds();
    std::size_t frames = 0;
    for (auto _ : state) {
        frames = chassis().engine->sendDisplayRelateFrames_ex(kinds, keys, false).size();
    }
    report(state, cards, frames);
}

void BM_LayerSequence(benchmark::State& state)
{
    const auto cards = static_cast<std::size_t>(state.range(0));
    const std::list<SBoard> keys = chassis().keysOf(cards);
    std::size_t frames = 0;
    for (auto _ : state) {
        frames = chassis().engine->sendLayer_ex({ogLayer}, keys).size();
    }
    report(state, cards, frames);
}

void BM_PowerOnDispatch(benchmark::State& state)
{
    std::size_t frames = 0;
    for (auto _ : state) {
        std::set<EFpgaParam> kinds = CArmToFpgaFrame::getPowerOnParamFlag();
        kinds.insert(ogOsd);
        frames = chassis().engine->SetParamToFpga_ex(kinds, std::vector{chassis().screen}, false).size();
    }
    report(state, chassis().boards.size(), frames);
}

// One recompute cycle of the screen-to-card road over the whole chassis: each card takes its
// layers and inputs in, judges its load, places its inputs in its channels and computes a scaler
// record per layer.
void BM_RecomputeCycle(benchmark::State& state)
{
    const auto perCard = static_cast<std::size_t>(state.range(0));
    Chassis& c = chassis();
    c.showLayers(perCard);
    const std::list<COutputBoardSimulator*> cards(c.boards.begin(), c.boards.end());
    std::size_t records = 0;
    for (auto _ : state) {
        COutputBoardSimulator::mutipleThreadCalInputParams(cards);
        records = 0;
        for (COutputBoardSimulator* card : cards) {
            card->CalLayerAndInputUnderLoad();
            card->CalLayerAndInputFadeinFadeoutVideoChannel();
            card->updateScalerParam();
            records += card->getLayerParamsForFpga().size();
        }
    }
    c.showLayers(kLayersPerCard);
    state.counters["cards"] = static_cast<double>(cards.size());
    state.counters["records"] = static_cast<double>(records);
}

}  // namespace

BENCHMARK(BM_RecomputeCycle)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisplaySequence)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerSequence)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PowerOnDispatch)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
