/*
 * Works out how a text logo is laid out and loads that into a renderer, for the input card or for
 * a preview. The caller's renderer gets text, font, style and size first, because the canvas step
 * then measures the text with them. Both canvas rules share one measuring routine and differ in
 * when the display width applies and in their upper limits. The thumbnail path runs the preview
 * rule on a temporary renderer only to learn the canvas size, then scales the display size down in
 * a copy of the setting. No state is kept here between calls.
 */
#include "module/subBoard/IO/input/stationLogo/CStationLogoParamCalculation.h"

#include "module/og/osd/COsdParamCalculation.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/picture/CGraphicProcessor.h"
#include "runtime/picture/CSkia.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t kCanvasFollowsDisplay = 0x01;
constexpr int kLastAlign = 3;

// Carries the measured result before any limit is applied; the callers clamp width and height,
// while the spacing has already gone to the renderer.
struct SCanvas {
    int width = 0;
    int height = 0;
    float spacing = 0;
};

// Steps shared by both canvas rules; `previewRule` picks the width rule of ordinary alignments.
SCanvas measure(const tagSStationLogoTextInfo& info, CGraphicProcessor& renderer, bool previewRule)
{
    const tagSStationLogoTextParam& p = info.textParam;
    // The renderer must already hold text, font and text size. Spacing is zeroed first so that
    // plainWidth is the text without gaps, then set from the setting for the second width. The
    // value left in the renderer at the end is canvas.spacing.
    renderer.configPaint();
    renderer.setSpacingSize(0);
    const float plainWidth = renderer.getTextsWidth();
    const uint32_t count = renderer.getCharCnt();
    const auto size = static_cast<float>(CStationLogoParamCalculation::textSize(info));
    renderer.setSpacingSize(static_cast<float>(p.characterSpacing) * size / 100.0F);
    const float spacedWidth = renderer.getTextsWidthWithSpace();
    const bool followsDisplay = (p.customDisplay & kCanvasFollowsDisplay) != 0;
    SCanvas canvas;
    if (p.align == CStationLogoParamCalculation::kAlignSpread) {
        // With a display width of 400, a plain width of 250 and 4 characters, the 3 gaps get 50
        // each. Without the display flag the canvas is the truncated plain width, so nothing is
        // left to spread and the spacing is 0; the same holds for text wider than the display.
        canvas.width = followsDisplay ? info.display.w : static_cast<int>(plainWidth);
        // One character has no gap to spread over.
        canvas.spacing = plainWidth < static_cast<float>(canvas.width) && count > 1
                             ? (static_cast<float>(canvas.width) - plainWidth) / static_cast<float>(count - 1)
                             : 0.0F;
    } else {
        // Text with a spaced width of 500 on a display width of 400 keeps a 400 canvas for the
        // card, but the preview rule widens the canvas to 500 so that the whole text fits.
        const bool useDisplay = followsDisplay && (!previewRule || spacedWidth <= static_cast<float>(info.display.w));
        canvas.width = useDisplay ? info.display.w : static_cast<int>(spacedWidth);
        canvas.spacing = size * static_cast<float>(p.characterSpacing) / 100.0F;
    }
    canvas.height = info.display.h;
    renderer.setSpacingSize(canvas.spacing);
    return canvas;
}

}  // namespace

int CStationLogoParamCalculation::textSize(const tagSStationLogoTextInfo& info)
{
    // Display height 50 with fontSize 50 gives 18.75, which rounds to 19. The size follows the
    // display height, so changing display.h also changes the glyphs.
    const float scaled =
        static_cast<float>(info.display.h) * static_cast<float>(info.textParam.fontSize) / 100.0F * 0.75F;
    return static_cast<int>(static_cast<double>(scaled) + 0.5);
}

void CStationLogoParamCalculation::setParamToGraphicsProcessor(const tagSStationLogoTextInfo& info,
                                                               const std::shared_ptr<CGraphicProcessor>& renderer,
                                                               bool preview)
{
    if (renderer == nullptr) {
        return;
    }
    const tagSStationLogoTextParam& p = info.textParam;
    renderer->setUtf8Text(p.textContent);
    renderer->setTextDirection(CGraphicProcessor::Direction_Horizontal);
    CConfigure configure;
    // A host's font name that is not one path component names no font: it must not lead the look-up
    // out of the font folders.
    const std::string name = COsdParamCalculation::isFontNameSafe(p.font) ? p.font : std::string();
    // The built-in folder wins when both folders hold a file of this name. An empty name skips
    // that check and goes to the custom folder as it is.
    const std::string builtIn = configure.getOsdBuiltInFontDirPath();
    if (!name.empty() && CFileHandler::FileExist(CFileHandler::CreatePathName(builtIn, name))) {
        renderer->setFont(builtIn, name);
    } else {
        renderer->setFont(configure.getOsdCustomFontDirPath(), name);
    }
    renderer->setBold((p.fontEffect & 0x01) != 0);
    renderer->setItalic((p.fontEffect & 0x02) != 0);
    renderer->setUnderline((p.fontEffect & 0x04) != 0);
    renderer->setFontColor(static_cast<uint8_t>(p.fontColor.r), static_cast<uint8_t>(p.fontColor.g),
                           static_cast<uint8_t>(p.fontColor.b));
    renderer->setBackgroundColor(static_cast<uint8_t>(p.bgColor.r), static_cast<uint8_t>(p.bgColor.g),
                                 static_cast<uint8_t>(p.bgColor.b));
    renderer->setBackgroundPictureTransperancy(0);
    // Alignments above 3 reach the renderer as 3, so the spread alignment 5 is drawn as 3 and gets
    // its effect from the character spacing computed in measure.
    renderer->setAlign(static_cast<CGraphicProcessor::EAlign>(std::min<int>(p.align, kLastAlign)));
    // Has to come before the canvas calls below, whose text widths depend on this size.
    renderer->setTextSize(textSize(info));
    if (preview) {
        setCanvasSizeAndSpacing_preview(info, renderer);
    } else {
        setCanvasSizeAndSpacing(info, renderer);
    }
}

void CStationLogoParamCalculation::setCanvasSizeAndSpacing(const tagSStationLogoTextInfo& info,
                                                           const std::shared_ptr<CGraphicProcessor>& renderer)
{
    if (renderer == nullptr) {
        return;
    }
    SCanvas canvas = measure(info, *renderer, false);
    // Only the canvas is cut; the spacing measured for the wider text stays in the renderer. A
    // width equal to the limit is logged too, although the clamp leaves it unchanged.
    if (static_cast<int64_t>(canvas.width) >= static_cast<int64_t>(info.maxCanvasWidth)) {
        spdlog::error("{} canvas width {} at or over the limit", __func__, canvas.width);
        canvas.width = static_cast<int>(info.maxCanvasWidth);
    }
    if (static_cast<int64_t>(canvas.height) >= static_cast<int64_t>(info.maxCanvasHeight)) {
        spdlog::error("{} canvas height {} at or over the limit", __func__, canvas.height);
        canvas.height = static_cast<int>(info.maxCanvasHeight);
    }
    renderer->setCanvasSize(canvas.width, canvas.height);
}

void CStationLogoParamCalculation::setCanvasSizeAndSpacing_preview(const tagSStationLogoTextInfo& info,
                                                                   const std::shared_ptr<CGraphicProcessor>& renderer)
{
    if (renderer == nullptr) {
        return;
    }
    SCanvas canvas = measure(info, *renderer, true);
    if (canvas.width >= kMaxPreviewCanvas) {
        spdlog::error("{} canvas width {} at or over the limit", __func__, canvas.width);
        canvas.width = kMaxPreviewCanvas;
    }
    if (canvas.height >= kMaxPreviewCanvas) {
        spdlog::error("{} canvas height {} at or over the limit", __func__, canvas.height);
        canvas.height = kMaxPreviewCanvas;
    }
    renderer->setCanvasSize(canvas.width, canvas.height);
}

tagSStationLogoTextInfo CStationLogoParamCalculation::calThumbnailParam(const tagSStationLogoTextInfo& info,
                                                                        uint16_t /*width*/, uint16_t height)
{
    tagSStationLogoTextInfo result = info;
    auto renderer = std::make_shared<CSkia>();
    // The preview rule is used so that the canvas covers text wider than the display.
    setParamToGraphicsProcessor(info, renderer, true);
    int canvasWidth = 0;
    int canvasHeight = 0;
    renderer->getCanvasSize(canvasWidth, canvasHeight);
    const auto a = static_cast<float>(canvasWidth);
    const auto b = static_cast<float>(canvasHeight);
    // Starting at 1 and only ever raised, the factor can shrink the logo but never enlarge it.
    float scale = 1.0F;
    if (a > kMaxThumbnailCanvas) {
        scale = std::max(scale, a / kMaxThumbnailCanvas);
    }
    if (b > kMaxThumbnailCanvas) {
        scale = std::max(scale, b / kMaxThumbnailCanvas);
    }
    // A zero height would divide by zero: the thumbnail then keeps the 60-pixel floor.
    const float perHundred = height != 0 ? 100.0F * b / static_cast<float>(height) : 0.0F;
    // For a canvas and display height of 300, a reference height of 400 gives perHundred 75, scale
    // 4 and a result 75 high; a reference of 1080 gives about 28, so the floor of 60 applies, with
    // scale 5 and a result 60 high.
    scale = std::max(scale, b / std::max(perHundred, 60.0F));
    // One factor for both sides keeps the shape, and adding 0.5 rounds to the nearest pixel. Text
    // settings stay untouched because the text size shrinks with display.h.
    result.display.w = static_cast<uint16_t>(static_cast<float>(info.display.w) / scale + 0.5F);
    result.display.h = static_cast<uint16_t>(static_cast<float>(info.display.h) / scale + 0.5F);
    return result;
}
