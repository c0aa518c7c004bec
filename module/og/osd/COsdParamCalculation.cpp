/*
 * Sets up a renderer from a text display's settings and works out how large a canvas the text
 * needs. configure passes on text, font, effects, colours and size; canvasAndSpacing then measures
 * the text and fixes the spacing, so it relies on configure having run on the same renderer. From
 * there one path silently cuts a canvas beyond the limits, while the other has calErrorResolution
 * compute advice for the host. Thumbnail sizes come from the cutting path, run on a renderer of
 * their own. Nothing is kept here between calls: all state sits in the renderer passed in.
 */
#include "module/og/osd/COsdParamCalculation.h"

#include "runtime/configure/CConfigure.h"
#include "runtime/picture/CGraphicProcessor.h"
#include "runtime/picture/CSkia.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// With this alignment the spacing setting does not decide the gaps: canvasAndSpacing spreads the
// characters over the canvas.
constexpr int kAlignDistribute = 5;
// Highest alignment handed to the renderer; configure lowers larger values, such as
// kAlignDistribute, to this one.
constexpr int kAlignLastValue = 3;
// Share of the text size that calErrorResolution sets aside from a length before dividing it among
// characters: at size 375 it is 63.75.
constexpr float kMarginAllowance = 0.17F;
// Must stay in ascending order: the search in calErrorResolution walks from the back and stops at
// the first preset that fits.
constexpr int kSpacingPresets[] = {0, 25, 50, 75, 100, 150, 200};
constexpr float kThumbnailReferenceHorizontal = 200;
constexpr float kThumbnailReferenceVertical = 400;
constexpr float kThumbnailMinimum = 60;

bool horizontalText(const tagSOGOsdSubtitleInfo& osd)
{
    return !osd.textParam.vertical();
}

// The display dimension across the text: the height of a horizontal item, the width of a vertical one.
uint16_t displayAcross(const tagSOGOsdSubtitleInfo& osd)
{
    return horizontalText(osd) ? osd.osdAttr.display.height : osd.osdAttr.display.width;
}

uint16_t displayAlong(const tagSOGOsdSubtitleInfo& osd)
{
    return horizontalText(osd) ? osd.osdAttr.display.width : osd.osdAttr.display.height;
}

// A measured length as a canvas dimension; texts beyond any canvas keep a value the limits refuse.
int32_t truncatedLength(float length)
{
    // Written as a negated comparison so that NaN also ends up as 0.
    if (!(length > 0)) {
        return 0;
    }
    // The conversion below is undefined for values outside int32_t, so they stop at the maximum,
    // which is still far above kMaxCanvasDimension.
    if (length >= static_cast<float>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(length);
}

uint16_t saturatedU16(double value)
{
    // Zero, negative values and NaN all give 0; the upper end stops at 65535 instead of wrapping.
    if (!(value > 0)) {
        return 0;
    }
    return value >= 65535.0 ? uint16_t(65535) : static_cast<uint16_t>(value);
}

float lengthWithSpace(CGraphicProcessor& renderer, bool horizontal)
{
    return horizontal ? renderer.getTextsWidthWithSpace() : renderer.getTextsHeightWithSpace();
}

}  // namespace

bool COsdParamCalculation::isFontNameSafe(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    // The explicit length 3 keeps the NUL in the search set; without it the string would end at
    // the backslash.
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool COsdParamCalculation::fontExists(const std::string& name)
{
    // The name is checked before any path is built from it, so a name with a separator never
    // reaches the file system.
    if (!isFontNameSafe(name)) {
        return false;
    }
    CConfigure configure;
    return CFileHandler::FileExist(CFileHandler::CreatePathName(configure.getOsdBuiltInFontDirPath(), name)) ||
           CFileHandler::FileExist(CFileHandler::CreatePathName(configure.getOsdCustomFontDirPath(), name));
}

int COsdParamCalculation::calTextSize(const tagSOGOsdSubtitleInfo& osd)
{
    // The product is formed in float and only the end result is cut to an integer. A horizontal
    // text 200 high at 50 percent gives 200 * 50 / 100 * 0.75 = 75.
    float size = static_cast<float>(displayAcross(osd)) * static_cast<float>(osd.textParam.fontSize);
    size = size / 100.0F * kPixelToSize;
    return static_cast<int>(size);
}

// Returns false, with the renderer untouched, for a null renderer or a display that is not a text.
// Canvas and spacing are left to the caller's next step, which needs the text size set here.
bool COsdParamCalculation::configure(const tagSOGOsdSubtitleInfo& osd,
                                     const std::shared_ptr<CGraphicProcessor>& renderer)
{
    if (renderer == nullptr) {
        return false;
    }
    if (osd.osdAttr.type != EOsdType_Text) {
        spdlog::error("osd access type error");
        return false;
    }
    const tagSOGOsdTextParam& text = osd.textParam;
    renderer->setUtf8Text(text.content);
    renderer->setTextDirection(text.vertical() ? CGraphicProcessor::Direction_Vertical
                                               : CGraphicProcessor::Direction_Horizontal);
    CConfigure configure;
    // A name that is not one path component is a missing font: the folder alone names no font file.
    const std::string name = isFontNameSafe(text.faceName) ? text.faceName : std::string();
    const std::string builtIn = configure.getOsdBuiltInFontDirPath();
    // The built-in folder wins when both folders hold the name. A name found in neither still goes
    // to the renderer with the custom folder.
    if (!name.empty() && CFileHandler::FileExist(CFileHandler::CreatePathName(builtIn, name))) {
        renderer->setFont(builtIn, name);
    } else {
        renderer->setFont(configure.getOsdCustomFontDirPath(), name);
    }
    renderer->setBold((text.textEffectFlag & tagSOGOsdTextParam::kBold) != 0);
    renderer->setItalic((text.textEffectFlag & tagSOGOsdTextParam::kItalic) != 0);
    renderer->setUnderline((text.textEffectFlag & tagSOGOsdTextParam::kUnderline) != 0);
    renderer->setFontColor(static_cast<uint8_t>(text.fontColor.r), static_cast<uint8_t>(text.fontColor.g),
                           static_cast<uint8_t>(text.fontColor.b));
    renderer->setBackgroundColor(static_cast<uint8_t>(text.backColor.r), static_cast<uint8_t>(text.backColor.g),
                                 static_cast<uint8_t>(text.backColor.b));
    renderer->setBackgroundPictureTransperancy((text.backColor.flag & tagSOGOsdColor::kTransparent) != 0 ? 1 : 0);
    // The cap keeps the cast within the values up to kAlignLastValue; distribution is carried out
    // through the spacing instead.
    renderer->setAlign(static_cast<CGraphicProcessor::EAlign>(std::min<int>(text.align(), kAlignLastValue)));
    renderer->setTextSize(calTextSize(osd));
    return true;
}

// Measures twice: first with zero spacing for the bare text, then with the configured spacing. The
// side across the text comes straight from the display, the side along it from the measurement.
// The result is not limited yet and may be 0 or too large, so both callers correct it before
// setting it.
COsdParamCalculation::SCanvas COsdParamCalculation::canvasAndSpacing(const tagSOGOsdSubtitleInfo& osd,
                                                                     CGraphicProcessor& renderer)
{
    const bool horizontal = horizontalText(osd);
    const tagSOGOsdTextParam& text = osd.textParam;
    // The paint has to take up the font and size from configure before anything is measured.
    renderer.configPaint();
    renderer.setSpacingSize(0.0F);
    const float width = renderer.getTextsWidth();
    const float height = renderer.getTextsHeight();
    const uint32_t characters = renderer.getCharCnt();

    // Spacing is a percentage of the text size: 20 percent at size 375 gives gaps of 75.
    const float spacing = renderer.getTextSize() * static_cast<float>(text.spacing) / 100.0F;
    renderer.setSpacingSize(spacing);
    // Distributed text is judged by its bare length, because its gaps are computed afterwards from
    // whatever room is left.
    const float measured =
        text.align() == kAlignDistribute ? (horizontal ? width : height) : lengthWithSpace(renderer, horizontal);
    const auto along = static_cast<float>(displayAlong(osd));
    SCanvas canvas;
    canvas.horizontal = horizontal;
    // A custom display size holds only while the text fits in it; a longer text stretches the
    // canvas to its own length. Text measuring 900 in a display of 1000 gets 1000 with a custom
    // size and 900 without one.
    canvas.along() = truncatedLength(measured > along || !text.customDisplaySize() ? measured : along);
    if (horizontal) {
        canvas.height = osd.osdAttr.display.height;
    } else {
        canvas.width = osd.osdAttr.display.width;
    }
    if (text.align() == kAlignDistribute) {
        // The characters spread over the whole canvas; one character has no gap to spread.
        const float spread = characters > 1
                                 ? (static_cast<float>(canvas.along()) - measured) / static_cast<float>(characters - 1)
                                 : 0.0F;
        // Replaces the configured spacing: 11 characters measuring 900 on a canvas of 1000 get
        // (1000 - 900) / 10 = 10 between neighbours.
        renderer.setSpacingSize(spread);
    } else {
        renderer.setSpacingSize(spacing);
    }
    return canvas;
}

// Limits the canvas without telling the caller; excesses are only logged. Both sides are first
// brought into 1 to kMaxCanvasDimension, then the area is checked, so the division by the side
// across the text cannot meet a zero.
void COsdParamCalculation::setCanvasSizeAndSpacing(const tagSOGOsdSubtitleInfo& osd,
                                                   const std::shared_ptr<CGraphicProcessor>& renderer)
{
    if (renderer == nullptr) {
        return;
    }
    SCanvas canvas = canvasAndSpacing(osd, *renderer);
    for (int32_t* side : {&canvas.width, &canvas.height}) {
        if (*side > kMaxCanvasDimension) {
            spdlog::error("osd canvas {} exceeds {} at text size {}", *side, kMaxCanvasDimension,
                          renderer->getTextSize());
            *side = kMaxCanvasDimension;
        }
        if (*side <= 0) {
            *side = 1;
        }
    }
    // A text stored without the area check (created, or given a new text) is cut where the canvas
    // reaches the area limit, as it is cut at the longest side: the renderer draws no larger canvas.
    const int32_t across = canvas.horizontal ? canvas.height : canvas.width;
    // The product is taken in 64 bits, since two sides of 65500 overflow 32. A canvas 40000 long
    // and 4000 across has 160000000 pixels, above 134217728, and is cut to 134217728 / 4000 =
    // 33554 along the text.
    if (int64_t(canvas.width) * canvas.height > kMaxCanvasArea) {
        const auto cut = static_cast<int32_t>(std::max<int64_t>(1, kMaxCanvasArea / across));
        spdlog::error("osd canvas {} x {} exceeds {} pixels: cut to {} along the text", canvas.width, canvas.height,
                      kMaxCanvasArea, cut);
        canvas.along() = cut;
    }
    renderer->setCanvasSize(canvas.width, canvas.height);
}

void COsdParamCalculation::setParamToGraphicsProcessor(const tagSOGOsdSubtitleInfo& osd,
                                                       const std::shared_ptr<CGraphicProcessor>& renderer)
{
    if (configure(osd, renderer)) {
        setCanvasSizeAndSpacing(osd, renderer);
    }
}

tagSOGOsdErrorResolution COsdParamCalculation::setParamToGraphicsProcessorWithAeraResulotion(
    const tagSOGOsdSubtitleInfo& osd, const std::shared_ptr<CGraphicProcessor>& renderer, bool quickPosition)
{
    // An empty resolution has error 0, so a refused display looks to the caller like one that
    // fits.
    if (!configure(osd, renderer)) {
        return {};
    }
    return setCanvasSizeAndSpacingWithAeraResulotion(osd, renderer, quickPosition);
}

tagSOGOsdErrorResolution COsdParamCalculation::setCanvasSizeAndSpacingWithAeraResulotion(
    const tagSOGOsdSubtitleInfo& osd, const std::shared_ptr<CGraphicProcessor>& renderer, bool quickPosition)
{
    tagSOGOsdErrorResolution advice;
    if (renderer == nullptr) {
        return advice;
    }
    SCanvas canvas = canvasAndSpacing(osd, *renderer);
    const int64_t area = int64_t(canvas.width) * int64_t(canvas.height);
    // Either limit is enough to ask for advice: a text can be short enough along its direction and
    // still cover too many pixels.
    if (canvas.along() > kMaxCanvasDimension || area > kMaxCanvasArea) {
        advice = calErrorResolution(static_cast<int>(renderer->getTextSize()), static_cast<uint32_t>(canvas.along()),
                                    osd, renderer, quickPosition);
        canvas.along() = kMaxCanvasDimension;
    }
    canvas.width = std::max(canvas.width, 1);
    canvas.height = std::max(canvas.height, 1);
    renderer->setCanvasSize(canvas.width, canvas.height);
    return advice;
}

// Works out which single changes would make the text fit: fewer characters, a smaller display, no
// bold, no italic, tighter spacing or a smaller font. It changes the renderer for trial
// measurements and puts the size and effects back afterwards. textSize and textLength must
// describe the text as the renderer is set up now, because the estimates combine them with new
// measurements.
tagSOGOsdErrorResolution COsdParamCalculation::calErrorResolution(int textSize, uint32_t textLength,
                                                                  const tagSOGOsdSubtitleInfo& osd,
                                                                  const std::shared_ptr<CGraphicProcessor>& renderer,
                                                                  bool quickPosition)
{
    tagSOGOsdErrorResolution advice;
    if (renderer == nullptr) {
        return advice;
    }
    const uint32_t characters = renderer->getCharCnt();
    // An empty text has nothing to shorten or shrink: no advice.
    if (characters == 0 || textLength == 0) {
        return advice;
    }
    advice.error = 1;
    const bool horizontal = horizontalText(osd);
    const tagSOGOsdTextParam& text = osd.textParam;
    const double a = textSize;
    const double L = textLength;
    const uint64_t D = displayAcross(osd);
    // M is the longest length the limits allow at the present dimension across the text. For D =
    // 4000 the area decides, giving 33554; for D = 1000 the area would allow 134217, so the side
    // limit of 65500 decides. A D of 0 gives 0 instead of a division by zero.
    const uint64_t M = D == 0 ? 0 : std::min<uint64_t>(uint64_t(kMaxCanvasArea) / D, kMaxCanvasDimension);

    advice.textCnt = static_cast<uint16_t>(horizontal ? renderer->getEnforceMaxTextsWidth(static_cast<uint32_t>(M))
                                                      : renderer->getEnforceMaxTextsHeight(static_cast<uint32_t>(M)));

    // The display dimension at which the same text would just fill the limits.
    const double product = L * static_cast<double>(D);
    // Scaling the display by f scales length and height alike, so the area shrinks with f squared,
    // hence the root, and the length with f itself. The stricter limit wins: for L = 80000 and D =
    // 1000 the root gives about 1.30 and the length 0.81875, so f is 0.81875.
    const double f = std::min(std::sqrt(static_cast<double>(kMaxCanvasArea) / product), kMaxCanvasDimension / L);
    // Turns the scaled text size back into a display dimension, undoing calTextSize. Size 375 at
    // 50 percent with f = 0.81875 gives 818.75, rounded to 819. A font size of 0 would divide by
    // zero and yields 0.
    const double fitted = text.fontSize == 0 ? 0.0 : std::round(a * 100 * f / kPixelToSize / text.fontSize);
    const uint16_t F = saturatedU16(fitted);
    advice.WidthorHeight = F;

    const auto trialSize = static_cast<int>(static_cast<float>(F) * text.fontSize / 100.0F * kPixelToSize);
    renderer->setSpacingSize(static_cast<float>(text.spacing) * static_cast<float>(trialSize) / 100.0F);
    renderer->setTextSize(static_cast<int>(static_cast<float>(F) * kPixelToSize));
    renderer->configPaint();
    const float trialLength = lengthWithSpace(*renderer, horizontal);
    // The trial is over: the effect trials below must measure at the real text size again.
    renderer->setTextSize(textSize);
    renderer->setSpacingSize(static_cast<float>((int64_t(text.spacing) * textSize) / 100));
    renderer->configPaint();
    const uint64_t limitAtF = F == 0 ? 0 : std::min<uint64_t>(uint64_t(kMaxCanvasArea) / F, kMaxCanvasDimension);
    if (limitAtF < static_cast<uint64_t>(std::max(0, truncatedLength(trialLength)))) {
        // Steps below the rounded value when the trial length exceeds the limit: 819 becomes 818,
        // while 821, one above a multiple of four, becomes 819.
        advice.WidthorHeight = static_cast<uint16_t>(F % 4 == 1 ? F - 2 : F - 1);
    }
    // The quick form stops here with the error, the character count and the display dimension,
    // sparing the further measurements.
    if (quickPosition) {
        return advice;
    }

    // Measures the text with one effect off and then switches it on again, so it may only be
    // called for an effect that is set. Each effect is tried alone, with the other still in place.
    const auto fitsWithout = [&](void (CGraphicProcessor::*set)(bool), uint16_t bit) {
        (renderer.get()->*set)(false);
        renderer->configPaint();
        const float without = lengthWithSpace(*renderer, horizontal);
        (renderer.get()->*set)(true);
        renderer->configPaint();
        if (without <= static_cast<float>(M)) {
            advice.adviceFlags = static_cast<uint16_t>(advice.adviceFlags | bit);
        }
    };
    if ((text.textEffectFlag & tagSOGOsdTextParam::kBold) != 0) {
        fitsWithout(&CGraphicProcessor::setBold, tagSOGOsdErrorResolution::kFitsWithoutBold);
    }
    if ((text.textEffectFlag & tagSOGOsdTextParam::kItalic) != 0) {
        fitsWithout(&CGraphicProcessor::setItalic, tagSOGOsdErrorResolution::kFitsWithoutItalic);
    }

    const double n = characters;
    // characters is at least 1 here, so the unsigned subtraction cannot wrap; the 64-bit factor
    // keeps the product from overflowing int.
    const double spacedGaps = static_cast<double>(int64_t(characters - 1) * textSize * text.spacing);
    // Average width of one character once gaps and margin are taken off the measured length. 201
    // characters with L = 80000, size 375 and 20 percent spacing lose 15000 for the gaps and 63.75
    // for the margin, leaving about 323 each.
    const auto advance = static_cast<float>((L - spacedGaps / 100 - kMarginAllowance * a) / n);
    // A single character has no gap, so this case must leave before the division by n - 1 below.
    if (characters == 1) {
        advice.textCnt = 0;
        const float percent = static_cast<float>(static_cast<double>(M) * 100 / advance);
        advice.fontSizePercent = saturatedU16(percent / 10.0F * 10.0F);
        advice.textSpacePercent = 0;
        // The largest square within the area limit: 11585 squared is 134212225, while 11586
        // squared already exceeds 134217728.
        advice.WidthorHeight = kSingleCharacterSide;
        return advice;
    }
    // If the characters alone overfill M, no spacing can help. The test for size 0 also protects
    // the division by a in the other branch.
    if (static_cast<float>(n * advance) > static_cast<float>(M) || textSize == 0) {
        advice.adviceFlags = static_cast<uint16_t>(advice.adviceFlags & ~tagSOGOsdErrorResolution::kSpacingUsable);
    } else {
        const auto T =
            static_cast<int64_t>((static_cast<double>(M) - kMarginAllowance * a - n * advance) / (n - 1) * 100 / a);
        advice.textSpacePercent = static_cast<uint16_t>(T);
        // Picks the largest preset not above T: a T of 120 gives 100, and a T of 30 gives 25. A
        // negative T matches no preset and leaves the flag clear.
        for (auto it = std::rbegin(kSpacingPresets); it != std::rend(kSpacingPresets); ++it) {
            if (*it <= T) {
                advice.textSpacePercent = static_cast<uint16_t>(*it);
                advice.adviceFlags =
                    static_cast<uint16_t>(advice.adviceFlags | tagSOGOsdErrorResolution::kSpacingUsable);
                break;
            }
        }
    }
    // Scales the font percentage by the ratio of allowed to actual length and rounds down to tens:
    // 65500 * 50 / 80000 is 40 after truncation and stays 40, while 47 would also become 40.
    // Results below 10 are not offered.
    int R = static_cast<int>(static_cast<float>(static_cast<double>(M) * text.fontSize / L));
    R = R / 10 * 10;
    if (R > 9) {
        advice.fontSizePercent = static_cast<uint16_t>(R);
        advice.adviceFlags = static_cast<uint16_t>(advice.adviceFlags | tagSOGOsdErrorResolution::kFontSizeUsable);
    }
    spdlog::info("calErrorResolution L{} M{} textCnt{} textSpacePercent{} fontSizePercent{} WidthorHeight{}",
                 textLength, M, advice.textCnt, advice.textSpacePercent, advice.fontSizePercent, advice.WidthorHeight);
    return advice;
}

tagSOGOsdSubtitleInfo COsdParamCalculation::calThumbnailParam(const tagSOGOsdSubtitleInfo& osd, uint16_t layerWidth,
                                                              uint16_t layerHeight)
{
    tagSOGOsdSubtitleInfo thumbnail = osd;
    auto renderer = std::make_shared<CSkia>();
    // For a display that is not a text this sets nothing, and the copy is returned unchanged
    // below.
    setParamToGraphicsProcessor(osd, renderer);
    int canvasWidth = 0;
    int canvasHeight = 0;
    renderer->getCanvasSize(canvasWidth, canvasHeight);
    if (osd.osdAttr.type != EOsdType_Text) {
        return thumbnail;
    }
    const auto CW = static_cast<float>(canvasWidth);
    const auto CH = static_cast<float>(canvasHeight);
    const auto limitRatio = [](float side) {
        return side >= 65501 ? static_cast<float>(side / double(kMaxCanvasDimension)) : 0.0F;
    };
    const float lambda = std::max(limitRatio(CW), limitRatio(CH));
    // rho is the factor by which the side across the text shrinks. A horizontal canvas 600 high on
    // a layer 1000 high aims at 600 / 1000 * 200 = 120, so rho is 5; one 100 high would aim at 20,
    // is held at the minimum of 60 and gets about 1.67.
    const float rho = horizontalText(osd)
                          ? CH / std::max(CH / layerHeight * kThumbnailReferenceHorizontal, kThumbnailMinimum)
                          : CW / std::max(CW / layerWidth * kThumbnailReferenceVertical, kThumbnailMinimum);
    // The floor of 1 means a thumbnail is never enlarged: a canvas 40 high keeps its 40 although
    // the minimum is 60.
    const float r = std::max({rho, lambda, 1.0F});
    // Both sides use the same factor, which keeps the proportions, and adding 0.5 rounds to the
    // nearest integer. Font size and spacing stay as they are, being percentages that follow the
    // smaller display.
    thumbnail.osdAttr.display.height = saturatedU16(static_cast<double>(CH / r) + 0.5);
    thumbnail.osdAttr.display.width = saturatedU16(static_cast<double>(CW / r) + 0.5);
    return thumbnail;
}
