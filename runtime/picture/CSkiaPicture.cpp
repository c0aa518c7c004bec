/*
 * Keeps one decoded bitmap and derives everything else from it. Loading replaces the bitmap and
 * its cached size together; saving encodes it as JPEG. The scaling, tiling, fitting and cropping
 * methods are const: they hand back a new picture, drawn through one common helper, or one given
 * the same bitmap when the request changes nothing. A failed derivation yields an empty picture
 * rather than a null pointer. For raw output, pixels are read through the bounds-checked getter
 * and packed into 3, 4 or 5 bytes, with the rows split among worker threads that are all joined
 * before the call returns.
 */
#include "runtime/picture/CSkiaPicture.h"

#include "platform/fd/UniqueFd.h"
#include "platform/graphics/CBitmapPainter.h"
#include "platform/graphics/CCompressedImage.h"
#include "platform/graphics/CJpegCompressor.h"
#include "runtime/utils/CFileHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Component scaled to `maxValue` in double precision and truncated: 255 -> max, 128 -> 513 / 2055, 1 -> 4 / 16.
template <int maxValue>
constexpr std::array<std::uint32_t, 256> widenTable()
{
    std::array<std::uint32_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        // Dividing first makes 255 exactly 1.0, so full intensity reaches maxValue in spite of the
        // truncation.
        table[static_cast<std::size_t>(c)] = static_cast<std::uint32_t>(static_cast<int>(c / 255.0 * maxValue));
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kTo10Bit = widenTable<1023>();
constexpr std::array<std::uint32_t, 256> kTo12Bit = widenTable<4095>();
static_assert(kTo10Bit[255] == 1023 && kTo10Bit[128] == 513 && kTo10Bit[1] == 4);
static_assert(kTo12Bit[255] == 4095 && kTo12Bit[128] == 2055 && kTo12Bit[1] == 16);

// Bytes one packed pixel takes: three 10-bit components need 30 bits and so 4 bytes, three 12-bit
// ones need 36 bits and so 5. The 0 for an unknown mode tells the band conversion to write
// nothing.
int packedBytes(int mode)
{
    switch (mode) {
        case IAbsPictureHandle::kPack8Bit: return 3;
        case IAbsPictureHandle::kPack10Bit: return 4;
        case IAbsPictureHandle::kPack12Bit: return 5;
        default: return 0;
    }
}

// Writes the low `count` bytes of `value`, least significant first.
void putLittleEndian(std::uint8_t* out, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Packs blue into the lowest bits, then green, then red; alpha is dropped. `out` must have room
// for packedBytes(mode) bytes. Opaque red, 0xFFFF0000, becomes 1023 << 20 = 0x3FF00000 in the
// 10-bit mode, stored as 00 00 F0 3F.
void packPixel(std::uint32_t argb, int mode, std::uint8_t* out)
{
    const std::size_t b = argb & 0xFF;
    const std::size_t g = (argb >> 8) & 0xFF;
    const std::size_t r = (argb >> 16) & 0xFF;
    switch (mode) {
        case IAbsPictureHandle::kPack8Bit:
            out[0] = static_cast<std::uint8_t>(b);
            out[1] = static_cast<std::uint8_t>(g);
            out[2] = static_cast<std::uint8_t>(r);
            break;
        case IAbsPictureHandle::kPack10Bit:
            putLittleEndian(out, kTo10Bit[b] | kTo10Bit[g] << 10 | kTo10Bit[r] << 20, 4);
            break;
        case IAbsPictureHandle::kPack12Bit:
            // Red occupies bits 24 to 35, so each component is widened to 64 bits before its
            // shift; in 32 bits the top four bits of red would be lost.
            putLittleEndian(
                out, std::uint64_t{kTo12Bit[b]} | std::uint64_t{kTo12Bit[g]} << 12 | std::uint64_t{kTo12Bit[r]} << 24,
                5);
            break;
        default: break;
    }
}

bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) {
        return false;
    }
    std::size_t done = 0;
    // write() may accept only part of the data, so the loop resumes at `done`. An interrupted call
    // is retried; another error, or a write of nothing, ends the loop and the size comparison
    // below then reports the failure.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Closed before the result is worked out, because an error reported on closing also counts as
    // a failed write.
    const bool closed = fd.close();
    return closed && done == bytes.size();
}

// A size computed in floating point, as a bitmap side; -1 when no bitmap can have it.
int truncatedSide(double side)
{
    // The range is tested before the cast, since converting an out-of-range double to int is
    // undefined; NaN fails the comparison and gives -1 too. The + 1.0 admits sizes that truncate
    // to the maximum, such as kMaxDimension + 0.5.
    return side >= 0 && side < CRgbaBitmap::kMaxDimension + 1.0 ? static_cast<int>(side) : -1;
}

SDrawRect rectAt(float left, float top, float width, float height)
{
    return SDrawRect{left, top, left + width, top + height};
}

}  // namespace

// m_width and m_height mirror the bitmap, and the bounds check in GetPicPixelRGB relies on them,
// so the three must change together.
void CSkiaPicture::setBitmap(const CRgbaBitmap& bitmap)
{
    m_bitmap = bitmap;
    m_width = bitmap.width();
    m_height = bitmap.height();
}

bool CSkiaPicture::loadImage(const std::string& path)
{
    const auto image = CCompressedImage::fromFile(path);
    if (!image) {
        spdlog::error("Failed to decode image {}:{} path:{}", __func__, __LINE__, path);
        return false;
    }
    // Decoded into a local bitmap, so a failed load leaves the current picture as it was.
    CRgbaBitmap bitmap;
    if (!image->decode(bitmap)) {
        spdlog::error("Failed to convert image to bitmap {}:{}", __func__, __LINE__);
        return false;
    }
    setBitmap(bitmap);
    return true;
}

bool CSkiaPicture::loadImage(const void* data, std::size_t size)
{
    const auto image = CCompressedImage::fromMemory(static_cast<const std::uint8_t*>(data), size);
    if (!image) {
        spdlog::error("Failed to decode image {}:{}", __func__, __LINE__);
        return false;
    }
    CRgbaBitmap bitmap;
    if (!image->decode(bitmap)) {
        spdlog::error("Failed to convert image to bitmap {}:{}", __func__, __LINE__);
        return false;
    }
    setBitmap(bitmap);
    return true;
}

// The data is JPEG whatever extension `path` has. Encoding, writing and flushing run in that
// order, and the first failure skips the rest.
bool CSkiaPicture::saveImage(const std::string& path) const
{
    if (m_bitmap.empty()) {
        spdlog::error("peekPixels failed, {}:{}", __func__, __LINE__);
        return false;
    }
    std::vector<std::uint8_t> jpeg;
    // The file is only created once the encoding has worked, and a failed flush
    // to storage counts as a failed save.
    if (!CJpegCompressor::compress(m_bitmap, kJpegQuality, jpeg) || !writeWholeFile(path, jpeg) ||
        !CFileHandler::SyncFile(path)) {
        spdlog::error("save to file failed, {}:{}", __func__, __LINE__);
        return false;
    }
    return true;
}

// Out-of-range coordinates log an error and give 0, which a fully transparent black pixel can also
// give, so the value alone does not reveal a bad coordinate.
std::uint32_t CSkiaPicture::GetPicPixelRGB(int x, int y) const
{
    if (x >= 0 && x < m_width && y >= 0 && y < m_height) {
        return m_bitmap.argbAt(x, y);
    }
    spdlog::error("{}:{} Pixel coordinates are out of bounds. x{} y{} w{} h{}", __func__, __LINE__, x, y, m_width,
                  m_height);
    return 0;
}

std::shared_ptr<IAbsPictureHandle> CSkiaPicture::sharing() const
{
    auto picture = std::make_shared<CSkiaPicture>();
    picture->setBitmap(m_bitmap);
    return picture;
}

// Common path of the operations that need new pixels: allocates the target, lets `draw` paint it
// and wraps it in a new picture. An empty source or a refused size is logged with the caller's
// name and line, and gives an empty picture, never null. `draw` runs only with a non-empty source,
// which the divisions by m_width and m_height in the callers depend on.
template <typename Draw>
std::shared_ptr<IAbsPictureHandle> CSkiaPicture::drawn(const char* operation, int line, int width, int height,
                                                       Draw&& draw) const
{
    auto picture = std::make_shared<CSkiaPicture>();
    CRgbaBitmap bitmap;
    if (m_bitmap.empty() || !bitmap.allocate(width, height)) {
        spdlog::error("{}:{} cannot make a {}x{} picture of a {}x{} one", operation, line, width, height, m_width,
                      m_height);
        return picture;
    }
    {
        // The inner scope ends the painter's life before the bitmap is handed over.
        CBitmapPainter painter(bitmap);
        draw(painter);
    }
    picture->setBitmap(bitmap);
    return picture;
}

// Stretches to exactly the requested size; the aspect ratio is not kept.
std::shared_ptr<IAbsPictureHandle> CSkiaPicture::ScaleProcess(const std::int32_t& width,
                                                              const std::int32_t& height) const
{
    if (width == m_width && height == m_height) {
        return sharing();
    }
    return drawn(__func__, __LINE__, width, height, [&](CBitmapPainter& painter) {
        painter.drawBitmap(m_bitmap, rectAt(0, 0, static_cast<float>(width), static_cast<float>(height)));
    });
}

std::shared_ptr<IAbsPictureHandle> CSkiaPicture::ScaleProcess(double factor) const
{
    // Factors less than 0.01 away from 1 count as no change: 1.005 on a picture 1000 wide keeps it
    // at 1000, not 1005.
    if (std::fabs(factor - 1) < 0.01) {
        return sharing();
    }
    // Sides are truncated, not rounded: 101x75 at factor 0.5 becomes 50x37.
    const int width = truncatedSide(m_width * factor);
    const int height = truncatedSide(m_height * factor);
    return drawn(__func__, __LINE__, width, height, [&](CBitmapPainter& painter) {
        painter.drawBitmap(m_bitmap, rectAt(0, 0, static_cast<float>(width), static_cast<float>(height)));
    });
}

std::shared_ptr<IAbsPictureHandle> CSkiaPicture::TileProcess(const std::int32_t& width,
                                                             const std::int32_t& height) const
{
    if (width == m_width && height == m_height) {
        return sharing();
    }
    // drawn() refuses an empty source, so the steps below are never zero.
    return drawn(__func__, __LINE__, width, height, [&](CBitmapPainter& painter) {
        // Tiles start at the top left corner and keep their full size, so the last column and row
        // may reach past the target: for a tile 100 wide and a target 250 wide, x is 0, 100 and
        // 200, and the last tile ends at 300.
        for (int x = 0; x < width; x += m_width) {
            for (int y = 0; y < height; y += m_height) {
                painter.drawBitmap(m_bitmap, rectAt(static_cast<float>(x), static_cast<float>(y),
                                                    static_cast<float>(m_width), static_cast<float>(m_height)));
            }
        }
    });
}

std::shared_ptr<IAbsPictureHandle> CSkiaPicture::proportionalStretching(const std::int32_t& width,
                                                                        const std::int32_t& height) const
{
    if (width == m_width && height == m_height) {
        return sharing();
    }
    return drawn(__func__, __LINE__, width, height, [&](CBitmapPainter& painter) {
        // The smaller ratio makes the whole picture fit: 100x50 into 200x200 gives min(2, 4) = 2,
        // so 200x100 is drawn with left 0 and top 50.
        const double scale = std::min(static_cast<double>(width) / m_width, static_cast<double>(height) / m_height);
        const int drawnWidth = static_cast<int>(scale * m_width);
        const int drawnHeight = static_cast<int>(scale * m_height);
        // Centred without rounding: an odd margin leaves the picture on a half pixel.
        const float left = static_cast<float>(width - drawnWidth) * 0.5f;
        const float top = static_cast<float>(height - drawnHeight) * 0.5f;
        painter.drawBitmap(m_bitmap,
                           rectAt(left, top, static_cast<float>(drawnWidth), static_cast<float>(drawnHeight)));
    });
}

std::shared_ptr<IAbsPictureHandle> CSkiaPicture::crop(const std::int32_t& x, const std::int32_t& y,
                                                      const std::int32_t& width, const std::int32_t& height) const
{
    if (x == 0 && y == 0 && width == m_width && height == m_height) {
        return sharing();
    }
    // An origin exactly on the right or bottom edge passes this test, but leaves a zero-sized crop
    // for drawn() to deal with.
    if (x < 0 || y < 0 || x > m_width || y > m_height) {
        return std::make_shared<CSkiaPicture>();
    }
    // The crop is cut at the picture's edge instead of being refused: x 80 and width 50 on a
    // picture 100 wide give 20 columns. The origin check above keeps the subtraction from going
    // negative.
    const int cropWidth = std::min(width, m_width - x);
    const int cropHeight = std::min(height, m_height - y);
    return drawn(__func__, __LINE__, cropWidth, cropHeight, [&](CBitmapPainter& painter) {
        painter.drawBitmapRect(m_bitmap, SPixelRect{x, y, x + cropWidth, y + cropHeight},
                               rectAt(0, 0, static_cast<float>(cropWidth), static_cast<float>(cropHeight)));
    });
}

// Converts rows firstRow up to, but not including, endRow. `firstPixel` counts pixels, not bytes,
// and rows follow each other without padding, so the buffer must hold firstPixel + width * (endRow
// - firstRow) packed pixels. Coordinates outside the picture are written as zeros, each with a
// logged error.
bool CSkiaPicture::MultiThreadingReadPicData(int width, int firstPixel, int firstRow, int endRow, std::uint8_t* buffer,
                                             int mode) const
{
    const int bytes = packedBytes(mode);
    if (bytes == 0) {
        return true;  // unknown layout: nothing is written
    }
    if (buffer == nullptr || firstPixel < 0) {
        spdlog::error("{}:{} no buffer to convert into, first pixel {}", __func__, __LINE__, firstPixel);
        return false;
    }
    // Multiplied as size_t because the byte offset can exceed an int even when the pixel index
    // fits.
    std::uint8_t* out = buffer + static_cast<std::size_t>(firstPixel) * static_cast<std::size_t>(bytes);
    for (int row = firstRow; row < endRow; ++row) {
        for (int x = 0; x < width; ++x) {
            packPixel(GetPicPixelRGB(x, row), mode, out);
            out += bytes;
        }
    }
    return true;
}

bool CSkiaPicture::MultiThreadingReadPicData(int width, int height, std::uint8_t* buffer, int mode) const
{
    // The pixel count must fit an int because each worker's first pixel, firstRow * width, is
    // computed as one.
    if (buffer == nullptr || width < 0 || height < 0 ||
        static_cast<std::int64_t>(width) * height > std::numeric_limits<int>::max()) {
        spdlog::error("{}:{} cannot convert {}x{} pixels into {}", __func__, __LINE__, width, height,
                      static_cast<const void*>(buffer));
        return false;
    }
    // Shared by the workers and the caller; they live until every worker is joined.
    std::mutex mutex;
    std::condition_variable allDone;
    int finished = 0;

    // The division rounds down and the last worker takes the remainder. With four workers, 10 rows
    // would split into 2, 2, 2 and 4; with fewer rows than workers the last one converts them all.
    const int band = height / kWorkerThreads;
    auto work = [&](int index) {
        const int firstRow = index * band;
        const int endRow = index == kWorkerThreads - 1 ? height : (index + 1) * band;
        try {
            // Workers write to separate parts of the buffer and only read the bitmap, so no lock
            // is held here; the mutex guards just `finished`. The bitmap must not be replaced
            // while this runs.
            MultiThreadingReadPicData(width, firstRow * width, firstRow, endRow, buffer, mode);
        } catch (const std::exception& e) {
            spdlog::error("{}:{} rows {}-{} failed: {}", "MultiThreadingReadPicData", __LINE__, firstRow, endRow,
                          e.what());
        } catch (...) {
            spdlog::error("{}:{} rows {}-{} failed", "MultiThreadingReadPicData", __LINE__, firstRow, endRow);
        }
        // Reached after a caught exception too: an exception leaving a thread would terminate the
        // process, and a band left uncounted would keep the caller waiting forever.
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
        allDone.notify_all();
    };

    std::vector<std::thread> workers;
    // With the room reserved, emplace_back never has to reallocate, so what can fail there is
    // starting the thread.
    workers.reserve(kWorkerThreads);
    for (int i = 0; i < kWorkerThreads; ++i) {
        try {
            workers.emplace_back(work, i);
        } catch (const std::system_error& e) {
            // No thread to be had: this band is converted here instead.
            spdlog::error("{}:{} cannot start worker {}: {}", __func__, __LINE__, i, e.what());
            // Also raises `finished`, so the count still reaches kWorkerThreads.
            work(i);
        }
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        allDone.wait(lock, [&] { return finished == kWorkerThreads; });
    }
    // The count only shows that the work is done; a worker may still be releasing the mutex.
    // Joining keeps the shared locals alive until then, and destroying a joinable std::thread
    // would terminate the process.
    for (std::thread& worker : workers) {
        worker.join();
    }
    spdlog::info("all Thread done");
    return true;
}
