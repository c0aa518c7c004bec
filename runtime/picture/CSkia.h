#pragma once

#include "runtime/picture/CGraphicProcessor.h"

#include <functional>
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
    // A canvas is drawn a band at a time, each band at most this many pixels (8 MiB of colour):
    // the largest canvas costs its one-bit picture (16 MiB) and one band, never its whole colour.
    static constexpr int64_t kBandPixels = int64_t(1) << 21;
    // The colour outputs (three or four bytes a pixel) are refused above this many pixels.
    static constexpr int64_t kMaxColourOutputPixels = int64_t(1) << 24;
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

    // The part of the canvas the last drawing left in the bitmap (the whole canvas when it fits
    // one band).
    struct SBand {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    SBand getBitmapBand() const { return {m_bitmapLeft, m_bitmapTop, m_bitmapWidth, m_bitmapHeight}; }

private:
    // Configures the paint and checks the canvas: false when it is empty or too large (logged).
    bool configAndCheckCanvas();
    // The bands that cover the canvas: columns (the whole height each) or rows.
    std::vector<SBand> bandsOf(bool columns) const;
    // Renders one band of the canvas into m_bitmap.
    void drawBand(const SBand& band);
    // Renders the canvas band by band and hands each to `convert`; false when nothing was drawn.
    template <class Convert>
    bool drawInBands(Convert&& convert);
    bool wholeCanvasInBitmap() const;
    // Band converters: write the bitmap's band at its place in an output of the whole canvas.
    void oneBitRowsOfBand(uint8_t* out) const;
    void bitStreamOfBand(uint8_t* out) const;
    void bgrOfBand(uint8_t* out) const;
    void abgrOfBand(uint8_t* out) const;
    // Allocates an output of `size` bytes for the whole canvas; false (logged) when it cannot be had.
    static bool allocateOutput(Buffer& buffer, std::size_t size);
    // Draws band by band into an output of `size` bytes for the whole canvas; `colour` outputs are
    // refused above kMaxColourOutputPixels.
    void drawOutput(Buffer& buffer, int64_t& length, std::size_t size, bool colour,
                    void (CSkia::*convert)(uint8_t*) const, void (CSkia::*lastDrawing)(Buffer&, int64_t&));
    // Whether a colour output of the canvas stays within kMaxColourOutputPixels (logged when not).
    bool colourOutputAllowed() const;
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
    // Writes a picture file of width x height pixels whose rows `fillRow` gives (B, G, R, A,
    // premultiplied): a PNG, or a JPEG for a thumbnail on a transparent background.
    bool saveRowsAsPicture(int width, int height, const std::function<bool(int, uint8_t*)>& fillRow,
                           const std::string& path);
    bool bitmapEmpty() const { return m_bitmap.empty(); }

    std::shared_ptr<CFontFace> m_typeface;
    std::vector<uint8_t> m_bitmap;  // B, G, R, A per pixel, of the band at (m_bitmapLeft, m_bitmapTop)
    int m_bitmapLeft = 0;
    int m_bitmapTop = 0;
    int m_bitmapWidth = 0;
    int m_bitmapHeight = 0;
    // The canvas size of the last drawing.
    int m_drawnWidth = 0;
    int m_drawnHeight = 0;
    std::vector<float> m_penPositions;
};
