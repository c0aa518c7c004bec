// Cost of the vsync command 0x1085/0x01 on a screen whose clock chips drive the output cards of 16
// video-port screens (the Quillon product: 16 net-port cards, one screen mapped onto each, the
// requested one onto all of them): every
// screen on the chips takes the kind and is saved, its answers are handed on, and one send of the
// output positions and the clock frames covers them all. Measured from the handler's start to the
// last frame handed to the link (a sink that drops it); pushes and saves are dropped. Rounds switch
// between following an input and following the output clock, so every round changes the screens.
//
//   build/bench/screen_vsync_bench
#include "core/interface/CBaseFrame.h"
#include "core/interface/CObjectFactory.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/IFpgaFrameOutput.h"
#include "module/toFpgaFrame/pllConfig/CArmToFpgaPLLConfig.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "support/ScreenTestKit.h"
#include "support/TempRoot.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr auto kNetportCard = static_cast<ESubBoardID>(0x84);
constexpr uint8_t kPortsPerCard = 4;
constexpr uint8_t kScreens = 16;

// Counts what reaches the link and drops it.
class CountingOutput : public IFpgaFrameOutput {
public:
    void sendAtOnce(const std::shared_ptr<SFrameWrapper>& /*frame*/) override { ++frames; }
    void queue(const std::shared_ptr<SFrameWrapper>& /*frame*/) override { ++frames; }
    bool queue(const std::shared_ptr<COutputBaseFrame>& /*frame*/) override
    {
        ++frames;
        return true;
    }
    bool queueSpi(const std::shared_ptr<COutputBaseFrame>& /*frame*/) override
    {
        ++frames;
        return true;
    }
    void rawHeader(taSRawContextMac& header) override { header = {}; }

    std::atomic<uint64_t> frames{0};
};

void dropPushes(const IDataToHost::PushList& /*objects*/, EUploadMethod /*method*/) {}
void dropSaves(const SStoreParamItem& /*request*/) {}

struct Chassis {
    Chassis()
    {
        static TempRoot root{true};
        spdlog::set_level(spdlog::level::off);
        CBaseFrame::setDeviceSimulatorHook([] { return CDeviceSimulator::getInstance(); });
        CDifferenceTypeFactory::getInstance();
        CDifferenceTypeFactory::updateConfigJson(EDeviceID::Quillon, false);
        CArmToFpgaFrame::setFrameOutputForTesting(&output);
        IDataToHost::setUploadHandOffForTesting(&dropPushes);
        SStoreParamItem::setRequestHandOffForTesting(&dropSaves);
        CDeviceSimulator* device = CDeviceSimulator::getInstance();
        device->createSubBoardSimulator(241, Board_Back, BoardSet_Back, 1);
        uint16_t global = 0;
        uint8_t id = 1;
        for (uint16_t slot : device->getSlotConfig()->GetOutputSlots()) {
            if (id > kScreens) {
                break;
            }
            auto* card = dynamic_cast<COutputBoardSimulator*>(
                device->createSubBoardSimulator(slot, kNetportCard, BoardSet_Output, 1));
            if (card == nullptr) {
                continue;
            }
            for (uint8_t port = 0; port < kPortsPerCard; ++port) {
                card->createPortSimulator<CNetportSimulator>(SAllChipIdx(0), SFpgaChipPort(port), SGlobalPort(global++),
                                                             port);
            }
            auto screen = screenkit::listedScreen(SScreenGroupId(id));
            screenkit::mapCard(screen, card);
            screens.push_back(screen);
            cards.push_back(card);
            ++id;
        }
        // The requested screen spans every card, so its chips are all the chips of the 16 screens.
        for (COutputBoardSimulator* card : cards) {
            screenkit::mapCard(screens.front(), card);
        }
    }
    ~Chassis()
    {
        IDataToHost::setUploadHandOffForTesting(nullptr);
        SStoreParamItem::setRequestHandOffForTesting(nullptr);
        CArmToFpgaFrame::setFrameOutputForTesting(nullptr);
    }

    static std::vector<uint8_t> command(uint8_t vsync)
    {
        hostframe_test::SHostFrame request;
        request.cmd = 0x1085;
        request.sub = 0x01;
        request.payload = {1, vsync};
        return request.bytes();
    }

    CountingOutput output;
    std::vector<std::shared_ptr<COutputGroup>> screens;
    std::vector<COutputBoardSimulator*> cards;
};

Chassis& chassis()
{
    static Chassis made;
    return made;
}

void BM_VsyncOnSharedClockChips(benchmark::State& state)
{
    Chassis& c = chassis();
    auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>("CHostToArmFrame108501");
    CArmToFpgaFrame* engine = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getArmToFpgaFrame();
    CArmToFpgaPLLConfig* pll = engine != nullptr ? engine->getPllconfig() : nullptr;
    if (handler == nullptr || pll == nullptr || c.screens.size() != kScreens) {
        state.SkipWithError("no handler, PLL item or screens");
        return;
    }
    state.counters["chips"] =
        static_cast<double>(pll->GetSI5345ChipIdx(c.screens.front()->getOutputPort()->getOutputBoardKeys()).size());
    const std::vector<uint8_t> frames[2] = {Chassis::command(from_input), Chassis::command(from_odck)};
    std::size_t round = 0;
    const uint64_t before = c.output.frames.load();
    for (auto _ : state) {
        handler->setFrameWrapper(hostframe_test::makeFrame(frames[round++ % 2]));
        benchmark::DoNotOptimize(handler->process());
    }
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(c.output.frames.load() - before), benchmark::Counter::kAvgIterations);
    uint32_t following = 0;
    for (const auto& screen : c.screens) {
        following += screen->getVsync()->GetVsyncInfo().vsync == (round % 2 == 1 ? from_input : from_odck) ? 1 : 0;
    }
    state.counters["screensFollowing"] = following;
}
BENCHMARK(BM_VsyncOnSharedClockChips)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
