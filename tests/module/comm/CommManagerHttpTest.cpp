// The HTTP server of the communication services against a real client: CORS on every answer, the
// pre-flight answer on any path, routes taken when the server starts, and a restart on another port.
#include "module/comm/CommManager.h"
#include "support/LogTap.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <spdlog/spdlog.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

HttpHandler answering(std::string text)
{
    return [text = std::move(text)](const httplib::Request&, httplib::Response& response) {
        response.set_content(text, "text/plain");
    };
}

std::unique_ptr<httplib::Client> clientFor(unsigned port)
{
    auto client = std::make_unique<httplib::Client>("127.0.0.1", static_cast<int>(port));
    client->set_connection_timeout(2);
    client->set_read_timeout(5);
    return client;
}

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
    comm.startHttpServer(0);
    const unsigned port = comm.httpPort();
    ASSERT_NE(port, 0U);
    auto client = clientFor(port);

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
    EXPECT_EQ(put->status, 404);
    expectCors(put);
}

TEST(CommManagerHttp, StoredRoutesFollowTheirTypeAndTheLastHandler)
{
    CommManager comm;
    comm.addHttpApiInterface(HttpReqType_Get, "/twice", answering("first"));
    comm.addHttpApiInterface(HttpReqType_Get, "/twice", answering("second"));
    comm.addHttpApiInterface(HttpReqType_Post, "/posted",
                             [](const httplib::Request& request, httplib::Response& response) {
                                 response.set_content("got " + request.body, "text/plain");
                             });
    comm.addHttpApiInterface(static_cast<HttpReqType>(7), "/other-type", answering("never"));
    comm.addHttpApiInterface(
        "/reader", [](const httplib::Request&, httplib::Response& response, const httplib::ContentReader& reader) {
            std::string body;
            reader([&](const char* data, std::size_t length) {
                body.append(data, length);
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
    const auto getOfPost = client->Get("/posted");
    ASSERT_TRUE(getOfPost);
    EXPECT_EQ(getOfPost->status, 404);

    const auto reader = client->Post("/reader", "streamed", "text/plain");
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->body, "read streamed");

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
    const unsigned first = comm.httpPort();
    ASSERT_NE(first, 0U);
    comm.addHttpApiInterface(HttpReqType_Get, "/late", answering("late"));
    auto firstClient = clientFor(first);
    const auto lateBefore = firstClient->Get("/late");
    ASSERT_TRUE(lateBefore);
    EXPECT_EQ(lateBefore->status, 404);

    const uint16_t secondPort = ServiceProcess::freePort();
    comm.startHttpServer(secondPort);
    EXPECT_EQ(comm.httpPort(), secondPort);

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

// A port another process holds: no server, no warning or error, and the manager goes on (and goes).
TEST(CommManagerHttp, PortInUseLeavesNoServerAndLogsNothing)
{
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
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
            EXPECT_EQ(comm.httpPort(), 0U);
        }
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
    EXPECT_FALSE(comm.sendRawData("lo", frame, sizeof(frame)));
}
