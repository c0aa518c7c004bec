#include "runtime/picture/CSkia.h"

#include "platform/CPlatformPaths.h"
#include "platform/graphics/CBitmapPainter.h"
#include "platform/graphics/CCompressedImage.h"
#include "platform/graphics/CJpegCompressor.h"
#include "platform/graphics/CRgbaBitmap.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/utils/Uuid.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <png.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>

// One font file, opened with its own FreeType library. FreeType faces are not safe for concurrent
// use and renderers run on several threads, so every glyph operation holds the face's lock.
class CFontFace {
public:
    ~CFontFace()
    {
        if (m_face != nullptr) {
            FT_Done_Face(m_face);
        }
        if (m_library != nullptr) {
            FT_Done_FreeType(m_library);
        }
    }

    static std::shared_ptr<CFontFace> load(const std::string& path)
    {
        auto font = std::shared_ptr<CFontFace>(new CFontFace);
        if (path.empty() || FT_Init_FreeType(&font->m_library) != 0 ||
            FT_New_Face(font->m_library, path.c_str(), 0, &font->m_face) != 0) {
            return nullptr;
        }
        return font;
    }

    // The ink box and the advance of one character at `size` pixels.
    bool measure(uint32_t codepoint, float size, bool bold, bool italic, CSkia::SBounds& bounds, float& advance)
    {
        // Outlines scale linearly: very large sizes are measured at a size FreeType keeps exact.
        const float measured = std::min(size, kMeasureSize);
        const float scale = size / measured;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!loadOutline(codepoint, measured, bold, italic)) {
            return false;
        }
        FT_BBox box;
        FT_Outline_Get_CBox(&m_face->glyph->outline, &box);
        bounds = {box.xMin / 64.0F * scale, -box.yMax / 64.0F * scale, box.xMax / 64.0F * scale,
                  -box.yMin / 64.0F * scale};
        advance = m_face->glyph->advance.x / 64.0F * scale;
        return true;
    }

    // Calls cover(x, y, coverage) for every pixel of the character drawn with its pen at (x, y).
    template <class Cover>
    void render(uint32_t codepoint, float size, bool bold, bool italic, float penX, float penY, Cover&& cover)
    {
        if (size > kMaxRenderSize) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!loadOutline(codepoint, size, bold, italic)) {
            return;
        }
        const float baseX = std::floor(penX);
        const float baseY = std::floor(penY);
        FT_Outline_Translate(&m_face->glyph->outline, static_cast<FT_Pos>((penX - baseX) * 64),
                             -static_cast<FT_Pos>((penY - baseY) * 64));
        if (FT_Render_Glyph(m_face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            return;
        }
        const FT_Bitmap& bitmap = m_face->glyph->bitmap;
        const int left = static_cast<int>(baseX) + m_face->glyph->bitmap_left;
        const int top = static_cast<int>(baseY) - m_face->glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const uint8_t* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                if (line[column] != 0) {
                    cover(left + static_cast<int>(column), top + static_cast<int>(row), line[column]);
                }
            }
        }
    }

private:
    static constexpr float kMeasureSize = 4096;
    static constexpr float kMaxRenderSize = 16384;

    CFontFace() = default;

    bool loadOutline(uint32_t codepoint, float size, bool bold, bool italic)
    {
        if (!(size > 0)) {
            return false;
        }
        if (FT_Set_Char_Size(m_face, 0, static_cast<FT_F26Dot6>(size * 64), 72, 72) != 0) {
            return false;
        }
        const FT_UInt index = FT_Get_Char_Index(m_face, codepoint);
        if (FT_Load_Glyph(m_face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
            m_face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
            return false;
        }
        FT_Outline& outline = m_face->glyph->outline;
        if (bold) {
            const auto strength = static_cast<FT_Pos>(size * 64 / 24);
            FT_Outline_EmboldenXY(&outline, strength, strength);
            m_face->glyph->advance.x += strength;
        }
        if (italic) {
            // The top of a glyph leans right by a quarter of its height.
            FT_Matrix shear{0x10000, 0x4000, 0, 0x10000};
            FT_Outline_Transform(&outline, &shear);
        }
        return true;
    }

    std::mutex m_mutex;
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

namespace {

// Font files by path, loaded once in the life of the process; a path that failed stays with an
// empty reference and is not tried again.
std::mutex g_typefacesMutex;
std::map<std::string, std::shared_ptr<CFontFace>> g_typefaces;

std::shared_ptr<CFontFace> typefaceFor(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_typefacesMutex);
    auto found = g_typefaces.find(path);
    if (found == g_typefaces.end()) {
        found = g_typefaces.emplace(path, CFontFace::load(path)).first;
    }
    return found->second;
}

// The device font, or the free font where the device has none.
std::shared_ptr<CFontFace> defaultTypeface()
{
    static const std::shared_ptr<CFontFace> font = [] {
        std::shared_ptr<CFontFace> device = typefaceFor(CPlatformPaths::rootPath(CSkia::kDeviceFontPath));
        if (device != nullptr) {
            return device;
        }
        spdlog::warn("CSkia: device font {} missing, {} stands in", CSkia::kDeviceFontPath, CSkia::kFreeFontPath);
        return typefaceFor(CSkia::kFreeFontPath);
    }();
    return font;
}

// The code point of one character of the walk (a cut sequence gives what it has).
uint32_t codepointOf(std::string_view character)
{
    const auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(character[i])); };
    switch (character.size()) {
        case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default: return character.empty() ? 0 : byte(0);
    }
}

std::mutex g_scaleMutex;

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace

CSkia::~CSkia() = default;

void CSkia::clearTypefacesForTesting()
{
    std::lock_guard<std::mutex> lock(g_typefacesMutex);
    g_typefaces.clear();
}

void CSkia::configPaint()
{
    m_strokeWidth = m_textSize * 0.08F;
    if (m_strokeWidth == 0) {
        m_strokeWidth = 1;
    }
    m_typeface = typefaceFor(m_fontPath);
    if (m_typeface == nullptr) {
        m_typeface = defaultTypeface();
    }
}

CSkia::SBounds CSkia::paintMessure(std::string_view text)
{
    SBounds all;
    bool any = false;
    float pen = 0;
    for (std::string_view character : splitChars(text)) {
        SBounds one;
        float advance = 0;
        if (m_typeface != nullptr &&
            m_typeface->measure(codepointOf(character), m_textSize, m_bold, m_italic, one, advance)) {
            if (one.right > one.left && one.bottom > one.top) {
                one = {one.left + pen, one.top, one.right + pen, one.bottom};
                all = any ? SBounds{std::min(all.left, one.left), std::min(all.top, one.top),
                                    std::max(all.right, one.right), std::max(all.bottom, one.bottom)}
                          : one;
                any = true;
            }
            pen += advance;
        }
    }
    return all;
}

float CSkia::getTextsWidth()
{
    const float ts = m_textSize;
    float width = kNarrowGap * ts;
    float previousGap = kNarrowGap;
    for (std::string_view character : splitChars(m_utf8Text)) {
        const SBounds bounds = paintMessure(character);
        width += bounds.right - bounds.left + previousGap * ts;
        previousGap = gapAfter(character);
    }
    return width;
}

float CSkia::getTextsHeight()
{
    const float ts = m_textSize;
    float height = kWideGap * ts;
    for (std::string_view character : splitChars(m_utf8Text)) {
        const SBounds bounds = paintMessure(character);
        height += bounds.bottom - bounds.top + kWideGap * ts;
    }
    return height;
}

uint32_t CSkia::getEnforceMaxTextsWidth(uint32_t max)
{
    const float ts = m_textSize;
    const std::vector<std::string_view> chars = splitChars(m_utf8Text);
    float sum = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        sum += (i == 0 ? kNarrowGap : gapAfter(chars[i - 1])) * ts;
        if (i > 0) {
            sum += m_spacingSize;
        }
        const SBounds bounds = paintMessure(chars[i]);
        sum += bounds.right - bounds.left;
        if (kNarrowGap * ts + sum > static_cast<float>(max)) {
            return static_cast<uint32_t>(i);
        }
    }
    return static_cast<uint32_t>(chars.size());
}

uint32_t CSkia::getEnforceMaxTextsHeight(uint32_t max)
{
    const float ts = m_textSize;
    const std::vector<std::string_view> chars = splitChars(m_utf8Text);
    float sum = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        sum += kWideGap * ts;
        if (i > 0) {
            sum += m_spacingSize;
        }
        const SBounds bounds = paintMessure(chars[i]);
        sum += bounds.bottom - bounds.top;
        if (kWideGap * ts + sum > static_cast<float>(max)) {
            return static_cast<uint32_t>(i);
        }
    }
    return static_cast<uint32_t>(chars.size());
}

void CSkia::getCanvasSize(int& width, int& height)
{
    width = m_canvasWidth;
    height = m_canvasHeight;
}

void CSkia::calTextLeftTopPos()
{
    const auto width = static_cast<float>(m_canvasWidth);
    const auto height = static_cast<float>(m_canvasHeight);
    const auto textWidth = static_cast<float>(static_cast<int>(getTextsWidthWithSpace()));
    const auto textHeight = static_cast<float>(static_cast<int>(getTextsHeightWithSpace()));
    const float ts = m_textSize;
    const auto place = [this](float room) {
        if (m_align == Align_Center) {
            return room * 0.5F;
        }
        return m_align == Align_End ? room : 0.0F;
    };
    if (m_direction != Direction_Vertical) {
        m_textTop = static_cast<float>(m_canvasHeight / 2) - ts * 0.9F * 0.5F;
        m_textLeft = place(width - textWidth);
    } else {
        m_textLeft = width * 0.5F - ts * 0.5F;
        m_textTop = place(height - textHeight);
    }
}

bool CSkia::configAndDrawTextToBitmap()
{
    configPaint();
    if (m_canvasWidth == 0 || m_canvasHeight == 0) {
        return false;
    }
    if (m_canvasWidth < 0 || m_canvasHeight < 0 || int64_t(m_canvasWidth) * m_canvasHeight > kMaxCanvasPixels) {
        spdlog::error("CSkia: canvas {} x {} refused (at most {} pixels)", m_canvasWidth, m_canvasHeight,
                      kMaxCanvasPixels);
        m_bitmap.clear();
        m_bitmapWidth = 0;
        m_bitmapHeight = 0;
        return false;
    }
    m_bitmapWidth = m_canvasWidth;
    m_bitmapHeight = m_canvasHeight;
    m_bitmap.assign(static_cast<std::size_t>(m_bitmapWidth) * static_cast<std::size_t>(m_bitmapHeight) * 4, 0);
    drawBackgroundToCanvas();
    drawTextToCanvas();
    return true;
}

void CSkia::drawBackgroundToCanvas()
{
    if (m_backgroundTransparent != 0) {
        m_backgroundColor &= 0x00FFFFFF;
    }
    const uint32_t alpha = m_backgroundColor >> 24;
    const auto premultiplied = [alpha](uint32_t channel) { return static_cast<uint8_t>(channel * alpha / 255); };
    const uint8_t pixel[4] = {premultiplied(m_backgroundColor & 0xFF), premultiplied((m_backgroundColor >> 8) & 0xFF),
                              premultiplied((m_backgroundColor >> 16) & 0xFF), static_cast<uint8_t>(alpha)};
    for (std::size_t at = 0; at < m_bitmap.size(); at += 4) {
        std::copy(pixel, pixel + 4, m_bitmap.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

void CSkia::drawTextToCanvas()
{
    calTextLeftTopPos();
    if (m_direction == Direction_Horizontal) {
        independentlyDrawHorizontalText();
        if (m_underline) {
            drawHorizontalUnderline();
        }
    } else {
        independentlyDrawVerticalText();
        if (m_underline) {
            drawVerticalUnderline();
        }
    }
    spdlog::info("{}: draw text finish", "drawTextToCanvas");
}

void CSkia::drawChar(std::string_view character, float x, float baselineY)
{
    if (m_typeface == nullptr) {
        return;
    }
    const uint8_t color[3] = {static_cast<uint8_t>(m_fontColor & 0xFF), static_cast<uint8_t>((m_fontColor >> 8) & 0xFF),
                              static_cast<uint8_t>((m_fontColor >> 16) & 0xFF)};
    m_typeface->render(
        codepointOf(character), m_textSize, m_bold, m_italic, x, baselineY, [&](int px, int py, uint8_t coverage) {
            if (px < 0 || py < 0 || px >= m_bitmapWidth || py >= m_bitmapHeight) {
                return;
            }
            uint8_t* pixel = m_bitmap.data() + (static_cast<std::size_t>(py) * static_cast<std::size_t>(m_bitmapWidth) +
                                                static_cast<std::size_t>(px)) *
                                                   4;
            const uint32_t keep = 255U - coverage;
            for (int c = 0; c < 3; ++c) {
                pixel[c] = static_cast<uint8_t>((color[c] * coverage + pixel[c] * keep + 127) / 255);
            }
            pixel[3] = static_cast<uint8_t>((255U * coverage + pixel[3] * keep + 127) / 255);
        });
}

void CSkia::independentlyDrawHorizontalText()
{
    const float ts = m_textSize;
    const float baselineY = m_textTop + getTextBaseLineHeight(m_utf8Text);
    float x = m_textLeft + kNarrowGap * ts;
    m_penPositions.clear();
    for (std::string_view character : splitChars(m_utf8Text)) {
        const SBounds bounds = paintMessure(character);
        m_penPositions.push_back(x);
        drawChar(character, x - bounds.left, baselineY);
        x += bounds.right - bounds.left + m_spacingSize + gapAfter(character) * ts;
    }
}

void CSkia::verticalDrawChar(std::string_view character, float& y)
{
    const float ts = m_textSize;
    const SBounds bounds = paintMessure(character);
    const float baseline = -bounds.top;
    y += baseline;
    float x = m_textLeft + (ts - (bounds.right - bounds.left)) * 0.5F - bounds.left;
    if (m_underline) {
        x += m_strokeWidth;
    }
    drawChar(character, x, y);
    y = y - baseline + (bounds.bottom - bounds.top) + m_spacingSize + kWideGap * ts;
}

void CSkia::independentlyDrawVerticalText()
{
    float y = m_textTop + kWideGap * m_textSize;
    m_penPositions.clear();
    for (std::string_view character : splitChars(m_utf8Text)) {
        m_penPositions.push_back(y);
        verticalDrawChar(character, y);
    }
}

void CSkia::fillRect(float left, float top, float right, float bottom)
{
    const int x0 = std::max(0, static_cast<int>(std::lround(left)));
    const int x1 = std::min(m_bitmapWidth, static_cast<int>(std::lround(right)));
    const int y0 = std::max(0, static_cast<int>(std::lround(top)));
    const int y1 = std::min(m_bitmapHeight, std::max(y0 + 1, static_cast<int>(std::lround(bottom))));
    const uint8_t pixel[4] = {static_cast<uint8_t>(m_fontColor & 0xFF), static_cast<uint8_t>((m_fontColor >> 8) & 0xFF),
                              static_cast<uint8_t>((m_fontColor >> 16) & 0xFF), 0xFF};
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            std::copy(pixel, pixel + 4,
                      m_bitmap.begin() + static_cast<std::ptrdiff_t>(
                                             (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_bitmapWidth) +
                                              static_cast<std::size_t>(x)) *
                                             4));
        }
    }
}

void CSkia::drawHorizontalUnderline()
{
    const SBounds bounds = paintMessure(m_utf8Text);
    const float bottom = m_textTop + (bounds.bottom - bounds.top);
    const float y = bottom + m_strokeWidth < static_cast<float>(m_canvasHeight) ? bottom + m_strokeWidth : bottom;
    const float endX = m_textLeft + getTextsWidthWithSpace();
    spdlog::info("{}: height={}, textBottomY={}, strokeWidth={}, underlineY={}", "drawHorizontalUnderline",
                 bounds.bottom - bounds.top, bottom, m_strokeWidth, y);
    spdlog::info("{}: subtitle underline startx={} starty={}, endx={}, endy={}", "drawHorizontalUnderline", m_textLeft,
                 y, endX, y);
    fillRect(m_textLeft, y - m_strokeWidth / 2, endX, y + m_strokeWidth / 2);
}

void CSkia::drawVerticalUnderline()
{
    const float endY = m_textTop + getTextsHeightWithSpace();
    spdlog::info("{}: subtitle underline startx={} starty={}, endx={}, endy={}", "drawVerticalUnderline", m_textLeft,
                 m_textTop, m_textLeft, endY);
    fillRect(m_textLeft - m_strokeWidth / 2, m_textTop, m_textLeft + m_strokeWidth / 2, endY);
}

void CSkia::getOriginalData(Buffer& buffer, int64_t& length)
{
    if (bitmapEmpty()) {
        return;
    }
    buffer = std::make_unique<uint8_t[]>(m_bitmap.size());
    std::copy(m_bitmap.begin(), m_bitmap.end(), buffer.get());
    length = static_cast<int64_t>(m_bitmap.size());
}

void CSkia::getDataThatOneBitPerPixel(Buffer& buffer, int64_t& length)
{
    if (bitmapEmpty()) {
        return;
    }
    const std::size_t rowBytes = (static_cast<std::size_t>(m_bitmapWidth) + 7) / 8;
    const std::size_t size = rowBytes * static_cast<std::size_t>(m_bitmapHeight);
    buffer = std::make_unique<uint8_t[]>(size);
    std::fill(buffer.get(), buffer.get() + size, 0);
    const uint8_t backB = m_backgroundColor & 0xFF;
    const uint8_t backG = (m_backgroundColor >> 8) & 0xFF;
    const uint8_t backR = (m_backgroundColor >> 16) & 0xFF;
    const uint8_t* pixel = m_bitmap.data();
    for (int y = 0; y < m_bitmapHeight; ++y) {
        uint8_t* row = buffer.get() + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < m_bitmapWidth; ++x, pixel += 4) {
            const bool on = m_backgroundTransparent == 0 ? (pixel[0] != backB || pixel[1] != backG || pixel[2] != backR)
                                                         : pixel[3] != 0;
            if (on) {
                row[x / 8] = static_cast<uint8_t>(row[x / 8] | (1U << (x % 8)));
            }
        }
    }
    length = static_cast<int64_t>(size);
}

void CSkia::getBitBuffer(Buffer& buffer, int64_t& length)
{
    if (bitmapEmpty()) {
        return;
    }
    const std::size_t pixels = m_bitmap.size() / 4;
    const std::size_t size = (pixels + 7) / 8;
    buffer = std::make_unique<uint8_t[]>(size);
    std::fill(buffer.get(), buffer.get() + size, 0);
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t* pixel = m_bitmap.data() + i * 4;
        const auto luminance = static_cast<int>(0.299 * pixel[2] + 0.587 * pixel[1] + 0.114 * pixel[0]);
        if (luminance > 128) {
            buffer[i / 8] = static_cast<uint8_t>(buffer[i / 8] | (1U << (i % 8)));
        }
    }
    length = static_cast<int64_t>(size);
}

void CSkia::getRGB8bitData(Buffer& buffer, int64_t& length)
{
    if (bitmapEmpty()) {
        return;
    }
    const std::size_t pixels = m_bitmap.size() / 4;
    buffer = std::make_unique<uint8_t[]>(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        std::copy(m_bitmap.begin() + static_cast<std::ptrdiff_t>(i * 4),
                  m_bitmap.begin() + static_cast<std::ptrdiff_t>(i * 4 + 3), buffer.get() + i * 3);
    }
    length = static_cast<int64_t>(pixels * 3);
}

void CSkia::getABGRBuffer(Buffer& buffer, int64_t& length)
{
    if (bitmapEmpty()) {
        return;
    }
    const std::size_t pixels = m_bitmap.size() / 4;
    buffer = std::make_unique<uint8_t[]>(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t* pixel = m_bitmap.data() + i * 4;
        uint8_t* out = buffer.get() + i * 4;
        out[0] = pixel[3];
        out[1] = pixel[0];
        out[2] = pixel[1];
        out[3] = pixel[2];
    }
    length = static_cast<int64_t>(pixels * 4);
}

void CSkia::drawTextToBit(Buffer& buffer, int64_t& length)
{
    configAndDrawTextToBitmap();
    getDataThatOneBitPerPixel(buffer, length);
}

void CSkia::drawTextToBitBuff(Buffer& buffer, int64_t& length)
{
    configAndDrawTextToBitmap();
    getBitBuffer(buffer, length);
}

void CSkia::drawTextToBGR(Buffer& buffer, int64_t& length)
{
    configAndDrawTextToBitmap();
    getRGB8bitData(buffer, length);
}

void CSkia::drawTextToABGR(Buffer& buffer, int64_t& length)
{
    configAndDrawTextToBitmap();
    getABGRBuffer(buffer, length);
}

bool CSkia::drawText(const std::string& path)
{
    configAndDrawTextToBitmap();
    return saveBitmapAsPicture(m_bitmap, m_bitmapWidth, m_bitmapHeight, path);
}

bool CSkia::drawTextImageThumbnail(int /*width*/, int /*height*/, const std::string& path)
{
    return drawText(path);
}

void CSkia::drawPictureToBGRData(Buffer& /*buffer*/, uint32_t& /*length*/) {}

bool CSkia::saveBitmapAsPicture(const std::vector<uint8_t>& pixels, int width, int height, const std::string& path)
{
    if (width < 1 || height < 1 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return false;
    }
    bool saved = false;
    if (m_backgroundTransparent != 0 && m_drawThumbnail) {
        // A thumbnail on a transparent background is shown by pages that expect a JPEG.
        CRgbaBitmap rgba;
        if (rgba.allocate(width, height)) {
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                uint8_t* out = rgba.pixels() + i;
                out[0] = pixels[i + 2];
                out[1] = pixels[i + 1];
                out[2] = pixels[i];
                out[3] = pixels[i + 3];
            }
            std::vector<uint8_t> encoded;
            saved = CJpegCompressor::compress(rgba, CJpegCompressor::kBestQuality, encoded) && writeFile(path, encoded);
        }
    } else {
        // libpng's simplified writer takes straight (not premultiplied) 8-bit colour.
        std::vector<uint8_t> straight(pixels);
        for (std::size_t i = 0; i < straight.size(); i += 4) {
            const uint32_t alpha = straight[i + 3];
            if (alpha != 0 && alpha != 255) {
                for (std::size_t c = 0; c < 3; ++c) {
                    straight[i + c] =
                        static_cast<uint8_t>(std::min<uint32_t>(255, (straight[i + c] * 255 + alpha / 2) / alpha));
                }
            }
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(width);
        image.height = static_cast<png_uint_32>(height);
        image.format = PNG_FORMAT_BGRA;
        saved = png_image_write_to_file(&image, path.c_str(), 0, straight.data(), 0, nullptr) != 0;
        png_image_free(&image);
    }
    if (!saved) {
        spdlog::error("save to file failed, {}:{}", "saveBitmapAsPicture", __LINE__);
        return false;
    }
    spdlog::info("{}: subtite save {} success", "saveBitmapAsPicture", path);
    return true;
}

bool CSkia::scaleImage(const std::string& source, int width, int height, const std::string& destination)
{
    std::lock_guard<std::mutex> lock(g_scaleMutex);
    spdlog::info("tarvik CSkia::scaleImage srcImagePath{} w{} h{} destImagePath{} addr{}", source, width, height,
                 destination, static_cast<const void*>(this));
    // A copy of its own: the source may be replaced while it is read.
    const std::string temporary = CFileHandler::CreatePathName(
        CFileHandler::GetParentPath(source),
        Uuid::GenerateRandom().toString("-", true) + CFileHandler::GetFileNameExtension(source));
    CFileHandler::CopyFile(source, temporary);
    std::optional<CCompressedImage> encoded = CCompressedImage::fromFile(temporary);
    CRgbaBitmap decoded;
    const bool ok = encoded.has_value() && encoded->decode(decoded);
    CFileHandler::RemoveFile(temporary);
    if (!ok) {
        return false;
    }
    CRgbaBitmap scaled;
    if (!scaled.allocate(width, height)) {
        return false;
    }
    CBitmapPainter(scaled).drawBitmap(decoded, SDrawRect{0, 0, static_cast<float>(width), static_cast<float>(height)});
    std::vector<uint8_t> pixels(scaled.byteSize());
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const uint8_t* in = scaled.pixels() + i;
        pixels[i] = in[2];
        pixels[i + 1] = in[1];
        pixels[i + 2] = in[0];
        pixels[i + 3] = in[3];
    }
    return saveBitmapAsPicture(pixels, width, height, destination);
}

void CSkia::getImageSize(const std::string& path, int& width, int& height)
{
    std::optional<CCompressedImage> image = CCompressedImage::fromFile(path);
    if (!image.has_value() || image->width() < 1 || image->height() < 1) {
        return;
    }
    width = image->width();
    height = image->height();
}
