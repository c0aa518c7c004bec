// Two input pushes and one input command, in process with logging off, pushes, saves and frames
// taken by sinks that drop them:
// - the active-video command 0x040a/01 (BM_ActiveVideoCommand/<entries>): one frame choosing the
//   active port of pairs on HDMI 2.0 x2 / DP 1.2 x2 cards, 4, 16 and 72 entries (72: 18 cards of
//   four ports, every port named once), alternating between two frames so every call changes
//   every flag (store, input groups, layer validity of the screens, the pushes and one save
//   request);
// - the input push bundle of a full input chassis (BM_InputBundle/<cards>): the 17 answers of each
//   of 1 and 18 HDMI x4 cards and the station state, filled into upload packets.
//
//   build/bench/paired_port_bench
#include "core/interface/CObjectFactory.h"
#include "core/interface/IDataToHost.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/upload/CUploadInputBoardManager.h"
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

constexpr ESubBoardID kPairedCard = static_cast<ESubBoardID>(0x32);
constexpr uint16_t kPairedSlots = 0x2000;

// `cards` paired-port cards of four ports each (two pairs), beside the chassis, in service.
void pairedCards(CDeviceSimulator& device, std::size_t cards)
{
    for (std::size_t c = 0; c < cards; ++c) {
        const auto slot = static_cast<uint16_t>(kPairedSlots + c);
        if (device.getSubBoardSimulator<CInputBoardSimulator*>(slot, kPairedCard, 1) != nullptr) {
            continue;
        }
        auto* card =
            dynamic_cast<CInputBoardSimulator*>(device.createSubBoardSimulator(slot, kPairedCard, BoardSet_Input, 1));
        if (card == nullptr) {
            continue;
        }
        for (uint8_t chip = 0; chip < 2; ++chip) {
            card->CreateInputPortSimulator(32, SAllChipIdx(chip), SFpgaChipPort(0));
            card->CreateInputPortSimulator(33, SAllChipIdx(chip), SFpgaChipPort(1));
        }
        card->updateAllPortIdx();
    }
}

// Command 0x040a/01 with `entries` entries naming the ports of the paired cards in turn, each
// made active when its index is odd (`odd`) or even.
Bytes activeVideo(std::size_t entries, bool odd)
{
    Bytes payload(16 + 16 * entries, 0);
    put(payload, 8, 16, 4);
    put(payload, 12, static_cast<uint32_t>(entries), 4);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = 16 + 16 * i;
        put(payload, at, static_cast<uint32_t>(kPairedSlots + i / 4), 2);
        payload[at + 2] = kPairedCard;
        payload[at + 5] = static_cast<uint8_t>(i % 4);
        payload[at + 6] = (i % 2 == 1) == odd ? 1 : 0;
    }
    Bytes frame = hostFrame(0x040a, payload);
    frame[2] = 0x01;
    return frame;
}

void BM_ActiveVideoCommand(benchmark::State& state)
{
    benchRoot();
    SSinks sinks;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    fillChassis(*device, 0);
    const auto entries = static_cast<std::size_t>(state.range(0));
    pairedCards(*device, (entries + 3) / 4);
    auto handler = CObjectFactory::createSharedPtrObject<CBaseFrame>("CHostToArmFrame040a01");
    const std::vector<std::shared_ptr<SFrameWrapper>> frames{wrap(activeVideo(entries, true)),
                                                             wrap(activeVideo(entries, false))};
    std::size_t next = 0;
    for (auto _ : state) {
        handler->setFrameWrapper(frames[next++ % frames.size()]);
        benchmark::DoNotOptimize(handler->process());
    }
}

void BM_InputBundle(benchmark::State& state)
{
    benchRoot();
    SSinks sinks;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    fillChassis(*device, static_cast<std::size_t>(state.range(0)));
    std::list<SBoard> keys;
    for (CInputBoardSimulator* card : device->getSubBoardSimulators<CInputBoardSimulator*>(1)) {
        if (card->GetBoardType() == kHdmi) {
            keys.push_back(card->getBoardKey());
        }
    }
    CUploadInputBoardManager bundle;
    std::size_t packets = 0;
    for (auto _ : state) {
        bundle.setSubBoards(keys);
        const CBaseFrame::FrameList frames = bundle.fillFrame(false);
        packets = frames.size();
        benchmark::DoNotOptimize(frames.data());
    }
    state.counters["cards"] = static_cast<double>(keys.size());
    state.counters["packets"] = static_cast<double>(packets);
}

}  // namespace

// The bundle first: its station part covers every card in service, the paired cards too.
BENCHMARK(BM_InputBundle)->Arg(1)->Arg(18)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ActiveVideoCommand)->Arg(4)->Arg(16)->Arg(72)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
