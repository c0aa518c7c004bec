#include "runtime/picture/CShownPicture.h"

#include "platform/graphics/CCompressedImage.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// For each of `shown` pixels, the pixel of the picture reduced by `reduction` holding the picture's
// pixel the part [from, from + part) shows there: the part is first cut out pixel for pixel and
// then stretched, so the picture's pixel is the same as a crop and a scale of the whole picture
// take, and the reduced pixel is the one that covers it.
std::vector<int> sampled(int shown, int from, int part, int reduction, int decoded)
{
    std::vector<int> indexes(static_cast<std::size_t>(shown));
    const bool stretched = shown != part;
    for (int d = 0; d < shown; ++d) {
        const int inPart =
            stretched ? CBitmapPainter::sampleIndex(d, 0.0, static_cast<double>(static_cast<float>(shown)), 0, part)
                      : d;
        indexes[static_cast<std::size_t>(d)] = std::min((from + inPart) / reduction, decoded - 1);
    }
    return indexes;
}

constexpr int kBgrBytes = 3;

}  // namespace

// A decoder of the kept part of the picture, at one of its rows, and the shown row made from it.
struct CShownPicture::Cursor {
    CCompressedImageRows rows;
    bool opened = false;                // its header read, not started yet
    bool started = false;               // decoding the kept part
    std::vector<std::uint8_t> picture;  // row `row` of the kept part, RGBA
    int row = -1;
    std::vector<std::uint8_t> bgr;  // the shown row of picture row `bgrRow`
    int bgrRow = -1;
    bool failed = false;
};

CShownPicture::CShownPicture() = default;

CShownPicture::~CShownPicture() = default;

bool CShownPicture::open(const std::string& path)
{
    m_path = path;
    m_sourceWidth = 0;
    m_sourceHeight = 0;
    m_kept = SPixelRect{};
    m_columns.clear();
    m_rows.clear();
    m_cursor.reset();
    int width = 0;
    int height = 0;
    if (CCompressedImage::checkFile(path, &width, &height) != CCompressedImage::EHeader::Fits) {
        spdlog::error("{}: {} is no picture that can be decoded within {} bytes", __func__, path,
                      CCompressedImage::kMaxDecoderBytes);
        return false;
    }
    m_sourceWidth = width;
    m_sourceHeight = height;
    return true;
}

bool CShownPicture::part(int x, int y, int width, int height, int& partWidth, int& partHeight) const
{
    if (x < 0 || y < 0 || x >= m_sourceWidth || y >= m_sourceHeight || width <= 0 || height <= 0) {
        return false;
    }
    partWidth = std::min(width, m_sourceWidth - x);
    partHeight = std::min(height, m_sourceHeight - y);
    return true;
}

bool CShownPicture::show(int x, int y, int width, int height, int shownWidth, int shownHeight)
{
    m_kept = SPixelRect{};
    m_columns.clear();
    m_rows.clear();
    m_cursor.reset();
    int partWidth = 0;
    int partHeight = 0;
    if (!part(x, y, width, height, partWidth, partHeight)) {
        spdlog::error("{}: part {} {} {} x {} outside the {} x {} picture {}", __func__, x, y, width, height,
                      m_sourceWidth, m_sourceHeight, m_path);
        return false;
    }
    // Shown at the part's own size it is shown pixel for pixel; any other size is a new bitmap's.
    if ((shownWidth != partWidth || shownHeight != partHeight) && !CRgbaBitmap::validSize(shownWidth, shownHeight)) {
        spdlog::error("{}: {} x {} is no picture's size", __func__, shownWidth, shownHeight);
        return false;
    }
    auto cursor = std::make_unique<Cursor>();
    if (!cursor->rows.open(m_path)) {
        spdlog::error("{}: {} cannot be read", __func__, m_path);
        return false;
    }
    const int reduction =
        cursor->rows.reductionOf(CCompressedImage::reductionFor(partWidth, partHeight, shownWidth, shownHeight));
    // A side reduced by a JPEG decoder is rounded up.
    const int reducedWidth = (m_sourceWidth + reduction - 1) / reduction;
    const int reducedHeight = (m_sourceHeight + reduction - 1) / reduction;
    std::vector<int> columns = sampled(shownWidth, x, partWidth, reduction, reducedWidth);
    std::vector<int> rows = sampled(shownHeight, y, partHeight, reduction, reducedHeight);
    // The indexes grow with the shown pixel: only the rectangle between the first and the last is
    // decoded of the picture, and the rows only in turn.
    // Decoding starts with the first row read: a picture of several scans takes its coefficients
    // then, and a picture drawn (draw() decodes on its own) holds them once.
    const SPixelRect kept{columns.front(), rows.front(), columns.back() + 1, rows.back() + 1};
    cursor->opened = true;
    const auto within = [](std::vector<int>& indexes, int from, int size) {
        for (int& index : indexes) {
            index = std::clamp(index - from, 0, size - 1);
        }
    };
    within(columns, kept.left, kept.right - kept.left);
    within(rows, kept.top, kept.bottom - kept.top);
    m_ownWidth = static_cast<int>(columns.size()) == kept.right - kept.left;
    for (std::size_t i = 0; m_ownWidth && i < columns.size(); ++i) {
        m_ownWidth = columns[i] == static_cast<int>(i);
    }
    cursor->picture.resize(static_cast<std::size_t>(kept.right - kept.left) * CRgbaBitmap::kBytesPerPixel);
    m_reduction = reduction;
    m_kept = kept;
    m_columns = std::move(columns);
    m_rows = std::move(rows);
    m_cursor = std::move(cursor);
    return true;
}

bool CShownPicture::startCursor(Cursor& cursor) const
{
    cursor.row = -1;
    cursor.bgrRow = -1;
    SPixelRect kept = m_kept;
    // Opened by show() for its first start, again for any later one. The same part as show()
    // found: a file changed since is not shown in pieces of two pictures.
    const bool opened = std::exchange(cursor.opened, false) || cursor.rows.open(m_path);
    cursor.started = opened && cursor.rows.start(m_reduction, kept) && kept.left == m_kept.left &&
                     kept.top == m_kept.top && kept.right == m_kept.right && kept.bottom == m_kept.bottom;
    cursor.failed = !cursor.started;
    if (cursor.failed) {
        spdlog::error("CShownPicture: {} cannot be decoded again", m_path);
        return false;
    }
    cursor.picture.resize(static_cast<std::size_t>(kept.right - kept.left) * CRgbaBitmap::kBytesPerPixel);
    return true;
}

bool CShownPicture::advance(Cursor& cursor, int y) const
{
    const int wanted = m_rows[static_cast<std::size_t>(y)];
    if ((!cursor.started || cursor.failed || wanted < cursor.row) && !startCursor(cursor)) {
        return false;
    }
    while (cursor.row < wanted) {
        if (!cursor.rows.readRow(cursor.picture.data())) {
            spdlog::error("CShownPicture: row {} of {} cannot be decoded", m_kept.top + cursor.row + 1, m_path);
            cursor.failed = true;
            return false;
        }
        ++cursor.row;
    }
    return true;
}

const std::uint8_t* CShownPicture::shownBgr(Cursor& cursor) const
{
    if (cursor.bgrRow == cursor.row) {
        return cursor.bgr.data();
    }
    // Made once for each picture row, however many shown rows repeat it; stored R, G, B, A.
    cursor.bgr.resize(m_columns.size() * kBgrBytes);
    std::uint8_t* to = cursor.bgr.data();
    const std::uint8_t* picture = cursor.picture.data();
    const std::size_t count = m_columns.size();
    if (m_ownWidth) {
        for (std::size_t i = 0; i < count; ++i, to += kBgrBytes, picture += CRgbaBitmap::kBytesPerPixel) {
            to[0] = picture[2];
            to[1] = picture[1];
            to[2] = picture[0];
        }
    } else {
        const int* column = m_columns.data();
        for (std::size_t i = 0; i < count; ++i, to += kBgrBytes) {
            const std::uint8_t* from = picture + static_cast<std::size_t>(column[i]) * CRgbaBitmap::kBytesPerPixel;
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    }
    cursor.bgrRow = cursor.row;
    return cursor.bgr.data();
}

bool CShownPicture::readBgr(int y, int x, int count, std::uint8_t* out)
{
    if (m_cursor == nullptr || y < 0 || y >= height() || x < 0 || count < 0 || count > width() - x) {
        return false;
    }
    if (!advance(*m_cursor, y)) {
        return false;
    }
    std::memcpy(out, shownBgr(*m_cursor) + static_cast<std::size_t>(x) * kBgrBytes,
                static_cast<std::size_t>(count) * kBgrBytes);
    return true;
}

std::uint32_t CShownPicture::pixelRGB(int x, int y)
{
    if (m_cursor == nullptr || y < 0 || y >= height() || x < 0 || x >= width() || !advance(*m_cursor, y)) {
        return 0;
    }
    const std::uint8_t* p =
        m_cursor->picture.data() +
        static_cast<std::size_t>(m_columns[static_cast<std::size_t>(x)]) * CRgbaBitmap::kBytesPerPixel;
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]};
}

bool CShownPicture::draw(CRgbaBitmap& out) const
{
    CRgbaBitmap drawn;
    if (m_columns.empty() || !drawn.allocate(width(), height())) {
        return false;
    }
    Cursor cursor;
    if (!startCursor(cursor)) {
        return false;
    }
    for (int y = 0; y < height(); ++y) {
        if (!advance(cursor, y)) {
            return false;
        }
        std::uint8_t* to = drawn.pixelAt(0, y);
        for (const int column : m_columns) {
            const std::uint8_t* from =
                cursor.picture.data() + static_cast<std::size_t>(column) * CRgbaBitmap::kBytesPerPixel;
            std::copy(from, from + CRgbaBitmap::kBytesPerPixel, to);
            to += CRgbaBitmap::kBytesPerPixel;
        }
    }
    out = drawn;
    return true;
}
