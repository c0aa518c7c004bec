/*
 * Routes libjpeg's errors and warnings into one error manager shared by the compressor and
 * decompressor, so a fatal error in either jumps to the caller's setjmp point.
 */
#include "platform/graphics/CJpegSession.h"

#include <jerror.h>

CJpegSession::CJpegSession()
{
    jpeg_std_error(&m_errors.base);
    m_errors.base.error_exit = errorExit;
    m_errors.base.output_message = dropMessage;
    m_errors.base.emit_message = noteMessage;
    // Set before either struct is created, since creation keeps this pointer and may already
    // report an error through it.
    m_decompress.err = &m_errors.base;
    m_compress.err = &m_errors.base;
}

CJpegSession::~CJpegSession()
{
    jpeg_destroy_decompress(&m_decompress);
    jpeg_destroy_compress(&m_compress);
}

jpeg_decompress_struct& CJpegSession::createDecompressor()
{
    jpeg_create_decompress(&m_decompress);
    return m_decompress;
}

jpeg_compress_struct& CJpegSession::createCompressor()
{
    jpeg_create_compress(&m_compress);
    return m_compress;
}

void CJpegSession::errorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void CJpegSession::noteMessage(j_common_ptr cinfo, int level)
{
    // libjpeg passes -1 for a warning, 0 or more for a trace.
    if (level >= 0) {
        return;  // trace messages
    }
    jpeg_error_mgr* errors = cinfo->err;
    ++errors->num_warnings;
    if (errors->msg_code == JWRN_JPEG_EOF || errors->msg_code == JWRN_HIT_MARKER) {
        reinterpret_cast<ErrorManager*>(errors)->endedEarly = true;
    }
}
