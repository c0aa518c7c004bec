// The bounding front of the HTTP server, apart from sockets: which requests pass whole and how they
// are handed on, which are refused with which status, and how few bytes it takes from the
// connection before it refuses.
#include "module/comm/CHttpRequestReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using EResult = CHttpRequestReader::EResult;

// A connection's bytes, handed out in pieces of at most `piece` bytes; counts what was taken.
struct SConnection {
    std::string bytes;
    // Seven bytes is shorter than the request lines and most headers used here, so by default the
    // reader has to put lines, and sometimes their CR LF, together from several reads.
    std::size_t piece = 7;
    std::size_t taken = 0;

    // The returned function keeps a pointer to this object, so the connection must stay in place
    // and outlive the reader that uses it.
    CHttpRequestReader::Source source()
    {
        return [this](char* out, std::size_t size) -> ssize_t {
            // The smallest of three limits: the room the reader offers, the piece size and what is
            // left. Since taken never passes bytes.size(), the subtraction cannot wrap, and once
            // everything is handed out the result is 0, which stands for the end of the
            // connection.
            const std::size_t take = std::min({size, piece, bytes.size() - taken});
            std::memcpy(out, bytes.data() + taken, take);
            taken += take;
            return static_cast<ssize_t>(take);
        };
    }
};

struct SOutcome {
    EResult result;
    int status;
    std::string request;
    // How often the reader asked for leave to be given to a waiting client.
    int continues;
    std::size_t taken;
};

// Runs a single next() on a fresh connection and reader, so no bytes carry over between cases. The
// leave callback counts its calls and reports success.
SOutcome readOne(std::string bytes, std::size_t piece = 7)
{
    SConnection connection{std::move(bytes), piece};
    CHttpRequestReader reader(connection.source());
    int continues = 0;
    const CHttpRequestReader::SRead read = reader.next([&] {
        ++continues;
        return true;
    });
    return {read.result, read.status, read.request, continues, connection.taken};
}

// Appends whole units until at least the given number of bytes is reached, so the result can be
// longer by up to one unit less a byte and never ends inside a line or chunk.
std::string repeated(const std::string& unit, std::size_t bytes)
{
    std::string out;
    while (out.size() < bytes) {
        out += unit;
    }
    return out;
}

// Encodes data as a chunked body with sizes in hexadecimal and a closing zero chunk without
// trailers. For 65536 bytes in chunks of 1000 that is 65 chunks marked 3e8 and a last one of 536
// bytes marked 218. Empty data gives just the closing chunk.
std::string chunked(const std::string& data, std::size_t chunkSize)
{
    std::string out;
    for (std::size_t at = 0; at < data.size(); at += chunkSize) {
        const std::string piece = data.substr(at, chunkSize);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        out += size + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

}  // namespace

// What passes is handed on byte for byte, except a chunked body (decoded, its length named instead
// of its encoding, trailers dropped) and an Expect line (answered here, so the library does not
// answer it again).
TEST(CHttpRequestReader, HandsOnWholeRequestsFramedByTheirLength)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string handedOn;
        int continues;
    };
    const std::string body64k(65536, 'z');
    // The 8 KiB limits count the CR LF. In the longest accepted request line, "GET /" takes 5
    // bytes, " HTTP/1.1" 9 and the line end 2, which leaves 8192 - 16 for the path; "X: " and its
    // line end take 5, which leaves 8192 - 5 for the header value.
    const Case cases[] = {
        {"a plain GET", "GET /getParam?a=1 HTTP/1.1\r\nHost: x\r\n\r\n",
         "GET /getParam?a=1 HTTP/1.1\r\nHost: x\r\n\r\n", 0},
        {"a body named by its length",
         "POST /setParam HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello",
         "POST /setParam HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello", 0},
        {"a body of 64 KiB", "PUT /x HTTP/1.1\r\ncontent-length: 65536\r\n\r\n" + body64k,
         "PUT /x HTTP/1.1\r\ncontent-length: 65536\r\n\r\n" + body64k, 0},
        {"the same length twice", "POST /x HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab",
         "POST /x HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab", 0},
        {"a chunked body with an extension and a trailer",
         "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\nX-After: 1\r\n\r\n"
         "5;name=value\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n",
         "POST /x HTTP/1.1\r\nHost: x\r\nX-After: 1\r\nContent-Length: 11\r\n\r\nhello world", 0},
        {"a chunked body of 64 KiB whose length line lies",
         "PATCH /x HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(body64k, 1000),
         "PATCH /x HTTP/1.1\r\nContent-Length: 65536\r\n\r\n" + body64k, 0},
        {"an empty chunked body", "PRI /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "PRI /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 0},
        {"a client waiting for leave to send",
         "POST /x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc",
         "POST /x HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 1},
        {"a request line and a header line of 8 KiB each",
         "GET /" + std::string(8192 - 16, 'p') + " HTTP/1.1\r\nX: " + std::string(8192 - 5, 'h') + "\r\n\r\n",
         "GET /" + std::string(8192 - 16, 'p') + " HTTP/1.1\r\nX: " + std::string(8192 - 5, 'h') + "\r\n\r\n", 0},
        {"a line that does not end in CR LF is not read as a length (the library skips it)",
         "POST /x HTTP/1.1\r\nContent-Length: 99\n\r\n", "POST /x HTTP/1.1\r\nContent-Length: 99\n\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read in pieces of seven bytes, so even the 64 KiB bodies arrive in thousands of reads
        // and must still come out unchanged.
        const SOutcome outcome = readOne(c.bytes);
        EXPECT_EQ(outcome.result, EResult::Request);
        EXPECT_EQ(outcome.request, c.handedOn);
        EXPECT_EQ(outcome.continues, c.continues);
    }
}

// Each bound refuses with its status as soon as it is passed: the reader takes at most the bound
// plus one buffer of the connection's bytes, however much more the client sends.
TEST(CHttpRequestReader, RefusesEachBoundBeforeReadingPastIt)
{
    // 4 MiB, far beyond every bound under test, so a reader that kept going would show up clearly
    // in the count of bytes taken.
    constexpr std::size_t kFlood = 4u << 20;
    constexpr std::size_t kSlack = 8192;
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        // Upper limit for the bytes drawn from the connection. It is the bound that applies plus
        // kSlack, because the reader may already have fetched more than it had examined when it
        // refused.
        std::size_t mostTaken;
    };
    // The cases just over a bound exceed it by one byte: "GET /" with 8192 - 15 path bytes makes a
    // line of 8193, and so does "X: " with 8192 - 4. In the case of many headers each line is only
    // 100 bytes, so just their sum can trip the limit. With one byte a chunk, six bytes on the
    // wire carry one byte of data, so the framing reaches 64 KiB well before the data does.
    const Case cases[] = {
        {"a request line one byte over 8 KiB", "GET /" + std::string(8192 - 15, 'p') + " HTTP/1.1\r\n\r\n", 414,
         8192 + kSlack},
        {"a request line that never ends", "GET /?" + std::string(kFlood, 'a'), 414, 8192 + kSlack},
        {"a header line one byte over 8 KiB", "GET / HTTP/1.1\r\nX: " + std::string(8192 - 4, 'h') + "\r\n\r\n", 431,
         16384 + kSlack},
        {"a header line that never ends", "GET / HTTP/1.1\r\nX: " + std::string(kFlood, 'h'), 431, 8192 + kSlack},
        {"headers over 64 KiB together",
         "GET / HTTP/1.1\r\n" + repeated("X-Header: " + std::string(88, 'v') + "\r\n", kFlood), 431, 65536 + kSlack},
        {"a length one byte over 64 KiB", "POST /x HTTP/1.1\r\nContent-Length: 65537\r\n\r\n" + std::string(65537, 'b'),
         413, kSlack},
        {"a length past any integer", "PUT /x HTTP/1.1\r\nContent-Length: 99999999999999999999999999\r\n\r\n", 413,
         kSlack},
        {"a length waiting for leave to send",
         "POST /x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 134217728\r\n\r\n" + std::string(kFlood, 'b'),
         413, kSlack},
        {"a chunked body one byte over 64 KiB",
         "PRI /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(std::string(65537, 'c'), 16384), 413,
         65536 + kSlack},
        {"a chunked body that never ends",
         "BREW /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
             repeated("4000\r\n" + std::string(16384, 'c') + "\r\n", kFlood),
         413, 65536 + kSlack},
        {"a chunk size past any integer",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffffff\r\n", 413, kSlack},
        {"a chunk size line that never ends",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(kFlood, 'e'), 413, 8192 + kSlack},
        {"chunk framing over 64 KiB (one byte a chunk)",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + repeated("1\r\nc\r\n", kFlood), 413,
         65536 * 2 + kSlack},
        {"trailers that never end",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" +
             repeated("X-T: " + std::string(90, 't') + "\r\n", kFlood),
         413, 65536 + kSlack},
        {"a chunk size that is not hexadecimal", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400,
         kSlack},
        {"chunk data longer than its size",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", 400, kSlack},
        {"a length that is not a number", "POST /x HTTP/1.1\r\nContent-Length: 12a\r\n\r\n", 400, kSlack},
        {"two lengths that differ", "POST /x HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", 400,
         kSlack},
        {"an encoding other than chunked", "POST /x HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 501, kSlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Larger pieces than the default, but still below kSlack, so that one read past a bound
        // stays within the allowance.
        const SOutcome outcome = readOne(c.bytes, 4096);
        EXPECT_EQ(outcome.result, EResult::Refused);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_TRUE(outcome.request.empty());
        // A refused client must not have been told to go on, which matters for the case that sends
        // Expect with a length of 128 MiB.
        EXPECT_EQ(outcome.continues, 0);
        EXPECT_LE(outcome.taken, c.mostTaken);
    }
}

// Requests that follow each other on one connection come out one by one, each with its own body;
// a connection that ends before a request is whole gives no request.
TEST(CHttpRequestReader, ReadsRequestsOfOneConnectionInTurn)
{
    // Pieces of seven bytes do not line up with the requests. The first two take 42 and 19 bytes,
    // so if the reader accepts full pieces, the ninth holds the last five bytes of the GET and the
    // first two of the next POST. The reader has to keep such a surplus for its next call.
    SConnection connection{
        "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /b HTTP/1.1\r\n\r\n"
        "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nd\r\n0\r\n\r\n"
        "POST /d HTTP/1.1\r\nContent-Length: 10\r\n\r\nshort"};
    CHttpRequestReader reader(connection.source());
    // None of these requests carries an Expect line, so the answer given here plays no part.
    const auto noContinue = [] { return true; };
    EXPECT_EQ(reader.next(noContinue).request, "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(reader.next(noContinue).request, "GET /b HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reader.next(noContinue).request, "POST /c HTTP/1.1\r\nContent-Length: 1\r\n\r\nd");
    // The fourth request names ten bytes, but the connection ends after five. The part that did
    // arrive must not be handed on.
    const CHttpRequestReader::SRead cut = reader.next(noContinue);
    EXPECT_EQ(cut.result, EResult::Closed);
    EXPECT_TRUE(cut.request.empty());
    // The end is lasting: asking again gives Closed once more instead of blocking or returning the
    // leftover bytes.
    EXPECT_EQ(reader.next(noContinue).result, EResult::Closed);

    // Three places for the end to fall: before the first byte, within the headers, and inside a
    // chunk that announced five bytes and brought two.
    for (const std::string& cutShort : {std::string(), std::string("GET / HTTP/1.1\r\nHost: x\r\n"),
                                        std::string("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab")}) {
        SCOPED_TRACE(cutShort);
        EXPECT_EQ(readOne(cutShort).result, EResult::Closed);
    }
    // A client whose connection fails while it is given leave to send is not read further.
    SConnection waiting{"POST /x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc"};
    CHttpRequestReader failing(waiting.source());
    // The body is already waiting in the connection here, so Closed can only come from the
    // callback returning false.
    EXPECT_EQ(failing.next([] { return false; }).result, EResult::Closed);
}
