// Arbitrary bytes on one HTTP connection, arriving in pieces of arbitrary sizes, cut into requests
// by the bounding front. Checks what every outcome must satisfy: a request handed on stays within
// the bounds and ends its head with an empty line; a refusal carries one of the front's statuses;
// the bytes are never read past the connection's end.
#include "module/comm/CHttpRequestReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {
void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Where the head of a handed-on request ends: after its first line that is a bare CR LF.
std::size_t headEnd(std::string_view request)
{
    std::size_t at = request.find('\n') + 1;
    while (at < request.size() && request.substr(at, 2) != "\r\n") {
        const std::size_t next = request.find('\n', at);
        check(next != std::string_view::npos);
        at = next + 1;
    }
    check(at < request.size());
    return at + 2;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    // The first byte sets the size of the pieces the connection hands out.
    const std::size_t piece = static_cast<std::size_t>(data[0] % 64) + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t taken = 0;
    CHttpRequestReader reader([&](char* out, std::size_t room) -> ssize_t {
        const std::size_t take = std::min({room, piece, bytes.size() - taken});
        std::memcpy(out, bytes.data() + taken, take);
        taken += take;
        return static_cast<ssize_t>(take);
    });
    for (;;) {
        const CHttpRequestReader::SRead read = reader.next([] { return true; });
        check(taken <= bytes.size());
        if (read.result == CHttpRequestReader::EResult::Closed) {
            check(read.request.empty());
            return 0;
        }
        if (read.result == CHttpRequestReader::EResult::Refused) {
            check(read.request.empty());
            check(read.status == 400 || read.status == 413 || read.status == 414 || read.status == 431 ||
                  read.status == 501);
            return 0;
        }
        const std::size_t head = headEnd(read.request);
        check(head <= CHttpRequestReader::kMaxHeadBytes + 64);
        check(read.request.size() - head <= CHttpRequestReader::kMaxBodyBytes);
    }
}
