// Cost of the image packets of a picture display for one net-port card: decoding the stored
// picture a row at a time, cutting and stretching each row to the display, and reading it into
// packets of at most 342 pixels. Frames are built, not sent. Displays: 0, a 1920 x 1080 PNG at its
// own size (1080 x 6 packets); 1, a 4096 x 4096 JPEG of one scan at its own size (4096 x 12); 2, a
// 64 x 32 PNG stretched to 4096 x 4096 (4096 x 12).

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdPic.h"
#include "platform/graphics/CJpegCompressor.h"
#include "platform/graphics/CRgbaBitmap.h"
#include "support/DiscardedFpgaOutput.h"
#include "support/ScreenTestKit.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds the image packets of three picture displays on a simulated net-port card and reports how
// many packets and bytes one build gives. The first benchmark call constructs one static chassis,
// which creates the boards, registers each display with the screen and writes a generated PNG or
// JPEG where the screen says it stores that picture. Later calls share that chassis, so none of
// this setup is timed. A row's index in the display table is also its OSD id and its benchmark
// argument.
constexpr auto kNetportCard = static_cast<ESubBoardID>(0x84);
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A picture with some detail, so that decoding is not trivial.
CRgbaBitmap detailed(int width, int height)
{
    CRgbaBitmap bitmap;
    // A failed allocation returns the bitmap as it is, and writePng tests for that with empty().
    if (!bitmap.allocate(width, height)) {
        return bitmap;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = bitmap.pixelAt(x, y);
            // The casts keep the low eight bits, so the values wrap across the picture: at x =
            // 300, y = 5 the bytes are 41 (297 - 256), 132 (900 - 768) and 5.
            p[0] = static_cast<uint8_t>(x ^ y);
            p[1] = static_cast<uint8_t>(x * 3);
            p[2] = static_cast<uint8_t>(y);
            p[3] = 0xFF;
        }
    }
    return bitmap;
}

bool writePng(const std::string& path, int width, int height)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const CRgbaBitmap bitmap = detailed(width, height);
    // libpng's simplified API needs the structure zeroed and its version set before the write
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // The empty test comes first, so a bitmap that was not allocated never reaches libpng. A row
    // stride of 0 means tightly packed rows, here width x 4 bytes.
    return !bitmap.empty() && png_image_write_to_file(&image, path.c_str(), 0, bitmap.pixels(), 0, nullptr) != 0;
}

bool writeJpeg(const std::string& path, int width, int height)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<uint8_t> jpeg;
    if (!CJpegCompressor::compress(detailed(width, height), 90, jpeg)) {
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    // A file that could not be opened leaves the stream failed, so this also reports a bad path.
    return static_cast<bool>(out);
}

// The extension of the file name chooses the encoder. Sizes are narrowed to 16 bits when the
// display is registered, so they must stay within 65535.
struct SDisplay {
    const char* file;
    int width, height;  // the picture's
    int shownWidth, shownHeight;
};
// Keep the order in step with the Arg values below. The shown width decides the packets of a row:
// 1920 pixels take five of 342 and one of 210, 4096 take eleven of 342 and one of 334.
constexpr SDisplay kDisplays[] = {
    {"picture.png", kWidth, kHeight, kWidth, kHeight},
    {"largest.jpg", 4096, 4096, 4096, 4096},
    {"small.png", 64, 32, 4096, 4096},
};

struct Chassis {
    Chassis()
    {
        // Being static and finished before the chassis is, the root is destroyed after it at exit.
        static TempRoot root{true};
        spdlog::set_level(spdlog::level::off);
        // Set before the first board is created, so that frames made during setup go to this
        // output too. It points at a member, so the chassis must outlive frame building.
        CArmToFpgaFrame::setFrameOutputForTesting(&output);
        CDeviceSimulator* device = CDeviceSimulator::getInstance();
        device->createSubBoardSimulator(241, Board_Back, BoardSet_Back, 1);
        screen = screenkit::listedScreen(SScreenGroupId(1));
        card = dynamic_cast<COutputBoardSimulator*>(
            device->createSubBoardSimulator(4100, kNetportCard, BoardSet_Output, 1));
        // A null card skips the port setup, and the benchmark then stops with an error.
        if (card != nullptr) {
            auto* port =
                card->createPortSimulator<CNetportSimulator>(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(0), 0);
            screenkit::serveScreen(port, screen);
            port->SetFobOrNobOutputPortArea(SCanvasRect{0, 0, kWidth, kHeight});
            card->CalCanvasSize();
            screenkit::mapCard(screen, card);
        }
        ready = true;
        for (std::size_t i = 0; i < std::size(kDisplays); ++i) {
            const SDisplay& d = kDisplays[i];
            const SOsdId osd(static_cast<uint8_t>(i));
            tagSOGOsdPicInfo info;
            info.osdAttr.type = EOsdType_Picture;
            info.osdAttr.enable = 1;
            info.osdAttr.display = {0, 0, static_cast<uint16_t>(d.shownWidth), static_cast<uint16_t>(d.shownHeight)};
            info.osdAttr.pictureSize = {static_cast<uint16_t>(d.width), static_cast<uint16_t>(d.height)};
            info.picParam.fileName = d.file;
            // The cut covers the whole picture, so the third display is a pure stretch: 64 times
            // across and 128 times down.
            info.picParam.tailor = {0, 0, static_cast<uint16_t>(d.width), static_cast<uint16_t>(d.height)};
            screen->getOsdPic()->createOsdPicParamm(osd, info);
            const std::string path = screen->getOsdPic()->getStoreOsdSrcImgFilePath(osd);
            // Once one write has failed, the short circuit skips the remaining files and ready
            // stays false.
            ready = ready && (std::string(d.file).ends_with(".jpg") ? writeJpeg(path, d.width, d.height)
                                                                    : writePng(path, d.width, d.height));
        }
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
        // Making the list, adding up its sizes and freeing it all fall inside the timed loop.
        CArmToFpgaFrameOsdPic::FrameList list =
            CArmToFpgaFrameOsdPic::sendOsdImageData_ex(c.screen, SOsdId(static_cast<uint8_t>(state.range(0))));
        // Assigned, not added up, so the counters describe a single build however many iterations
        // run.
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
BENCHMARK(BM_PictureImagePackets)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
