#pragma once

#include <cstddef>
#include <string>

// Text conversion between GBK (the character set of names in several host
// frames) and UTF-8 (the program's own text), and repair of UTF-8 text whose
// end was cut in the middle of a character. Stateless and re-entrant: each
// conversion opens and closes its own converter. Failures are not logged.
class CCharConvert {
public:
    // Converts `inLength` bytes from `fromCharset` to `toCharset` into `out`,
    // which is zeroed first (`outSize` bytes). Returns 0 on success, with a NUL
    // after the last output byte when the output left room for it; -1 when the
    // converter cannot be opened, the input holds an invalid or incomplete
    // sequence, or the output does not fit.
    static int CodeConvert(const char* fromCharset, const char* toCharset, const char* in, std::size_t inLength,
                           char* out, std::size_t outSize);

    // Empty on failure. The result ends at the first NUL of the converted text.
    static std::string GbkToUtf8(const std::string& gbk);
    // Like GbkToUtf8, but a text that does not convert (for instance one cut in
    // the middle of a two-byte character) is shortened from its end, byte by
    // byte, until it does; the result is the conversion of the longest leading
    // part that converts.
    static std::string SafeGbkToUtf8(const std::string& gbk);
    // Converts the text up to its first NUL. Empty on failure.
    static std::string Utf8ToGbk(const char* utf8);
    static std::string Utf8ToGbk(const std::string& utf8);

    // Checks only the structure of lead and continuation bytes: overlong forms,
    // encoded surrogates and code points above 10FFFF pass.
    static bool isUTF8Valid(const std::string& text);
    // The longest leading part of `text` that is valid UTF-8.
    static std::string safeGetUtf8(const std::string& text);
};
