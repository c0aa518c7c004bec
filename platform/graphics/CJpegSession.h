#pragma once

// libjpeg's header needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>

// One libjpeg compressor or decompressor, destroyed with the session.
//
// libjpeg reports a fatal error through a callback that must not return; ours
// jumps to errorJump(). The function that calls setjmp must receive the session
// by reference from its caller (so nothing libjpeg changes is local to the
// jumping frame) and must hold no object with a destructor while libjpeg runs.
// Warnings are not printed: on damaged data libjpeg carries on as it sees fit. That the data ended
// before the picture did is kept (libjpeg then makes the missing rows up), for the readers that
// must tell a whole picture from a cut one.
class CJpegSession {
public:
    CJpegSession();
    ~CJpegSession();
    CJpegSession(const CJpegSession&) = delete;
    CJpegSession& operator=(const CJpegSession&) = delete;

    // Call after setjmp: a failure to create jumps like any other error.
    jpeg_decompress_struct& createDecompressor();
    jpeg_compress_struct& createCompressor();

    std::jmp_buf& errorJump() { return m_errors.jump; }
    // Whether libjpeg warned that the data ended early (or a segment of it did).
    bool endedEarly() const { return m_errors.endedEarly; }

private:
    struct ErrorManager {
        jpeg_error_mgr base;  // first member: libjpeg hands back a pointer to it
        std::jmp_buf jump;
        bool endedEarly;
    };

    [[noreturn]] static void errorExit(j_common_ptr cinfo);
    static void dropMessage(j_common_ptr) {}
    static void noteMessage(j_common_ptr cinfo, int level);

    ErrorManager m_errors{};
    jpeg_decompress_struct m_decompress{};  // zeroed: destroying one never created is harmless
    jpeg_compress_struct m_compress{};
};
