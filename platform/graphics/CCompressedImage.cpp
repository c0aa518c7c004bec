#include "platform/graphics/CCompressedImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd/UniqueFd.h"
#include "platform/graphics/CJpegSession.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <iterator>
#include <new>

namespace {

constexpr std::uint8_t kPngMagic[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t kJpegMagic[] = {0xFF, 0xD8, 0xFF};

template <std::size_t N>
bool startsWith(const std::uint8_t* data, std::size_t size, const std::uint8_t (&magic)[N])
{
    if (data == nullptr || size < N) {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (data[i] != magic[i]) {
            return false;
        }
    }
    return true;
}

// Round(c * a / 255) without a division.
std::uint8_t mulDiv255(unsigned c, unsigned a)
{
    const unsigned t = c * a + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

// ---- JPEG -----------------------------------------------------------------
// The functions that call setjmp get their session from their caller; see CJpegSession.

// What decoding costs in all: the bitmap it fills and, for an image of several scans (progressive,
// or sequential with its components in separate scans), the buffer of all its DCT coefficients that
// libjpeg keeps beside it: 128 bytes for every 8 x 8 block of every component, more than the pixels
// of a full-colour image. One scan is decoded a row of blocks at a time.
std::uint64_t jpegDecodingBytes(jpeg_decompress_struct& cinfo)
{
    std::uint64_t bytes =
        std::uint64_t{cinfo.image_width} * cinfo.image_height * static_cast<std::uint64_t>(CRgbaBitmap::kBytesPerPixel);
    if (!jpeg_has_multiple_scans(&cinfo)) {
        return bytes;
    }
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        const auto roundUp = [](std::uint64_t value, std::uint64_t unit) {
            return unit == 0 ? value : (value + unit - 1) / unit * unit;
        };
        bytes += roundUp(component.width_in_blocks, static_cast<std::uint64_t>(component.h_samp_factor)) *
                 roundUp(component.height_in_blocks, static_cast<std::uint64_t>(component.v_samp_factor)) *
                 sizeof(JBLOCK);
    }
    return bytes;
}

// What a JPEG's header, just read into `cinfo`, says of decoding it within the bound.
CCompressedImage::EHeader jpegHeaderOf(jpeg_decompress_struct& cinfo, int& width, int& height)
{
    if (cinfo.image_width > CRgbaBitmap::kMaxDimension || cinfo.image_height > CRgbaBitmap::kMaxDimension) {
        return CCompressedImage::EHeader::TooLarge;
    }
    width = static_cast<int>(cinfo.image_width);
    height = static_cast<int>(cinfo.image_height);
    if (width == 0 || height == 0) {
        return CCompressedImage::EHeader::Unreadable;
    }
    return CRgbaBitmap::validSize(width, height) && jpegDecodingBytes(cinfo) <= CCompressedImage::kMaxDecoderBytes
               ? CCompressedImage::EHeader::Fits
               : CCompressedImage::EHeader::TooLarge;
}

CCompressedImage::EHeader readJpegHeaderIn(CJpegSession& session, const std::uint8_t* data, std::size_t size,
                                           int& width, int& height)
{
    if (setjmp(session.errorJump()) != 0) {
        return CCompressedImage::EHeader::Unreadable;  // the caller's session destroys the decompressor
    }
    jpeg_decompress_struct& cinfo = session.createDecompressor();
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    return jpegHeaderOf(cinfo, width, height);
}

CCompressedImage::EHeader readJpegHeader(const std::uint8_t* data, std::size_t size, int& width, int& height)
{
    CJpegSession session;
    return readJpegHeaderIn(session, data, size, width, height);
}

// Clips `part` to a picture of `width` x `height`; false when it holds no pixel of it.
bool clipPart(SPixelRect& part, int width, int height)
{
    part = SPixelRect{std::max(part.left, 0), std::max(part.top, 0), std::min(part.right, width),
                      std::min(part.bottom, height)};
    return part.left < part.right && part.top < part.bottom;
}

// Sets the decoder's output, its header read, to RGBA reduced by `reduction`, and clips `part` to
// the picture as reduced; `width` gets a row's pixels. False when the output is no bitmap's or the
// part holds no pixel. libjpeg's errors jump to the caller's setjmp.
bool prepareJpegOutput(jpeg_decompress_struct& cinfo, int reduction, SPixelRect& part, int& width)
{
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(reduction);
    cinfo.out_color_space = JCS_EXT_RGBA;  // alpha filled with 0xFF
    jpeg_calc_output_dimensions(&cinfo);
    if (cinfo.output_components != CRgbaBitmap::kBytesPerPixel || cinfo.output_width > CRgbaBitmap::kMaxDimension ||
        cinfo.output_height > CRgbaBitmap::kMaxDimension) {
        return false;
    }
    width = static_cast<int>(cinfo.output_width);
    return clipPart(part, width, static_cast<int>(cinfo.output_height));
}

// `out` is a fresh bitmap of the caller's; on failure it may hold partial pixels. Only the rows and
// columns of `part` (of the reduced picture; clipped to it on return) are kept: the rows above it go
// through `scratch`, a bitmap of the caller's, and the decoding stops after its last row.
bool decodeJpegIn(CJpegSession& session, const std::uint8_t* data, std::size_t size, int reduction, SPixelRect& part,
                  CRgbaBitmap& scratch, CRgbaBitmap& out)
{
    if (setjmp(session.errorJump()) != 0) {
        return false;
    }
    jpeg_decompress_struct& cinfo = session.createDecompressor();
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    const std::uint64_t cost = jpegDecodingBytes(cinfo);
    if (cost > CCompressedImage::kMaxDecoderBytes) {
        return false;
    }
    int width = 0;
    if (!prepareJpegOutput(cinfo, reduction, part, width)) {
        return false;
    }
    // libjpeg's own buffers get what the bitmap leaves of the bound: an allocation past it is a
    // decoding error. (0 would mean no limit.)
    const std::uint64_t bitmapBytes = std::uint64_t(part.right - part.left) * std::uint64_t(part.bottom - part.top) *
                                      static_cast<std::uint64_t>(CRgbaBitmap::kBytesPerPixel);
    cinfo.mem->max_memory_to_use =
        static_cast<long>(std::max<std::uint64_t>(1, CCompressedImage::kMaxDecoderBytes - bitmapBytes));
    jpeg_start_decompress(&cinfo);
    const bool wholeRows = part.left == 0 && part.right == width;
    if (!out.allocate(part.right - part.left, part.bottom - part.top) ||
        ((!wholeRows || part.top > 0) && !scratch.allocate(width, 1))) {
        return false;
    }
    while (static_cast<int>(cinfo.output_scanline) < part.bottom) {
        const int y = static_cast<int>(cinfo.output_scanline);
        const bool kept = y >= part.top;
        JSAMPROW row = kept && wholeRows ? out.pixelAt(0, y - part.top) : scratch.pixelAt(0, 0);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            return false;  // only a suspending source yields no line; the memory source never suspends
        }
        if (kept && !wholeRows) {
            std::copy(scratch.pixelAt(part.left, 0), scratch.pixelAt(part.right, 0), out.pixelAt(0, y - part.top));
        }
    }
    if (cinfo.output_scanline == cinfo.output_height) {
        jpeg_finish_decompress(&cinfo);  // rows left unread are dropped with the decompressor
    }
    return true;
}

bool decodeJpeg(const std::uint8_t* data, std::size_t size, int reduction, SPixelRect& part, CRgbaBitmap& out)
{
    CJpegSession session;
    CRgbaBitmap scratch;
    return decodeJpegIn(session, data, size, reduction, part, scratch, out);
}

// The reduction a decoder of `format` makes for `reduction`: one of the JPEG decoder's, else 1.
int decoderReduction(ECompressedFormat format, int reduction)
{
    if (format != ECompressedFormat::Jpeg) {
        return 1;
    }
    for (const int known : CCompressedImage::kReductions) {
        if (known == reduction) {
            return reduction;
        }
    }
    return 1;
}

// ---- PNG ------------------------------------------------------------------
// libpng's simplified reader handles its errors inside the library and reports
// them as a zero result, so nothing jumps through this code.

// zlib's window (32 KiB) and state and libpng's read buffer, rounded up.
constexpr std::uint64_t kPngInflateBytes = 64 * 1024;

// What decoding a PNG whole costs: its bitmap, libpng's two rows (the one being unfiltered and the
// one above it, up to 8 bytes a pixel before 16-bit channels are reduced) and the inflater. An
// interlaced picture costs it wherever it is decoded: its rows are whole only after its last pass.
std::uint64_t pngWholeDecodingBytes(std::uint64_t width, std::uint64_t height, int bitDepth)
{
    const std::uint64_t pixelBytes = bitDepth == 16 ? 8 : 4;
    return width * height * static_cast<std::uint64_t>(CRgbaBitmap::kBytesPerPixel) + 2 * (width * pixelBytes + 64) +
           kPngInflateBytes;
}

// What a PNG's IHDR says of decoding it within the bound. One that is not interlaced is decoded a
// row at a time where it is shown, and whole (its bitmap alone counted, as for a JPEG of one scan)
// where a bitmap of it is kept.
CCompressedImage::EHeader pngHeaderOf(png_uint_32 sideX, png_uint_32 sideY, int bitDepth, bool interlaced, int& width,
                                      int& height)
{
    const bool valid =
        sideX <= CRgbaBitmap::kMaxDimension && sideY <= CRgbaBitmap::kMaxDimension &&
        CRgbaBitmap::validSize(static_cast<int>(sideX), static_cast<int>(sideY)) &&
        (!interlaced || pngWholeDecodingBytes(sideX, sideY, bitDepth) <= CCompressedImage::kMaxDecoderBytes);
    width = static_cast<int>(sideX);
    height = static_cast<int>(sideY);
    return valid ? CCompressedImage::EHeader::Fits : CCompressedImage::EHeader::TooLarge;
}

CCompressedImage::EHeader readPngHeader(const std::uint8_t* data, std::size_t size, int& width, int& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, data, size) == 0) {
        png_image_free(&image);
        return CCompressedImage::EHeader::Unreadable;
    }
    png_image_free(&image);
    // The reader has checked the IHDR, the first chunk: its bit depth at 24 and interlace method at 28.
    constexpr std::size_t kBitDepthAt = 24;
    constexpr std::size_t kInterlaceAt = 28;
    return pngHeaderOf(image.width, image.height, data[kBitDepthAt], data[kInterlaceAt] != 0, width, height);
}

// Premultiplies `bytes` bytes of RGBA pixels by their alpha.
void premultiply(std::uint8_t* p, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; i += CRgbaBitmap::kBytesPerPixel) {
        const unsigned alpha = p[i + 3];
        if (alpha != 0xFF) {
            p[i] = mulDiv255(p[i], alpha);
            p[i + 1] = mulDiv255(p[i + 1], alpha);
            p[i + 2] = mulDiv255(p[i + 2], alpha);
        }
    }
}

bool decodePng(const std::uint8_t* data, std::size_t size, CRgbaBitmap& out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, data, size) == 0) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    if (image.width > CRgbaBitmap::kMaxDimension || image.height > CRgbaBitmap::kMaxDimension ||
        !out.allocate(static_cast<int>(image.width), static_cast<int>(image.height))) {
        png_image_free(&image);
        return false;
    }
    // finish_read frees the image's internals whether or not it succeeds.
    if (png_image_finish_read(&image, nullptr, out.pixels(), static_cast<png_int_32>(out.rowBytes()), nullptr) == 0) {
        return false;
    }
    premultiply(out.pixels(), out.byteSize());
    return true;
}

// ---- files ----------------------------------------------------------------

// Reads up to out.size() bytes from the start of `fd` into `out`, which ends as long as what was
// read (shorter when the file shrank while being read).
void fillFrom(int fd, std::vector<std::uint8_t>& out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
}

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // A picture file costs at most the bound of one picture in memory before it is decoded.
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > CCompressedImage::kMaxDecoderBytes) {
        return false;
    }
    try {
        out.resize(static_cast<std::size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    fillFrom(fd.get(), out);
    return true;
}

}  // namespace

ECompressedFormat CCompressedImage::detectFormat(const std::uint8_t* data, std::size_t size)
{
    if (startsWith(data, size, kPngMagic)) {
        return ECompressedFormat::Png;
    }
    if (startsWith(data, size, kJpegMagic)) {
        return ECompressedFormat::Jpeg;
    }
    return ECompressedFormat::Unknown;
}

std::optional<CCompressedImage> CCompressedImage::fromFile(const std::string& path)
{
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    if (!readWholeFile(path, *bytes)) {
        return std::nullopt;
    }
    const std::uint8_t* data = bytes->data();
    const std::size_t size = bytes->size();
    return open(std::move(bytes), data, size);
}

CCompressedImage::EHeader CCompressedImage::readHeader(ECompressedFormat format, const std::uint8_t* data,
                                                       std::size_t size, int& width, int& height)
{
    switch (format) {
        case ECompressedFormat::Png: return readPngHeader(data, size, width, height);
        case ECompressedFormat::Jpeg: return readJpegHeader(data, size, width, height);
        case ECompressedFormat::Unknown: break;
    }
    return EHeader::Unreadable;
}

CCompressedImage::EHeader CCompressedImage::checkFile(const std::string& path, int* width, int* height)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return EHeader::Unreadable;
    }
    if (static_cast<std::uint64_t>(info.st_size) > kMaxDecoderBytes) {
        return EHeader::TooLarge;  // fromFile reads no such file
    }
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(info.st_size, kHeaderProbeBytes)));
    fillFrom(fd.get(), head);
    int sideX = 0;
    int sideY = 0;
    const EHeader header = readHeader(detectFormat(head.data(), head.size()), head.data(), head.size(), sideX, sideY);
    if (header != EHeader::Unreadable) {
        if (width != nullptr) {
            *width = sideX;
        }
        if (height != nullptr) {
            *height = sideY;
        }
    }
    return header;
}

int CCompressedImage::reductionFor(int partWidth, int partHeight, int shownWidth, int shownHeight)
{
    if (shownWidth <= 0 || shownHeight <= 0) {
        return 1;
    }
    int chosen = 1;
    for (const int reduction : kReductions) {
        // Whole numbers: the part reduced by `reduction` keeps at least the shown size.
        if (std::int64_t{partWidth} >= std::int64_t{shownWidth} * reduction &&
            std::int64_t{partHeight} >= std::int64_t{shownHeight} * reduction) {
            chosen = reduction;
        }
    }
    return chosen;
}

int CCompressedImage::reductionOf(int reduction) const
{
    return decoderReduction(m_format, reduction);
}

std::optional<CCompressedImage> CCompressedImage::fromMemory(const std::uint8_t* data, std::size_t size)
{
    return open(nullptr, data, size);
}

std::optional<CCompressedImage> CCompressedImage::open(std::shared_ptr<const std::vector<std::uint8_t>> owned,
                                                       const std::uint8_t* data, std::size_t size)
{
    CCompressedImage image;
    image.m_format = detectFormat(data, size);
    if (readHeader(image.m_format, data, size, image.m_width, image.m_height) != EHeader::Fits) {
        return std::nullopt;
    }
    image.m_owned = std::move(owned);
    image.m_data = data;
    image.m_size = size;
    return image;
}

bool CCompressedImage::decode(CRgbaBitmap& out) const
{
    return decode(out, 1);
}

bool CCompressedImage::decode(CRgbaBitmap& out, int reduction) const
{
    SPixelRect whole{0, 0, m_width, m_height};
    return decode(out, reduction, whole);
}

bool CCompressedImage::decode(CRgbaBitmap& out, int reduction, SPixelRect& part) const
{
    CRgbaBitmap fresh;
    bool decoded = false;
    switch (m_format) {
        case ECompressedFormat::Png:
            decoded = decodePng(m_data, m_size, fresh);
            part = SPixelRect{0, 0, fresh.width(), fresh.height()};
            break;
        case ECompressedFormat::Jpeg: decoded = decodeJpeg(m_data, m_size, reductionOf(reduction), part, fresh); break;
        case ECompressedFormat::Unknown: break;
    }
    if (!decoded) {
        return false;
    }
    out = std::move(fresh);
    return true;
}

// ---- a row at a time ------------------------------------------------------

struct CCompressedImageRows::State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State()
    {
        if (png != nullptr) {
            png_destroy_read_struct(&png, &pngInfo, nullptr);
        }
        if (file != nullptr) {
            std::fclose(file);
        }
    }

    std::FILE* file = nullptr;
    ECompressedFormat format = ECompressedFormat::Unknown;
    int width = 0;
    int height = 0;
    CJpegSession jpeg;
    jpeg_decompress_struct* cinfo = nullptr;
    png_structp png = nullptr;
    png_infop pngInfo = nullptr;
    bool started = false;
    bool failed = false;
    SPixelRect part;
    int rowWidth = 0;                   // pixels of a row as decoded (reduced)
    int next = 0;                       // the row the decoder gives next, of the picture as reduced
    std::vector<std::uint8_t> scratch;  // a whole decoded row, when only some of its columns are kept
    CRgbaBitmap whole;                  // an interlaced PNG
};

namespace {

CCompressedImage::EHeader readJpegFileHeaderIn(CJpegSession& session, jpeg_decompress_struct*& cinfo, std::FILE* file,
                                               int& width, int& height)
{
    if (setjmp(session.errorJump()) != 0) {
        return CCompressedImage::EHeader::Unreadable;
    }
    cinfo = &session.createDecompressor();
    jpeg_stdio_src(cinfo, file);
    jpeg_read_header(cinfo, TRUE);
    return jpegHeaderOf(*cinfo, width, height);
}

// Starts the decoder reduced by `reduction`; `part` is clipped to the picture as reduced and
// `rowWidth` set to a row's pixels as decoded.
bool startJpegIn(CJpegSession& session, jpeg_decompress_struct& cinfo, int reduction, SPixelRect& part, int& rowWidth)
{
    if (setjmp(session.errorJump()) != 0) {
        return false;
    }
    if (!prepareJpegOutput(cinfo, reduction, part, rowWidth)) {
        return false;
    }
    // libjpeg's own buffers (a picture of several scans keeps all its coefficients there, counted
    // by the header check) get the bound: an allocation past it is a decoding error. (0 would mean
    // no limit.)
    cinfo.mem->max_memory_to_use = static_cast<long>(CCompressedImage::kMaxDecoderBytes);
    jpeg_start_decompress(&cinfo);
    // A picture of several scans is read whole here: one that ended early is not whole.
    return !session.endedEarly();
}

bool readJpegRowIn(CJpegSession& session, jpeg_decompress_struct& cinfo, std::uint8_t* out)
{
    if (setjmp(session.errorJump()) != 0) {
        return false;
    }
    JSAMPROW row = out;
    // Only a suspending source yields no line; the file source never suspends, and at the file's
    // end it makes up an end of picture as the memory source does, with a warning: the rows read
    // from then on would be made up, and the picture fails there.
    return jpeg_read_scanlines(&cinfo, &row, 1) == 1 && !session.endedEarly();
}

[[noreturn]] void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

CCompressedImage::EHeader readPngFileHeaderIn(png_structp png, png_infop info, std::FILE* file, int& width, int& height)
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return CCompressedImage::EHeader::Unreadable;
    }
    png_init_io(png, file);
    png_set_benign_errors(png, 1);
    png_read_info(png, info);
    return pngHeaderOf(png_get_image_width(png, info), png_get_image_height(png, info), png_get_bit_depth(png, info),
                       png_get_interlace_type(png, info) != PNG_INTERLACE_NONE, width, height);
}

// The transformations libpng's simplified reader makes for 8-bit RGBA in sRGB, so that a row is
// what CCompressedImage::decode gives: palette and grey expanded, transparency made alpha, 16-bit
// channels (taken as linear) scaled to 8, the colour converted to sRGB, opaque alpha added.
// `passes` is the number of times each row is read: 7 for an interlaced picture.
bool startPngIn(png_structp png, png_infop info, int& passes)
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    const int colour = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    png_set_expand(png);
    if ((colour & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(png);
    }
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, bitDepth == 16 ? PNG_GAMMA_LINEAR : PNG_DEFAULT_sRGB);
    if (bitDepth == 16) {
        png_set_scale_16(png);
    }
    if ((colour & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(png, info, PNG_INFO_tRNS) == 0) {
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return png_get_bit_depth(png, info) == 8 && png_get_channels(png, info) == CRgbaBitmap::kBytesPerPixel &&
           png_get_rowbytes(png, info) ==
               std::size_t{png_get_image_width(png, info)} * static_cast<std::size_t>(CRgbaBitmap::kBytesPerPixel);
}

bool readPngRowIn(png_structp png, std::uint8_t* out)
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_row(png, out, nullptr);
    return true;
}

// Every pass of an interlaced picture over its whole bitmap: each pass adds its pixels to the rows.
bool readPngWholeIn(png_structp png, int passes, CRgbaBitmap& whole)
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < whole.height(); ++y) {
            png_read_row(png, whole.pixelAt(0, y), nullptr);
        }
    }
    return true;
}

// The next row of the picture from the decoder into `out`, of state.rowWidth pixels.
bool decodeNextRow(CCompressedImageRows::State& state, std::uint8_t* out)
{
    switch (state.format) {
        case ECompressedFormat::Jpeg: return readJpegRowIn(state.jpeg, *state.cinfo, out);
        case ECompressedFormat::Png: return readPngRowIn(state.png, out);
        case ECompressedFormat::Unknown: break;
    }
    return false;
}

}  // namespace

CCompressedImageRows::CCompressedImageRows() : m_state(std::make_unique<State>()) {}

CCompressedImageRows::~CCompressedImageRows() = default;

bool CCompressedImageRows::open(const std::string& path)
{
    m_state = std::make_unique<State>();
    State& state = *m_state;
    state.file = std::fopen(path.c_str(), "rbe");
    struct stat info {};
    if (state.file == nullptr || ::fstat(fileno(state.file), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > CCompressedImage::kMaxDecoderBytes) {
        return false;
    }
    std::uint8_t magic[8] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, state.file);
    std::rewind(state.file);
    CCompressedImage::EHeader header = CCompressedImage::EHeader::Unreadable;
    switch (CCompressedImage::detectFormat(magic, got)) {
        case ECompressedFormat::Jpeg:
            header = readJpegFileHeaderIn(state.jpeg, state.cinfo, state.file, state.width, state.height);
            state.format = ECompressedFormat::Jpeg;
            break;
        case ECompressedFormat::Png:
            state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
            state.pngInfo = state.png != nullptr ? png_create_info_struct(state.png) : nullptr;
            if (state.pngInfo != nullptr) {
                header = readPngFileHeaderIn(state.png, state.pngInfo, state.file, state.width, state.height);
            }
            state.format = ECompressedFormat::Png;
            break;
        case ECompressedFormat::Unknown: break;
    }
    if (header != CCompressedImage::EHeader::Fits) {
        m_state = std::make_unique<State>();
        return false;
    }
    return true;
}

ECompressedFormat CCompressedImageRows::format() const
{
    return m_state->format;
}

int CCompressedImageRows::width() const
{
    return m_state->width;
}

int CCompressedImageRows::height() const
{
    return m_state->height;
}

int CCompressedImageRows::reductionOf(int reduction) const
{
    return decoderReduction(m_state->format, reduction);
}

bool CCompressedImageRows::start(int reduction, SPixelRect& part)
{
    State& state = *m_state;
    if (state.started || state.format == ECompressedFormat::Unknown) {
        return false;
    }
    state.started = true;
    state.failed = true;  // until it has started
    int passes = 1;
    switch (state.format) {
        case ECompressedFormat::Jpeg:
            if (!startJpegIn(state.jpeg, *state.cinfo, reductionOf(reduction), part, state.rowWidth)) {
                return false;
            }
            break;
        case ECompressedFormat::Png:
            if (!startPngIn(state.png, state.pngInfo, passes)) {
                return false;
            }
            state.rowWidth = state.width;
            if (!clipPart(part, state.width, state.height)) {
                return false;
            }
            if (passes > 1) {
                if (!state.whole.allocate(state.width, state.height) ||
                    !readPngWholeIn(state.png, passes, state.whole)) {
                    return false;
                }
                premultiply(state.whole.pixels(), state.whole.byteSize());
            }
            break;
        case ECompressedFormat::Unknown: return false;
    }
    state.part = part;
    if (state.whole.empty()) {
        state.scratch.resize(static_cast<std::size_t>(state.rowWidth) * CRgbaBitmap::kBytesPerPixel);
        // The rows above the part are decoded to reach it, and dropped.
        for (; state.next < part.top; ++state.next) {
            if (!decodeNextRow(state, state.scratch.data())) {
                return false;
            }
        }
    } else {
        state.next = part.top;
    }
    state.failed = false;
    return true;
}

bool CCompressedImageRows::readRow(std::uint8_t* out)
{
    State& state = *m_state;
    if (!state.started || state.failed || state.next >= state.part.bottom) {
        return false;
    }
    const SPixelRect& part = state.part;
    const std::size_t keptBytes = static_cast<std::size_t>(part.right - part.left) * CRgbaBitmap::kBytesPerPixel;
    if (!state.whole.empty()) {
        const std::uint8_t* from = state.whole.pixelAt(part.left, state.next);
        std::copy(from, from + keptBytes, out);
    } else {
        const bool wholeRow = part.left == 0 && part.right == state.rowWidth;
        std::uint8_t* row = wholeRow ? out : state.scratch.data();
        if (!decodeNextRow(state, row)) {
            state.failed = true;
            return false;
        }
        if (!wholeRow) {
            const std::uint8_t* from = row + static_cast<std::size_t>(part.left) * CRgbaBitmap::kBytesPerPixel;
            std::copy(from, from + keptBytes, out);
        }
        if (state.format == ECompressedFormat::Png) {
            premultiply(out, keptBytes);
        }
    }
    ++state.next;
    return true;
}

bool CCompressedImageRows::decodes(const std::string& path)
{
    CCompressedImageRows rows;
    if (!rows.open(path)) {
        return false;
    }
    SPixelRect part{0, 0, rows.width(), rows.height()};
    if (!rows.start(CCompressedImage::kReductions[std::size(CCompressedImage::kReductions) - 1], part)) {
        return false;
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(part.right - part.left) * CRgbaBitmap::kBytesPerPixel);
    for (int y = part.top; y < part.bottom; ++y) {
        if (!rows.readRow(row.data())) {
            return false;
        }
    }
    return true;
}

std::uint64_t CCompressedImageRows::decoderBytes(const std::string& path)
{
    CCompressedImageRows rows;
    if (!rows.open(path)) {
        return 0;
    }
    State& state = *rows.m_state;
    const auto width = static_cast<std::uint64_t>(state.width);
    const auto height = static_cast<std::uint64_t>(state.height);
    const std::uint64_t bitmap = width * height * static_cast<std::uint64_t>(CRgbaBitmap::kBytesPerPixel);
    if (state.format == ECompressedFormat::Jpeg) {
        // The coefficients of a picture of several scans, beside libjpeg's rows of one block each.
        return jpegDecodingBytes(*state.cinfo) - bitmap + 16 * width * CRgbaBitmap::kBytesPerPixel;
    }
    const int bitDepth = png_get_bit_depth(state.png, state.pngInfo);
    const std::uint64_t whole = pngWholeDecodingBytes(width, height, bitDepth);
    return png_get_interlace_type(state.png, state.pngInfo) != PNG_INTERLACE_NONE ? whole : whole - bitmap;
}

int CCompressedImageRows::nextRow() const
{
    return m_state->next - m_state->part.top;
}
