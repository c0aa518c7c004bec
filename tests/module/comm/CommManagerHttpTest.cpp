// The HTTP server of the communication services against a real client: CORS on every answer, the
// pre-flight answer on any path, routes taken when the server starts, a restart on another port, and
// request bodies over 64 KiB refused.
#include "module/comm/CommManager.h"
#include "support/LogTap.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <spdlog/spdlog.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// Builds a handler that gives a fixed text. The text is moved into the handler, so it stays valid
// for as long as the handler is stored.
HttpHandler answering(std::string text)
{
    return [text = std::move(text)](const httplib::Request&, httplib::Response& response) {
        response.set_content(text, "text/plain");
    };
}

// The timeouts, two seconds to connect and five to read, turn a server that hangs into an empty
// result that the test can report, rather than a test that never ends.
std::unique_ptr<httplib::Client> clientFor(unsigned port)
{
    auto client = std::make_unique<httplib::Client>("127.0.0.1", static_cast<int>(port));
    client->set_connection_timeout(2);
    client->set_read_timeout(5);
    return client;
}

// Sends `head` and then `body` as chunks of at most 16 KiB over a raw connection, and returns the
// status line of the first answer (empty when none came). The library's client cannot send a body
// that names no length and still read an answer given before the body's end.
std::string chunkedStatusLine(unsigned port, const std::string& head, std::size_t bodyBytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return "";
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Limits each blocking send and receive to five seconds.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // The head must end with CR LF but without the blank line, since the encoding header and the
    // blank line are added here.
    std::string request = head + "Transfer-Encoding: chunked\r\n\r\n";
    // The last chunk takes whatever remains. A body of 65536 bytes makes four chunks marked 4000,
    // and one of 81920 makes five.
    for (std::size_t sent = 0; sent < bodyBytes; sent += 16384) {
        const std::size_t size = std::min<std::size_t>(16384, bodyBytes - sent);
        char length[16];
        std::snprintf(length, sizeof length, "%zx\r\n", size);
        request += length + std::string(size, 'x') + "\r\n";
    }
    request += "0\r\n\r\n";
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // The server may stop reading and close early: what was not sent is of no interest.
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[512];
        // One receive may bring only part of the status line, so reading goes on until a line end
        // has been seen. A close, an error or the timeout ends the loop as well.
        while (answer.find("\r\n") == std::string::npos) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    // Without a line end find() gives npos and substr() then returns all that came, so a status
    // line cut short shows up in the failed comparison.
    return answer.substr(0, answer.find("\r\n"));
}

// Sends `request` whole over a raw connection and returns everything answered until the server
// closes or is silent for a second.
std::string rawExchange(unsigned port, const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return "";
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The receive timeout is also how the exchange ends on a connection the server keeps open, at
    // the price of a second's wait. Requests that should finish at once therefore carry
    // Connection: close.
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    // Unlike in chunkedStatusLine, an incomplete send counts as a failure here and leaves the
    // answer empty.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        for (ssize_t got = 0; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return answer;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". The status texts searched for here cannot overlap themselves.
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The assertion leaves only this helper, not the test that called it. Callers that go on to use
// the result therefore assert it themselves first.
void expectCors(const httplib::Result& result)
{
    ASSERT_TRUE(result);
    EXPECT_EQ(result->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(result->get_header_value("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
    EXPECT_EQ(result->get_header_value("Access-Control-Allow-Headers"), "*");
}

}  // namespace

TEST(CommManagerHttp, AnswersPreflightAndMissingRoutesWithCors)
{
    CommManager comm;
    comm.addHttpApiInterface(HttpReqType_Get, "/known", answering("known"));
    // Port 0 lets the system choose a free port, and httpPort() then tells which one it is. The
    // tests that need no particular port start this way, so they do not collide with other
    // services on the machine.
    comm.startHttpServer(0);
    const unsigned port = comm.httpPort();
    ASSERT_NE(port, 0U);
    auto client = clientFor(port);

    // One path with a route and one without: the pre-flight answer must not depend on the routes.
    for (const char* path : {"/known", "/nowhere/at/all"}) {
        const auto options = client->Options(path);
        ASSERT_TRUE(options) << path;
        EXPECT_EQ(options->status, 204) << path;
        EXPECT_EQ(options->get_header_value("Access-Control-Max-Age"), "86400") << path;
        EXPECT_TRUE(options->body.empty()) << path;
        expectCors(options);
    }

    const auto known = client->Get("/known");
    ASSERT_TRUE(known);
    EXPECT_EQ(known->status, 200);
    EXPECT_EQ(known->body, "known");
    expectCors(known);

    const auto missing = client->Get("/missing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    expectCors(missing);

    // Methods without routes of their own find nothing, still with CORS.
    const auto put = client->Put("/known", "x", "text/plain");
    ASSERT_TRUE(put);
    // The path exists for GET only, and the answer is 404 rather than 405.
    EXPECT_EQ(put->status, 404);
    expectCors(put);
}

TEST(CommManagerHttp, StoredRoutesFollowTheirTypeAndTheLastHandler)
{
    CommManager comm;
    comm.addHttpApiInterface(HttpReqType_Get, "/twice", answering("first"));
    // Same type and path as the line before, and the later handler is the one that must answer.
    comm.addHttpApiInterface(HttpReqType_Get, "/twice", answering("second"));
    comm.addHttpApiInterface(HttpReqType_Post, "/posted",
                             [](const httplib::Request& request, httplib::Response& response) {
                                 response.set_content("got " + request.body, "text/plain");
                             });
    // Storing a handler under this type value must do no harm, and neither GET nor POST may reach
    // it, as the last loop of the test checks.
    comm.addHttpApiInterface(static_cast<HttpReqType>(7), "/other-type", answering("never"));
    // This overload takes no request type. Its handler gets a reader and has to pull the body
    // itself instead of finding it in request.body, and the test reaches it by POST.
    comm.addHttpApiInterface(
        "/reader", [](const httplib::Request&, httplib::Response& response, const httplib::ContentReader& reader) {
            std::string body;
            reader([&](const char* data, std::size_t length) {
                body.append(data, length);
                // Returning true asks for the next piece; false would stop the reading.
                return true;
            });
            response.set_content("read " + body, "text/plain");
        });
    comm.startHttpServer(0);
    auto client = clientFor(comm.httpPort());

    const auto twice = client->Get("/twice");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->body, "second");

    const auto posted = client->Post("/posted", "abc", "text/plain");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->body, "got abc");
    // A route stored for POST does not answer GET on the same path.
    const auto getOfPost = client->Get("/posted");
    ASSERT_TRUE(getOfPost);
    EXPECT_EQ(getOfPost->status, 404);

    const auto reader = client->Post("/reader", "streamed", "text/plain");
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->body, "read streamed");

    // Both requests are finished before the first pass of the loop, because the list is built
    // first. The elements are bound by reference since a Result cannot be copied.
    for (const auto& result : {client->Get("/other-type"), client->Post("/other-type", "", "text/plain")}) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 404);
    }
}

// A second start stops the first server before the new one listens; routes stored in between are
// taken by the new start only.
TEST(CommManagerHttp, SecondStartRestartsOnTheNewPortWithLaterRoutes)
{
    CommManager comm;
    comm.addHttpApiInterface(HttpReqType_Get, "/early", answering("early"));
    comm.startHttpServer(0);
    // Has to be kept now, because after the restart httpPort() gives the new port.
    const unsigned first = comm.httpPort();
    ASSERT_NE(first, 0U);
    comm.addHttpApiInterface(HttpReqType_Get, "/late", answering("late"));
    auto firstClient = clientFor(first);
    const auto lateBefore = firstClient->Get("/late");
    ASSERT_TRUE(lateBefore);
    // The route was stored while the server was running, so the running server does not know it
    // yet.
    EXPECT_EQ(lateBefore->status, 404);

    // An explicit port this time, so the test can check that the requested number is really the
    // one in use.
    const uint16_t secondPort = ServiceProcess::freePort();
    comm.startHttpServer(secondPort);
    EXPECT_EQ(comm.httpPort(), secondPort);

    // A fresh client is used so that a new connection has to be made. The result converts to false
    // when no answer comes at all, which is different from an answer with an error status.
    EXPECT_FALSE(clientFor(first)->Get("/early")) << "the first server still answers";
    auto secondClient = clientFor(secondPort);
    for (const char* path : {"/early", "/late"}) {
        const auto result = secondClient->Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 200) << path;
    }
    const auto options = secondClient->Options("/late");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->status, 204);
}

// A restart serves the handlers stored at that start, not the ones of the first start as well.
TEST(CommManagerHttp, RestartServesTheHandlersStoredSinceTheFirstStart)
{
    CommManager comm;
    // Atomic because the handler runs on a thread of the server while the test reads the counter
    // on its own.
    std::atomic<int> firstPosts{0};
    comm.addHttpApiInterface(HttpReqType_Get, "/route", answering("first"));
    comm.addHttpApiInterface(HttpReqType_Post, "/posted",
                             [&](const httplib::Request&, httplib::Response&) { ++firstPosts; });
    comm.startHttpServer(0);
    ASSERT_EQ(clientFor(comm.httpPort())->Get("/route")->body, "first");

    comm.addHttpApiInterface(HttpReqType_Get, "/route", answering("second"));
    comm.addHttpApiInterface(HttpReqType_Post, "/posted", answering("posted again"));
    comm.startHttpServer(0);
    // The port is asked for again, as starting with 0 a second time may give a different one.
    auto client = clientFor(comm.httpPort());
    const auto get = client->Get("/route");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->body, "second");
    const auto post = client->Post("/posted", "x", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->body, "posted again");
    // The POST after the restart must run just the new handler. A first handler that was still
    // registered would have raised this counter.
    EXPECT_EQ(firstPosts, 0);
}

// No body over 64 KiB is held whole: one that names its length is refused before it is read, a
// chunked one once it passes the bound; on a route's path or none, of any method with a body.
TEST(CommManagerHttp, BodiesOver64KiBAreRefused)
{
    constexpr std::size_t kLimit = 64 * 1024;
    CommManager comm;
    std::atomic<int> handled{0};
    std::atomic<std::size_t> lastBody{0};
    comm.addHttpApiInterface(HttpReqType_Post, "/posted",
                             [&](const httplib::Request& request, httplib::Response& response) {
                                 lastBody = request.body.size();
                                 ++handled;
                                 response.set_content("ok", "text/plain");
                             });
    comm.startHttpServer(0);
    const unsigned port = comm.httpPort();
    auto client = clientFor(port);

    // Exactly 65536 bytes is still allowed, which fixes the bound as inclusive.
    const auto atLimit = client->Post("/posted", std::string(kLimit, 'a'), "text/plain");
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->status, 200);
    EXPECT_EQ(lastBody, kLimit);
    // Cleared so that the check after the loop counts only handler calls made by the oversized
    // requests.
    handled = 0;

    struct Case {
        const char* method;
        const char* path;
        bool chunked;
    };
    for (const Case& c : {Case{"POST", "/posted", true}, Case{"POST", "/nowhere", true}, Case{"PUT", "/posted", true},
                          Case{"PATCH", "/nowhere", true}, Case{"DELETE", "/posted", true}}) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // The request is put together by hand because send() takes any method with a body, so a
        // single loop covers POST, PUT, PATCH and DELETE.
        httplib::Request request;
        request.method = c.method;
        request.path = c.path;
        request.set_header("Content-Type", "text/plain");
        // One byte over the bound, the smallest body that must be refused.
        request.body = std::string(kLimit + 1, 'b');
        const auto named = client->send(request);
        ASSERT_TRUE(named);
        EXPECT_EQ(named->status, 413);
        expectCors(named);

        if (c.chunked) {
            // Left without the blank line, which chunkedStatusLine adds after its encoding header.
            const std::string head = std::string(c.method) + " " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            // 81920 bytes in five chunks: the first four fill the bound exactly and the fifth
            // passes it. No header names this size in advance, so the refusal can only come while
            // the body is being read.
            EXPECT_EQ(chunkedStatusLine(port, head, kLimit + 16384), "HTTP/1.1 413 Payload Too Large");
        }
    }
    // None of the refused requests may have reached the handler, not even those sent to its own
    // path.
    EXPECT_EQ(handled, 0);

    const std::string head = "POST /posted HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    EXPECT_EQ(chunkedStatusLine(port, head, kLimit), "HTTP/1.1 200 OK") << "a chunked body at the bound is read";
    EXPECT_EQ(lastBody, kLimit);
}

// The bounding front in the server: a head over its bound is refused with its status, the CORS
// headers and the end of the connection, before any handler; what passes reaches the handlers as
// the client sent it (a chunked body decoded, a waiting client given leave once, requests that
// follow each other on one connection answered in turn).
TEST(CommManagerHttp, FrontRefusesOversizedHeadsAndPassesTheRest)
{
    CommManager comm;
    std::atomic<int> handled{0};
    comm.addHttpApiInterface(HttpReqType_Post, "/posted",
                             [&](const httplib::Request& request, httplib::Response& response) {
                                 ++handled;
                                 response.set_content("got " + request.body, "text/plain");
                             });
    comm.addHttpApiInterface(HttpReqType_Get, "/known", answering("known"));
    comm.startHttpServer(0);
    const unsigned port = comm.httpPort();

    struct Refused {
        const char* name;
        std::string request;
        const char* statusLine;
    };
    // Each request breaks a single bound. The 700 header lines have 100 bytes each, so every line
    // is far below 8 KiB while together they make 70000 bytes, more than 65536. The waiting client
    // sends no body at all, so its refusal rests on the named length alone.
    const Refused refused[] = {
        {"a request line over 8 KiB", "GET /posted?" + std::string(8192, 'q') + " HTTP/1.1\r\n\r\n",
         "HTTP/1.1 414 URI Too Long\r\n"},
        {"a header line over 8 KiB", "POST /posted HTTP/1.1\r\nX: " + std::string(8192, 'h') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {"headers over 64 KiB",
         "POST /posted HTTP/1.1\r\n" +
             [] {
                 std::string lines;
                 for (int i = 0; i < 700; ++i) {
                     lines += "X-Line: " + std::string(90, 'v') + "\r\n";
                 }
                 return lines;
             }() +
             "\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {"a waiting client with a body over 64 KiB",
         "POST /posted HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 65537\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large\r\n"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string answer = rawExchange(port, c.request);
        // rfind() with position 0 looks only at the start of the text, so this checks that the
        // answer begins with the status line and that no 100 Continue went before it.
        EXPECT_EQ(answer.rfind(c.statusLine, 0), 0U) << answer;
        // The line ends on both sides make sure a whole header line matches, not part of a longer
        // one.
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
        EXPECT_NE(answer.find("\r\nAccess-Control-Allow-Origin: *\r\n"), std::string::npos) << answer;
        EXPECT_NE(answer.find("\r\nAccess-Control-Allow-Methods: GET, POST, PUT, DELETE, OPTIONS\r\n"),
                  std::string::npos)
            << answer;
        EXPECT_NE(answer.find("\r\nAccess-Control-Allow-Headers: *\r\n"), std::string::npos) << answer;
    }
    EXPECT_EQ(handled, 0);

    const std::string waiting = rawExchange(port,
                                            "POST /posted HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n"
                                            "Connection: close\r\n\r\nabc");
    // The interim answer has to come first and be followed directly by the final one, with nothing
    // in between.
    EXPECT_EQ(waiting.rfind("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", 0), 0U) << waiting;
    EXPECT_EQ(occurrences(waiting, "100 Continue"), 1U) << waiting;
    EXPECT_NE(waiting.find("got abc"), std::string::npos) << waiting;

    // Three requests sent in one go. Only the last asks for the connection to be closed: on an
    // earlier one it would end the exchange before the others are answered, and without it the
    // helper would wait for its timeout.
    const std::string inTurn = rawExchange(port,
                                           "POST /posted HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                           "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"
                                           "GET /known HTTP/1.1\r\n\r\n"
                                           "POST /posted HTTP/1.1\r\nContent-Length: 1\r\nConnection: close\r\n\r\nf");
    EXPECT_EQ(occurrences(inTurn, "HTTP/1.1 200 OK\r\n"), 3U) << inTurn;
    // The chunks "abc" and "de" must reach the handler joined as "abcde". Comparing the positions
    // of the three texts shows that the answers keep the order of the requests.
    const std::size_t first = inTurn.find("got abcde");
    const std::size_t second = inTurn.find("known");
    const std::size_t third = inTurn.find("got f");
    EXPECT_TRUE(first != std::string::npos && second != std::string::npos && third != std::string::npos &&
                first < second && second < third)
        << inTurn;
    // One call from the waiting client and two from the POSTs sent in turn; the GET goes to a
    // handler that does not count.
    EXPECT_EQ(handled, 3);
}

// A port another process holds: no server, no warning or error, and the manager goes on (and goes).
TEST(CommManagerHttp, PortInUseLeavesNoServerAndLogsNothing)
{
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    // The port is left at zero, so bind() picks a free one, and getsockname() below reads back
    // which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The socket listens and stays open until the manager is gone, so the port is occupied
    // throughout the attempt to start.
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const unsigned taken = ntohs(address.sin_port);

    std::string warnings;
    {
        LogTap::Capture capture;
        {
            CommManager comm;
            comm.addHttpApiInterface(HttpReqType_Get, "/x", answering("x"));
            comm.startHttpServer(taken);
            // Port 0 is how the manager reports that no server is running.
            EXPECT_EQ(comm.httpPort(), 0U);
        }
        // The text has to be copied out before the capture ends with the enclosing scope.
        warnings = capture.text("%+", spdlog::level::warn);
    }
    ::close(holder);
    EXPECT_EQ(warnings, "");
}

TEST(CommManagerHttp, RawSocketCallsBeforeAnyInterfaceDoNothing)
{
    CommManager comm;
    comm.execSocketEvent(false);
    const uint8_t frame[4] = {1, 2, 3, 4};
    // The frame itself is not empty and the loopback name is an ordinary one, so the refusal comes
    // from no interface having been set up on this manager beforehand.
    EXPECT_FALSE(comm.sendRawData("lo", frame, sizeof(frame)));
}
