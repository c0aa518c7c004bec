#pragma once

#include <cstdint>
#include <string>

// What the picture imports ask of a file before they answer: a picture kept is one that can be
// shown, so it must decode to its last row within the bound of one picture. It is read through
// here a row at a time (a JPEG at its smallest reduction), one row held: a header alone, a file
// cut short, a decoder's error or a JPEG whose data ends early are all found before the host is
// told the import was taken.
class CPictureImportCheck {
public:
    // True when `path` names a regular file that is no picture decodable whole within the bound.
    // A path that names no file is not refused here: the import's own operation reports it.
    static bool refuses(const std::string& path);

    // What decoding the picture row by row holds beside its rows (see
    // CCompressedImageRows::decoderBytes); 0 when it cannot be opened.
    static std::uint64_t decoderBytes(const std::string& path);
};
