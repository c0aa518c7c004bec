/*
 * Reduces a fitted picture to two tables of byte offsets, one entry per shown column and one per
 * shown row, so a shown pixel is found by adding two offsets to a base pointer. open() and fit()
 * place the picture on each axis, sample that placement at the shown size and fill the same
 * tables; they differ in what the base points at, packed bytes from a file or the pixels of a
 * bitmap. pixel() alone combines the tables, and fillRowBgr() and draw() read through it. Both
 * filling calls begin with clear(), so a failed one leaves a size of 0 x 0.
 */
#include "runtime/picture/CFittedPicture.h"

#include "platform/graphics/CBitmapPainter.h"
#include "platform/graphics/CCompressedImage.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace {
namespace fitting {

// Where the picture lies on one axis of the canvas, as drawing it there places it: the canvas
// pixels [first, end) show the picture's pixels [0, source) stretched over [from, to) (one tile of
// a tiled picture).
struct SAxis {
    int mode = 0;
    int canvas = 0;
    int source = 0;
    int drawn = 0;  // the picture's drawn size on this axis
    double from = 0;
    double to = 0;
    int first = 0;
    int end = 0;
};

// The pixels whose centre lies in [from, to), clipped to [0, limit): the ones a drawing covers.
void covered(double from, double to, int limit, int& first, int& end)
{
    // Pixel c has its centre at c + 0.5, so a span from 10.5 to 20.5 gives first 10 and end 20:
    // centre 10.5 is in, centre 20.5 is out. Clamping happens before the cast, which keeps the
    // value in the range of int.
    first = static_cast<int>(std::clamp(std::ceil(from - 0.5), 0.0, static_cast<double>(limit)));
    end = static_cast<int>(std::clamp(std::ceil(to - 0.5), 0.0, static_cast<double>(limit)));
}

// Only the letterboxed mode uses `scale`. A tiled axis leaves from and to at 0, because sourceOf()
// takes a remainder there instead of stretching.
SAxis axisOf(int mode, int canvas, int source, double scale)
{
    SAxis axis{mode, canvas, source};
    switch (mode) {
        case CFittedPicture::Stretched:
            axis.drawn = canvas;
            axis.to = static_cast<float>(canvas);
            break;
        case CFittedPicture::Tiled: axis.drawn = source; break;
        default: {
            // The drawn size truncated, centred without rounding in single precision: an odd margin
            // leaves the picture on a half pixel.
            axis.drawn = static_cast<int>(scale * source);
            // A 400 x 300 picture on an 801 x 600 canvas has scale 2 and is drawn 800 wide from
            // 0.5 to 800.5; covered() then gives pixels 0 to 799, and column 800 stays empty.
            const float left = static_cast<float>(canvas - axis.drawn) * 0.5f;
            axis.from = left;
            axis.to = left + static_cast<float>(axis.drawn);
            break;
        }
    }
    if (mode == CFittedPicture::Tiled) {
        axis.first = 0;
        axis.end = canvas;
    } else if (axis.drawn > 0) {
        // A very flat picture can truncate to a drawn size of 0, as 1000 x 1 on 500 x 500 does in
        // height; first and end then both stay 0 and no pixel of the axis shows the picture.
        covered(axis.from, axis.to, canvas, axis.first, axis.end);
    }
    return axis;
}

// The picture's pixel canvas pixel `c` shows on this axis; -1 where the picture is not drawn.
int sourceOf(const SAxis& axis, int c)
{
    if (c < axis.first || c >= axis.end) {
        return -1;
    }
    if (axis.mode == CFittedPicture::Tiled) {
        // With a source of 256, canvas pixel 300 shows pixel 44 of the second tile.
        return c % axis.source;
    }
    return CBitmapPainter::sampleIndex(c, axis.from, axis.to, 0, axis.source);
}

// For each of `shown` pixels, the picture's pixel reduced by `reduction` (-1: none): the shown
// pixel takes the canvas pixel nearest to its centre, and the canvas pixel the picture's.
std::vector<int> sampled(const SAxis& axis, int shown, int reduction, int reduced)
{
    std::vector<int> indexes(static_cast<std::size_t>(shown));
    for (int t = 0; t < shown; ++t) {
        const int c =
            shown == axis.canvas
                ? t
                : CBitmapPainter::sampleIndex(t, 0.0, static_cast<double>(static_cast<float>(shown)), 0, axis.canvas);
        const int s = sourceOf(axis, c);
        // Pixel 100 of a side of 101 reduced by 8 falls in reduced pixel 12, the last of 13.
        indexes[static_cast<std::size_t>(t)] = s < 0 ? -1 : std::min(s / reduction, reduced - 1);
    }
    return indexes;
}

// The reduction by which no pixel of the picture as it appears in the shown size is made up from
// fewer pixels than it covers.
int reductionFor(const SAxis& x, const SAxis& y, int shownWidth, int shownHeight)
{
    const auto appeared = [](const SAxis& axis, int shown) {
        // The product is taken in double, so large sizes cannot overflow int. A tile of 500 on a
        // canvas of 1920 shown at 192 appears 50 wide; a fraction is rounded up so the picture
        // does not count as smaller than it appears.
        return static_cast<int>(std::ceil(static_cast<double>(axis.drawn) * shown / axis.canvas));
    };
    return CCompressedImage::reductionFor(x.source, y.source, appeared(x, shownWidth), appeared(y, shownHeight));
}

// The distinct indexes of `indexes` in order, and for each possible index its place among them.
std::vector<int> distinct(const std::vector<int>& indexes, int size, std::vector<int>& placeOf)
{
    // Works in two passes: used indexes are marked 0, then numbered in ascending order. For
    // indexes -1, 2, 2, 5 the result is 2, 5, with place 0 for 2, place 1 for 5 and -1 for the
    // rest.
    placeOf.assign(static_cast<std::size_t>(size), -1);
    for (const int i : indexes) {
        if (i >= 0) {
            placeOf[static_cast<std::size_t>(i)] = 0;
        }
    }
    std::vector<int> used;
    for (int i = 0; i < size; ++i) {
        if (placeOf[static_cast<std::size_t>(i)] == 0) {
            placeOf[static_cast<std::size_t>(i)] = static_cast<int>(used.size());
            used.push_back(i);
        }
    }
    return used;
}

}  // namespace fitting
}  // namespace

void CFittedPicture::clear()
{
    m_whole.reset();
    m_kept.clear();
    // clear() on a vector keeps its capacity; this asks for the memory to be given back too.
    m_kept.shrink_to_fit();
    // The base points into m_whole or m_kept, so it must not outlive their contents.
    m_base = nullptr;
    m_pixelBytes = 0;
    m_rowBytes = 0;
    m_columns.clear();
    m_rows.clear();
    m_reduction = 1;
}

bool CFittedPicture::open(const std::string& path, int mode, int canvasWidth, int canvasHeight, int shownWidth,
                          int shownHeight)
{
    clear();
    if (mode < Stretched || mode > Letterboxed || canvasWidth <= 0 || canvasHeight <= 0 || shownWidth <= 0 ||
        shownHeight <= 0) {
        spdlog::error("{}: mode {} on a {} x {} canvas shown at {} x {} cannot be drawn", __func__, mode, canvasWidth,
                      canvasHeight, shownWidth, shownHeight);
        return false;
    }
    CCompressedImageRows image;
    if (!image.open(path)) {
        spdlog::error("{}: {} is no picture that can be decoded within {} bytes", __func__, path,
                      CCompressedImage::kMaxDecoderBytes);
        return false;
    }
    const int width = image.width();
    const int height = image.height();
    // The smaller of the two ratios, so that neither side exceeds the canvas.
    const double scale = std::min(static_cast<double>(canvasWidth) / width, static_cast<double>(canvasHeight) / height);
    const fitting::SAxis x = fitting::axisOf(mode, canvasWidth, width, scale);
    const fitting::SAxis y = fitting::axisOf(mode, canvasHeight, height, scale);
    // The value returned here, not the one asked for, must serve both the index arithmetic below
    // and start(), or the indexes would not match the decoded rows.
    m_reduction = image.reductionOf(fitting::reductionFor(x, y, shownWidth, shownHeight));
    // A side reduced by a JPEG decoder is rounded up.
    const int reducedWidth = (width + m_reduction - 1) / m_reduction;
    const int reducedHeight = (height + m_reduction - 1) / m_reduction;
    const std::vector<int> columns = fitting::sampled(x, shownWidth, m_reduction, reducedWidth);
    const std::vector<int> rows = fitting::sampled(y, shownHeight, m_reduction, reducedHeight);
    std::vector<int> columnPlace;
    std::vector<int> rowPlace;
    // Shown pixels that repeat a column share one kept copy, and columns that no shown pixel takes
    // are not stored.
    const std::vector<int> keptColumns = fitting::distinct(columns, reducedWidth, columnPlace);
    const std::vector<int> keptRows = fitting::distinct(rows, reducedHeight, rowPlace);
    m_pixelBytes = 3;
    m_rowBytes = keptColumns.size() * m_pixelBytes;
    // With no column or no row showing the picture there is nothing to decode; open() still
    // succeeds, and all lookups that follow give null.
    if (!keptColumns.empty() && !keptRows.empty()) {
        const int left = keptColumns.front();
        const int right = keptColumns.back() + 1;
        std::vector<std::uint8_t> row;
        try {
            m_kept.resize(m_rowBytes * keptRows.size());
            row.resize(static_cast<std::size_t>(right - left) * CRgbaBitmap::kBytesPerPixel);
        } catch (const std::bad_alloc&) {
            spdlog::error("{}: no memory for {} x {} pixels of {}", __func__, keptColumns.size(), keptRows.size(),
                          path);
            clear();
            return false;
        }
        // One pass over the rows from the first kept one to the last, one row held at a time;
        // only the kept pixels of the kept rows stay.
        SPixelRect part{left, keptRows.front(), right, keptRows.back() + 1};
        // `part` is compared after the call because the offsets below count from its left and top;
        // another origin would shift the whole picture.
        if (!image.start(m_reduction, part) || part.left != left || part.top != keptRows.front()) {
            spdlog::error("{}: {} cannot be decoded", __func__, path);
            clear();
            return false;
        }
        auto next = keptRows.begin();
        // Rows come strictly in order, so those between two kept rows must be read as well and are
        // then dropped. The loop ends with the last kept row.
        for (int r = part.top; next != keptRows.end(); ++r) {
            if (!image.readRow(row.data())) {
                spdlog::error("{}: {} cannot be decoded", __func__, path);
                clear();
                return false;
            }
            if (r != *next) {
                continue;
            }
            std::uint8_t* to = m_kept.data() + static_cast<std::size_t>(rowPlace[*next]) * m_rowBytes;
            for (const int column : keptColumns) {
                const std::uint8_t* from =
                    row.data() + static_cast<std::size_t>(column - left) * CRgbaBitmap::kBytesPerPixel;
                // The row in hand starts at column `left` and has an alpha byte per pixel; only
                // the first three bytes are copied, and the kept columns close up without gaps.
                to = std::copy(from, from + m_pixelBytes, to);
            }
            ++next;
        }
    }
    // Taken only now that m_kept has its final size, since a resize may move its bytes.
    m_base = m_kept.data();
    m_columns.resize(columns.size());
    std::transform(columns.begin(), columns.end(), m_columns.begin(), [&](int c) {
        // The -1 must be tested before columnPlace is indexed. If columns 2 and 5 are kept, column
        // 5 has place 1 and so offset 3.
        return c < 0 ? -1 : static_cast<std::int64_t>(columnPlace[c]) * static_cast<std::int64_t>(m_pixelBytes);
    });
    m_rows.resize(rows.size());
    std::transform(rows.begin(), rows.end(), m_rows.begin(), [&](int r) {
        return r < 0 ? -1 : static_cast<std::int64_t>(rowPlace[r]) * static_cast<std::int64_t>(m_rowBytes);
    });
    return true;
}

bool CFittedPicture::fit(const CRgbaBitmap& picture, int mode, int canvasWidth, int canvasHeight, int shownWidth,
                         int shownHeight)
{
    clear();
    if (picture.empty() || mode < Stretched || mode > Letterboxed || canvasWidth <= 0 || canvasHeight <= 0 ||
        shownWidth <= 0 || shownHeight <= 0) {
        return false;
    }
    const double scale = std::min(static_cast<double>(canvasWidth) / picture.width(),
                                  static_cast<double>(canvasHeight) / picture.height());
    const fitting::SAxis x = fitting::axisOf(mode, canvasWidth, picture.width(), scale);
    const fitting::SAxis y = fitting::axisOf(mode, canvasHeight, picture.height(), scale);
    // The bitmap is already decoded, so the reduction is 1 and the sampled indexes serve directly
    // as its columns and rows.
    const std::vector<int> columns = fitting::sampled(x, shownWidth, 1, picture.width());
    const std::vector<int> rows = fitting::sampled(y, shownHeight, 1, picture.height());
    m_whole = picture;
    // Taken from the member rather than from the argument, so the pixels stay held for as long as
    // the base points at them.
    m_base = m_whole.pixels();
    m_pixelBytes = CRgbaBitmap::kBytesPerPixel;
    m_rowBytes = m_whole.rowBytes();
    m_columns.resize(columns.size());
    std::transform(columns.begin(), columns.end(), m_columns.begin(), [&](int c) {
        return c < 0 ? -1 : static_cast<std::int64_t>(c) * static_cast<std::int64_t>(m_pixelBytes);
    });
    m_rows.resize(rows.size());
    std::transform(rows.begin(), rows.end(), m_rows.begin(), [&](int r) {
        return r < 0 ? -1 : static_cast<std::int64_t>(r) * static_cast<std::int64_t>(m_rowBytes);
    });
    return true;
}

const std::uint8_t* CFittedPicture::pixel(std::size_t x, std::size_t y) const
{
    const std::int64_t row = m_rows[y];
    const std::int64_t column = m_columns[x];
    // The tables are indexed unchecked: callers keep x and y inside the shown size.
    return row < 0 || column < 0 ? nullptr : m_base + row + column;
}

void CFittedPicture::fillRowBgr(std::int64_t x, std::int64_t y, std::uint32_t count, std::uint8_t* out) const
{
    // Blackening the whole row first lets the code below skip margins and pixels outside the shown
    // size.
    std::fill(out, out + std::size_t{count} * 3, std::uint8_t{0});
    if (y < 0 || y >= height()) {
        return;
    }
    // For x = -2 and count = 5 on a wide enough row, columns 0 to 2 are read and column 0 lands at
    // byte 6 of `out`.
    const std::int64_t first = std::max<std::int64_t>(x, 0);
    const std::int64_t end = std::min<std::int64_t>(x + count, width());
    for (std::int64_t c = first; c < end; ++c) {
        if (const std::uint8_t* p = pixel(static_cast<std::size_t>(c), static_cast<std::size_t>(y))) {
            std::uint8_t* to = out + 3 * (c - x);
            to[0] = p[2];
            to[1] = p[1];
            to[2] = p[0];
        }
    }
}

bool CFittedPicture::draw(CRgbaBitmap& out) const
{
    CRgbaBitmap drawn;
    if (m_columns.empty() || !drawn.allocate(width(), height())) {
        return false;
    }
    for (int y = 0; y < height(); ++y) {
        std::uint8_t* to = drawn.pixelAt(0, y);
        for (int x = 0; x < width(); ++x, to += CRgbaBitmap::kBytesPerPixel) {
            if (const std::uint8_t* p = pixel(static_cast<std::size_t>(x), static_cast<std::size_t>(y))) {
                to[0] = p[0];
                to[1] = p[1];
                to[2] = p[2];
                // Pixels kept from a file have three bytes and no alpha to read, so they are made
                // opaque; those of a bitmap keep their own.
                to[3] = m_pixelBytes == CRgbaBitmap::kBytesPerPixel ? p[3] : 0xFF;
            }
        }
    }
    // Assigned only once complete, so a failed call leaves `out` as it was.
    out = drawn;
    return true;
}
