// The background-picture traffic to the output cards: the parameter frame of each card and
// back-board chip, the picture cut into packets, and the order in which a screen's apply sends them.
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/toFpgaFrame/CA2FBackgroundImgFrame.h"
#include "platform/graphics/CRgbaBitmap.h"
#include "runtime/picture/CFittedPicture.h"
#include "runtime/picture/CSkiaPicture.h"
#include "tests/module/og/backgroundImage/BackgroundImageKit.h"
#include "tests/module/toFpgaFrame/OutputCardFrameKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using framekit::Bytes;
using framekit::lanFrames;
namespace fs = std::filesystem;

// A picture whose pixel (x, y) is 0xFFXXYY5A from the low bytes of x and y, fitted to a canvas of
// its own size: the lookup shows it pixel for pixel.
CFittedPicture patternPicture(int width, int height)
{
    CRgbaBitmap bitmap;
    EXPECT_TRUE(bitmap.allocate(width, height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = bitmap.pixelAt(x, y);
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 0x5A;
            p[3] = 0xFF;
        }
    }
    CFittedPicture fitted;
    EXPECT_TRUE(fitted.fit(bitmap, CFittedPicture::Stretched, width, height, width, height));
    return fitted;
}

uint16_t le16(const Bytes& b, std::size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
uint32_t le32(const Bytes& b, std::size_t at)
{
    return le16(b, at) | (uint32_t(le16(b, at + 2)) << 16);
}

class BackgroundImageFrames : public outputkit::OutputCardFrameTest {
protected:
    // The expected parameter frame of a card (or back-board chip) of screen `screenId`.
    static Bytes paramFrame(uint16_t slot, uint8_t type, uint8_t chip, uint8_t screenId, uint8_t flags, uint16_t width,
                            uint16_t height)
    {
        outputkit::Body body(67, 0x66, 0x01);
        body.u8(18, flags).u16(23, width).u16(25, height).u8(27, 8);
        body.u32(31, uint32_t(width) << 16).u32(35, uint32_t(height) << 16);
        body.u32(39, uint32_t(width) << 16).u32(43, uint32_t(height) << 16);
        Bytes bytes = framekit::frame(slot, type, 1, screenId, chip, body.bytes());
        bytes[3] = 0;  // no frame interval
        return bytes;
    }

    // A screen with a shown picture `id` (mode 0) whose canvas is the card areas' 1920 x 1080.
    std::shared_ptr<COutputGroup> screenShowing(uint8_t screenId, std::initializer_list<COutputBoardSimulator*> cards,
                                                uint8_t id)
    {
        auto screen = screenOf(screenId, cards);
        for (COutputBoardSimulator* card : cards) {
            giveCanvas(card);
        }
        EXPECT_TRUE(screen->getLayer()->SetOGCanvasSize({1920, 1080}));
        COutputGroupBackgroundImage& model = *screen->getImage();
        const fs::path source = model.getStoreBkgImgDir(id) + "/src/srcImage";
        bkgkit::writePicture(source, 64, 36);
        model.setImageInfos(id, 0, 1, {{id, 0, "pic", ""}});
        return screen;
    }
};

TEST_F(BackgroundImageFrames, ParameterFrameOfEachCardThenItsBackBoardCopy)
{
    backBoard();
    auto* card = netportCard(3, {{0, 0}});
    auto screen = screenOf(4, {card});
    giveCanvas(card);
    screen->getImage()->setImageInfos(2, 1, 1, {{2, 0, "pic", ""}});
    const uint16_t slot = card->GetSlotToFPGA();
    const auto type = static_cast<uint8_t>(card->GetBoardType());

    struct Case {
        int loading;
        uint8_t flags;
    };
    // A loading frame never shows the picture; the no-signal bit is the screen's either way.
    for (const Case c : {Case{0, 0x03}, Case{1, 0x02}}) {
        SCOPED_TRACE(c.loading);
        const auto frames = CA2FBackgroundImgFrame::backgroundImageParam_ex({{3, framekit::kNetportCard}}, c.loading);
        const Bytes own = paramFrame(slot, type, 0, 4, c.flags, 1920, 1080);
        Bytes back = paramFrame(framekit::kBackSlot, static_cast<uint8_t>(Board_Back), 0, 4, c.flags, 1920, 1080);
        EXPECT_EQ(lanFrames(frames), (std::vector<Bytes>{own, back}));
    }

    // Without a current picture (the current id names none) the picture is never shown.
    screen->getImage()->setImageInfos(7, 0, 1, {{2, 0, "pic", ""}});
    const auto frames = CA2FBackgroundImgFrame::backgroundImageParam_ex({{3, framekit::kNetportCard}}, 0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(lanFrames(frames)[0], paramFrame(slot, type, 0, 4, 0x00, 1920, 1080));
}

TEST_F(BackgroundImageFrames, CardsWithoutScreenOrBackBoardGetNoParameterFrame)
{
    auto* card = netportCard(3, {{0, 0}});
    auto screen = screenOf(4, {card});
    giveCanvas(card);
    const std::list<SBoard> one{{3, framekit::kNetportCard}};
    EXPECT_TRUE(CA2FBackgroundImgFrame::backgroundImageParam_ex(one, 0).empty());

    backBoard();
    // A card that left its screen still gets the frame of the screen it last belonged to.
    leave(card);
    const auto frames = CA2FBackgroundImgFrame::backgroundImageParam_ex(one, 0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(lanFrames(frames)[0].at(5), 4);
    // ... but no picture packets, even with a shown picture.
    screen->getImage()->setImageInfos(0, 0, 1, {{0, 0, "pic", ""}});
    bkgkit::writePicture(screen->getImage()->getStoreBkgImgDir(0) + "/src/srcImage", 8, 8);
    EXPECT_TRUE(CA2FBackgroundImgFrame::backgroundImageData_ex(one).empty());
}

TEST_F(BackgroundImageFrames, PacketsCutEachRowAndCarryTheirPositionAndPixels)
{
    const CFittedPicture picture = patternPicture(2100, 20);
    const SCanvasRect area{100, 10, 1920, 2};
    const auto packets = CA2FBackgroundImgFrame::cutPackets(picture, area, 0x0102, framekit::kNetportCard, 6);
    const std::vector<Bytes> frames = lanFrames(packets);
    ASSERT_EQ(frames.size(), 12u);

    const uint16_t columns[] = {0, 342, 684, 1026, 1368, 1710};
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(k);
        const Bytes& f = frames[k];
        const uint16_t count = k % 6 == 5 ? 210 : 342;
        ASSERT_EQ(f.size(), 54u + 3 * count);
        EXPECT_EQ(f[0], 1);
        EXPECT_EQ(le16(f, 1), 0x0102);
        EXPECT_EQ(f[3], 0);
        EXPECT_EQ(f[4], 1);
        EXPECT_EQ(f[5], 6);
        EXPECT_EQ(f[6], static_cast<uint8_t>(framekit::kNetportCard));
        EXPECT_EQ(le16(f, 14), 38 + 3 * count);
        EXPECT_EQ(f[16], 0x65);
        EXPECT_EQ(f[17], 0x01);
        EXPECT_EQ(f[18], k);
        EXPECT_EQ(le16(f, 42), count);
        EXPECT_EQ(f[44], 8);
        EXPECT_EQ(le16(f, 46), columns[k % 6]);
        EXPECT_EQ(le16(f, 48), k / 6);
        EXPECT_EQ(le32(f, 50), 3u * count);
        // The first and last pixel: blue, green, red from the picture at the area's offset.
        const uint32_t x = 100 + columns[k % 6];
        const uint32_t y = 10 + k / 6;
        EXPECT_EQ((Bytes{f[54], f[55], f[56]}), (Bytes{0x5A, uint8_t(y), uint8_t(x)}));
        const uint32_t lastX = x + count - 1;
        const std::size_t last = 54 + 3 * (count - 1);
        // Past the picture's right edge (2100) the pixels are black.
        const Bytes expected = lastX < 2100 ? Bytes{0x5A, uint8_t(y), uint8_t(lastX)} : Bytes{0, 0, 0};
        EXPECT_EQ((Bytes{f[last], f[last + 1], f[last + 2]}), expected);
    }
    for (const auto& w : packets) {
        EXPECT_EQ(w->interval.getValue(), 50u);
    }
}

TEST_F(BackgroundImageFrames, APictureOf1920By1080Takes6480PacketsWithTheIndexWrapping)
{
    const CFittedPicture picture = patternPicture(1920, 1080);
    const std::vector<Bytes> frames =
        lanFrames(CA2FBackgroundImgFrame::cutPackets(picture, {0, 0, 1920, 1080}, 3, framekit::kNetportCard, 0));
    ASSERT_EQ(frames.size(), 6480u);
    EXPECT_EQ(frames[255][18], 255);
    EXPECT_EQ(frames[256][18], 0);
    EXPECT_EQ(frames[6479][18], 6479 % 256);
    EXPECT_EQ(le16(frames[6479], 48), 1079);
}

TEST_F(BackgroundImageFrames, ApplySendsLoadingParametersPicturesInWaitedPiecesAndFinalParameters)
{
    backBoard();
    auto* first = netportCard(3, {{0, 0}});
    auto* second = netportCard(4, {{0, 0}});
    auto screen = screenShowing(2, {first, second}, 5);
    struct Wait {
        uint64_t key;
        int stepMs;
        int checks;
        std::size_t sentBefore;  // frames handed to the output when it waited
    };
    std::vector<Wait> waits;
    CA2FBackgroundImgFrame::setWaitFrameSentForTesting([&](uint64_t key, int stepMs, int checks) {
        waits.push_back({key, stepMs, checks, out.composites.size()});
        return true;
    });
    EXPECT_EQ(CA2FBackgroundImgFrame::sendBackGroundImageParamAndData({screen}), CA2FBackgroundImgFrame::kSendDone);
    CA2FBackgroundImgFrame::setWaitFrameSentForTesting(nullptr);

    // 2 x 6480 packets of about 1 KiB: several pieces, each waited for before the next is made.
    const std::size_t frames = out.composites.size();
    ASSERT_GT(frames, 2u);
    ASSERT_EQ(waits.size(), frames);
    std::string kinds;                                 // L: loading parameters, P: packet, F: final parameters
    std::map<uint16_t, std::vector<uint32_t>> places;  // per card, row << 16 | column of its packets
    for (std::size_t k = 0; k < frames; ++k) {
        SCOPED_TRACE(k);
        const FrameWrapperList all = wrappersOf(out.composites[k]);
        ASSERT_FALSE(all.empty());
        // A frame is waited for by one of its own: it is in flight as a whole.
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const auto& w) { return w->frameKey == waits[k].key; }));
        EXPECT_EQ(waits[k].sentBefore, k + 1);
        const bool last = k + 1 == frames;
        EXPECT_EQ(waits[k].stepMs, last ? 500 : 50);
        EXPECT_EQ(waits[k].checks, last ? 400 : 4000);
        std::size_t bytes = 0;
        for (const auto& w : all) {
            const Bytes f = lanFrame(*w);
            if (f.at(16) == 0x66) {
                kinds += f.at(34) == 0 ? 'L' : 'F';
            } else if (f.at(16) == 0x65) {
                kinds += 'P';
                places[w->slot].push_back(uint32_t(le16(f, 48)) << 16 | le16(f, 46));
                bytes += w->bufferSize;
            }
        }
        EXPECT_LT(bytes, CA2FBackgroundImgFrame::kPieceBytes + 2048) << "a piece holds no more than its bound";
    }
    // Two cards and their back-board copies, first loading, then the packets, then final.
    EXPECT_EQ(kinds, std::string(4, 'L') + std::string(2 * 6480, 'P') + std::string(4, 'F'));
    // Each card gets its packets row by row, left to right, across the pieces.
    ASSERT_EQ(places.size(), 2u);
    for (const auto& [slot, order] : places) {
        EXPECT_EQ(order.size(), 6480u) << slot;
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()) &&
                    std::adjacent_find(order.begin(), order.end()) == order.end())
            << slot;
    }
    // The two 1920 x 1080 cards' packets are made packet for packet in turn.
    std::vector<uint16_t> slots;
    for (const auto& w : CA2FBackgroundImgFrame::backgroundImageData_ex(screen)) {
        slots.push_back(w->slot);
    }
    ASSERT_EQ(slots.size(), 2u * 6480);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        ASSERT_EQ(slots[i], i % 2 == 0 ? first->GetSlotToFPGA() : second->GetSlotToFPGA()) << i;
    }
}

// Each mode's packets show the picture pixel for pixel as a copy drawn at the canvas's size shows
// it (stretched, tiled, letterboxed on a half pixel), and black where the card reaches past the
// canvas.
TEST_F(BackgroundImageFrames, PacketsOfEveryModeShowThePictureAsACanvasSizeDrawingDoes)
{
    backBoard();
    auto* card = netportCard(3, {{0, 0}});
    auto screen = screenOf(2, {card});
    for (COutputPortSimulator* port : card->getPortSimulators<COutputPortSimulator*>()) {
        port->SetFobOrNobOutputPortArea(SCanvasRect{10, 5, 90, 60});
    }
    card->CalCanvasSize();
    ASSERT_TRUE(screen->getLayer()->SetOGCanvasSize({97, 61}));
    COutputGroupBackgroundImage& model = *screen->getImage();
    const std::string source = model.getStoreBkgImgDir(1) + "/src/srcImage";
    bkgkit::writePattern(source, 23, 17);
    // What the canvas-size drawing of each mode shows.
    CSkiaPicture picture;
    ASSERT_TRUE(picture.loadImage(source));
    const std::shared_ptr<IAbsPictureHandle> drawn[] = {picture.ScaleProcess(97, 61), picture.TileProcess(97, 61),
                                                        picture.proportionalStretching(97, 61)};
    for (uint8_t mode : {0, 1, 2}) {
        SCOPED_TRACE(int(mode));
        model.setImageInfos(1, 0, 1, {{1, mode, "pic", ""}});
        const std::vector<Bytes> packets = lanFrames(CA2FBackgroundImgFrame::backgroundImageData_ex(screen));
        ASSERT_EQ(packets.size(), 60u) << "a packet for each row of 90 pixels";
        std::size_t black = 0;
        for (const Bytes& f : packets) {
            const uint16_t row = le16(f, 48);
            const uint16_t count = le16(f, 42);
            ASSERT_EQ(count, 90);
            ASSERT_EQ(le16(f, 46), 0);
            for (uint16_t i = 0; i < count; ++i) {
                const int x = 10 + i;
                const int y = 5 + row;
                const uint32_t rgb = x < 97 && y < 61 ? drawn[mode]->GetPicPixelRGB(x, y) : 0;
                const Bytes expected{uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)};
                ASSERT_EQ(Bytes(f.begin() + 54 + 3 * i, f.begin() + 57 + 3 * i), expected) << x << "," << y;
                black += rgb == 0 ? 1 : 0;
            }
        }
        // Beyond the canvas: 3 columns of 60 rows and 4 rows of 87 columns; letterboxed, more.
        EXPECT_GE(black, 3u * 60 + 4 * 87);
    }
}

TEST_F(BackgroundImageFrames, ApplyReportsAPictureItCouldNotReadAndAWaitThatRanOut)
{
    backBoard();
    auto* card = netportCard(3, {{0, 0}});
    auto screen = screenShowing(2, {card}, 1);
    CA2FBackgroundImgFrame::setWaitFrameSentForTesting([](uint64_t, int, int) { return false; });
    EXPECT_EQ(CA2FBackgroundImgFrame::sendBackGroundImageParamAndData({screen}), CA2FBackgroundImgFrame::kSendTimedOut);
    // The first piece did not leave: nothing more is made, and the card is never told to show
    // half a picture.
    ASSERT_EQ(out.composites.size(), 1u);
    for (const auto& w : wrappersOf(out.composites.front())) {
        const Bytes f = lanFrame(*w);
        EXPECT_FALSE(f.at(16) == 0x66 && (f.at(34) & 0x01) != 0);
    }

    CA2FBackgroundImgFrame::setWaitFrameSentForTesting([](uint64_t, int, int) { return true; });
    filetext::writeFile(screen->getImage()->getStoreBkgImgDir(1) + "/src/srcImage", "not a picture");
    out.composites.clear();
    EXPECT_EQ(CA2FBackgroundImgFrame::sendBackGroundImageParamAndData({screen}),
              CA2FBackgroundImgFrame::kSendUnreadable);
    CA2FBackgroundImgFrame::setWaitFrameSentForTesting(nullptr);
    // The parameters still go out, without packets.
    ASSERT_EQ(out.composites.size(), 1u);
    for (const auto& w : wrappersOf(out.composites.front())) {
        EXPECT_NE(lanFrame(*w).at(16), 0x65);
    }
}

TEST_F(BackgroundImageFrames, ACanvasLargerThanOnePictureEndsTheApplyAsFailedInEveryMode)
{
    backBoard();
    auto* card = netportCard(3, {{0, 0}});
    auto screen = screenShowing(2, {card}, 1);
    // A canvas no command gives any more, as a parameter file may still hold it: 8192 x 4096 is
    // twice the 16,777,216 pixels of one picture; 20000 x 100 has a side past 16384.
    CA2FBackgroundImgFrame::setWaitFrameSentForTesting([](uint64_t, int, int) { return true; });
    for (const tagSOGCanvasSize canvas : {tagSOGCanvasSize{8192, 4096}, tagSOGCanvasSize{20000, 100}}) {
        ASSERT_TRUE(screen->getLayer()->SetOGCanvasSize(canvas));
        for (uint8_t mode : {0, 1, 2}) {  // stretched, tiled, letterboxed
            screen->getImage()->setImageInfos(1, 0, 1, {{1, mode, "pic", ""}});
            out.composites.clear();
            EXPECT_EQ(CA2FBackgroundImgFrame::sendBackGroundImageParamAndData({screen}),
                      CA2FBackgroundImgFrame::kSendUnreadable)
                << canvas.width << " x " << canvas.height << " mode " << int(mode);
            ASSERT_EQ(out.composites.size(), 1u);
            for (const auto& w : wrappersOf(out.composites.front())) {
                EXPECT_NE(lanFrame(*w).at(16), 0x65) << "no picture packets";
            }
        }
    }
    CA2FBackgroundImgFrame::setWaitFrameSentForTesting(nullptr);
}

TEST_F(BackgroundImageFrames, CardByCardTheFinalParametersFollowOnlyAPicture)
{
    backBoard();
    auto* card = netportCard(3, {{0, 0}});
    auto screen = screenShowing(2, {card}, 1);
    CA2FBackgroundImgFrame::setWaitFrameSentForTesting([](uint64_t, int, int) { return true; });
    const std::list<SBoard> one{{3, framekit::kNetportCard}};

    // Shown: loading parameters, the packets (a piece at a time), final parameters.
    CA2FBackgroundImgFrame::sendBackGroundImageParamAndData(one);
    ASSERT_GE(out.composites.size(), 3u);
    std::string kinds;
    for (const auto& composite : out.composites) {
        char kind = '?';
        for (const auto& w : wrappersOf(composite)) {
            const Bytes f = lanFrame(*w);
            if (f.at(16) == 0x65) {
                kind = 'P';
            } else if (f.at(16) == 0x66 && kind == '?') {
                kind = f.at(34) == 0 ? 'L' : 'F';
            }
        }
        kinds += kind;
    }
    EXPECT_EQ(kinds, "L" + std::string(out.composites.size() - 2, 'P') + "F");

    // Hidden: the loading parameters alone.
    screen->getImage()->closeImageShow();
    out.composites.clear();
    CA2FBackgroundImgFrame::sendBackGroundImageParamAndData(one);
    CA2FBackgroundImgFrame::setWaitFrameSentForTesting(nullptr);
    ASSERT_EQ(out.composites.size(), 1u);
    for (const auto& w : wrappersOf(out.composites.front())) {
        const Bytes f = lanFrame(*w);
        if (f.at(16) == 0x66) {
            EXPECT_EQ(f.at(34), 0);
        }
    }
}

}  // namespace
