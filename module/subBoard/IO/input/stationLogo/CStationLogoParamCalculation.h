#pragma once

#include "module/subBoard/IO/input/videoSource/SVideoSourceTypes.h"

#include <cstdint>
#include <memory>

class CGraphicProcessor;

// Turns a text logo setting into a renderer's state: text, font, style, colours, alignment, text
// size, character spacing and canvas. The card's canvas stays within the setting's maximum canvas;
// the preview canvas only guards against absurd sizes. Stateless.
class CStationLogoParamCalculation {
public:
    static constexpr uint8_t kAlignSpread = 5;
    static constexpr int kMaxPreviewCanvas = 65530;
    static constexpr float kMaxThumbnailCanvas = 65500.0F;

    // trunc(h x fontSize / 100 x 0.75 + 0.5).
    static int textSize(const tagSStationLogoTextInfo& info);
    static void setParamToGraphicsProcessor(const tagSStationLogoTextInfo& info,
                                            const std::shared_ptr<CGraphicProcessor>& renderer, bool preview);
    static void setCanvasSizeAndSpacing(const tagSStationLogoTextInfo& info,
                                        const std::shared_ptr<CGraphicProcessor>& renderer);
    static void setCanvasSizeAndSpacing_preview(const tagSStationLogoTextInfo& info,
                                                const std::shared_ptr<CGraphicProcessor>& renderer);
    // A copy whose display size keeps the logo's shape at most about 100 pixels high; `width` is
    // not used.
    static tagSStationLogoTextInfo calThumbnailParam(const tagSStationLogoTextInfo& info, uint16_t width,
                                                     uint16_t height);
};
