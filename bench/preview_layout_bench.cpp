// The mosaics of the preview card and what its outputs make of them, in process with logging off:
// the preview layout of 256 sources (64 input cards of four ports), the echo layout of 25 screens,
// and the regeneration of one output's layers when a new layout arrives (single page for the
// preview output, multi page for the echo output), states worked off with the pushes and saves
// dropped.
//
//   build/bench/preview_layout_bench
#include "core/interface/IDataToHost.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/output/previewBoard/CPortDisplay.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <vector>

namespace {

constexpr int kInputCards = 64;
constexpr int kScreens = 25;

void dropPushes(const IDataToHost::PushList& /*objects*/, EUploadMethod /*method*/) {}
void dropSaves(const SStoreParamItem& /*request*/) {}

// The chassis once: 64 four-input cards, the back board and the preview card with its two outputs.
CPreviewBoardSimulator* chassis()
{
    static CPreviewBoardSimulator* board = [] {
        spdlog::set_level(spdlog::level::off);
        IDataToHost::setUploadHandOffForTesting(&dropPushes);
        SStoreParamItem::setRequestHandOffForTesting(&dropSaves);
        CDeviceSimulator* device = CDeviceSimulator::getInstance();
        for (int c = 0; c < kInputCards; ++c) {
            auto* card = dynamic_cast<CInputBoardSimulator*>(device->createSubBoardSimulator(
                static_cast<uint16_t>(4096 + c), static_cast<ESubBoardID>(0x11), BoardSet_Input, 1));
            for (uint8_t p = 0; card != nullptr && card->getPortSimulators<CInputPortSimulator*>().size() < 4; ++p) {
                card->CreateInputPortSimulator(17, SAllChipIdx(0), SFpgaChipPort(p))->setPortIdxToBoard(p);
            }
        }
        device->createSubBoardSimulator(241, Board_Back, BoardSet_Back, 1);
        auto* preview = dynamic_cast<CPreviewBoardRK3588Simulator*>(
            device->createSubBoardSimulator(224, static_cast<ESubBoardID>(0xC1), BoardSet_Preview, 1));
        if (preview != nullptr) {
            std::vector<uint8_t> record(32 + 893, 0);
            record[0] = static_cast<uint8_t>(record.size());
            record[1] = static_cast<uint8_t>(record.size() >> 8);
            record[30] = static_cast<uint8_t>(893);
            record[31] = static_cast<uint8_t>(893 >> 8);
            record[32 + 421] = 2;
            record[32 + 422] = 0xB0;
            record[32 + 454] = 0xB0;
            record[32 + 455] = 1;
            preview->updateVideoInfo(F2A::tagSBoardInfo(record.data(), record.size()));
        }
        return preview;
    }();
    return board;
}

std::vector<std::shared_ptr<COutputGroup>> screens()
{
    std::vector<std::shared_ptr<COutputGroup>> list;
    for (int i = 0; i < kScreens; ++i) {
        list.push_back(std::make_shared<COutputGroup>(SScreenGroupId(static_cast<uint8_t>(i))));
    }
    return list;
}

previewboard::CPortDisplay* output(std::size_t index, uint8_t mode)
{
    CPreviewBoardSimulator* board = chassis();
    if (board == nullptr || board->getPreviewVideoOutputPortSimulators().size() <= index) {
        return nullptr;
    }
    previewboard::CPortDisplay* display = board->getPreviewVideoOutputPortSimulators()[index]->getPortDisplay();
    display->runSetter([&] { display->displayModeInfo().displayMode = mode; });
    return display;
}

void BM_PreviewLayout256Sources(benchmark::State& state)
{
    CPreviewBoardSimulator* board = chassis();
    if (board == nullptr || board->getPreviewLayout().size() != 4 * kInputCards) {
        state.SkipWithError("the chassis did not come up");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(board->getPreviewLayout());
    }
}
BENCHMARK(BM_PreviewLayout256Sources);

void BM_EchoLayout25Screens(benchmark::State& state)
{
    const auto list = screens();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CPreviewBoardSimulator::calEchoLayoutOf(list));
    }
}
BENCHMARK(BM_EchoLayout25Screens);

// Two layouts of the 256 sources, the second with the cards in reverse order, handed in by turns:
// every call replaces the 256 layout layers and regenerates the 100 layers on screen.
void BM_RegeneratePreviewOutput(benchmark::State& state)
{
    previewboard::CPortDisplay* display = output(0, previewboard::CPortDisplay::kModeSinglePage);
    CPreviewBoardSimulator* board = chassis();
    if (display == nullptr) {
        state.SkipWithError("no preview output");
        return;
    }
    const std::vector<tagSPreviewSignalLayout> forward = board->getPreviewLayout();
    std::vector<tagSPreviewSignalLayout> backward = forward;
    for (std::size_t i = 0; i < forward.size(); ++i) {
        backward[i].slot = forward[forward.size() - 1 - i].slot;
    }
    display->setPreviewLayoutLayers(forward, true);
    if (display->getCurrLayers().empty()) {
        state.SkipWithError("no layers generated (back board missing)");
        return;
    }
    bool flip = false;
    for (auto _ : state) {
        display->setPreviewLayoutLayers(flip ? forward : backward, true);
        flip = !flip;
    }
}
BENCHMARK(BM_RegeneratePreviewOutput);

// The echo output in multi page mode, 25 screens whose order turns round every call.
void BM_RegenerateEchoOutput(benchmark::State& state)
{
    previewboard::CPortDisplay* display = output(1, previewboard::CPortDisplay::kModeMultiPage);
    if (display == nullptr) {
        state.SkipWithError("no echo output");
        return;
    }
    const auto list = screens();
    const std::vector<tagSEchoScreenLayout> forward = CPreviewBoardSimulator::calEchoLayoutOf(list);
    std::vector<tagSEchoScreenLayout> backward = forward;
    for (std::size_t i = 0; i < forward.size(); ++i) {
        backward[i].outputGroupIdx = forward[forward.size() - 1 - i].outputGroupIdx;
    }
    bool flip = false;
    for (auto _ : state) {
        display->setEchoLayoutLayers(flip ? forward : backward, true);
        flip = !flip;
    }
}
BENCHMARK(BM_RegenerateEchoOutput);

}  // namespace

BENCHMARK_MAIN();
