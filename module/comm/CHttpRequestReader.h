#pragma once

#include <sys/types.h>
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Text of HTTP heads as this server reads them.
namespace httptext {
// ASCII letters compared without their case.
bool equalsNoCase(std::string_view a, std::string_view b);
// Without the spaces and tabs at either end.
std::string_view trimmed(std::string_view text);
// A decimal length (digits only); anything above `ceiling` comes out as ceiling + 1, so no length
// overflows. False when the text is not a length.
bool parseLength(std::string_view text, std::size_t ceiling, std::size_t& length);
// The size of a chunk-size line (hexadecimal digits, then extensions, ending in CR LF), capped at
// ceiling + 1 as above. False when the line is malformed.
bool parseChunkSize(std::string_view line, std::size_t ceiling, std::size_t& size);
}  // namespace httptext

// Cuts the requests of one HTTP/1.1 connection out of its bytes, each within fixed bounds, before
// any of it reaches the HTTP library: the library reads a line whole before it measures it, counts
// no headers and reads some bodies without a bound. A request line or a header line of more than
// 8 KiB, a head of more than 64 KiB or a body of more than 64 KiB (whatever the method, with a
// length or chunked) is refused as soon as it passes its bound; nothing past the bound is kept.
// A request that passes is handed on whole, framed by a length: a chunked body is decoded (its
// trailers dropped) and its head names the decoded length instead.
class CHttpRequestReader {
public:
    // Line ends included.
    static constexpr std::size_t kMaxLineBytes = 8 * 1024;
    static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
    static constexpr std::size_t kMaxBodyBytes = 64 * 1024;
    // The size lines, line ends and trailers of a chunked body, together.
    static constexpr std::size_t kMaxChunkFramingBytes = 64 * 1024;

    // Reads at most `size` bytes into `out`: the count read, 0 at the end of the connection, or
    // below 0 on an error or a time-out.
    using Source = std::function<ssize_t(char* out, std::size_t size)>;
    // Writes the interim "100 Continue" answer; false when the connection failed.
    using Continue = std::function<bool()>;

    enum class EResult {
        Request,  // `request` holds one whole request
        Refused,  // `status` says why; the connection's further bytes cannot be trusted
        Closed,   // the connection ended or failed before a request was whole
    };
    struct SRead {
        EResult result = EResult::Closed;
        int status = 0;
        std::string request;
    };

    explicit CHttpRequestReader(Source source);

    // The next request of the connection. `sendContinue` is called when the client waits for
    // leave to send a body that is within its bound.
    SRead next(const Continue& sendContinue);
    // Bytes of a next request that have already arrived.
    bool hasBuffered() const { return m_begin < m_end; }
    // Takes those bytes: the reader holds none after.
    std::string takeBuffered();

    // The reason text of a status this reader refuses with.
    static const char* reason(int status);

private:
    enum class ELine { Whole, TooLong, Ended };
    // Appends one line, its line end included, to `line`; stops once it passes `limit` bytes.
    ELine readLine(std::string& line, std::size_t limit);
    bool readExact(std::size_t count, std::string& out);
    bool fill();
    // Decodes a chunked body into `body`; 0 when whole, else the refusal status (-1: ended).
    int readChunked(std::string& body);

    Source m_source;
    std::array<char, 4096> m_buffer{};
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};
