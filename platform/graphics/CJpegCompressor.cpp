#include "platform/graphics/CJpegCompressor.h"

#include "platform/graphics/CJpegSession.h"

#include <csetjmp>
#include <cstdlib>
#include <new>

namespace {

// libjpeg allocates the encoded buffer with malloc and may move it as it grows.
struct EncodedBuffer {
    unsigned char* data = nullptr;
    unsigned long size = 0;

    EncodedBuffer() = default;
    EncodedBuffer(const EncodedBuffer&) = delete;
    EncodedBuffer& operator=(const EncodedBuffer&) = delete;
    ~EncodedBuffer() { std::free(data); }
};

// The session and the buffer belong to the caller; see CJpegSession.
bool compressIn(CJpegSession& session, EncodedBuffer& buffer, const CRgbaBitmap& bitmap, int quality)
{
    if (setjmp(session.errorJump()) != 0) {
        return false;
    }
    jpeg_compress_struct& cinfo = session.createCompressor();
    jpeg_mem_dest(&cinfo, &buffer.data, &buffer.size);
    cinfo.image_width = static_cast<JDIMENSION>(bitmap.width());
    cinfo.image_height = static_cast<JDIMENSION>(bitmap.height());
    cinfo.input_components = CRgbaBitmap::kBytesPerPixel;
    cinfo.in_color_space = JCS_EXT_RGBX;  // the fourth byte is skipped
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // 4:2:0: luma at full resolution, both chroma planes halved in each direction.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg only reads input rows, but its row type is not const.
        JSAMPROW row = const_cast<JSAMPROW>(bitmap.pixelAt(0, static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

}  // namespace

bool CJpegCompressor::compress(const CRgbaBitmap& bitmap, int quality, std::vector<std::uint8_t>& out)
{
    if (bitmap.empty() || quality < 1 || quality > kBestQuality) {
        return false;
    }
    EncodedBuffer buffer;
    {
        CJpegSession session;
        if (!compressIn(session, buffer, bitmap, quality)) {
            return false;
        }
    }
    try {
        out.assign(buffer.data, buffer.data + buffer.size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
