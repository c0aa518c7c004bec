/*
 * Draws a text onto a canvas from FreeType outlines, hands the pixels out as one-bit, BGR or ABGR
 * bytes or as a picture file, and also rescales picture files. A drawing operation resolves the
 * font and checks the canvas, then paints background, text and underline band by band into
 * m_bitmap; a band must be converted or saved before the next one overwrites it. The getters that
 * convert pixels reuse what the last drawing left there, so they give nothing unless it fit one
 * band. Font faces are shared through a locked cache, while an object's drawing state is used here
 * without a lock.
 */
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
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>

// One font file, opened with its own FreeType library. FreeType faces are not safe for concurrent
// use and renderers run on several threads, so every glyph operation holds the face's lock.
class CFontFace {
public:
    // The face belongs to the library, so it is released first. Either can still be null when
    // load() gave up halfway.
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
        // The constructor is private, which rules out std::make_shared. On a failed return the
        // destructor releases whatever had been opened by then.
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
        // At size 8192 the glyph is measured at 4096 and scaled by 2. A size of 0 makes this
        // quotient meaningless, but loadOutline() refuses that size before it is used.
        const float scale = size / measured;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!loadOutline(codepoint, measured, bold, italic)) {
            return false;
        }
        FT_BBox box;
        FT_Outline_Get_CBox(&m_face->glyph->outline, &box);
        // FreeType gives 1/64 pixels with y growing upwards. The signs are turned so that y grows
        // downwards from the baseline: an outline from -3 to 15 becomes top -15 and bottom 3.
        bounds = {box.xMin / 64.0F * scale, -box.yMax / 64.0F * scale, box.xMax / 64.0F * scale,
                  -box.yMin / 64.0F * scale};
        advance = m_face->glyph->advance.x / 64.0F * scale;
        return true;
    }

    // Calls cover(x, y, coverage) for every pixel of the character drawn with its pen at (x, y)
    // that lies in the columns [clipLeft, clipRight) and rows [clipTop, clipBottom). The outline is
    // rasterised straight into spans inside that clip: a glyph is never held as a bitmap of its
    // own, whatever its size.
    template <class Cover>
    void render(uint32_t codepoint, float size, bool bold, bool italic, float penX, float penY, int clipLeft,
                int clipTop, int clipRight, int clipBottom, Cover&& cover)
    {
        // A size above the limit draws nothing, although measure() still gives its box, so such a
        // character keeps its place in the layout.
        if (size > kMaxRenderSize || clipLeft >= clipRight || clipTop >= clipBottom) {
            return;
        }
        // The lock is held while cover() runs, and std::mutex is not recursive: cover() must not
        // call back into this face.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!loadOutline(codepoint, size, bold, italic)) {
            return;
        }
        // The pen is split into a whole pixel, added back in the spans, and a fraction moved into
        // the outline. Pen (10.25, 20.5) gives base (10, 20) and a shift of 16 units right and 32
        // units down.
        const float baseX = std::floor(penX);
        const float baseY = std::floor(penY);
        FT_Outline_Translate(&m_face->glyph->outline, static_cast<FT_Pos>((penX - baseX) * 64),
                             -static_cast<FT_Pos>((penY - baseY) * 64));
        // The outline's pixel row y (growing upwards) is the canvas row baseY - 1 - y; its column x
        // the canvas column baseX + x.
        struct SSpans {
            int left;
            int rowAbove;
            Cover* cover;
        } spans{static_cast<int>(baseX), static_cast<int>(baseY) - 1, &cover};
        FT_Raster_Params params{};
        // DIRECT sends the coverage to gray_spans instead of a bitmap, and CLIP makes the
        // rasteriser honour clip_box, which is read in direct mode only.
        params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        params.user = &spans;
        // FreeType takes a plain function pointer, so the lambda captures nothing and gets its
        // context through `user`.
        params.gray_spans = [](int y, int count, const FT_Span* span, void* user) {
            const auto* context = static_cast<SSpans*>(user);
            for (int i = 0; i < count; ++i) {
                for (int x = 0; x < span[i].len; ++x) {
                    if (span[i].coverage != 0) {
                        (*context->cover)(context->left + span[i].x + x, context->rowAbove - y, span[i].coverage);
                    }
                }
            }
        };
        // The canvas clip in the outline's own rows, upside down. With baseY 20 and clip rows 0 to
        // 32 the box runs from -12 to 20: outline row 19 is canvas row 0 and outline row -12 is
        // canvas row 31.
        params.clip_box = {static_cast<FT_Pos>(clipLeft) - spans.left, spans.rowAbove + 1 - clipBottom,
                           static_cast<FT_Pos>(clipRight) - spans.left, spans.rowAbove + 1 - clipTop};
        FT_Outline_Render(m_library, &m_face->glyph->outline, &params);
    }

private:
    // Sizes above this are measured here and multiplied up.
    static constexpr float kMeasureSize = 4096;
    static constexpr float kMaxRenderSize = 16384;

    CFontFace() = default;

    // Leaves the styled outline in the face's single glyph slot, where the next load replaces it.
    // The caller must hold m_mutex from this call until it has finished with the outline.
    bool loadOutline(uint32_t codepoint, float size, bool bold, bool italic)
    {
        // Written as a negation so that NaN is refused along with zero and negative sizes.
        if (!(size > 0)) {
            return false;
        }
        // At 72 dots per inch a point is a pixel, so `size` in 1/64 units is the pixel size.
        if (FT_Set_Char_Size(m_face, 0, static_cast<FT_F26Dot6>(size * 64), 72, 72) != 0) {
            return false;
        }
        // A character the font lacks gives index 0, so the font's own missing-character glyph is
        // loaded and drawn instead of failing.
        const FT_UInt index = FT_Get_Char_Index(m_face, codepoint);
        if (FT_Load_Glyph(m_face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
            m_face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
            return false;
        }
        FT_Outline& outline = m_face->glyph->outline;
        if (bold) {
            // The added weight is 1/24 of the size: one whole pixel (64 units) at size 24. The
            // advance grows by the same amount so that paintMessure() spaces bold characters
            // accordingly.
            const auto strength = static_cast<FT_Pos>(size * 64 / 24);
            FT_Outline_EmboldenXY(&outline, strength, strength);
            m_face->glyph->advance.x += strength;
        }
        if (italic) {
            // The top of a glyph leans right by a quarter of its height.
            FT_Matrix shear{0x10000, 0x4000, 0, 0x10000};
            // The shear factor is 0x4000 / 0x10000, a quarter, so a point 40 units above the
            // baseline moves 10 units right. Points on the baseline stay, and the advance is not
            // changed.
            FT_Outline_Transform(&outline, &shear);
        }
        return true;
    }

    // Guards the size set on the face and its glyph slot, both of which every measure and render
    // overwrites.
    std::mutex m_mutex;
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

namespace {

// Font files by path, loaded once in the life of the process; a path that failed stays with an
// empty reference and is not tried again.
std::mutex g_typefacesMutex;
std::map<std::string, std::shared_ptr<CFontFace>> g_typefaces;

// The file is opened under the lock, so two threads asking for the same path cannot load it twice;
// other threads wait meanwhile. The result is null for a path that failed.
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
    // Settled once, at the first call, with the initialisation guarded by the language. A null
    // result would stay as well, and clearing g_typefaces does not reset it.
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
    // Goes through uint8_t because char may be signed: a byte such as 0xE4 would otherwise widen
    // to a huge value.
    const auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(character[i])); };
    switch (character.size()) {
        // The lead byte's length bits are masked off and each following byte adds six bits. C3 A9
        // gives 0xE9, and E4 B8 AD gives 0x4E2D.
        case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default: return character.empty() ? 0 : byte(0);
    }
}

// Lets one scaleImage() run at a time across all objects of the process.
std::mutex g_scaleMutex;

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // A file that cannot be opened leaves the stream in a failed state, so the write does nothing
    // and the result is false.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace

CSkia::~CSkia() = default;

void CSkia::clearTypefacesForTesting()
{
    // Only the cache's references go. Objects that hold a typeface, and the default font, keep
    // theirs alive through their shared pointers.
    std::lock_guard<std::mutex> lock(g_typefacesMutex);
    g_typefaces.clear();
}

// Derives the underline thickness and the typeface from the current settings. It must run after a
// change of size or font path and before measuring, since paintMessure() works with whatever
// m_typeface holds.
void CSkia::configPaint()
{
    // Text size 25 gives a stroke of 2 pixels; size 0 falls back to 1.
    m_strokeWidth = m_textSize * 0.08F;
    if (m_strokeWidth == 0) {
        m_strokeWidth = 1;
    }
    m_typeface = typefaceFor(m_fontPath);
    if (m_typeface == nullptr) {
        m_typeface = defaultTypeface();
    }
}

// Gives the union of the characters' ink boxes, relative to a pen that starts at 0 and moves by
// each font advance. Called with a single character, as the layout does, it gives that character's
// own ink box.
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
            // A character without ink, such as a space, moves the pen but must not stretch the
            // box.
            if (one.right > one.left && one.bottom > one.top) {
                one = {one.left + pen, one.top, one.right + pen, one.bottom};
                // The first inked box replaces `all` instead of joining it, since a union with the
                // starting value could pull the box towards the origin.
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

// Sums ink widths, not font advances. Each character adds the gap that follows its predecessor,
// the first one a narrow gap, and the starting value is the margin after the last. m_spacingSize
// is not included, and an empty text gives one narrow gap.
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

// n characters count n + 1 wide gaps: one above each and one below the last. m_spacingSize is not
// included.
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

// Counts the leading characters that fit in `max` pixels, spacing included. With gaps of 2, ink
// widths of 10, no spacing and max 30, the totals are 14, 26 and 38, so the answer is 2.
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
        // The narrow gap added here is the margin after the last character; it stays out of `sum`
        // because a further character would replace it. A total equal to `max` still fits.
        if (kNarrowGap * ts + sum > static_cast<float>(max)) {
            return static_cast<uint32_t>(i);
        }
    }
    return static_cast<uint32_t>(chars.size());
}

// The same count for vertical text, where each character costs a wide gap and its ink height, plus
// m_spacingSize from the second one on.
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
    // The text's size is cut to whole pixels before alignment, so a fraction of a pixel does not
    // shift the start.
    const auto textWidth = static_cast<float>(static_cast<int>(getTextsWidthWithSpace()));
    const auto textHeight = static_cast<float>(static_cast<int>(getTextsHeightWithSpace()));
    const float ts = m_textSize;
    // `room` is what the text leaves free. On a canvas of 100 a text of 60 starts at 0, 20 or 40.
    // A text of 140 leaves -40 and starts at 0, -20 or -40; the part outside the canvas is clipped
    // when drawn.
    const auto place = [this](float room) {
        if (m_align == Align_Center) {
            return room * 0.5F;
        }
        return m_align == Align_End ? room : 0.0F;
    };
    if (m_direction != Direction_Vertical) {
        // The canvas height is halved as an integer: height 33 and text size 20 give 16 - 9 = 7.
        m_textTop = static_cast<float>(m_canvasHeight / 2) - ts * 0.9F * 0.5F;
        m_textLeft = place(width - textWidth);
    } else {
        m_textLeft = width * 0.5F - ts * 0.5F;
        m_textTop = place(height - textHeight);
    }
}

// Must precede each drawing. Its two refusals differ: a side of 0 leaves the last bitmap alone so
// that it can still be given out, while a negative or oversized canvas discards it.
bool CSkia::configAndCheckCanvas()
{
    configPaint();
    if (m_canvasWidth == 0 || m_canvasHeight == 0) {
        return false;
    }
    // Multiplied in 64 bits, since 70000 x 70000 does not fit an int.
    if (m_canvasWidth < 0 || m_canvasHeight < 0 || int64_t(m_canvasWidth) * m_canvasHeight > kMaxCanvasPixels) {
        spdlog::error("CSkia: canvas {} x {} refused (at most {} pixels)", m_canvasWidth, m_canvasHeight,
                      kMaxCanvasPixels);
        m_bitmap.clear();
        m_bitmapWidth = 0;
        m_bitmapHeight = 0;
        return false;
    }
    return true;
}

// Splits the canvas into strips, in order and without overlap, each of about kBandPixels at most.
// Both canvas sides must have passed configAndCheckCanvas(), because the length across is a
// divisor.
std::vector<CSkia::SBand> CSkia::bandsOf(bool columns) const
{
    std::vector<SBand> bands;
    const int64_t across = columns ? m_canvasHeight : m_canvasWidth;
    const int along = columns ? m_canvasWidth : m_canvasHeight;
    // Columns start on a byte of the one-bit rows.
    const int64_t unit = columns ? 8 : 1;
    // With a budget of 1000 pixels and a height of 30, 1000 / 30 is 33, cut to 32 columns; a
    // canvas 70 wide then gets bands of 32, 32 and 6. The lower limit of one unit keeps the loop
    // moving when the canvas is longer across than the budget.
    const auto step = static_cast<int>(std::max<int64_t>(unit, kBandPixels / across / unit * unit));
    for (int at = 0; at < along; at += step) {
        const int size = std::min(step, along - at);
        bands.push_back(columns ? SBand{at, 0, size, m_canvasHeight} : SBand{0, at, m_canvasWidth, size});
    }
    return bands;
}

// Lays out the whole text anew for each band, in canvas coordinates; only the pixels inside the
// band are stored.
void CSkia::drawBand(const SBand& band)
{
    m_bitmapLeft = band.x;
    m_bitmapTop = band.y;
    m_bitmapWidth = band.width;
    m_bitmapHeight = band.height;
    // The canvas size is kept with the bitmap, so the getters describe the drawing that was made
    // even if the canvas size is changed afterwards.
    m_drawnWidth = m_canvasWidth;
    m_drawnHeight = m_canvasHeight;
    m_bitmap.assign(static_cast<std::size_t>(band.width) * static_cast<std::size_t>(band.height) * 4, 0);
    // The background has to come first, because glyph edges are blended with what is already in
    // the bitmap.
    drawBackgroundToCanvas();
    drawTextToCanvas();
}

template <class Convert>
bool CSkia::drawInBands(Convert&& convert)
{
    // Nothing has been drawn or converted when this fails.
    if (!configAndCheckCanvas()) {
        return false;
    }
    // Horizontal text runs along the columns: a column band holds few of its characters.
    for (const SBand& band : bandsOf(m_direction == Direction_Horizontal)) {
        drawBand(band);
        // The converter reads m_bitmap and the band's position, so it has to run before the next
        // drawBand() replaces both. Afterwards the bitmap holds the last band.
        convert();
    }
    return true;
}

// True when something was drawn and the bitmap covers the drawn canvas from corner to corner,
// which is the case after a drawing of a single band.
bool CSkia::wholeCanvasInBitmap() const
{
    return !m_bitmap.empty() && m_bitmapLeft == 0 && m_bitmapTop == 0 && m_bitmapWidth == m_drawnWidth &&
           m_bitmapHeight == m_drawnHeight;
}

// The zero fill matters to the one-bit converters, which set bits and do not clear any. When
// memory runs out, `buffer` keeps what it held.
bool CSkia::allocateOutput(Buffer& buffer, std::size_t size)
{
    try {
        buffer = std::make_unique<uint8_t[]>(size);  // value-initialised: all zero
    } catch (const std::bad_alloc&) {
        spdlog::error("CSkia: no memory for an output of {} bytes", size);
        return false;
    }
    return true;
}

void CSkia::drawBackgroundToCanvas()
{
    if (m_backgroundTransparent != 0) {
        // The alpha is cleared in the member itself, so m_backgroundColor stays changed after the
        // drawing.
        m_backgroundColor &= 0x00FFFFFF;
    }
    const uint32_t alpha = m_backgroundColor >> 24;
    // The bitmap holds B, G, R, A with the colours multiplied by alpha: 0x80FF0000 is stored as 0,
    // 0, 128, 128.
    const auto premultiplied = [alpha](uint32_t channel) { return static_cast<uint8_t>(channel * alpha / 255); };
    const uint8_t pixel[4] = {premultiplied(m_backgroundColor & 0xFF), premultiplied((m_backgroundColor >> 8) & 0xFF),
                              premultiplied((m_backgroundColor >> 16) & 0xFF), static_cast<uint8_t>(alpha)};
    for (std::size_t at = 0; at < m_bitmap.size(); at += 4) {
        std::copy(pixel, pixel + 4, m_bitmap.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

void CSkia::drawTextToCanvas()
{
    // Sets m_textLeft and m_textTop, from which both the characters and the underline are placed.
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

// Blends one character into the band, its pen at canvas position (x, baselineY). The font colour's
// alpha byte is not used: text is drawn opaque, thinned by glyph coverage alone.
void CSkia::drawChar(std::string_view character, float x, float baselineY)
{
    if (m_typeface == nullptr) {
        return;
    }
    const uint8_t color[3] = {static_cast<uint8_t>(m_fontColor & 0xFF), static_cast<uint8_t>((m_fontColor >> 8) & 0xFF),
                              static_cast<uint8_t>((m_fontColor >> 16) & 0xFF)};
    m_typeface->render(codepointOf(character), m_textSize, m_bold, m_italic, x, baselineY, std::max(0, m_bitmapLeft),
                       std::max(0, m_bitmapTop), m_bitmapLeft + m_bitmapWidth, m_bitmapTop + m_bitmapHeight,
                       [&](int px, int py, uint8_t coverage) {
                           // From canvas to band coordinates; the bitmap's first pixel is
                           // (m_bitmapLeft, m_bitmapTop).
                           const int bx = px - m_bitmapLeft;
                           const int by = py - m_bitmapTop;
                           if (px < 0 || py < 0 || bx < 0 || by < 0 || bx >= m_bitmapWidth || by >= m_bitmapHeight) {
                               return;
                           }
                           uint8_t* pixel = m_bitmap.data() +
                                            (static_cast<std::size_t>(by) * static_cast<std::size_t>(m_bitmapWidth) +
                                             static_cast<std::size_t>(bx)) *
                                                4;
                           const uint32_t keep = 255U - coverage;
                           for (int c = 0; c < 3; ++c) {
                               // Adding 127 rounds the division: colour 100 over 200 at coverage
                               // 51 gives (5100 + 40800 + 127) / 255 = 180. The alpha below is
                               // blended the same way towards 255, which keeps the pixel
                               // premultiplied.
                               pixel[c] = static_cast<uint8_t>((color[c] * coverage + pixel[c] * keep + 127) / 255);
                           }
                           pixel[3] = static_cast<uint8_t>((255U * coverage + pixel[3] * keep + 127) / 255);
                       });
}

// Here x is the left edge of a character's ink, not its pen. It moves on by ink width,
// m_spacingSize and the gap after the character, so font advances play no part in the layout.
void CSkia::independentlyDrawHorizontalText()
{
    const float ts = m_textSize;
    const float baselineY = m_textTop + getTextBaseLineHeight(m_utf8Text);
    float x = m_textLeft + kNarrowGap * ts;
    m_penPositions.clear();
    // A glyph reaches at most its size beyond its ink box (a slanted or emboldened outline).
    const float firstColumn = static_cast<float>(m_bitmapLeft) - ts;
    const float endColumn = static_cast<float>(m_bitmapLeft + m_bitmapWidth) + ts;
    for (std::string_view character : splitChars(m_utf8Text)) {
        const SBounds bounds = paintMessure(character);
        // Recorded for characters outside the band too, so after any band the list covers the
        // whole text.
        m_penPositions.push_back(x);
        if (x + (bounds.right - bounds.left) >= firstColumn && x <= endColumn) {
            // The ink starts bounds.left to the right of the pen, so taking it off puts the ink's
            // edge exactly at x.
            drawChar(character, x - bounds.left, baselineY);
        }
        x += bounds.right - bounds.left + m_spacingSize + gapAfter(character) * ts;
    }
}

// On entry y is the top of the character's ink, on return the top of the next one's. With top 10
// and ink from -15 to 3 the baseline is 25, and the next top is 28 plus m_spacingSize and a wide
// gap.
void CSkia::verticalDrawChar(std::string_view character, float& y)
{
    const float ts = m_textSize;
    const SBounds bounds = paintMessure(character);
    const float baseline = -bounds.top;
    y += baseline;
    // Centres the ink in a column one text size wide: at size 20, ink 12 wide with a left bearing
    // of 1 gets its pen 3 pixels in and its ink 4 pixels in.
    float x = m_textLeft + (ts - (bounds.right - bounds.left)) * 0.5F - bounds.left;
    if (m_underline) {
        // The vertical underline runs along the column's left edge, so the characters move aside
        // by its thickness.
        x += m_strokeWidth;
    }
    const float top = y - baseline;
    // Skips characters farther than one text size from the band; y is still moved on below, so
    // later characters keep their places.
    if (top + (bounds.bottom - bounds.top) >= static_cast<float>(m_bitmapTop) - ts &&
        top <= static_cast<float>(m_bitmapTop + m_bitmapHeight) + ts) {
        drawChar(character, x, y);
    }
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

// Overwrites the rectangle with the opaque font colour, without blending. Edges are rounded to
// whole pixels and cut to the band.
void CSkia::fillRect(float left, float top, float right, float bottom)
{
    // In canvas pixels first, then in the band's.
    const int canvasX0 = std::max(0, static_cast<int>(std::lround(left)));
    const int canvasY0 = std::max(0, static_cast<int>(std::lround(top)));
    // Keeps a thin line at least one row high: 20.3 to 20.45 fills row 20. This is settled in
    // canvas rows, because the same rule applied to band rows would paint a stray row in bands
    // below the line.
    const int canvasY1 = std::max(canvasY0 + 1, static_cast<int>(std::lround(bottom)));
    const int x0 = std::max(0, canvasX0 - m_bitmapLeft);
    const int x1 = std::min(m_bitmapWidth, static_cast<int>(std::lround(right)) - m_bitmapLeft);
    const int y0 = std::max(0, canvasY0 - m_bitmapTop);
    const int y1 = std::min(m_bitmapHeight, canvasY1 - m_bitmapTop);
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
    // The line moves down by its thickness only where that stays on the canvas. At height 32 and
    // stroke 2, a text bottom of 28 gives 30, while a bottom of 31 stays at 31.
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
    // The line is centred on m_textLeft and runs the length of the text with its spacing.
    fillRect(m_textLeft - m_strokeWidth / 2, m_textTop, m_textLeft + m_strokeWidth / 2, endY);
}

// Copies m_bitmap as it stands, premultiplied B, G, R, A. With an empty bitmap, `buffer` and
// `length` keep their values.
void CSkia::getOriginalData(Buffer& buffer, int64_t& length)
{
    if (bitmapEmpty()) {
        return;
    }
    buffer = std::make_unique<uint8_t[]>(m_bitmap.size());
    std::copy(m_bitmap.begin(), m_bitmap.end(), buffer.get());
    length = static_cast<int64_t>(m_bitmap.size());
}

// Each row starts on a new byte, with the leftmost pixel in the lowest bit: at width 10 a row
// takes 2 bytes, and pixel 9 is bit 1 of byte 1. Bits are only set, so `out` must arrive zeroed
// and holds the full canvas.
void CSkia::oneBitRowsOfBand(uint8_t* out) const
{
    const std::size_t rowBytes = (static_cast<std::size_t>(m_drawnWidth) + 7) / 8;
    const uint8_t backB = m_backgroundColor & 0xFF;
    const uint8_t backG = (m_backgroundColor >> 8) & 0xFF;
    const uint8_t backR = (m_backgroundColor >> 16) & 0xFF;
    const uint8_t* pixel = m_bitmap.data();
    for (int y = 0; y < m_bitmapHeight; ++y) {
        uint8_t* row = out + static_cast<std::size_t>(m_bitmapTop + y) * rowBytes;
        for (int x = m_bitmapLeft; x < m_bitmapLeft + m_bitmapWidth; ++x, pixel += 4) {
            // On an opaque background a pixel counts as text when its colour differs from the
            // background's; on a transparent one, when it has any alpha.
            const bool on = m_backgroundTransparent == 0 ? (pixel[0] != backB || pixel[1] != backG || pixel[2] != backR)
                                                         : pixel[3] != 0;
            if (on) {
                row[x / 8] = static_cast<uint8_t>(row[x / 8] | (1U << (x % 8)));
            }
        }
    }
}

// Packs the bits without padding between rows: at width 10, pixel 3 of row 1 is bit 13, so bit 5
// of byte 1. A row can start inside a byte the previous row also uses, hence the OR into a zeroed
// buffer.
void CSkia::bitStreamOfBand(uint8_t* out) const
{
    const uint8_t* pixel = m_bitmap.data();
    for (int y = 0; y < m_bitmapHeight; ++y) {
        const std::size_t first = static_cast<std::size_t>(m_bitmapTop + y) * static_cast<std::size_t>(m_drawnWidth);
        for (int x = m_bitmapLeft; x < m_bitmapLeft + m_bitmapWidth; ++x, pixel += 4) {
            const std::size_t i = first + static_cast<std::size_t>(x);
            // A bit is set by brightness, not by difference from the background: pure green (149)
            // sets it, pure red (76) does not.
            const auto luminance = static_cast<int>(0.299 * pixel[2] + 0.587 * pixel[1] + 0.114 * pixel[0]);
            if (luminance > 128) {
                out[i / 8] = static_cast<uint8_t>(out[i / 8] | (1U << (i % 8)));
            }
        }
    }
}

// Drops the alpha byte; the colours stay multiplied by it. The band's pixels go to their canvas
// position in `out`, which is sized for the whole canvas.
void CSkia::bgrOfBand(uint8_t* out) const
{
    const uint8_t* pixel = m_bitmap.data();
    for (int y = 0; y < m_bitmapHeight; ++y) {
        uint8_t* row = out + (static_cast<std::size_t>(m_bitmapTop + y) * static_cast<std::size_t>(m_drawnWidth) +
                              static_cast<std::size_t>(m_bitmapLeft)) *
                                 3;
        for (int x = 0; x < m_bitmapWidth; ++x, pixel += 4, row += 3) {
            std::copy(pixel, pixel + 3, row);
        }
    }
}

void CSkia::abgrOfBand(uint8_t* out) const
{
    const uint8_t* pixel = m_bitmap.data();
    for (int y = 0; y < m_bitmapHeight; ++y) {
        uint8_t* row = out + (static_cast<std::size_t>(m_bitmapTop + y) * static_cast<std::size_t>(m_drawnWidth) +
                              static_cast<std::size_t>(m_bitmapLeft)) *
                                 4;
        for (int x = 0; x < m_bitmapWidth; ++x, pixel += 4, row += 4) {
            // The bitmap's B, G, R, A becomes A, B, G, R.
            row[0] = pixel[3];
            row[1] = pixel[0];
            row[2] = pixel[1];
            row[3] = pixel[2];
        }
    }
}

namespace {

std::size_t oneBitRowsSize(int width, int height)
{
    // Ten pixels round up to 2 bytes a row, so 10 x 3 takes 6 bytes.
    return (static_cast<std::size_t>(width) + 7) / 8 * static_cast<std::size_t>(height);
}

std::size_t pixelsOf(int width, int height)
{
    // Widened before multiplying, so the product is not computed in int.
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace

// The outputs read the bitmap of the last drawing, which holds the whole canvas only when it fit
// one band; the drawing operations below build them band by band instead.
void CSkia::getDataThatOneBitPerPixel(Buffer& buffer, int64_t& length)
{
    const std::size_t size = oneBitRowsSize(m_drawnWidth, m_drawnHeight);
    // The bitmap is checked before any memory is taken. On either failure `buffer` and `length`
    // are left as they were, which holds for the three getters below as well.
    if (!wholeCanvasInBitmap() || !allocateOutput(buffer, size)) {
        return;
    }
    oneBitRowsOfBand(buffer.get());
    length = static_cast<int64_t>(size);
}

void CSkia::getBitBuffer(Buffer& buffer, int64_t& length)
{
    // Rounded up once for the whole canvas: 10 x 3 is 30 bits, so 4 bytes, where padded rows need
    // 6.
    const std::size_t size = (pixelsOf(m_drawnWidth, m_drawnHeight) + 7) / 8;
    if (!wholeCanvasInBitmap() || !allocateOutput(buffer, size)) {
        return;
    }
    bitStreamOfBand(buffer.get());
    length = static_cast<int64_t>(size);
}

void CSkia::getRGB8bitData(Buffer& buffer, int64_t& length)
{
    const std::size_t size = pixelsOf(m_drawnWidth, m_drawnHeight) * 3;
    if (!wholeCanvasInBitmap() || !allocateOutput(buffer, size)) {
        return;
    }
    bgrOfBand(buffer.get());
    length = static_cast<int64_t>(size);
}

void CSkia::getABGRBuffer(Buffer& buffer, int64_t& length)
{
    const std::size_t size = pixelsOf(m_drawnWidth, m_drawnHeight) * 4;
    if (!wholeCanvasInBitmap() || !allocateOutput(buffer, size)) {
        return;
    }
    abgrOfBand(buffer.get());
    length = static_cast<int64_t>(size);
}

void CSkia::drawTextToBit(Buffer& buffer, int64_t& length)
{
    // Computed from the canvas before it is checked; drawOutput() uses the size only once the
    // canvas has been accepted.
    const std::size_t size = oneBitRowsSize(m_canvasWidth, m_canvasHeight);
    drawOutput(buffer, length, size, false, &CSkia::oneBitRowsOfBand, &CSkia::getDataThatOneBitPerPixel);
}

void CSkia::drawTextToBitBuff(Buffer& buffer, int64_t& length)
{
    const std::size_t size = (pixelsOf(m_canvasWidth, m_canvasHeight) + 7) / 8;
    drawOutput(buffer, length, size, false, &CSkia::bitStreamOfBand, &CSkia::getBitBuffer);
}

void CSkia::drawTextToBGR(Buffer& buffer, int64_t& length)
{
    const std::size_t size = pixelsOf(m_canvasWidth, m_canvasHeight) * 3;
    drawOutput(buffer, length, size, true, &CSkia::bgrOfBand, &CSkia::getRGB8bitData);
}

void CSkia::drawTextToABGR(Buffer& buffer, int64_t& length)
{
    const std::size_t size = pixelsOf(m_canvasWidth, m_canvasHeight) * 4;
    drawOutput(buffer, length, size, true, &CSkia::abgrOfBand, &CSkia::getABGRBuffer);
}

// Shared path of the four drawTo operations. `convert` writes one band into the full output, and
// `lastDrawing` is the getter of the same format, used when the canvas has no area.
void CSkia::drawOutput(Buffer& buffer, int64_t& length, std::size_t size, bool colour,
                       void (CSkia::*convert)(uint8_t*) const, void (CSkia::*lastDrawing)(Buffer&, int64_t&))
{
    if (m_canvasWidth == 0 || m_canvasHeight == 0) {
        // Nothing is drawn: the output is that of the last drawing, if any.
        configPaint();
        (this->*lastDrawing)(buffer, length);
        return;
    }
    Buffer out;
    // The cheap refusals come before the allocation. The output is built in a local buffer, so a
    // refusal leaves the caller's `buffer` and `length` as they were.
    if (!configAndCheckCanvas() || (colour && !colourOutputAllowed()) || !allocateOutput(out, size)) {
        return;
    }
    // Runs the canvas check again, with the same settings that have just passed.
    drawInBands([&] { (this->*convert)(out.get()); });
    buffer = std::move(out);
    length = static_cast<int64_t>(size);
}

bool CSkia::colourOutputAllowed() const
{
    // Colour outputs take 3 or 4 bytes a pixel against one bit, and have a pixel limit of their
    // own on top of the canvas limit.
    if (int64_t(m_canvasWidth) * m_canvasHeight <= kMaxColourOutputPixels) {
        return true;
    }
    spdlog::error("CSkia: a colour picture of {} x {} refused (at most {} pixels)", m_canvasWidth, m_canvasHeight,
                  kMaxColourOutputPixels);
    return false;
}

// Draws and saves in one pass: the writer asks for rows from the top, and a band is drawn when its
// first row is wanted, so the full canvas is not held for a PNG.
bool CSkia::drawText(const std::string& path)
{
    if (!configAndCheckCanvas()) {
        // As before: the picture of the last drawing, when it holds the whole canvas.
        if (!wholeCanvasInBitmap()) {
            // Also reached after an oversized or negative canvas, whose refusal has just emptied
            // the bitmap.
            return false;
        }
        return saveRowsAsPicture(
            m_bitmapWidth, m_bitmapHeight,
            [this](int y, uint8_t* row) {
                const auto from = m_bitmap.begin() + static_cast<std::ptrdiff_t>(y) * m_bitmapWidth * 4;
                std::copy(from, from + static_cast<std::ptrdiff_t>(m_bitmapWidth) * 4, row);
                return true;
            },
            path);
    }
    // Row bands, drawn as the file's rows reach them (the rows come in order).
    const std::vector<SBand> bands = bandsOf(false);
    std::size_t next = 0;
    return saveRowsAsPicture(
        m_canvasWidth, m_canvasHeight,
        [&](int y, uint8_t* row) {
            // `next == 0` forces the first band, because until then the bitmap's position still
            // belongs to an earlier drawing. Bands only move forward, so a row above the current
            // band could not be served.
            while (next == 0 || y >= m_bitmapTop + m_bitmapHeight) {
                if (next >= bands.size()) {
                    return false;
                }
                drawBand(bands[next++]);
            }
            // Row bands span the canvas, so m_bitmapWidth is the full row; y is taken relative to
            // the band's top.
            const auto from = m_bitmap.begin() + static_cast<std::ptrdiff_t>(y - m_bitmapTop) * m_bitmapWidth * 4;
            std::copy(from, from + static_cast<std::ptrdiff_t>(m_bitmapWidth) * 4, row);
            return true;
        },
        path);
}

bool CSkia::drawTextImageThumbnail(int /*width*/, int /*height*/, const std::string& path)
{
    // The requested size is ignored and the picture has the canvas size. Whether it becomes a JPEG
    // is decided in saveRowsAsPicture().
    return drawText(path);
}

void CSkia::drawPictureToBGRData(Buffer& /*buffer*/, uint32_t& /*length*/) {}

namespace {

// libpng reports a fatal error by a jump back here; the rows come from `fillRow` between libpng's
// calls, so no jump crosses the caller's frames.
bool writePngRows(FILE* file, int width, int height, const std::function<bool(int, uint8_t*)>& fillRow,
                  std::vector<uint8_t>& row)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Errors in the libpng calls below return to this point with a nonzero value, and both
    // structures are released here. `row` belongs to the caller so that the jump does not skip its
    // destructor.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The rows arrive as B, G, R, A, while PNG stores R, G, B, A.
    png_set_bgr(png);
    for (int y = 0; y < height; ++y) {
        if (!fillRow(y, row.data())) {
            png_destroy_write_struct(&png, &info);
            return false;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// `fillRow` is called for rows 0 to height - 1 in order and writes width * 4 bytes, B, G, R, A
// premultiplied; false from it ends the saving. The format follows the object's settings and not
// the extension of `path`.
bool CSkia::saveRowsAsPicture(int width, int height, const std::function<bool(int, uint8_t*)>& fillRow,
                              const std::string& path)
{
    if (width < 1 || height < 1) {
        return false;
    }
    bool saved = false;
    if (m_backgroundTransparent != 0 && m_drawThumbnail) {
        // A thumbnail on a transparent background is shown by pages that expect a JPEG.
        CRgbaBitmap rgba;
        std::vector<uint8_t> row(static_cast<std::size_t>(width) * 4);
        // The JPEG path holds the whole picture, so it is bound by what a CRgbaBitmap can
        // allocate; the PNG path needs a single row.
        saved = rgba.allocate(width, height);
        for (int y = 0; saved && y < height; ++y) {
            saved = fillRow(y, row.data());
            uint8_t* out = rgba.pixelAt(0, y);
            for (std::size_t i = 0; saved && i < row.size(); i += 4) {
                // Swaps blue and red for the R, G, B, A bitmap.
                out[i] = row[i + 2];
                out[i + 1] = row[i + 1];
                out[i + 2] = row[i];
                out[i + 3] = row[i + 3];
            }
        }
        std::vector<uint8_t> encoded;
        saved = saved && CJpegCompressor::compress(rgba, CJpegCompressor::kBestQuality, encoded) &&
                writeFile(path, encoded);
    } else {
        // PNG takes straight (not premultiplied) 8-bit colour.
        const auto straightRow = [&fillRow, width](int y, uint8_t* row) {
            if (!fillRow(y, row)) {
                return false;
            }
            for (std::size_t i = 0; i < static_cast<std::size_t>(width) * 4; i += 4) {
                const uint32_t alpha = row[i + 3];
                // Alpha 0 would divide by zero, and at 255 the colours are already straight.
                if (alpha != 0 && alpha != 255) {
                    for (std::size_t c = 0; c < 3; ++c) {
                        // Divides by alpha with rounding: 64 at alpha 128 gives (16320 + 64) / 128
                        // = 128. A colour slightly above its alpha, such as 101 at 100, would come
                        // out as 258, so the result is capped.
                        row[i + c] =
                            static_cast<uint8_t>(std::min<uint32_t>(255, (row[i + c] * 255 + alpha / 2) / alpha));
                    }
                }
            }
            return true;
        };
        std::vector<uint8_t> row(static_cast<std::size_t>(width) * 4);
        if (FILE* file = std::fopen(path.c_str(), "wb"); file != nullptr) {
            saved = writePngRows(file, width, height, straightRow, row);
            // fclose() stands first in the condition so that the file is closed after a failure
            // too. Its own result counts, since buffered data may fail to reach the disk only
            // then.
            saved = std::fclose(file) == 0 && saved;
        }
    }
    if (!saved) {
        spdlog::error("save to file failed, {}:{}", "saveBitmapAsPicture", __LINE__);
        return false;
    }
    spdlog::info("{}: subtite save {} success", "saveBitmapAsPicture", path);
    return true;
}

namespace {

// The source index the painter samples for target index `d` when it stretches `source` pixels
// over `target` (the one whose centre the target pixel's centre falls into).
int sampledIndex(int d, int target, int source)
{
    // The target size passes through float, as it does in the SDrawRect that scaleImage() gives
    // the painter.
    const double scale = static_cast<double>(source) / static_cast<double>(static_cast<float>(target));
    // Stretching 2 pixels over 4 samples 0.25, 0.75, 1.25 and 1.75, so indices 0, 0, 1, 1.
    // Shrinking 4 to 2 takes indices 1 and 3.
    const double s = (d + 0.5) * scale;
    return static_cast<int>(std::clamp(std::floor(s), 0.0, static_cast<double>(source - 1)));
}

// Round(c * a / 255) without a division, as the decoder premultiplies.
uint8_t premultiplied(unsigned c, unsigned a)
{
    // For c 200 and a 128: t is 25728, and (25728 + 100) >> 8 gives 100, where the exact quotient
    // is 100.39.
    const unsigned t = c * a + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// Stretches a PNG file over `target` (R, G, B, A premultiplied) reading one source row at a time,
// so a source larger than one bitmap costs one row. False for an interlaced PNG, whose rows come
// in several passes, and for anything libpng refuses; libpng's errors jump back here, and the
// buffers live in the caller's frame.
bool stretchPngRows(FILE* file, CRgbaBitmap& target, std::vector<uint8_t>& row, std::vector<int>& columns)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // The return point for libpng's errors from here on; a damaged file ends here, possibly with
    // part of `target` already written.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // The bounds keep both sides, and the four bytes a pixel of a row, within an int, since the
    // sides are cast to int for sampledIndex().
    if (width == 0 || height == 0 || width > 0x7FFFFFFF / 4 || height > 0x7FFFFFFF ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // These conversions bring palette, grey, 16-bit and alpha-less pictures to 8-bit R, G, B, A.
    // The row buffer of width * 4 bytes relies on that, and png_read_update_info() must follow
    // them to put them into effect.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    row.resize(static_cast<std::size_t>(width) * 4);
    columns.resize(static_cast<std::size_t>(target.width()));
    for (int x = 0; x < target.width(); ++x) {
        // The column mapping is the same for every row, so it is worked out once.
        columns[static_cast<std::size_t>(x)] = sampledIndex(x, target.width(), static_cast<int>(width));
    }
    int y = 0;
    for (png_uint_32 sourceRow = 0; sourceRow < height; ++sourceRow) {
        png_read_row(png, row.data(), nullptr);
        // y carries on from row to row, because the sampled index does not decrease as y grows.
        // Enlarging 2 rows to 4 fills target rows 0 and 1 from the first and 2 and 3 from the
        // second; when shrinking, some source rows fill none.
        for (; y < target.height() &&
               sampledIndex(y, target.height(), static_cast<int>(height)) == static_cast<int>(sourceRow);
             ++y) {
            uint8_t* out = target.pixelAt(0, y);
            for (const int sx : columns) {
                const uint8_t* in = row.data() + static_cast<std::size_t>(sx) * 4;
                out[0] = premultiplied(in[0], in[3]);
                out[1] = premultiplied(in[1], in[3]);
                out[2] = premultiplied(in[2], in[3]);
                out[3] = in[3];
                out += 4;
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

// Stretches the picture to exactly `width` x `height`, whatever its proportions, and saves it
// through saveRowsAsPicture(), so this object's transparency and thumbnail settings choose the
// format.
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
    CRgbaBitmap scaled;
    // The target size is checked before anything is decoded; the copy has to be removed on this
    // way out as well.
    if (!scaled.allocate(width, height)) {
        CFileHandler::RemoveFile(temporary);
        return false;
    }
    // A text's own picture is a PNG that may be longer than one bitmap: it is read a row at a time.
    bool ok = false;
    if (FILE* file = std::fopen(temporary.c_str(), "rb"); file != nullptr) {
        std::vector<uint8_t> row;
        std::vector<int> columns;
        ok = stretchPngRows(file, scaled, row, columns);
        std::fclose(file);
    }
    // Taken by JPEGs, interlaced PNGs and whatever else the row reader turned down. This way
    // decodes the whole source, so it is bound by the size of one bitmap.
    if (!ok) {
        std::optional<CCompressedImage> encoded = CCompressedImage::fromFile(temporary);
        CRgbaBitmap decoded;
        ok = encoded.has_value() && encoded->decode(decoded);
        if (ok) {
            CBitmapPainter(scaled).drawBitmap(decoded,
                                              SDrawRect{0, 0, static_cast<float>(width), static_cast<float>(height)});
        }
    }
    // Both readers are done with the copy here, so it goes before the result is looked at.
    CFileHandler::RemoveFile(temporary);
    if (!ok) {
        spdlog::error("CSkia::scaleImage: {} cannot be read, or not within {} pixels", source, CRgbaBitmap::kMaxPixels);
        return false;
    }
    return saveRowsAsPicture(
        width, height,
        [&scaled, width](int y, uint8_t* row) {
            const uint8_t* in = scaled.pixelAt(0, y);
            // `scaled` holds R, G, B, A, while saveRowsAsPicture() expects B, G, R, A; both are
            // premultiplied.
            for (std::size_t i = 0; i < static_cast<std::size_t>(width) * 4; i += 4) {
                row[i] = in[i + 2];
                row[i + 1] = in[i + 1];
                row[i + 2] = in[i];
                row[i + 3] = in[i + 3];
            }
            return true;
        },
        destination);
}

// On a file that cannot be read, `width` and `height` keep their values, so a caller has to set
// them beforehand to notice the failure.
void CSkia::getImageSize(const std::string& path, int& width, int& height)
{
    std::optional<CCompressedImage> image = CCompressedImage::fromFile(path);
    if (!image.has_value() || image->width() < 1 || image->height() < 1) {
        return;
    }
    width = image->width();
    height = image->height();
}
