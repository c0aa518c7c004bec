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
#include "module/toFpgaFrame/IFpgaFrameOutput.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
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

// Nothing leaves: only the building is measured.
class DroppingOutput : public IFpgaFrameOutput {
public:
    void sendAtOnce(const std::shared_ptr<SFrameWrapper>& /*frame*/) override {}
    void queue(const std::shared_ptr<SFrameWrapper>& /*frame*/) override {}
    bool queue(const std::shared_ptr<COutputBaseFrame>& /*frame*/) override { return true; }
    bool queueSpi(const std::shared_ptr<COutputBaseFrame>& /*frame*/) override { return true; }
    void rawHeader(taSRawContextMac& header) override { header = {}; }
};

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
// every port serving screen 1, each card showing four layers.
struct Chassis {
    explicit Chassis(std::size_t cards)
    {
        benchRoot();
        spdlog::set_level(spdlog::level::off);
        CArmToFpgaFrame::setFrameOutputForTesting(&output);
        CDeviceSimulator* device = CDeviceSimulator::getInstance();
        back = device->createSubBoardSimulator(241, Board_Back, BoardSet_Back, 1);
        screen = std::make_shared<COutputGroup>(SScreenGroupId(1));
        std::list<SBoard> screenKeys;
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
                    net->setOutputGroup(screen);
                }
            }
            std::vector<COutputBoardSimulator::LayerParamForFpga> layers(kLayersPerCard);
            for (auto& layer : layers) {
                layer.fill(0x5A);
                layer.back() = 1;
            }
            card->setLayerParamsForFpga(std::move(layers));
            boards.push_back(card);
            screenKeys.push_back(card->getBoardKey());
        }
        screen->getOutputPort()->setOutputBoardKeysForTesting(screenKeys, {});
        engine = device->getDeviceSimulatorHelper()->getArmToFpgaFrame();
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

    DroppingOutput output;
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

}  // namespace

BENCHMARK(BM_DisplaySequence)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerSequence)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PowerOnDispatch)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
