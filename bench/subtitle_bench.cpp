// Cost of one subtitle of 2048 bytes (the longest text a host may send): laying it out and
// rendering it into the one-bit picture, and building its frames for one net-port card (the
// picture packets and the parameters with their back-board copies). Frames are built, not sent.

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/osd/COsdParamCalculation.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdParam.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdSubtitle.h"
#include "runtime/picture/CSkia.h"
#include "support/DiscardedFpgaOutput.h"
#include "support/ScreenTestKit.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace {

constexpr auto kNetportCard = static_cast<ESubBoardID>(0x84);

// 2048 bytes of text: ASCII, or characters of three bytes (fewer, wider glyphs).
tagSOGOsdSubtitleInfo subtitle(bool wide)
{
    // The text grows one character at a time while the next still fits in 2048 bytes. ASCII adds 1
    // byte a step and reaches exactly 2048, running A to Z and round again because the size modulo
    // 26 picks the letter. The wide text adds 3 bytes a step and stops at 682 characters, 2046
    // bytes, since one more would make 2049.
    tagSOGOsdSubtitleInfo osd;
    osd.osdAttr.enable = 1;
    osd.osdAttr.display = {0, 0, 1920, 64};
    osd.osdAttr.scroll = {1, 0, 6};
    osd.textParam.fontSize = 100;
    std::string text;
    while (text.size() + (wide ? 3 : 1) <= 2048) {
        text += wide ? "\xE5\xAD\x97" : std::string(1, static_cast<char>('A' + text.size() % 26));
    }
    osd.textParam.content = text;
    return osd;
}

struct Chassis {
    Chassis()
    {
        // Being static and finished before the Chassis that creates it, the root is destroyed
        // after that Chassis.
        static TempRoot root{true};
        spdlog::set_level(spdlog::level::off);
        CArmToFpgaFrame::setFrameOutputForTesting(&output);
        CDeviceSimulator* device = CDeviceSimulator::getInstance();
        device->createSubBoardSimulator(241, Board_Back, BoardSet_Back, 1);
        screen = screenkit::listedScreen(SScreenGroupId(1));
        card = dynamic_cast<COutputBoardSimulator*>(
            device->createSubBoardSimulator(4100, kNetportCard, BoardSet_Output, 1));
        // A board that is not a COutputBoardSimulator gives null from the cast, and the screen
        // then stays without a card. Otherwise the port gets its screen and its area first, then
        // the card's canvas is calculated, and the card is mapped last.
        if (card != nullptr) {
            auto* port =
                card->createPortSimulator<CNetportSimulator>(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(0), 0);
            screenkit::serveScreen(port, screen);
            port->SetFobOrNobOutputPortArea(SCanvasRect{0, 0, 1920, 1080});
            card->CalCanvasSize();
            screenkit::mapCard(screen, card);
        }
    }
    // The constructor hands out this member's address, so the Chassis must stay in place while
    // frames can still be output.
    CDiscardedFpgaOutput output;
    std::shared_ptr<COutputGroup> screen;
    COutputBoardSimulator* card = nullptr;
};

Chassis& chassis()
{
    // Built on the first call and kept for later ones, so its set-up stays out of the timed loop.
    static Chassis instance;
    return instance;
}

void BM_RenderSubtitle(benchmark::State& state)
{
    const tagSOGOsdSubtitleInfo osd = subtitle(state.range(0) != 0);
    int64_t bytes = 0;
    for (auto _ : state) {
        // A new renderer each round puts its construction and the layout into the measured time,
        // along with the drawing.
        std::shared_ptr<CGraphicProcessor> renderer = std::make_shared<CSkia>();
        COsdParamCalculation::setParamToGraphicsProcessor(osd, renderer);
        CGraphicProcessor::Buffer picture;
        renderer->drawTextToBit(picture, bytes);
        benchmark::DoNotOptimize(picture.get());
    }
    state.counters["picture_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderSubtitle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FrameSubtitle(benchmark::State& state)
{
    Chassis& c = chassis();
    tagSOGOsdSubtitleInfo osd = subtitle(state.range(0) != 0);
    std::shared_ptr<CGraphicProcessor> renderer = std::make_shared<CSkia>();
    COsdParamCalculation::setParamToGraphicsProcessor(osd, renderer);
    CGraphicProcessor::Buffer picture;
    int64_t length = 0;
    // Drawing happens once, before the timing, so the loop below measures frame building alone.
    renderer->drawTextToBit(picture, length);
    int width = 0;
    int height = 0;
    renderer->getCanvasSize(width, height);
    // The size fields hold 16 bits, so each side must be at most 65535.
    osd.osdAttr.pictureSize = {static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
    // The benchmark function runs more than once on the same screen, so subtitles from earlier
    // runs are cleared before this one is added.
    c.screen->getOsd()->clearOsd();
    SOsdId id;
    c.screen->getOsd()->newOsd(osd, id);
    std::size_t frames = 0;
    for (auto _ : state) {
        CArmToFpgaFrame::FrameList list =
            CArmToFpgaFrameOsdSubtitle::setSubtitleData_ex({c.screen}, picture.get(), static_cast<uint32_t>(length),
                                                           static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        // The parameter frames are moved onto the end of the picture frames, so the count covers
        // both.
        list.splice(list.end(), CArmToFpgaFrameOsdParam::setOsdParam_ex({c.screen}));
        frames = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["canvas_width"] = width;
}
// Argument 0 selects the ASCII text, 1 the three-byte characters.
BENCHMARK(BM_FrameSubtitle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
