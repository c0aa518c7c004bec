#pragma once

#include "module/og/osd/COutputGroupOsd.h"

#include <cstdint>
#include <memory>
#include <string>

class CGraphicProcessor;

// What a host is told when a subtitle does not fit the canvas limits: which changes would make
// it fit. 24 bytes; the commands copy bytes 14 to 23 into their answer.
struct tagSOGOsdErrorResolution {
    static constexpr uint16_t kFontSizeUsable = 1U << 1;
    static constexpr uint16_t kSpacingUsable = 1U << 2;
    static constexpr uint16_t kFitsWithoutBold = 1U << 3;
    static constexpr uint16_t kFitsWithoutItalic = 1U << 4;

    uint8_t error = 0;
    uint8_t reserved[13] = {};
    uint16_t adviceFlags = 0;
    uint16_t textCnt = 0;
    uint16_t fontSizePercent = 0;
    uint16_t textSpacePercent = 0;
    uint16_t WidthorHeight = 0;
};

// Turns the settings of one text display into a renderer's state (text, font, effects, colours,
// alignment, size, canvas and spacing), and computes thumbnail sizes and the advice for a text
// beyond the canvas limits. Stateless; the renderer is changed in place.
class COsdParamCalculation {
public:
    static constexpr int32_t kMaxCanvasDimension = 65500;
    static constexpr int64_t kMaxCanvasArea = int64_t(1) << 27;
    static constexpr uint16_t kSingleCharacterSide = 11585;
    static constexpr float kPixelToSize = 0.75F;

    // The text size in pixels: the display dimension across the text times fontSize percent x 0.75.
    static int calTextSize(const tagSOGOsdSubtitleInfo& osd);
    static void setParamToGraphicsProcessor(const tagSOGOsdSubtitleInfo& osd,
                                            const std::shared_ptr<CGraphicProcessor>& renderer);
    static void setCanvasSizeAndSpacing(const tagSOGOsdSubtitleInfo& osd,
                                        const std::shared_ptr<CGraphicProcessor>& renderer);
    static tagSOGOsdErrorResolution setParamToGraphicsProcessorWithAeraResulotion(
        const tagSOGOsdSubtitleInfo& osd, const std::shared_ptr<CGraphicProcessor>& renderer, bool quickPosition);
    static tagSOGOsdErrorResolution setCanvasSizeAndSpacingWithAeraResulotion(
        const tagSOGOsdSubtitleInfo& osd, const std::shared_ptr<CGraphicProcessor>& renderer, bool quickPosition);
    static tagSOGOsdErrorResolution calErrorResolution(int textSize, uint32_t textLength,
                                                       const tagSOGOsdSubtitleInfo& osd,
                                                       const std::shared_ptr<CGraphicProcessor>& renderer,
                                                       bool quickPosition);
    // A copy of the settings whose display size is the thumbnail's, for a layer canvas of width x height.
    static tagSOGOsdSubtitleInfo calThumbnailParam(const tagSOGOsdSubtitleInfo& osd, uint16_t layerWidth,
                                                   uint16_t layerHeight);

    // A font name is one path component: no separator, NUL, "." or "..". Any other name is a
    // missing font (it must not lead the font look-up out of the font folders).
    static bool isFontNameSafe(const std::string& name);
    // Whether `name` is a font file in the built-in or the custom font folder.
    static bool fontExists(const std::string& name);

private:
    struct SCanvas {
        int32_t width = 0;
        int32_t height = 0;
        bool horizontal = true;
        int32_t& along() { return horizontal ? width : height; }
    };
    // The canvas and spacing steps shared by both canvas variants (spacing set on the renderer).
    static SCanvas canvasAndSpacing(const tagSOGOsdSubtitleInfo& osd, CGraphicProcessor& renderer);
    static bool configure(const tagSOGOsdSubtitleInfo& osd, const std::shared_ptr<CGraphicProcessor>& renderer);
};
