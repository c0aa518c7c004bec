#pragma once

#include "platform/graphics/CBitmapPainter.h"
#include "platform/graphics/CRgbaBitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class ECompressedFormat { Unknown, Png, Jpeg };

// An encoded PNG or JPEG image whose header has been read, ready to be decoded
// into a bitmap. The format is told by the leading magic bytes, never by a file
// name. Opening reads only the header, so a file whose body is damaged opens and
// then fails in decode().
class CCompressedImage {
public:
    // What decoding one picture may hold in all, the bitmap it fills and the decoder's buffers
    // together: a JPEG of several scans, whose decoder keeps all its coefficients beside the
    // bitmap, is refused at its header when both would pass it. A file larger than it is not read.
    static constexpr std::uint64_t kMaxDecoderBytes = std::uint64_t{64} * 1024 * 1024;
    // How much of a file checkFile reads to find its header.
    static constexpr std::size_t kHeaderProbeBytes = std::size_t{1} << 20;

    // What a header says of decoding its picture.
    enum class EHeader {
        Fits,        // a PNG or JPEG that decodes within kMaxDecoderBytes
        TooLarge,    // a picture whose decoding would pass the bound, or whose size no bitmap can have
        Unreadable,  // not PNG or JPEG, no header in its first kHeaderProbeBytes, or no such file
    };

    // The format named by the first bytes: PNG (89 50 4E 47 0D 0A 1A 0A) or JPEG (FF D8 FF).
    static ECompressedFormat detectFormat(const std::uint8_t* data, std::size_t size);

    // Reads the whole file. Nothing when it cannot be read, is larger than kMaxDecoderBytes, is not
    // PNG or JPEG, or its header is unreadable or names a size no bitmap can have.
    static std::optional<CCompressedImage> fromFile(const std::string& path);
    // Views `size` bytes held by the caller, who keeps them alive and unchanged
    // for the lifetime of the returned object; nothing is copied.
    static std::optional<CCompressedImage> fromMemory(const std::uint8_t* data, std::size_t size);
    // Reads only the start of the file, to tell before a picture is accepted whether it could be
    // decoded at all within the bound: a JPEG's bitmap and, for several scans, its coefficients; a
    // PNG's bitmap and, when it is interlaced and so decoded whole wherever it is shown, its
    // decoder's rows and inflater besides. The picture's sides go to `width` and `height` when given
    // and the header could be read.
    static EHeader checkFile(const std::string& path, int* width = nullptr, int* height = nullptr);

    // The reductions a JPEG decoder can make while it decodes: 1/1, 1/2, 1/4 and 1/8 of each side.
    static constexpr int kReductions[] = {1, 2, 4, 8};
    // The largest of kReductions by which a part of `partWidth` x `partHeight` pixels of a picture
    // can be reduced and still have at least `shownWidth` x `shownHeight` pixels: what a picture
    // shown at that size is decoded at, so that no shown pixel is made up from fewer pixels than it
    // covers. 1 when the part is not larger than twice the shown size either way, or a size is not
    // positive.
    static int reductionFor(int partWidth, int partHeight, int shownWidth, int shownHeight);

    ECompressedFormat format() const { return m_format; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Decodes into a new bitmap: 8 bits per channel, premultiplied, JPEG fully
    // opaque, grey and palette PNGs expanded, 16-bit PNG channels reduced to 8 and
    // PNG colour converted to sRGB by libpng. `out` is replaced only on success.
    // A JPEG whose data ends early decodes as far as it goes, as libjpeg does.
    bool decode(CRgbaBitmap& out) const;
    // The same, a JPEG reduced while it is decoded to 1/`reduction` of each side (one of
    // kReductions), its bitmap ceil(width / reduction) x ceil(height / reduction): a quarter or less
    // of the bitmap for a picture shown at half its size or less, each pixel the average of the ones
    // it stands for. A PNG is always decoded whole.
    bool decode(CRgbaBitmap& out, int reduction) const;
    // The same, only the rectangle `part` of the picture as reduced kept: a JPEG's bitmap holds that
    // part alone (its rows are decoded one at a time and the others dropped), `part` left clipped to
    // the picture; a PNG is decoded whole and `part` set to the whole picture. False when the part
    // holds no pixel of the picture.
    bool decode(CRgbaBitmap& out, int reduction, SPixelRect& part) const;
    // The reduction decode() applies for `reduction`: the same for a JPEG, 1 for a PNG.
    int reductionOf(int reduction) const;

private:
    CCompressedImage() = default;
    static EHeader readHeader(ECompressedFormat format, const std::uint8_t* data, std::size_t size, int& width,
                              int& height);
    static std::optional<CCompressedImage> open(std::shared_ptr<const std::vector<std::uint8_t>> owned,
                                                const std::uint8_t* data, std::size_t size);

    std::shared_ptr<const std::vector<std::uint8_t>> m_owned;  // file contents; empty for the memory form
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    ECompressedFormat m_format = ECompressedFormat::Unknown;
    int m_width = 0;
    int m_height = 0;
};

// A picture file decoded a row at a time, top to bottom, holding only the row in hand: what needs
// one row after another costs the decoder's own state and one row, not the picture's bitmap, and
// the file is read as it decodes, never copied whole. A JPEG is reduced as CCompressedImage::decode
// reduces it; a PNG is decoded row by row, except an interlaced one, whose rows are complete only
// after its last pass: it is decoded whole when it starts, within the bound its header is checked
// against. The pixels are those CCompressedImage::decode gives, except that a JPEG whose data ends
// early fails at the first row libjpeg would make up.
class CCompressedImageRows {
public:
    CCompressedImageRows();
    ~CCompressedImageRows();
    CCompressedImageRows(const CCompressedImageRows&) = delete;
    CCompressedImageRows& operator=(const CCompressedImageRows&) = delete;

    // Reads the file's header. False when it cannot be read, is not PNG or JPEG, or its header is
    // not one CCompressedImage::checkFile finds Fits.
    bool open(const std::string& path);
    // Whether the file is a picture that decodes to its last row within the bound: every row is
    // read at the largest reduction its format allows, one row held at a time.
    static bool decodes(const std::string& path);
    // What decoding the file row by row holds at most beside its rows: a JPEG of several scans its
    // coefficients, an interlaced PNG its whole bitmap, libpng its rows and inflater; 0 when the
    // file cannot be opened (see open).
    static std::uint64_t decoderBytes(const std::string& path);
    ECompressedFormat format() const;
    int width() const;
    int height() const;
    // The reduction start() applies for `reduction`, as CCompressedImage::reductionOf.
    int reductionOf(int reduction) const;

    // Starts decoding the rectangle `part` of the opened picture reduced by `reduction`, `part`
    // left clipped to the picture as reduced. False, and nothing to read, when it cannot be
    // decoded or the part holds no pixel.
    bool start(int reduction, SPixelRect& part);
    // The part's next row into `out`, (part.right - part.left) pixels of 4 bytes as
    // CCompressedImage::decode gives them. False at a decoding error or past the part's last row;
    // nothing more is read after a false.
    bool readRow(std::uint8_t* out);
    // The row of the part readRow reads next, 0 for its first.
    int nextRow() const;

    struct State;  // the decoder's, opaque

private:
    std::unique_ptr<State> m_state;
};
