// Cost of the image packets of a 1920 x 1080 picture display for one net-port card: decoding the
// stored PNG, cropping and scaling it to the display, and reading it row by row into 1080 x 6
// packets of at most 342 pixels. Frames are built, not sent.

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdPic.h"
#include "support/DiscardedFpgaOutput.h"
#include "support/ScreenTestKit.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr auto kNetportCard = static_cast<ESubBoardID>(0x84);
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A picture with some detail, so that decoding is not trivial.
bool writePicture(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            raw.insert(raw.end(),
                       {static_cast<uint8_t>(x ^ y), static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y), 0xFF});
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, raw.data(), 0, nullptr) != 0;
}

struct Chassis {
    Chassis()
    {
        static TempRoot root{true};
        spdlog::set_level(spdlog::level::off);
        CArmToFpgaFrame::setFrameOutputForTesting(&output);
        CDeviceSimulator* device = CDeviceSimulator::getInstance();
        device->createSubBoardSimulator(241, Board_Back, BoardSet_Back, 1);
        screen = screenkit::listedScreen(SScreenGroupId(1));
        card = dynamic_cast<COutputBoardSimulator*>(
            device->createSubBoardSimulator(4100, kNetportCard, BoardSet_Output, 1));
        if (card != nullptr) {
            auto* port =
                card->createPortSimulator<CNetportSimulator>(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(0), 0);
            screenkit::serveScreen(port, screen);
            port->SetFobOrNobOutputPortArea(SCanvasRect{0, 0, kWidth, kHeight});
            card->CalCanvasSize();
            screenkit::mapCard(screen, card);
        }
        tagSOGOsdPicInfo info;
        info.osdAttr.type = EOsdType_Picture;
        info.osdAttr.enable = 1;
        info.osdAttr.display = {0, 0, kWidth, kHeight};
        info.osdAttr.pictureSize = {kWidth, kHeight};
        info.picParam.fileName = "picture.png";
        info.picParam.tailor = {0, 0, kWidth, kHeight};
        screen->getOsdPic()->createOsdPicParamm(SOsdId(0), info);
        ready = writePicture(screen->getOsdPic()->getStoreOsdSrcImgFilePath(SOsdId(0)));
    }
    CDiscardedFpgaOutput output;
    std::shared_ptr<COutputGroup> screen;
    COutputBoardSimulator* card = nullptr;
    bool ready = false;
};

Chassis& chassis()
{
    static Chassis instance;
    return instance;
}

void BM_PictureImagePackets(benchmark::State& state)
{
    Chassis& c = chassis();
    if (!c.ready || c.card == nullptr) {
        state.SkipWithError("no chassis");
        return;
    }
    std::size_t packets = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        CArmToFpgaFrameOsdPic::FrameList list = CArmToFpgaFrameOsdPic::sendOsdImageData_ex(c.screen, SOsdId(0));
        packets = list.size();
        bytes = 0;
        for (const auto& frame : list) {
            bytes += frame->bufferSize;
        }
        benchmark::DoNotOptimize(list);
    }
    state.counters["packets"] = static_cast<double>(packets);
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PictureImagePackets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
