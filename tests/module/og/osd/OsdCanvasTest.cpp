// The subtitle canvas calculation: text size, canvas length and spacing, the limits and the advice
// for a text beyond them, thumbnail sizes, and font names that must stay in the font folders.
#include "module/og/osd/COsdParamCalculation.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/picture/CSkia.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// Without a direction flag the text runs horizontally. The font size is a percentage of the
// display's extent across the text, not a number of pixels, so the height passed here also decides
// how large the characters become.
tagSOGOsdSubtitleInfo horizontalOsd(const std::string& text, uint16_t width, uint16_t height, uint16_t fontSize)
{
    tagSOGOsdSubtitleInfo osd;
    osd.textParam.content = text;
    osd.osdAttr.display = {0, 0, width, height};
    osd.textParam.fontSize = fontSize;
    return osd;
}

// The alignment occupies bits 2 to 4 of the effect flags: 5 is stored as 0x14. The old alignment
// is cleared first and the other flags are kept. The new value is not masked, so it must not
// exceed 7 or it would run into bit 5.
void setAlign(tagSOGOsdSubtitleInfo& osd, uint16_t align)
{
    osd.textParam.textPictureEffectFlag =
        static_cast<uint16_t>((osd.textParam.textPictureEffectFlag & ~0x1C) | (align << 2));
}

struct SCanvas {
    int width = 0;
    int height = 0;
};

SCanvas canvasOf(CGraphicProcessor& renderer)
{
    SCanvas canvas;
    renderer.getCanvasSize(canvas.width, canvas.height);
    return canvas;
}

// What the renderer measures for the settings, with the spacing of `spacing` percent.
float measuredWithSpace(const tagSOGOsdSubtitleInfo& osd)
{
    // A second renderer does the measuring, so the expected width does not come from the state of
    // the renderer under test.
    CSkia renderer;
    renderer.setUtf8Text(osd.textParam.content);
    renderer.setTextSize(COsdParamCalculation::calTextSize(osd));
    renderer.setFont(CConfigure().getOsdCustomFontDirPath(), osd.textParam.faceName);
    renderer.configPaint();
    // Spacing is a percentage of the text size, so the size has to be set before this line: 20
    // percent of 30 is 6 pixels.
    renderer.setSpacingSize(renderer.getTextSize() * osd.textParam.spacing / 100.0F);
    return renderer.getTextsWidthWithSpace();
}

TEST(OsdCanvas, TextSizeIsAShareOfTheDisplayAcrossTheText)
{
    struct Case {
        uint16_t width;
        uint16_t height;
        uint16_t fontSize;
        bool vertical;
        int size;
    };
    // The size is three quarters of the font percentage of the extent across the text: 100 x 80 %
    // x 3/4 = 60. A vertical text takes the width as that extent. Fractions are dropped, as 33 x
    // 50 % x 3/4 = 12.375 gives 12, and a display without height gives 0.
    const Case cases[] = {
        {1920, 100, 80, false, 60}, {100, 1080, 80, true, 60}, {1920, 33, 50, false, 12}, {0, 0, 80, false, 0}};
    for (const Case& c : cases) {
        tagSOGOsdSubtitleInfo osd = horizontalOsd("x", c.width, c.height, c.fontSize);
        osd.textParam.textPictureEffectFlag = c.vertical ? tagSOGOsdTextParam::kVertical : 0;
        EXPECT_EQ(COsdParamCalculation::calTextSize(osd), c.size) << c.width << "x" << c.height;
    }
}

// The canvas follows the text along its direction; a custom display size makes it at least the display.
TEST(OsdCanvas, CanvasLengthIsTheTextOrTheCustomDisplay)
{
    struct Case {
        const char* name;
        uint16_t displayWidth;
        bool custom;
        bool atLeastDisplay;
    };
    // The custom size is only a lower bound. A display of 1900 is wider than the text and wins
    // when the flag is set; a display of 20 is narrower, so the text keeps its full length.
    const Case cases[] = {{"short text, no custom size", 1900, false, false},
                          {"short text, custom size", 1900, true, true},
                          {"long text, custom size", 20, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tagSOGOsdSubtitleInfo osd = horizontalOsd("Subtitle", c.displayWidth, 80, 50);
        osd.textParam.spacing = 20;
        if (c.custom) {
            osd.textParam.textPictureEffectFlag |= tagSOGOsdTextParam::kCustomDisplaySize;
        }
        auto renderer = std::make_shared<CSkia>();
        COsdParamCalculation::setParamToGraphicsProcessor(osd, renderer);
        const SCanvas canvas = canvasOf(*renderer);
        // The canvas has whole pixels and drops the fraction of the measured width, so the
        // expected value is cut the same way instead of being rounded.
        const int measured = static_cast<int>(measuredWithSpace(osd));
        EXPECT_EQ(canvas.width, c.atLeastDisplay ? c.displayWidth : measured);
        EXPECT_EQ(canvas.height, 80);
        // A display 80 high at 50 percent gives a text size of 30, and its 20 percent is a spacing
        // of 6.
        EXPECT_FLOAT_EQ(renderer->getSpacingSize(), 30 * 20 / 100.0F);
    }
}

// Alignment 5 spreads the characters: the canvas is the text without spacing, cut to whole
// pixels, and the lost fraction is shared among the gaps; one character has no gap.
TEST(OsdCanvas, DistributedAlignmentSpreadsWhatTheCanvasLeaves)
{
    for (const std::string text : {"ABC", "A"}) {
        SCOPED_TRACE(text);
        tagSOGOsdSubtitleInfo osd = horizontalOsd(text, 1900, 80, 50);
        // At a text size of 30 this would be 12 pixels between characters. Alignment 5 must ignore
        // it and work out a spacing of its own.
        osd.textParam.spacing = 40;
        setAlign(osd, 5);
        auto renderer = std::make_shared<CSkia>();
        COsdParamCalculation::setParamToGraphicsProcessor(osd, renderer);
        EXPECT_EQ(renderer->getAlign(), 3) << "3 to 7 reach the renderer as 3";
        // Clears the spacing so that the width measured next is that of the characters alone. The
        // settings are applied again afterwards, because this line has overwritten the spacing
        // they had produced.
        renderer->setSpacingSize(0);
        const float width = renderer->getTextsWidth();
        COsdParamCalculation::setParamToGraphicsProcessor(osd, renderer);
        EXPECT_EQ(canvasOf(*renderer).width, static_cast<int>(width));
        if (text.size() == 1) {
            EXPECT_EQ(renderer->getSpacingSize(), 0);
        } else {
            // Three characters have two gaps. The result is zero or slightly negative: a width of
            // 70.6 would give a canvas of 70 and a spacing of -0.3, which pulls the characters
            // together to fit.
            EXPECT_FLOAT_EQ(renderer->getSpacingSize(), (static_cast<int>(width) - width) / 2);
        }
    }
}

TEST(OsdCanvas, TextsBeyondTheLimitsAreClampedAndAdvised)
{
    // A text far beyond 65500 pixels.
    tagSOGOsdSubtitleInfo longText = horizontalOsd(std::string(200, 'M'), 100, 1000, 100);
    auto renderer = std::make_shared<CSkia>();
    COsdParamCalculation::setParamToGraphicsProcessor(longText, renderer);
    // The side limit is what cuts here: 65500 x 1000 is 65.5 million pixels, well inside the area
    // limit of 134,217,728.
    EXPECT_EQ(canvasOf(*renderer).width, 65500);
    EXPECT_EQ(canvasOf(*renderer).height, 1000);
    tagSOGOsdErrorResolution advice =
        COsdParamCalculation::setParamToGraphicsProcessorWithAeraResulotion(longText, renderer, false);
    EXPECT_EQ(advice.error, 1);
    EXPECT_EQ(canvasOf(*renderer).width, 65500);
    // The advised number of characters is a real shortening: some of the 200 fit, but not all.
    EXPECT_GT(advice.textCnt, 0);
    EXPECT_LT(advice.textCnt, 200);

    // 20000 x 8000: each side inside the limit, the area beyond it.
    tagSOGOsdSubtitleInfo wide = horizontalOsd("AB", 20000, 8000, 20);
    // The text is short, so the custom size flag is what makes the canvas 20000 wide. The area is
    // then 160,000,000 pixels, beyond 134,217,728.
    wide.textParam.textPictureEffectFlag = tagSOGOsdTextParam::kCustomDisplaySize;
    advice = COsdParamCalculation::setParamToGraphicsProcessorWithAeraResulotion(wide, renderer, false);
    EXPECT_EQ(advice.error, 1);
    // The advising variant sets the width to the side limit even though the area was the problem.
    // The drawing variant in the next test cuts the same settings to 16777.
    EXPECT_EQ(canvasOf(*renderer).width, 65500);
    // 134217728 / 8000 leaves 16777 pixels of length, and 16777 x 20 / 20000 is 16.7, lowered to
    // the ten below it.
    EXPECT_EQ(advice.fontSizePercent, 10) << "16777 x 20 / 20000, in tens";
    EXPECT_NE(advice.adviceFlags & tagSOGOsdErrorResolution::kFontSizeUsable, 0);

    // One character: the square of the largest area.
    tagSOGOsdSubtitleInfo single = horizontalOsd("A", 20000, 8000, 20);
    single.textParam.textPictureEffectFlag = tagSOGOsdTextParam::kCustomDisplaySize;
    advice = COsdParamCalculation::setParamToGraphicsProcessorWithAeraResulotion(single, renderer, false);
    EXPECT_EQ(advice.error, 1);
    // 11585 is the largest whole side whose square stays within the area: 11585 x 11585 =
    // 134,212,225, while 11586 x 11586 = 134,235,396 is above it.
    EXPECT_EQ(advice.WidthorHeight, 11585);
    // With one character there is none to leave out and no gap to narrow, so both of these
    // proposals stay 0.
    EXPECT_EQ(advice.textCnt, 0);
    EXPECT_EQ(advice.textSpacePercent, 0);

    // An empty text gets no advice, only the clamp.
    tagSOGOsdSubtitleInfo empty = horizontalOsd("", 20000, 8000, 20);
    empty.textParam.textPictureEffectFlag = tagSOGOsdTextParam::kCustomDisplaySize;
    advice = COsdParamCalculation::setParamToGraphicsProcessorWithAeraResulotion(empty, renderer, false);
    // Error 0 does not mean that the settings fit: the display is as large as in the cases above
    // and the canvas is still clamped. There is just no text to give advice on.
    EXPECT_EQ(advice.error, 0);
    EXPECT_EQ(canvasOf(*renderer).width, 65500);
}

// The drawing's own variant (no advice) cuts a text along its direction where the canvas would pass
// 134,217,728 pixels, as it cuts it at 65500: the renderer is never given a larger canvas.
TEST(OsdCanvas, DrawingCutsTheTextWhereTheCanvasReachesTheAreaLimit)
{
    struct Case {
        const char* name;
        tagSOGOsdSubtitleInfo osd;
        int width;
        int height;
    };
    tagSOGOsdSubtitleInfo wide = horizontalOsd("AB", 20000, 8000, 20);
    wide.textParam.textPictureEffectFlag = tagSOGOsdTextParam::kCustomDisplaySize;
    tagSOGOsdSubtitleInfo tall = horizontalOsd("AB", 8000, 20000, 20);
    tall.textParam.textPictureEffectFlag = tagSOGOsdTextParam::kCustomDisplaySize | tagSOGOsdTextParam::kVertical;
    // The smaller of two limits along the text applies: 65500, or the area divided by the extent
    // across the text. At 2050 high the area allows 65472 and decides; at 2048 it would allow
    // 65536, so 65500 decides. For vertical text the height is cut and the width stays.
    const Case cases[] = {
        {"20000 x 8000 horizontal: 134217728 / 8000", wide, 16777, 8000},
        {"8000 x 20000 vertical", tall, 8000, 16777},
        {"a long text 2050 high: 134217728 / 2050", horizontalOsd(std::string(200, 'M'), 100, 2050, 100), 65472, 2050},
        {"a long text 2048 high stays at 65500", horizontalOsd(std::string(200, 'M'), 100, 2048, 100), 65500, 2048},
    };
    for (const Case& c : cases) {
        auto renderer = std::make_shared<CSkia>();
        COsdParamCalculation::setParamToGraphicsProcessor(c.osd, renderer);
        EXPECT_EQ(canvasOf(*renderer).width, c.width) << c.name;
        EXPECT_EQ(canvasOf(*renderer).height, c.height) << c.name;
    }
}

// Display 20000 x 8000 (limit M = 16777 along the text), text size 60, two characters: the
// spacing that would fill M exactly is T; the advice proposes the largest preset not above it.
TEST(OsdCanvas, SpacingAdviceProposesTheLargestPresetBelowWhatFits)
{
    struct Case {
        uint16_t spacing;
        int T;
        bool usable;
        uint16_t proposed;
    };
    // The canvas is 20000 - 16777 = 3223 pixels too long, which is about 5371.7 percent of a text
    // size of 60. Taking that from the spacing gives T: 5502 leaves 130, for which 100 is
    // proposed, and 5382 leaves 10, for which 0 is proposed.
    const Case cases[] = {
        {5502, 130, true, 100}, {5382, 10, true, 0}, {5360, -11, false, uint16_t(-11)}, {0, 0, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spacing);
        tagSOGOsdSubtitleInfo osd = horizontalOsd("AB", 20000, 8000, 1);
        osd.textParam.textPictureEffectFlag = tagSOGOsdTextParam::kCustomDisplaySize;
        osd.textParam.spacing = c.spacing;
        auto renderer = std::make_shared<CSkia>();
        const tagSOGOsdErrorResolution advice =
            COsdParamCalculation::setParamToGraphicsProcessorWithAeraResulotion(osd, renderer, false);
        ASSERT_EQ(advice.error, 1);
        // The flag has to be read before the proposal. A negative T is stored unrounded in the
        // unsigned field, so -11 reads as 65525, and only the cleared flag tells that it is no
        // usable spacing.
        EXPECT_EQ((advice.adviceFlags & tagSOGOsdErrorResolution::kSpacingUsable) != 0, c.usable);
        EXPECT_EQ(advice.textSpacePercent, c.proposed);
        // The font size is 1 percent, and 16777 x 1 / 20000 is below 1, so lowering it to whole
        // tens leaves 0, which cannot be proposed.
        EXPECT_EQ(advice.adviceFlags & tagSOGOsdErrorResolution::kFontSizeUsable, 0) << "a font size of 0 percent";
    }
}

TEST(OsdCanvas, ThumbnailScalesTheCanvasToTheLayerAtLeastSixtyHigh)
{
    struct Case {
        uint16_t displayHeight;
        uint16_t thumbnailHeight;
    };
    // 540 shrinks 5.4 times to 100. The same factor would leave a display of 100 only about 18
    // high, so the minimum of 60 takes over. A display of 40 is already below the minimum and
    // keeps its height instead of being enlarged.
    const Case cases[] = {{540, 100}, {100, 60}, {40, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.displayHeight);
        tagSOGOsdSubtitleInfo osd = horizontalOsd("Thumb", 1920, c.displayHeight, 50);
        auto renderer = std::make_shared<CSkia>();
        COsdParamCalculation::setParamToGraphicsProcessor(osd, renderer);
        const SCanvas canvas = canvasOf(*renderer);
        const tagSOGOsdSubtitleInfo thumbnail = COsdParamCalculation::calThumbnailParam(osd, 1920, 1080);
        EXPECT_EQ(thumbnail.osdAttr.display.height, c.thumbnailHeight);
        const double ratio = static_cast<double>(c.displayHeight) / c.thumbnailHeight;
        // The width shrinks by the same ratio as the height, but starting from the canvas the text
        // needs and not from the display width of 1920. The tolerance of one pixel covers the cut
        // to whole pixels.
        EXPECT_NEAR(thumbnail.osdAttr.display.width, canvas.width / ratio, 1.0);
        // The text settings need no scaling: the font size is a percentage of the display height
        // and shrinks along with it.
        EXPECT_EQ(thumbnail.textParam, osd.textParam);
    }
}

TEST(OsdCanvas, OnlyTextDisplaysConfigureTheRenderer)
{
    tagSOGOsdSubtitleInfo picture = horizontalOsd("x", 100, 100, 50);
    picture.osdAttr.type = EOsdType_Picture;
    auto renderer = std::make_shared<CSkia>();
    COsdParamCalculation::setParamToGraphicsProcessor(picture, renderer);
    // The renderer is new, so a width of 0 means that the picture's settings never reached it,
    // although they include a text and a font size.
    EXPECT_EQ(canvasOf(*renderer).width, 0);
    EXPECT_EQ(COsdParamCalculation::setParamToGraphicsProcessorWithAeraResulotion(picture, renderer, false).error, 0);
}

// A font name is one path component; anything else is a missing font and leads nowhere.
TEST(OsdCanvas, FontNamesStayInTheFontFolders)
{
    const std::string custom = CConfigure().getOsdCustomFontDirPath();
    struct Case {
        std::string name;
        bool safe;
    };
    // Both kinds of slash are refused, as are the two directory names and the empty name. The
    // length of 3 keeps the zero byte inside the string; without it the string would end after "a"
    // and be an acceptable name.
    const Case cases[] = {
        {"face.ttf", true}, {"../face.ttf", false},          {"a/b.ttf", false}, {"a\\b.ttf", false}, {".", false},
        {"..", false},      {std::string("a\0b", 3), false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(COsdParamCalculation::isFontNameSafe(c.name), c.safe);
        tagSOGOsdSubtitleInfo osd = horizontalOsd("x", 100, 100, 50);
        osd.textParam.faceName = c.name;
        auto renderer = std::make_shared<CSkia>();
        COsdParamCalculation::setParamToGraphicsProcessor(osd, renderer);
        // A refused name is dropped as a whole and not trimmed to its last part: "../face.ttf"
        // leaves the bare folder path, not the path of face.ttf. The path then names no font file,
        // and configuring the renderer still completes.
        EXPECT_EQ(renderer->getFontPath(), c.safe ? custom + "/" + c.name : custom + "/");
    }
}

}  // namespace
