// Cost of the cover command 0x10a8/0x0a on a screen of many port areas while 16 video-port screens
// share the chassis: each round gives screen 1 a new list (the areas move by one pixel), so every
// round takes the changed branch: the cover, the ports written and released, the canvases, the
// pushes and the kinds handed to the frame engine. Pushes and saves are dropped; frames are built,
// not sent.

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
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "support/DiscardedFpgaOutput.h"
#include "support/ScreenTestKit.h"
#include "support/TempRoot.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <vector>

namespace {

constexpr auto kNetportCard = static_cast<ESubBoardID>(0x84);
constexpr uint8_t kPortsPerCard = 16;
constexpr uint8_t kScreens = 16;

void dropPushes(const IDataToHost::PushList& /*objects*/, EUploadMethod /*method*/) {}
void dropSaves(const SStoreParamItem& /*request*/) {}

void put(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Sixteen net-port cards of 16 ports and 16 video-port screens, each mapped onto one card; the
// screens after the first follow genlock, so the first one's walk over the clock chips looks at all.
struct Chassis {
    Chassis()
    {
        static TempRoot root{true};
        spdlog::set_level(spdlog::level::off);
        // The handlers reach the device model through the hook the composition root sets.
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
                card->createPortSimulator<CNetportSimulator>(SAllChipIdx(port / 4), SFpgaChipPort(port % 4),
                                                             SGlobalPort(global++), port);
            }
            cards.push_back(card);
            auto screen = screenkit::listedScreen(SScreenGroupId(id));
            screen->getVsync()->SetVsync(from_genlock);
            screenkit::mapCard(screen, card);
            ++id;
        }
    }
    ~Chassis()
    {
        IDataToHost::setUploadHandOffForTesting(nullptr);
        SStoreParamItem::setRequestHandOffForTesting(nullptr);
        CArmToFpgaFrame::setFrameOutputForTesting(nullptr);
    }

    // A cover of screen 1 with `areas` records spread over all cards, each `shift` pixels right.
    std::vector<uint8_t> cover(std::size_t areas, int32_t shift) const
    {
        hostframe_test::SHostFrame request;
        request.cmd = 0x10a8;
        request.sub = 0x0a;
        request.payload.assign(24 + areas * 32, 0);
        request.payload[0] = 1;
        put(request.payload, 8, static_cast<uint32_t>(areas), 4);
        put(request.payload, 12, 32, 4);
        for (std::size_t k = 0; k < areas; ++k) {
            COutputBoardSimulator* card = cards[k / kPortsPerCard % cards.size()];
            const std::size_t at = 24 + k * 32;
            put(request.payload, at + 4, card->GetSlot(), 2);
            request.payload[at + 6] = static_cast<uint8_t>(card->GetBoardType());
            request.payload[at + 9] = static_cast<uint8_t>(k % kPortsPerCard);
            put(request.payload, at + 16, static_cast<uint32_t>(static_cast<int32_t>(k) * 64 + shift), 4);
            put(request.payload, at + 24, 64, 4);
            put(request.payload, at + 28, 64, 4);
        }
        return request.bytes();
    }

    CDiscardedFpgaOutput output;
    std::vector<COutputBoardSimulator*> cards;
};

Chassis& chassis()
{
    static Chassis made;
    return made;
}

void BM_CoverCommand(benchmark::State& state)
{
    Chassis& c = chassis();
    const auto areas = static_cast<std::size_t>(state.range(0));
    const std::vector<uint8_t> frames[2] = {c.cover(areas, 0), c.cover(areas, 1)};
    auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>("CHostToArmFrame10a80a");
    if (handler == nullptr) {
        state.SkipWithError("no handler");
        return;
    }
    std::size_t round = 0;
    for (auto _ : state) {
        handler->setFrameWrapper(hostframe_test::makeFrame(frames[round++ % 2]));
        benchmark::DoNotOptimize(handler->process());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CoverCommand)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
