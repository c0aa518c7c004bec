#pragma once

#include "runtime/picture/CGraphicProcessor.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CFontFace;

// The renderer on our own graphics layer: FreeType glyphs drawn anti-aliased into a BGRA canvas
// (premultiplied), PNG written with libpng, JPEG with libjpeg.
class CSkia : public CGraphicProcessor {
public:
    // The largest canvas drawn, in pixels (also the canvas calculation's area limit).
    static constexpr int64_t kMaxCanvasPixels = int64_t(1) << 27;
    // The device's own font, looked for under the root on first use.
    static constexpr const char* kDeviceFontPath =
        "/system/web/jetty/webapps/ROOT/assets/fonts/SourceHanSansCN-Regular.otf";
    // Stands in for the device font where that is missing (development machines, tests).
    static constexpr const char* kFreeFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    // The ink box of a text relative to the pen on the baseline (y grows downwards).
    struct SBounds {
        float left = 0;
        float top = 0;
        float right = 0;
        float bottom = 0;
    };

    CSkia() = default;
    ~CSkia() override;

    bool drawText(const std::string& path) override;
    void drawTextToBit(Buffer& buffer, int64_t& length) override;
    void drawTextToBitBuff(Buffer& buffer, int64_t& length) override;
    void drawTextToBGR(Buffer& buffer, int64_t& length) override;
    void drawTextToABGR(Buffer& buffer, int64_t& length) override;
    bool drawTextImageThumbnail(int width, int height, const std::string& path) override;
    bool scaleImage(const std::string& source, int width, int height, const std::string& destination) override;
    void drawPictureToBGRData(Buffer& buffer, uint32_t& length) override;
    void getImageSize(const std::string& path, int& width, int& height) override;
    void getCanvasSize(int& width, int& height) override;
    void configPaint() override;
    float getTextsWidth() override;
    float getTextsHeight() override;
    uint32_t getEnforceMaxTextsWidth(uint32_t max) override;
    uint32_t getEnforceMaxTextsHeight(uint32_t max) override;
    void getOriginalData(Buffer& buffer, int64_t& length) override;
    void getDataThatOneBitPerPixel(Buffer& buffer, int64_t& length) override;
    void getBitBuffer(Buffer& buffer, int64_t& length) override;
    void getRGB8bitData(Buffer& buffer, int64_t& length) override;
    void getABGRBuffer(Buffer& buffer, int64_t& length) override;

    // The ink box of `text` laid out with the font's advances (configPaint first).
    SBounds paintMessure(std::string_view text);
    float getTextBaseLineHeight(std::string_view text) { return -paintMessure(text).top; }
    float getTextBaseLineLeftWidth(std::string_view text) { return paintMessure(text).left; }
    float getTextLeft() const { return m_textLeft; }
    float getTextTop() const { return m_textTop; }
    float getStrokeWidth() const { return m_strokeWidth; }
    // Where the last horizontal drawing put each character's pen (x), for the layout's users.
    const std::vector<float>& getPenPositions() const { return m_penPositions; }

    // Forgets the loaded fonts (tests that remove a font file).
    static void clearTypefacesForTesting();

private:
    // Renders the text into m_bitmap; false when the canvas is empty or too large.
    bool configAndDrawTextToBitmap();
    void drawBackgroundToCanvas();
    void drawTextToCanvas();
    void calTextLeftTopPos();
    void independentlyDrawHorizontalText();
    void independentlyDrawVerticalText();
    void verticalDrawChar(std::string_view character, float& y);
    void drawHorizontalUnderline();
    void drawVerticalUnderline();
    void drawChar(std::string_view character, float x, float baselineY);
    void fillRect(float left, float top, float right, float bottom);
    bool saveBitmapAsPicture(const std::vector<uint8_t>& pixels, int width, int height, const std::string& path);
    bool bitmapEmpty() const { return m_bitmap.empty(); }

    std::shared_ptr<CFontFace> m_typeface;
    std::vector<uint8_t> m_bitmap;  // B, G, R, A per pixel
    int m_bitmapWidth = 0;
    int m_bitmapHeight = 0;
    std::vector<float> m_penPositions;
};
