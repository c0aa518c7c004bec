#pragma once

#include <cstdint>
#include <string>

// What the picture imports ask of a file before they answer: a picture kept is one that can be
// shown, so it must decode to its last row within the bound of one picture. It is read through
// here a row at a time (a JPEG at its smallest reduction), one row held: a header alone, a file
// cut short, a decoder's error or a JPEG whose data ends early are all found before the host is
// told the import was taken.
//
// The check is two steps: plan() reads the header alone, cheap enough for the thread that takes
// the hosts' commands, and says what decoding will hold; decodes() reads the whole file and
// belongs on a worker, its memory taken from the budget of such work first.
class CPictureImportCheck {
public:
    enum class EPlan {
        NoFile,   // no regular file at the path: nothing to check, the import's operation reports it
        Refused,  // not a picture, or one whose header alone says it cannot be decoded within the bound
        Decode,   // a header that fits: decodes() tells whether the rest does
    };
    struct SPlan {
        EPlan plan = EPlan::NoFile;
        // What decodes() holds at most while it runs: the decoder's own buffers (a JPEG of several
        // scans its coefficients, an interlaced PNG its whole bitmap) and the one row in hand.
        std::uint64_t bytes = 0;
    };

    // Reads the header of `path` only.
    static SPlan plan(const std::string& path);
    // Whether `path` is a picture decodable whole within the bound, read a row at a time.
    static bool decodes(const std::string& path);

    // What decoding the picture row by row holds beside its rows (see
    // CCompressedImageRows::decoderBytes); 0 when it cannot be opened.
    static std::uint64_t decoderBytes(const std::string& path);
};
