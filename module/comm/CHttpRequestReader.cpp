/*
 * Cuts one request at a time out of a connection's byte stream and rebuilds it in memory with its
 * body behind a plain length. `next` drives the work: `readLine` collects the head, `readExact` or
 * `readChunked` the body, and these draw on `fill`, which asks the source only once the buffer is
 * used up. Bytes past a request stay between `m_begin` and `m_end`, where another `next` goes on
 * or `takeBuffered` takes them out. The `httptext` helpers also serve the gate, so both judge
 * lengths and chunk sizes alike.
 */
#include "module/comm/CHttpRequestReader.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace {
using httptext::equalsNoCase;
using httptext::parseChunkSize;
using httptext::parseLength;
using httptext::trimmed;

constexpr int kBadRequest = 400;
constexpr int kTooLarge = 413;
constexpr int kUriTooLong = 414;
constexpr int kHeadTooLarge = 431;
constexpr int kNotImplemented = 501;

// A header line as the library reads it: only a line that ends in CR LF counts (it skips others);
// the name is what comes before the first colon.
struct SHeader {
    bool counts = false;
    std::string_view name;
    std::string_view value;
};

// The name and value are views into `line`, so they hold only as long as its text does.
SHeader splitHeader(std::string_view line)
{
    SHeader header;
    if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n") {
        return header;
    }
    line.remove_suffix(2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return header;
    }
    header.counts = true;
    header.name = line.substr(0, colon);
    header.value = trimmed(line.substr(colon + 1));
    return header;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}
}  // namespace

// Folds ASCII letters only, whatever the locale. The sizes are compared first because `std::equal`
// reads `b` as far as `a` goes.
bool httptext::equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
           });
}

std::string_view httptext::trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Takes decimal digits alone: a sign, a blank or an empty text fails. The value sticks at `ceiling
// + 1`, so no number of digits can wrap it and the caller still sees that it is too large. With a
// ceiling of 100, "1234" goes 1, 12, 101, 101. After a failure `length` means nothing.
bool httptext::parseLength(std::string_view text, std::size_t ceiling, std::size_t& length)
{
    if (text.empty()) {
        return false;
    }
    length = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        length = std::min(length * 10 + static_cast<std::size_t>(c - '0'), ceiling + 1);
    }
    return true;
}

// Reads hex digits up to the first other character, so "1a;x=1" with its CR LF gives 1 * 16 + 10 =
// 26. The size sticks at `ceiling + 1` as in `parseLength`. A line without digits, or one not
// ended by CR LF, fails.
bool httptext::parseChunkSize(std::string_view line, std::size_t ceiling, std::size_t& size)
{
    size = 0;
    std::size_t digits = 0;
    for (; digits < line.size() && hexDigit(line[digits]) >= 0; ++digits) {
        size = std::min(size * 16 + static_cast<std::size_t>(hexDigit(line[digits])), ceiling + 1);
    }
    // The size may be followed by extensions, which carry nothing this server uses.
    const char after = digits < line.size() ? line[digits] : '\0';
    return digits != 0 && (after == '\r' || after == ';' || after == ' ' || after == '\t') && line.size() >= 2 &&
           line.substr(line.size() - 2) == "\r\n";
}

CHttpRequestReader::CHttpRequestReader(Source source) : m_source(std::move(source)) {}

const char* CHttpRequestReader::reason(int status)
{
    switch (status) {
        case kBadRequest: return "Bad Request";
        case kTooLarge: return "Payload Too Large";
        case kUriTooLong: return "URI Too Long";
        case kHeadTooLarge: return "Request Header Fields Too Large";
        case kNotImplemented: return "Not Implemented";
        default: return "Error";
    }
}

std::string CHttpRequestReader::takeBuffered()
{
    std::string bytes(m_buffer.data() + m_begin, m_end - m_begin);
    m_begin = m_end = 0;
    return bytes;
}

// True while unread bytes remain. The source writes from the buffer's start, which loses nothing
// because it is called only when all before has been taken. An end and an error of the source look
// the same to callers.
bool CHttpRequestReader::fill()
{
    if (m_begin < m_end) {
        return true;
    }
    const ssize_t got = m_source(m_buffer.data(), m_buffer.size());
    if (got <= 0) {
        return false;
    }
    m_begin = 0;
    m_end = static_cast<std::size_t>(got);
    return true;
}

// Appends to `line`, which may take several fills, so callers clear it first. `limit` counts what
// `line` already holds and the line end too.
CHttpRequestReader::ELine CHttpRequestReader::readLine(std::string& line, std::size_t limit)
{
    while (fill()) {
        const char* start = m_buffer.data() + m_begin;
        const std::size_t available = m_end - m_begin;
        const void* newline = std::memchr(start, '\n', available);
        const std::size_t take =
            newline == nullptr ? available : static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1;
        // Checked before the bytes are added, and without waiting for a newline: with a limit of
        // 10, 8 bytes held and 4 more at hand are too long already.
        if (line.size() + take > limit) {
            return ELine::TooLong;
        }
        line.append(start, take);
        m_begin += take;
        if (newline != nullptr) {
            return ELine::Whole;
        }
    }
    return ELine::Ended;
}

// Appends to `out`; a count of 0 succeeds without touching the source. On failure, what did arrive
// stays in `out`.
bool CHttpRequestReader::readExact(std::size_t count, std::string& out)
{
    while (count > 0) {
        if (!fill()) {
            return false;
        }
        const std::size_t take = std::min(count, m_end - m_begin);
        out.append(m_buffer.data() + m_begin, take);
        m_begin += take;
        count -= take;
    }
    return true;
}

// Appends the decoded data to `body`. Returns 0 when the body is whole, the status to refuse with,
// or -1 when the source ended first.
int CHttpRequestReader::readChunked(std::string& body)
{
    std::size_t framing = 0;
    std::string line;
    for (;;) {
        line.clear();
        const ELine read = readLine(line, std::min(kMaxLineBytes, kMaxChunkFramingBytes - framing));
        if (read != ELine::Whole) {
            return read == ELine::TooLong ? kTooLarge : -1;
        }
        framing += line.size();
        std::size_t size = 0;
        if (!parseChunkSize(line, kMaxBodyBytes, size)) {
            return kBadRequest;
        }
        if (size == 0) {
            break;
        }
        // Tested before the chunk's data is read; `size` is at most the bound plus one, so the sum
        // cannot wrap.
        if (body.size() + size > kMaxBodyBytes) {
            return kTooLarge;
        }
        std::string end;
        if (!readExact(size, body) || !readExact(2, end)) {
            return -1;
        }
        if (end != "\r\n") {
            return kBadRequest;
        }
        framing += 2;
    }
    // Trailers, up to the empty line; the handlers read none, so they are dropped.
    for (;;) {
        // Must come before the subtraction below, which would wrap if `framing` were past its
        // bound.
        if (framing >= kMaxChunkFramingBytes) {
            return kTooLarge;
        }
        line.clear();
        const ELine read = readLine(line, std::min(kMaxLineBytes, kMaxChunkFramingBytes - framing));
        if (read != ELine::Whole) {
            return read == ELine::TooLong ? kTooLarge : -1;
        }
        framing += line.size();
        if (line == "\r\n") {
            return 0;
        }
    }
}

// Returns `out` as it was constructed when the source ends early or the leave to send cannot be
// given; there is nobody left to answer then.
CHttpRequestReader::SRead CHttpRequestReader::next(const Continue& sendContinue)
{
    SRead out;
    const auto refuse = [&out](int status) {
        out.result = EResult::Refused;
        out.status = status;
        out.request.clear();
        return out;
    };

    std::string head;
    ELine read = readLine(head, kMaxLineBytes);
    if (read != ELine::Whole) {
        return read == ELine::TooLong ? refuse(kUriTooLong) : out;
    }
    bool chunked = false;
    bool hasLength = false;
    bool expectContinue = false;
    std::size_t length = 0;
    std::string line;
    for (;;) {
        line.clear();
        // Even the empty line needs room within the bound, and the subtraction below relies on
        // some being left.
        if (head.size() >= kMaxHeadBytes) {
            return refuse(kHeadTooLarge);
        }
        read = readLine(line, std::min(kMaxLineBytes, kMaxHeadBytes - head.size()));
        if (read != ELine::Whole) {
            return read == ELine::TooLong ? refuse(kHeadTooLarge) : out;
        }
        if (line == "\r\n") {
            break;
        }
        // The empty line never gets here, so `head` ends with the last header line and one more
        // can be added at the end.
        head += line;
        const SHeader header = splitHeader(line);
        if (!header.counts) {
            continue;
        }
        if (equalsNoCase(header.name, "Content-Length")) {
            std::size_t named = 0;
            // Two lengths that differ leave the body's end in doubt.
            if (!parseLength(header.value, kMaxBodyBytes, named) || (hasLength && named != length)) {
                return refuse(kBadRequest);
            }
            // A repeated header with the same length is accepted.
            hasLength = true;
            length = named;
        } else if (equalsNoCase(header.name, "Transfer-Encoding")) {
            // The whole value must be "chunked": a list such as "gzip, chunked" gets 501.
            if (!equalsNoCase(header.value, "chunked")) {
                return refuse(kNotImplemented);
            }
            chunked = true;
        } else if (equalsNoCase(header.name, "Expect")) {
            expectContinue = equalsNoCase(header.value, "100-continue");
        }
    }

    // A length is refused before one byte of its body is read.
    if (!chunked && length > kMaxBodyBytes) {
        return refuse(kTooLarge);
    }
    // The leave to send is given here, so the library must not give it a second time.
    if (expectContinue && (chunked || length > 0) && !sendContinue()) {
        return out;
    }
    std::string body;
    if (chunked) {
        const int status = readChunked(body);
        if (status != 0) {
            return status < 0 ? out : refuse(status);
        }
    } else if (!readExact(length, body)) {
        return out;
    }

    // The head as handed on: the request line and the header lines, less the ones this reader
    // has dealt with, then the length of the body that follows.
    std::string_view rest = head;
    // Only whole lines went into `head`, so each search finds its newline; otherwise `npos + 1`
    // would be 0 and the loop below would not advance.
    const std::size_t requestLineEnd = rest.find('\n') + 1;
    out.request.reserve(head.size() + body.size() + 32);
    out.request.append(rest.substr(0, requestLineEnd));
    rest.remove_prefix(requestLineEnd);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n') + 1;
        const std::string_view headerLine = rest.substr(0, end);
        rest.remove_prefix(end);
        const SHeader header = splitHeader(headerLine);
        // The body is already decoded, so the chunked header must go, and with it any length the
        // client named beside it. Without chunking the client's own length line stays, since it is
        // what the body was read by.
        const bool dropped = header.counts && (equalsNoCase(header.name, "Expect") ||
                                               (chunked && (equalsNoCase(header.name, "Transfer-Encoding") ||
                                                            equalsNoCase(header.name, "Content-Length"))));
        if (!dropped) {
            out.request.append(headerLine);
        }
    }
    // Chunks of 3 and 2 bytes, "abc" and "de", leave here as "Content-Length: 5" and the body
    // "abcde".
    if (chunked) {
        out.request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    out.request += "\r\n";
    out.request += body;
    out.result = EResult::Request;
    return out;
}
