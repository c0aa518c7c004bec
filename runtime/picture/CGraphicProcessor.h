#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Draws one line of UTF-8 text on a canvas (horizontally or one character under the other) and
// hands it out as a picture file or as a raw buffer; also measures texts. This base keeps the
// settings and the measures built on the per-character ones; CSkia draws.
//
// One renderer is used by one thread at a time; every drawing renders anew from the settings.
class CGraphicProcessor {
public:
    enum EDirection : int {
        Direction_Horizontal = 0,
        Direction_Vertical = 1,
    };
    // 0 centre, 2 end (right, or bottom), any other value start (left, or top).
    enum EAlign : int {
        Align_Center = 0,
        Align_Start = 1,
        Align_End = 2,
        Align_Left = 3,
    };
    using Buffer = std::unique_ptr<uint8_t[]>;

    // The gap the layout leaves after a character of one byte, and after a wider one, in text sizes.
    static constexpr float kNarrowGap = 0.085F;
    static constexpr float kWideGap = 0.17F;

    CGraphicProcessor() = default;
    virtual ~CGraphicProcessor() = default;
    CGraphicProcessor(const CGraphicProcessor&) = delete;
    CGraphicProcessor& operator=(const CGraphicProcessor&) = delete;

    // Renders and writes a picture file; true on success.
    virtual bool drawText(const std::string& path) = 0;
    // Renders, then the buffer of getDataThatOneBitPerPixel (and the others likewise).
    virtual void drawTextToBit(Buffer& buffer, int64_t& length) = 0;
    virtual void drawTextToBitBuff(Buffer& buffer, int64_t& length) = 0;
    virtual void drawTextToBGR(Buffer& buffer, int64_t& length) = 0;
    virtual void drawTextToABGR(Buffer& buffer, int64_t& length) = 0;
    // What drawText does; the size is not used.
    virtual bool drawTextImageThumbnail(int width, int height, const std::string& path) = 0;
    // The picture file stretched to exactly width x height and saved as drawText saves.
    virtual bool scaleImage(const std::string& source, int width, int height, const std::string& destination) = 0;
    // Draws no picture data: nothing.
    virtual void drawPictureToBGRData(Buffer& buffer, uint32_t& length) = 0;
    // The pixel size of a picture file; the outputs stay as they are when it cannot be read.
    virtual void getImageSize(const std::string& path, int& width, int& height) = 0;
    virtual void getCanvasSize(int& width, int& height) = 0;
    // Prepares the font and the stroke from the settings; runs before every measure and drawing.
    virtual void configPaint() = 0;
    virtual float getTextsWidth() = 0;
    virtual float getTextsHeight() = 0;
    // How many leading characters fit into `max` pixels along the text.
    virtual uint32_t getEnforceMaxTextsWidth(uint32_t max) = 0;
    virtual uint32_t getEnforceMaxTextsHeight(uint32_t max) = 0;
    // The rendered pixels: B, G, R, A (premultiplied) per pixel.
    virtual void getOriginalData(Buffer& buffer, int64_t& length) = 0;
    // One bit per pixel, each row on whole bytes, bit 0 the leftmost pixel: set where the pixel
    // differs from the background colour (or, on a transparent background, is not transparent).
    virtual void getDataThatOneBitPerPixel(Buffer& buffer, int64_t& length) = 0;
    // One bit per pixel as one stream over all pixels: set where the luminance is above 128.
    virtual void getBitBuffer(Buffer& buffer, int64_t& length) = 0;
    virtual void getRGB8bitData(Buffer& buffer, int64_t& length) = 0;
    virtual void getABGRBuffer(Buffer& buffer, int64_t& length) = 0;

    void setUtf8Text(const std::string& text) { m_utf8Text = text; }
    void setCanvasSize(int32_t width, int32_t height)
    {
        m_canvasWidth = width;
        m_canvasHeight = height;
    }
    void setFontColor(uint8_t r, uint8_t g, uint8_t b) { m_fontColor = packColor(r, g, b); }
    void setBackgroundColor(uint8_t r, uint8_t g, uint8_t b) { m_backgroundColor = packColor(r, g, b); }
    void setBackgroundPictureTransperancy(uint8_t value) { m_backgroundTransparent = value; }
    // The path is kept either way; whether it names an existing regular file.
    bool setFont(const std::string& directory, const std::string& fileName);
    void setTextSize(int32_t size) { m_textSize = static_cast<float>(size); }
    void setSpacingSize(float spacing) { m_spacingSize = spacing; }
    void setBold(bool on) { m_bold = on; }
    void setItalic(bool on) { m_italic = on; }
    void setUnderline(bool on) { m_underline = on; }
    void setTextDirection(EDirection direction) { m_direction = direction; }
    void setAlign(EAlign align) { m_align = align; }
    // The next picture files are thumbnails (never cleared).
    void wantToDrawThumbnail() { m_drawThumbnail = true; }

    uint32_t getCharCnt() const { return static_cast<uint32_t>(splitChars(m_utf8Text).size()); }
    // The measure plus the spacing between every two characters; 0 for an empty text.
    float getTextsWidthWithSpace();
    float getTextsHeightWithSpace();

    const std::string& getFontPath() const { return m_fontPath; }
    float getTextSize() const { return m_textSize; }
    float getSpacingSize() const { return m_spacingSize; }
    uint32_t getBackgroundColor() const { return m_backgroundColor; }
    EAlign getAlign() const { return m_align; }
    uint8_t getBackgroundPictureTransperancy() const { return m_backgroundTransparent; }

    // The characters of `text`: one byte for 0x00-0xBF, two from a lead byte 0xC0-0xDF, three from
    // one above; a sequence cut by the end of the text ends there. Always advances.
    static std::vector<std::string_view> splitChars(std::string_view text);
    // The layout gap behind a character, in text sizes.
    static float gapAfter(std::string_view character) { return character.size() > 1 ? kWideGap : kNarrowGap; }

protected:
    static uint32_t packColor(uint8_t r, uint8_t g, uint8_t b)
    {
        return 0xFF000000U | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
    }

    std::string m_utf8Text;
    int32_t m_canvasWidth = 0;
    int32_t m_canvasHeight = 0;
    std::string m_fontPath;
    uint32_t m_fontColor = 0xFFFFFFFF;
    uint32_t m_backgroundColor = 0xFF000000;
    float m_textSize = 0;
    float m_spacingSize = 0;
    float m_strokeWidth = 0;
    bool m_bold = false;
    bool m_italic = false;
    bool m_underline = false;
    uint8_t m_backgroundTransparent = 0;
    EDirection m_direction = Direction_Horizontal;
    EAlign m_align = Align_Center;
    float m_textLeft = 0;
    float m_textTop = 0;
    bool m_drawThumbnail = false;
};
