#include "runtime/picture/CShownPicture.h"

#include "platform/graphics/CBitmapPainter.h"
#include "platform/graphics/CCompressedImage.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <optional>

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

}  // namespace

bool CShownPicture::open(const std::string& path)
{
    m_path = path;
    m_sourceWidth = 0;
    m_sourceHeight = 0;
    m_bitmap.reset();
    m_columns.clear();
    m_rows.clear();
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
    m_bitmap.reset();
    m_columns.clear();
    m_rows.clear();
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
    std::optional<CCompressedImage> image = CCompressedImage::fromFile(m_path);
    if (!image) {
        spdlog::error("{}: {} cannot be read", __func__, m_path);
        return false;
    }
    const int reduction =
        image->reductionOf(CCompressedImage::reductionFor(partWidth, partHeight, shownWidth, shownHeight));
    // A side reduced by a JPEG decoder is rounded up.
    const int reducedWidth = (m_sourceWidth + reduction - 1) / reduction;
    const int reducedHeight = (m_sourceHeight + reduction - 1) / reduction;
    std::vector<int> columns = sampled(shownWidth, x, partWidth, reduction, reducedWidth);
    std::vector<int> rows = sampled(shownHeight, y, partHeight, reduction, reducedHeight);
    // The indexes grow with the shown pixel: only the rectangle between the first and the last is
    // kept of the picture.
    SPixelRect kept{columns.front(), rows.front(), columns.back() + 1, rows.back() + 1};
    CRgbaBitmap decoded;
    if (!image->decode(decoded, reduction, kept)) {
        spdlog::error("{}: {} cannot be decoded", __func__, m_path);
        return false;
    }
    image.reset();  // the file's bytes go before the picture is read
    const auto within = [](std::vector<int>& indexes, int from, int size) {
        for (int& index : indexes) {
            index = std::clamp(index - from, 0, size - 1);
        }
    };
    within(columns, kept.left, decoded.width());
    within(rows, kept.top, decoded.height());
    m_columns = std::move(columns);
    m_rows = std::move(rows);
    m_bitmap = decoded;
    return true;
}

bool CShownPicture::draw(CRgbaBitmap& out) const
{
    CRgbaBitmap drawn;
    if (m_bitmap.empty() || !drawn.allocate(width(), height())) {
        return false;
    }
    for (int y = 0; y < height(); ++y) {
        std::uint8_t* to = drawn.pixelAt(0, y);
        for (const int column : m_columns) {
            const std::uint8_t* from = m_bitmap.pixelAt(column, m_rows[static_cast<std::size_t>(y)]);
            std::copy(from, from + CRgbaBitmap::kBytesPerPixel, to);
            to += CRgbaBitmap::kBytesPerPixel;
        }
    }
    out = drawn;
    return true;
}
