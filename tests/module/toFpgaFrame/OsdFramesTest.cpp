// The subtitle frames of the output cards: picture packets and row padding, the parameter frame
// (speed, frequency multiplication, opacity, clips across cards), its back-board copies, and which
// layer each card is switched to.
#include "module/og/freqMult/COutputGroupFreqMult.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdParam.h"
#include "module/toFpgaFrame/CArmToFpgaFrameOsdSubtitle.h"
#include "tests/module/toFpgaFrame/OutputCardFrameKit.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>

using namespace outputkit;
using framekit::lanFrames;

namespace {

// Frame fields are little-endian. The checked access throws on a frame that is too short instead
// of reading past its end.
uint32_t u16At(const Bytes& bytes, std::size_t at)
{
    return bytes.at(at) | (uint32_t(bytes.at(at + 1)) << 8);
}

uint32_t u32At(const Bytes& bytes, std::size_t at)
{
    return u16At(bytes, at) | (u16At(bytes, at + 2) << 16);
}

// A record the cards show, with every parameter field set.
tagSOGOsdSubtitleInfo shown()
{
    tagSOGOsdSubtitleInfo osd;
    osd.osdAttr.enable = 1;
    osd.osdAttr.display = {100, 50, 640, 64};
    osd.osdAttr.pictureSize = {600, 64};
    osd.osdAttr.transparency = 50;
    osd.osdAttr.scroll = {1, 1, 10};
    osd.textParam.fontSize = 100;  // text size 48 on a display 64 high
    // Both colour flag bytes start as 0x03, so the parameter test can see which bits survive: each
    // is expected in the frame as 0x01.
    osd.textParam.fontColor = {8, 0x03, 0x0102, 0x0304, 0x0506};
    osd.textParam.backColor = {10, 0x03, 0x0708, 0x090A, 0x0B0C};
    return osd;
}

// One card in slot 4100 that holds screen 4 whole at 1920 x 1080, with a back board in service.
// The back board is required because parameter frames are built only when there is one, and each
// card's frame is followed by a copy for it.
class OsdFrames : public OutputCardFrameTest {
protected:
    void SetUp() override
    {
        OutputCardFrameTest::SetUp();
        ASSERT_NE(backBoard(), nullptr);
        card = netportCard(4100, {{0, 0}});
        ASSERT_NE(card, nullptr);
        screen = newScreen(4, 1);
        place(card, screen, {{0, 0, 1920, 1080}});
    }
    // The record is added to those the screen already has, so a test that shows several in turn
    // has to clear the old one first. The assertion leaves only this helper, not the calling test.
    void show(const std::shared_ptr<COutputGroup>& on, const tagSOGOsdSubtitleInfo& osd)
    {
        SOsdId id;
        ASSERT_TRUE(on->getOsd()->newOsd(osd, id));
    }
    // Element 0 is the card's own frame and element 1 its back-board copy.
    std::vector<Bytes> params(uint8_t enable) const
    {
        return lanFrames(CArmToFpgaFrameOsdSubtitle::setSubtitleParam_ex({card->getBoardKey()}, enable));
    }

    CNetportOrFiberBoardSimulator* card = nullptr;
    std::shared_ptr<COutputGroup> screen;
};

// Rows become multiples of 40 bytes with set bits behind the picture; the padded picture goes in
// packets of 1280 bytes.
TEST_F(OsdFrames, PictureIsPaddedPerRowAndCutIntoPackets)
{
    // The screen has to show text before any picture data goes out; without a shown record its
    // cards get no packets.
    show(screen, shown());
    struct Case {
        uint32_t rowBytes;
        uint32_t height;
        uint32_t paddedRow;
        std::vector<uint32_t> packets;
    };
    // 125 bytes pad to 160, and 64 such rows are 10240 bytes, exactly 8 packets. Rows of 80 and
    // 200 are multiples of 40 already and stay as they are. Seven rows of 200 are 1400 bytes, one
    // full packet and one of 120.
    const Case cases[] = {{125, 64, 160, std::vector<uint32_t>(8, 1280)},
                          {80, 3, 80, {240}},
                          {30, 3, 40, {120}},
                          {200, 7, 200, {1280, 120}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rowBytes);
        Bytes picture(c.rowBytes * c.height);
        std::iota(picture.begin(), picture.end(), uint8_t(1));
        // The width is given in pixels at one bit each, hence the row bytes times 8.
        const std::vector<Bytes> frames = lanFrames(CArmToFpgaFrameOsdSubtitle::setSubtitleData_ex(
            {card->getBoardKey()}, picture.data(), static_cast<uint32_t>(picture.size()), c.rowBytes * 8, c.height));
        ASSERT_EQ(frames.size(), c.packets.size());
        Bytes carried;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Bytes& f = frames[i];
            // Every frame has room for a full packet, 54 bytes and then 1280, even when it carries
            // less. The real length is in the field at byte 50, and the field at byte 14 counts
            // what follows the 16-byte header, 1334 - 16 = 1318.
            ASSERT_EQ(f.size(), 1334u);
            EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), (Bytes{1, 0x04, 0x10, 0, 0, 0, 0x84, 0}));
            EXPECT_EQ(u16At(f, 14), 1318u);
            EXPECT_EQ(f[16], 0x65);
            EXPECT_EQ(f[17], 0x02);
            EXPECT_EQ(u16At(f, 42), 10240u);
            EXPECT_EQ(f[44], 0x01);
            EXPECT_EQ(f[45], 0x80);
            // The packet's number within the picture, counted from 0.
            EXPECT_EQ(u32At(f, 46), i);
            EXPECT_EQ(u32At(f, 50), c.packets[i]);
            // Only the bytes the length field announces are collected; the rest of a short packet
            // is not picture data.
            carried.insert(carried.end(), f.begin() + 54, f.begin() + 54 + c.packets[i]);
        }
        Bytes expected;
        // The padded picture built a second way, row by row, to compare with the packets joined
        // together. Padding goes behind each row, not once at the end of the picture.
        for (uint32_t row = 0; row < c.height; ++row) {
            expected.insert(expected.end(), picture.begin() + row * c.rowBytes,
                            picture.begin() + (row + 1) * c.rowBytes);
            expected.insert(expected.end(), c.paddedRow - c.rowBytes, 0xFF);
        }
        EXPECT_EQ(carried, expected);
    }
    EXPECT_TRUE(CArmToFpgaFrameOsdSubtitle::setSubtitleData_ex({card->getBoardKey()}, nullptr, 0, 0, 0).empty());
}

// A long picture is handed over a piece at a time, each piece of at most about kPieceBytes of
// frames, in the order of the whole: 16384 rows of 256 bytes (padded to 280) are 3584 packets.
TEST_F(OsdFrames, LongPictureIsHandedOverInBoundedPieces)
{
    show(screen, shown());
    const uint32_t rowBytes = 256;
    const uint32_t height = 16384;
    Bytes picture(static_cast<std::size_t>(rowBytes) * height);
    std::iota(picture.begin(), picture.end(), uint8_t(1));
    std::vector<Bytes> joined;
    std::size_t pieces = 0;
    // This form returns nothing to keep: it passes each piece to the callback as it is built. The
    // callback joins the pieces so that the whole can be checked afterwards.
    CArmToFpgaFrameOsdSubtitle::setSubtitleData_ex(
        {card->getBoardKey()}, picture.data(), static_cast<uint32_t>(picture.size()), rowBytes * 8, height,
        [&](CArmToFpgaFrameOsdSubtitle::FrameList piece) {
            ++pieces;
            const std::vector<Bytes> frames = lanFrames(piece);
            // The bound may be passed by one frame of 1334 bytes.
            EXPECT_LE(frames.size() * 1334, CArmToFpgaFrameOsdSubtitle::kPieceBytes + 1334);
            joined.insert(joined.end(), frames.begin(), frames.end());
        });
    // At least two pieces, or the picture would have been handed over in one go.
    EXPECT_GE(pieces, 2u);
    // 16384 rows of 280 bytes are 4587520 bytes, which 1280 divides into exactly 3584 packets.
    ASSERT_EQ(joined.size(), 3584u);
    for (std::size_t i = 0; i < joined.size(); ++i) {
        // Packet numbers run on from one piece to the next and do not start again at 0.
        ASSERT_EQ(u32At(joined[i], 46), i) << "in order";
    }
    // The last packet ends with rows 16380-16383, each its 256 bytes and 24 set bits of padding.
    const Bytes& last = joined.back();
    for (uint32_t row = 0; row < 4; ++row) {
        // The last packet starts with the final 160 bytes of row 16379, since 1280 - 4 * 280 =
        // 160. Row 16380 therefore begins at frame byte 54 + 160 = 214, and each later row 280
        // bytes further on.
        const std::size_t at = 54 + (1280 - 4 * 280) + row * 280;
        const std::size_t from = (16380 + row) * static_cast<std::size_t>(rowBytes);
        EXPECT_EQ(Bytes(last.begin() + at, last.begin() + at + 256),
                  Bytes(picture.begin() + from, picture.begin() + from + 256));
        EXPECT_EQ(Bytes(last.begin() + at + 256, last.begin() + at + 280), Bytes(24, 0xFF));
    }
}

TEST_F(OsdFrames, PictureGoesWholeToEveryCardThatShowsText)
{
    auto* second = netportCard(4101, {{0, 0}});
    auto* elsewhere = netportCard(4102, {{0, 0}});
    ASSERT_TRUE(second && elsewhere);
    place(second, screen, {{1920, 0, 1920, 1080}});
    auto other = newScreen(5, 1);
    place(elsewhere, other, {{0, 0, 1920, 1080}});
    // Three rows of 30 bytes, that is 240 pixels wide and 90 bytes in all, as the calls below
    // state.
    const Bytes picture(30 * 3, 0x55);
    EXPECT_TRUE(CArmToFpgaFrameOsdSubtitle::setSubtitleData_ex({screen}, picture.data(), 90, 240, 3).empty())
        << "no text shown yet";
    show(screen, shown());
    // The second screen shows no text, so its card in slot 4102 is left out although the screen is
    // named.
    const std::vector<Bytes> frames =
        lanFrames(CArmToFpgaFrameOsdSubtitle::setSubtitleData_ex({screen, other}, picture.data(), 90, 240, 3));
    ASSERT_EQ(frames.size(), 2u);
    // Compared as a set because the order of the two cards is not part of what this test fixes.
    EXPECT_EQ((std::set<uint32_t>{u16At(frames[0], 1), u16At(frames[1], 1)}), (std::set<uint32_t>{4100, 4101}));
}

TEST_F(OsdFrames, ParameterFrameCarriesTheDisplayAndItsBackBoardCopy)
{
    show(screen, shown());
    const std::list<std::shared_ptr<SFrameWrapper>> wrappers =
        CArmToFpgaFrameOsdSubtitle::setSubtitleParam_ex({card->getBoardKey()}, 1);
    const std::vector<Bytes> frames = lanFrames(wrappers);
    ASSERT_EQ(frames.size(), 2u);
    const Bytes& f = frames[0];
    // 16 header bytes and the 83 that the length field at byte 14 announces.
    ASSERT_EQ(f.size(), 99u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), (Bytes{1, 0x04, 0x10, 0, 1, 4, 0x84, 0}));
    EXPECT_EQ(u16At(f, 14), 83u);
    EXPECT_EQ(f[16], 0x66);
    EXPECT_EQ(f[17], 0x02);
    EXPECT_EQ(f[34], 1);
    EXPECT_EQ(f[36], 1);
    // The picture's own size. The clip and display fields further down use the display's width of
    // 640 instead.
    EXPECT_EQ(u16At(f, 39), 600u);
    EXPECT_EQ(u16At(f, 41), 64u);
    EXPECT_EQ(f[43], 1);
    // The card's canvas holds the whole display: the whole picture from its corner.
    EXPECT_EQ((std::vector<uint32_t>{u16At(f, 47), u16At(f, 49), u16At(f, 51), u16At(f, 53)}),
              (std::vector<uint32_t>{0, 640, 0, 64}));
    // The display goes out as x, width, y, height, while the record holds x, y, width, height.
    EXPECT_EQ((std::vector<uint32_t>{u16At(f, 55), u16At(f, 57), u16At(f, 59), u16At(f, 61)}),
              (std::vector<uint32_t>{100, 640, 50, 64}));
    EXPECT_EQ(f[67], 8);
    EXPECT_EQ(f[68], 0x01) << "only the original-gray bit";
    EXPECT_EQ((std::vector<uint32_t>{u16At(f, 69), u16At(f, 71), u16At(f, 73)}),
              (std::vector<uint32_t>{0x0102, 0x0304, 0x0506}));
    EXPECT_EQ(f[75], 10);
    EXPECT_EQ(f[76], 0x01) << "the transparency bit inverted";
    EXPECT_EQ((std::vector<uint32_t>{u16At(f, 77), u16At(f, 79), u16At(f, 81)}),
              (std::vector<uint32_t>{0x0708, 0x090A, 0x0B0C}));
    EXPECT_EQ(f[85], 1);
    EXPECT_EQ(f[86], 1);
    EXPECT_EQ(f[91], 1);
    // Transparency 50 leaves half of full opacity, and full is 0x80.
    EXPECT_EQ(f[92], 0x40);
    EXPECT_EQ(wrappers.front()->interval.getValue(), 500u);

    Bytes copy = frames[1];
    // The copy is readdressed to the back board: slot and board type become 0xF1, and all bytes
    // from the eighth on are those of the card's frame.
    EXPECT_EQ(Bytes(copy.begin(), copy.begin() + 8), (Bytes{1, 0xF1, 0, 0, 1, 4, 0xF1, 0}));
    EXPECT_EQ(Bytes(copy.begin() + 8, copy.end()), Bytes(f.begin() + 8, f.end()));
    // Only the card's frame asks for a pause of 500; its copy asks for none.
    EXPECT_EQ(wrappers.back()->interval.getValue(), 0u);

    // Switched off, the frame still carries the rest.
    const Bytes off = params(0).at(0);
    // Byte 34 is the one that switches. All after it must be the same as in the frame that
    // switches on.
    EXPECT_EQ(off[34], 0);
    EXPECT_EQ(Bytes(off.begin() + 35, off.end()), Bytes(f.begin() + 35, f.end()));
}

// Text size 48: levels up to 4 wait frames between pixels, higher ones move pixels per frame.
TEST_F(OsdFrames, ScrollSpeedFollowsTheLevelTheTextSizeAndTheFrameRate)
{
    struct Case {
        const char* name;
        uint32_t level;
        uint8_t scrollOn;
        float vsync;
        int multiplication;  // -1 off, else mode 1 with this multiple; 100: mode 0
        uint8_t unit;
        uint32_t value;
    };
    // Unit 0 makes the value a count of frames to wait, unit 1 a count of pixels per frame. Level
    // 10 moves 2 pixels at 60 Hz but 3 at 30 Hz. With multiple 1 the 30 Hz screen counts as 60 Hz
    // and is back at 2, while multiple 3 leaves it at 3. With scrolling off the value is 0, but
    // the unit is still the one of the level.
    const Case cases[] = {
        {"level 6", 6, 1, 60, -1, 1, 1},
        {"level 9", 9, 1, 60, -1, 1, 1},
        {"level 10", 10, 1, 60, -1, 1, 2},
        {"level 2", 2, 1, 60, -1, 0, 12},
        {"scroll off keeps the unit", 2, 0, 60, -1, 0, 0},
        {"30 Hz", 10, 1, 30, -1, 1, 3},
        {"mode 0 runs at 60 Hz", 10, 1, 30, 100, 1, 2},
        {"multiple 1 doubles the rate", 10, 1, 30, 1, 1, 2},
        {"multiple 3 keeps the rate", 10, 1, 30, 3, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Records add up, so the one from the previous case has to go before the next is shown.
        screen->getOsd()->clearOsd();
        tagSOGOsdSubtitleInfo osd = shown();
        osd.osdAttr.scroll = {c.scrollOn, 0, c.level};
        show(screen, osd);
        tagSOGVsyncInfo vsync = screen->getVsync()->GetVsyncInfo();
        vsync.frameInterval = c.vsync;
        screen->getVsync()->setVsyncInfoForTesting(vsync);
        // A multiplication of -1 switches the feature off but still passes mode 1 and, through the
        // cast below, multiple 255. Those rows therefore also show that mode and multiple have no
        // effect while it is off.
        screen->getFreqMult()->EnableFreqMult(c.multiplication >= 0 ? 1 : 0);
        screen->getFreqMult()->SetFreqMultMode(c.multiplication == 100 ? 0 : 1);
        screen->getFreqMult()->SetFreqMultMultiple(
            static_cast<uint8_t>(c.multiplication == 100 ? 0 : c.multiplication));
        const Bytes f = params(1).at(0);
        EXPECT_EQ(f[85], c.scrollOn);
        EXPECT_EQ(f[87], c.unit);
        // The speed value is 24 bits wide, low byte first.
        EXPECT_EQ(u16At(f, 88) | (uint32_t(f[90]) << 16), c.value);
    }
}

TEST_F(OsdFrames, OpacityIsOneSevenFixedPoint)
{
    // Opacity is (100 - transparency) * 128 / 100, where 0x80 stands for 1.0: transparency 25
    // gives 75 * 128 / 100 = 96, which is 0x60.
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 0x80}, {25, 0x60}, {50, 0x40}, {100, 0x00}};
    for (const auto& [transparency, opacity] : cases) {
        screen->getOsd()->clearOsd();
        tagSOGOsdSubtitleInfo osd = shown();
        osd.osdAttr.transparency = transparency;
        show(screen, osd);
        const Bytes f = params(1).at(0);
        EXPECT_EQ(f[92], opacity) << int(transparency);
        // A separate byte tells whether there is any transparency at all, so it is 0 only for a
        // fully opaque text.
        EXPECT_EQ(f[36], transparency != 0 ? 1 : 0);
    }
}

// Each card shows the part of the picture on its canvas; a card beside it shows none of it.
TEST_F(OsdFrames, ClipIsThePartOfThePictureOnEachCard)
{
    auto* right = netportCard(4101, {{0, 0}});
    auto* away = netportCard(4102, {{0, 0}});
    ASSERT_TRUE(right && away);
    place(right, screen, {{1920, 0, 1920, 1080}});
    place(away, screen, {{5000, 0, 1920, 1080}});
    tagSOGOsdSubtitleInfo osd = shown();
    // The display covers x 1800 to 2040 and so crosses the border between the first two canvases
    // at 1920.
    osd.osdAttr.display = {1800, 40, 240, 64};
    osd.osdAttr.pictureSize = {240, 64};
    show(screen, osd);
    struct Case {
        COutputBoardSimulator* board;
        std::vector<uint32_t> clip;  // x, width, y, height
    };
    // The first card shows the 120 columns before 1920, the second the 120 after them, starting at
    // picture column 120. The third canvas starts at 5000, which is 5000 - 1800 = 3200 columns
    // into the picture and beyond its end: the width is 0, the offset is not limited, and the
    // frame is still built.
    const Case cases[] = {{card, {0, 120, 0, 64}}, {right, {120, 120, 0, 64}}, {away, {3200, 0, 0, 64}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board->GetSlot());
        const Bytes f = lanFrames(CArmToFpgaFrameOsdSubtitle::setSubtitleParam_ex({c.board->getBoardKey()}, 1)).at(0);
        EXPECT_EQ((std::vector<uint32_t>{u16At(f, 47), u16At(f, 49), u16At(f, 51), u16At(f, 53)}), c.clip);
    }
}

TEST_F(OsdFrames, EachCardIsSwitchedToTextPictureOrNothing)
{
    auto* left = netportCard(4101, {{0, 0}});
    auto* never = netportCard(4102, {{0, 0}});
    ASSERT_TRUE(left && never);
    // The card is placed and taken off again so that it has a last screen. That sets it apart from
    // the card that never had one, which gets no frames at all.
    place(left, screen, {{1920, 0, 1920, 1080}});
    leave(left);

    std::vector<Bytes> frames = lanFrames(
        CArmToFpgaFrameOsdParam::setOsdParam_ex({card->getBoardKey(), left->getBoardKey(), never->getBoardKey()}));
    ASSERT_EQ(frames.size(), 4u) << "the card and the one that left, each with its back-board copy";
    for (const Bytes& f : frames) {
        EXPECT_EQ(f[34], 0);
    }

    tagSOGOsdPicInfo picture;
    picture.osdAttr.type = EOsdType_Picture;
    picture.osdAttr.enable = 1;
    // With no text shown, the enabled picture takes the layer, so the same call that switched the
    // card off now switches it on.
    ASSERT_TRUE(screen->getOsdPic()->createOsdPicParamm(SOsdId(0), picture));
    frames = lanFrames(CArmToFpgaFrameOsdParam::setOsdParam_ex({card->getBoardKey()}));
    ASSERT_EQ(frames.size(), 2u) << "the picture's parameters and their back-board copy";
    EXPECT_EQ(frames[0][17], 0x02);
    EXPECT_EQ(frames[0][34], 1);

    show(screen, shown());
    FpgaLogCapture log;
    // Asking by screen also reaches the card that has left it. Frames come in pairs of card and
    // back-board copy, so index 0 is the card that shows the text and index 2 the one that left.
    frames = lanFrames(CArmToFpgaFrameOsdParam::setOsdParam_ex({screen}));
    ASSERT_EQ(frames.size(), 4u) << "the screen's cards: the one showing it, the one that left";
    EXPECT_EQ(frames[0][34], 1) << "text wins over the picture";
    EXPECT_EQ(frames[2][34], 0);
    EXPECT_NE(log.text().find("osdPic and osdSubtitle not support open at same time ogId4"), std::string::npos);
    // A screen that is made again may be the same object: leave no picture shown behind.
    screen->getOsdPic()->closeOSDPic();
    EXPECT_TRUE(screen->getOsdPic()->getEnabledOsd(EOsdType_Picture).empty());
    screen->getOsdPic()->setOsds({});

    // Off whatever the screen shows; disabling alone skips screens that show something.
    frames = lanFrames(CArmToFpgaFrameOsdParam::forcedDisableOsd_ex({screen}));
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0][34], 0);
    EXPECT_TRUE(CArmToFpgaFrameOsdParam::disableOsd_ex({screen}).empty());
    // A card without a screen is judged by the screen it last served, and since that one shows
    // text the card is skipped.
    EXPECT_EQ(CArmToFpgaFrameOsdParam::disableOsd_ex({left->getBoardKey()}).size(), 0u) << "its last screen shows text";
}

TEST_F(OsdFrames, DisableIsSentInsideAnOsdBatch)
{
    RecordingFpgaOutput output;
    CArmToFpgaFrameOsdParam::sendDisableOsd({screen});
    ASSERT_EQ(output.composites.size(), 1u);
    const std::vector<Bytes> frames = lanFrames(wrappersOf(output.composites[0]));
    // At least a batch start, the card's frame, its back-board copy and a batch end. The checks
    // below count from the back, so more frames before the pair would not disturb them.
    ASSERT_GE(frames.size(), 4u);
    EXPECT_NE(frames.front()[16], 0x66) << "batch start first";
    EXPECT_EQ(frames[frames.size() - 3][16], 0x66);
    EXPECT_EQ(frames[frames.size() - 2][16], 0x66);
    EXPECT_NE(frames.back()[16], 0x66) << "batch end last";
}

// Built on the plain output card fixture because the one above insists on a back board in its
// set-up.
class OsdFramesWithoutBackBoard : public OutputCardFrameTest {};

TEST_F(OsdFramesWithoutBackBoard, NoParameterFramesAtAll)
{
    auto* card = netportCard(4100, {{0, 0}});
    ASSERT_NE(card, nullptr);
    auto screen = newScreen(4, 1);
    place(card, screen, {{0, 0, 1920, 1080}});
    // Without a back board the card's own frame is held back too, not just the copy, and this is
    // so even for switching off.
    EXPECT_TRUE(CArmToFpgaFrameOsdSubtitle::setSubtitleParam_ex({card->getBoardKey()}, 0).empty());
    EXPECT_TRUE(CArmToFpgaFrameOsdParam::setOsdParam_ex({screen}).empty());
}

}  // namespace
