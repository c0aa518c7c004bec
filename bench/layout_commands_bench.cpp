// The receiving-card layouts of many net ports at once (0x0b33/01), in process and with logging off:
// RJ45 x20 cards in every output slot, all their ports on one screen, and a full command: a host
// frame of at most 65535 bytes filled with blocks of `cards` receiving cards each, at most 40 blocks
// per output slot (128 cards: 31 blocks, the most records a frame holds; 8 cards: the most blocks).
// Measured from the handler's start to the parallel frame of all layout frames handed to the
// link's queue (a sink that drops it); the layouts stored and the save request are part of it.
//
//   build/bench/layout_commands_bench
#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "support/ScreenTestKit.h"

#include "InputChassisBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace inputbench;

constexpr uint8_t kRJ45x20 = 0x84;
constexpr std::size_t kBlocksPerSlot = 40;
constexpr uint8_t kPortsPerCard = 20;
constexpr std::size_t kMaxHostFrame = 65535;
constexpr std::size_t kHeadBytes = 16 + 32;

// An RJ45 x20 card in every output slot, twenty net ports each, numbered across the device.
void fillOutputSlots(CDeviceSimulator& device)
{
    CDifferenceTypeFactory::getInstance();
    CDifferenceTypeFactory::updateConfigJson(EDeviceID::Moraine, false);
    device.createSubBoardSimulator(241, Board_Back, BoardSet_Back, 1);
    uint16_t global = 0;
    for (uint16_t slot : device.getSlotConfig()->GetOutputSlots()) {
        auto* card = dynamic_cast<COutputBoardSimulator*>(
            device.createSubBoardSimulator(slot, static_cast<ESubBoardID>(kRJ45x20), BoardSet_Output, 1));
        if (card == nullptr) {
            continue;
        }
        for (uint8_t port = 0; port < kPortsPerCard; ++port) {
            auto* net = card->createPortSimulator<CNetportSimulator>(EVideoPortType{0x02}, SAllChipIdx(1 + port / 10),
                                                                     SFpgaChipPort(port % 10), card, nullptr);
            net->SetGlobalPortIdx(SGlobalPort(global++));
            net->setPortIdxToBoard(port);
        }
    }
}

void BM_FullLayoutCommand(benchmark::State& state)
{
    benchRoot();
    SSinks sinks;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    static const bool filled = (fillOutputSlots(*device), true);
    benchmark::DoNotOptimize(filled);
    // Layout frames go only to cards whose ports serve a screen.
    auto screen = screenkit::listedScreen(SScreenGroupId(1), OgScreenType_Saved);
    std::vector<uint16_t> ports;
    for (CNetportOrFiberBoardSimulator* card : device->getSubBoardSimulators<CNetportOrFiberBoardSimulator*>(1)) {
        for (CNetportSimulator* port : card->getPortSimulators<CNetportSimulator*>()) {
            screenkit::serveScreen(port, screen);
            ports.push_back(port->GetGlobalPortIdx().getValue());
        }
    }
    if (screen == nullptr || ports.empty()) {
        state.SkipWithError(screen == nullptr ? "no screen" : "no net ports in service");
        return;
    }
    const auto cards = static_cast<std::size_t>(state.range(0));
    const std::size_t blocks = std::min(kBlocksPerSlot * device->getSlotConfig()->GetOutputSlots().size(),
                                        (kMaxHostFrame - kHeadBytes) / (16 + 16 * cards));
    // Two payloads that differ in every record, so that each call stores every layout.
    std::vector<std::shared_ptr<SFrameWrapper>> frames;
    for (uint16_t base : {0, 1000}) {
        Bytes payload(32, 0);
        put(payload, 0, static_cast<uint32_t>(blocks), 4);
        put(payload, 4, 16, 4);
        put(payload, 8, static_cast<uint32_t>(blocks * cards), 4);
        for (std::size_t b = 0; b < blocks; ++b) {
            Bytes slot(16, 0);
            put(slot, 0, ports[b % ports.size()], 2);
            put(slot, 5, cards, 2);
            payload.insert(payload.end(), slot.begin(), slot.end());
            for (std::size_t c = 0; c < cards; ++c) {
                Bytes record(16, 0);
                for (std::size_t w = 0; w < 5; ++w) {
                    put(record, 2 * w, static_cast<uint16_t>(base + c * 5 + w), 2);
                }
                payload.insert(payload.end(), record.begin(), record.end());
            }
        }
        Bytes bytes = hostFrame(0x0b33, payload);
        bytes[2] = 0x01;
        frames.push_back(wrap(bytes));
    }
    auto handler = CObjectFactory::createSharedPtrObject<CBaseFrame>("CHostToArmFrame0b3301");
    std::size_t next = 0;
    for (auto _ : state) {
        handler->setFrameWrapper(frames[next++ % frames.size()]);
        benchmark::DoNotOptimize(handler->process());
    }
    state.counters["net_ports"] = static_cast<double>(ports.size());
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["payload_kB"] = static_cast<double>(frames[0]->bufferSize) / 1024.0;
    state.counters["parallel_frames_per_call"] =
        benchmark::Counter(static_cast<double>(sinks.frames.frames), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_FullLayoutCommand)->Arg(128)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
