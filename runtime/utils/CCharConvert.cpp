#include "runtime/utils/CCharConvert.h"

#include <spdlog/spdlog.h>

#include <iconv.h>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// The converted text, or nothing when the conversion failed: an empty result
// alone cannot tell the two apart.
std::optional<std::string> gbkToUtf8(const std::string& gbk)
{
    // Three UTF-8 bytes at most for each GBK byte: the one-byte euro sign (0x80) takes three, a
    // two-byte character no more than three. Twice the length was too little for the euro sign: a
    // text of them failed as a full buffer, and one alone filled it with no room for the NUL.
    std::vector<char> out(3 * gbk.size() + 1, '\0');
    if (CCharConvert::CodeConvert("gbk", "utf-8", gbk.data(), gbk.size(), out.data(), out.size()) != 0) {
        return std::nullopt;
    }
    return std::string(out.data());
}

}  // namespace

int CCharConvert::CodeConvert(const char* fromCharset, const char* toCharset, const char* in, std::size_t inLength,
                              char* out, std::size_t outSize)
{
    iconv_t cd = iconv_open(toCharset, fromCharset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return -1;
    }
    std::memset(out, 0, outSize);
    // iconv takes a non-const input pointer but never writes through it.
    char* inPtr = const_cast<char*>(in);
    std::size_t inLeft = inLength;
    char* outPtr = out;
    std::size_t outLeft = outSize;
    const std::size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1)) {
        return -1;
    }
    // A conversion that exactly filled the buffer has no room for the NUL;
    // writing it would go past `outSize`. The zero fill above terminates the
    // text in every other case as well.
    if (outLeft > 0) {
        *outPtr = '\0';
    }
    return 0;
}

std::string CCharConvert::GbkToUtf8(const std::string& gbk)
{
    return gbkToUtf8(gbk).value_or(std::string());
}

std::string CCharConvert::SafeGbkToUtf8(const std::string& gbk)
{
    std::string gbkStr = gbk;
    while (true) {
        std::optional<std::string> converted = gbkToUtf8(gbkStr);
        if ((converted && isUTF8Valid(*converted)) || gbkStr.empty()) {
            return converted.value_or(std::string());
        }
        gbkStr.pop_back();
        spdlog::info("tarvik CCharConvert::SafeGbkToUtf8 gbkStr.pop_back()");
    }
}

std::string CCharConvert::Utf8ToGbk(const char* utf8)
{
    if (utf8 == nullptr) {
        return std::string();
    }
    const std::size_t length = std::strlen(utf8);
    // UTF-8 never grows when turned into GBK, so `length` bytes are enough;
    // the extra byte keeps the result terminated when they are all used.
    std::vector<char> out(length + 1, '\0');
    if (CodeConvert("utf-8", "gbk", utf8, length, out.data(), length) != 0) {
        return std::string();
    }
    return std::string(out.data());
}

std::string CCharConvert::Utf8ToGbk(const std::string& utf8)
{
    return Utf8ToGbk(utf8.c_str());
}

bool CCharConvert::isUTF8Valid(const std::string& text)
{
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t following = 0;
        if (lead <= 0x7F) {
            following = 0;
        } else if (lead <= 0xBF) {
            return false;
        } else if (lead <= 0xDF) {
            following = 1;
        } else if (lead <= 0xEF) {
            following = 2;
        } else if (lead <= 0xF7) {
            following = 3;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= following; ++k) {
            if (i + k >= size) {
                return false;
            }
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < 0x80 || next > 0xBF) {
                return false;
            }
        }
        i += following + 1;
    }
    return true;
}

std::string CCharConvert::safeGetUtf8(const std::string& text)
{
    std::string result = text;
    while (!result.empty() && !isUTF8Valid(result)) {
        result.pop_back();
    }
    return result;
}
