// Command 006330 adding 100 layers to the preview output of the RK3588 card in the custom mode, in
// process with logging off: from the handler taking the frame to the last ATP packet of the layers
// queued for the card (pushes and saves dropped; the layers removed again, untimed, between rounds).
//
//   build/bench/preview_commands_bench
#include "core/interface/CObjectFactory.h"
#include "core/interface/IDataToHost.h"
#include "core/interface/SFrameWrapper.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/output/previewBoard/CPortDisplay.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"
#include "module/subBoard/preview/CAtpFrame.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <vector>

namespace {

// Times one handler as it adds a full set of layers to a preview output, using a request frame
// assembled by hand. The output is set up once, with pushes, saves and packets diverted to
// functions that do nothing, and is then kept for the whole process. The frame bytes are built
// once before the loop, and each round wraps them anew and processes them. With the timer paused,
// the round then checks the layer count and removes the layers, so that the next one starts from
// the same state.
constexpr int kLayers = 100;

void dropPushes(const IDataToHost::PushList& /*objects*/, EUploadMethod /*method*/) {}
void dropSaves(const SStoreParamItem& /*request*/) {}

previewboard::CPortDisplay* previewOutput()
{
    // The lambda runs on the first call only, and a null result is kept as well, so a failed setup
    // is not tried again.
    static previewboard::CPortDisplay* display = []() -> previewboard::CPortDisplay* {
        spdlog::set_level(spdlog::level::off);
        // These replacements go in before the card is created, so its setup already runs with
        // them.
        IDataToHost::setUploadHandOffForTesting(&dropPushes);
        SStoreParamItem::setRequestHandOffForTesting(&dropSaves);
        CAtpFrame::setSinkForTesting([](const std::shared_ptr<SFrameWrapper>& /*packet*/) {});
        auto* preview =
            dynamic_cast<CPreviewBoardRK3588Simulator*>(CDeviceSimulator::getInstance()->createSubBoardSimulator(
                224, static_cast<ESubBoardID>(0xC1), BoardSet_Preview, 1));
        if (preview == nullptr) {
            return nullptr;
        }
        // A 32-byte head and an 893-byte body, 925 bytes in all. Both lengths are stored low byte
        // first: 925 is 0x039D, giving 0x9D and 0x03, and 893 is 0x037D, giving 0x7D and 0x03.
        std::vector<uint8_t> record(32 + 893, 0);
        record[0] = static_cast<uint8_t>(record.size());
        record[1] = static_cast<uint8_t>(record.size() >> 8);
        record[30] = static_cast<uint8_t>(893);
        record[31] = static_cast<uint8_t>(893 >> 8);
        record[32 + 421] = 1;
        record[32 + 422] = 0xB0;
        preview->updateVideoInfo(F2A::tagSBoardInfo(record.data(), record.size()));
        preview->startDone();
        // Asked for only after the record has been handed over and the start finished; an empty
        // list counts as a failed setup.
        const auto ports = preview->getPreviewVideoOutputPortSimulators();
        if (ports.empty()) {
            return nullptr;
        }
        previewboard::CPortDisplay* d = ports.front()->getPortDisplay();
        d->setDisplayModeInfo({previewboard::CPortDisplay::kModeCustom, 5});
        return d;
    }();
    return display;
}

// The request: command 0x0063/0x30 for output 0 of the card with `kLayers` 56-byte layer items.
std::vector<uint8_t> addLayersFrame()
{
    // The values 224, 0xC1 and 0xB0 repeat those used to set up the card and must change with
    // them. Byte 8 is the item size and byte 10 the number of items; as one byte, that limits
    // kLayers to 255.
    std::vector<uint8_t> payload = {224, 0, 0xC1, 0, 0xB0, 0, 0, 0, 56, 0, kLayers, 0, 0, 0, 0, 0};
    for (int i = 0; i < kLayers; ++i) {
        std::vector<uint8_t> item(56, 0);
        item[4] = 1;
        item[12] = static_cast<uint8_t>(i % 8);
        item[24] = static_cast<uint8_t>(i);
        item[28] = 0x80;  // 128 x 72
        item[30] = 72;
        payload.insert(payload.end(), item.begin(), item.end());
    }
    std::vector<uint8_t> frame(16, 0);
    frame[0] = 0x63;
    frame[2] = 0x30;
    frame[7] = 0xFF;
    frame[8] = 0xFF;
    // The length counts the frame's own 16 bytes: 16 + 16 + 100 x 56 = 5632, or 0x1600, stored as
    // 0x00 then 0x16.
    const std::size_t length = frame.size() + payload.size();
    frame[3] = static_cast<uint8_t>(length);
    frame[4] = static_cast<uint8_t>(length >> 8);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

void BM_AddHundredLayers(benchmark::State& state)
{
    previewboard::CPortDisplay* display = previewOutput();
    auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>("CHostToArmFrame006330");
    if (display == nullptr || handler == nullptr) {
        state.SkipWithError("no preview card or handler");
        return;
    }
    const std::vector<uint8_t> bytes = addLayersFrame();
    std::vector<uint32_t> ids(kLayers);
    for (int i = 0; i < kLayers; ++i) {
        ids[static_cast<std::size_t>(i)] = static_cast<uint32_t>(i);
    }
    for (auto _ : state) {
        // Each round gets a new wrapper, so allocating it and handing over the bytes are part of
        // the measured time.
        auto frame = std::make_shared<SFrameWrapper>();
        frame->setData(bytes.data(), bytes.size());
        frame->channelType = FrameChannelType_HTA_LAN;
        handler->setFrameWrapper(frame);
        handler->process();
        state.PauseTiming();
        // The count must be exact, so layers left over from an earlier round are noticed as well
        // as missing ones.
        if (display->getCurrLayers().size() != static_cast<std::size_t>(kLayers)) {
            state.SkipWithError("the layers were not added");
            break;
        }
        display->removeCurrLayers(ids);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddHundredLayers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
