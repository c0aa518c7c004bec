// Cost of a 3840 x 2160 background picture for the output cards of one screen: decoding it (only
// its shown rows kept), looking its pixels up for each card's part of the canvas and cutting them
// into packets of 342 pixels, the cards' packets in turn, over 4 and over 8 net-port cards; once
// all in one list, once a piece at a time as the apply sends them. The packets are built, not
// sent; the counters give the packets and the time the raw link's 50 us pacing takes to send them
// (the cards are paced side by side, so the card with the most packets sets it).

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/toFpgaFrame/CA2FBackgroundImgFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "platform/graphics/CJpegCompressor.h"
#include "platform/graphics/CRgbaBitmap.h"
#include "support/DiscardedFpgaOutput.h"
#include "support/ScreenTestKit.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace {

constexpr auto kNetportCard = static_cast<ESubBoardID>(0x84);
constexpr uint32_t kWidth = 3840;
constexpr uint32_t kHeight = 2160;

// A 4K picture with some detail, so the decoder does real work.
void writePicture(const std::string& path)
{
    CRgbaBitmap bitmap;
    bitmap.allocate(kWidth, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t* pixel = bitmap.pixelAt(static_cast<int>(x), static_cast<int>(y));
            pixel[0] = static_cast<uint8_t>(x);
            pixel[1] = static_cast<uint8_t>(y);
            pixel[2] = static_cast<uint8_t>(x ^ y);
            pixel[3] = 0xFF;
        }
    }
    std::vector<uint8_t> bytes;
    CJpegCompressor::compress(bitmap, 90, bytes);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One screen of the 4K canvas per card count, its cards side by side in columns.
struct Chassis {
    Chassis()
    {
        static TempRoot root{true};
        spdlog::set_level(spdlog::level::off);
        CArmToFpgaFrame::setFrameOutputForTesting(&output);
        CDeviceSimulator::getInstance()->createSubBoardSimulator(241, Board_Back, BoardSet_Back, 1);
    }
    std::list<SBoard> cardsOf(int count)
    {
        auto& boards = screens[count];
        if (!boards.empty()) {
            return boards;
        }
        CDeviceSimulator* device = CDeviceSimulator::getInstance();
        auto screen = screenkit::listedScreen(SScreenGroupId(static_cast<uint8_t>(count)));
        screen->getLayer()->SetOGCanvasSize({kWidth, kHeight});
        const uint32_t column = kWidth / static_cast<uint32_t>(count);
        for (int k = 0; k < count; ++k) {
            const auto slot = static_cast<uint16_t>(4100 + 16 * count + k);
            auto* card = dynamic_cast<COutputBoardSimulator*>(
                device->createSubBoardSimulator(slot, kNetportCard, BoardSet_Output, 1));
            auto* port =
                card->createPortSimulator<CNetportSimulator>(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(0), 0);
            screenkit::serveScreen(port, screen);
            port->SetFobOrNobOutputPortArea(SCanvasRect{static_cast<int32_t>(column * k), 0, column, kHeight});
            card->CalCanvasSize();
            screenkit::mapCard(screen, card);
            boards.push_back(card->getBoardKey());
        }
        COutputGroupBackgroundImage& image = *screen->getImage();
        writePicture(image.getStoreBkgImgDir(0) + "/src/srcImage");
        image.setImageInfos(0, 0, 1, {{0, 0, "4k", ""}});
        return boards;
    }
    CDiscardedFpgaOutput output;
    std::map<int, std::list<SBoard>> screens;
};

Chassis& chassis()
{
    static Chassis instance;
    return instance;
}

void BM_CutPictureForCards(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::list<SBoard> boards = chassis().cardsOf(count);
    std::size_t packets = 0;
    std::map<uint16_t, std::size_t> perCard;
    for (auto _ : state) {
        const auto frames = CA2FBackgroundImgFrame::backgroundImageData_ex(boards);
        packets = frames.size();
        perCard.clear();
        for (const auto& w : frames) {
            ++perCard[w->slot];
        }
        benchmark::DoNotOptimize(frames);
    }
    std::size_t most = 0;
    for (const auto& [slot, n] : perCard) {
        most = std::max(most, n);
    }
    state.counters["packets"] = static_cast<double>(packets);
    state.counters["paced_send_ms"] = static_cast<double>(most) * CA2FBackgroundImgFrame::kPacketIntervalUs / 1000.0;
}
BENCHMARK(BM_CutPictureForCards)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CutPictureInPieces(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::list<SBoard> boards = chassis().cardsOf(count);
    std::size_t packets = 0;
    std::size_t pieces = 0;
    for (auto _ : state) {
        packets = 0;
        pieces = 0;
        CA2FBackgroundImgFrame::backgroundImageData_ex(boards, [&](CA2FBackgroundImgFrame::FrameList piece) {
            packets += piece.size();
            ++pieces;
            benchmark::DoNotOptimize(piece);
            return true;
        });
    }
    state.counters["packets"] = static_cast<double>(packets);
    state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_CutPictureInPieces)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
