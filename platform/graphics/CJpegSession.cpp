#include "platform/graphics/CJpegSession.h"

CJpegSession::CJpegSession()
{
    jpeg_std_error(&m_errors.base);
    m_errors.base.error_exit = errorExit;
    m_errors.base.output_message = dropMessage;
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
