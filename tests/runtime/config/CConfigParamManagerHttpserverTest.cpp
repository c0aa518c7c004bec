/*
 * Exercises the settings routes over real HTTP: the fixture loads a settings file, hands the route
 * handlers to a CommManager listening on loopback and sends requests through a client. Most
 * answers are compared as exact text, so key order and indentation are checked as well. Posted
 * values are followed into the file on disk and, in one test, through the file's watcher to a
 * capture thread. The last test needs no server and checks how the port is chosen from the
 * environment.
 */
#include "module/comm/CommManager.h"
#include "runtime/config/CConfigParamFileHandler.h"
#include "runtime/config/CConfigParamManager.h"
#include "runtime/config/CConfigParamManagerHttpserver.h"
#include "support/SanitizerSlowdown.h"
#include "support/TempRoot.h"

#include "ConfigParamTestSupport.h"
#include "platform/CEnvironment.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace configtest;
using nlohmann::json;

namespace {

// A real server on a free loopback port, with the settings routes registered as the event loop does.
class ConfigParamHttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedLevel = spdlog::default_logger()->level();
        // Written before loadParam reads it, so each test starts with spdlog_level at "3" both in
        // memory and on disk.
        writeFile(file(), R"({"spdlog_level":"3"})");
        m_manager = std::make_unique<CConfigParamManager>(file().string());
        m_manager->loadParam();
        startServer(m_manager.get());
    }

    // Kept apart from SetUp so that a test can start a second server with other settings. The
    // pointer may be null, and it is not owned here: m_manager keeps the object.
    void startServer(CConfigParamManager* settings)
    {
        m_http = std::make_unique<CConfigParamManagerHttpserver>(settings);
        m_comm = std::make_unique<CommManager>();
        for (auto& [path, handler] : m_http->getHandler()) {
            m_comm->addHttpApiInterface(HttpReqType_Get, path, handler);
        }
        for (auto& [path, handler] : m_http->postHandler()) {
            m_comm->addHttpApiInterface(HttpReqType_Post, path, handler);
        }
        // Port 0 lets the system pick a free port, so test programs running side by side do not
        // collide; httpPort() then tells which one it was.
        m_comm->startHttpServer(0);
        ASSERT_NE(m_comm->httpPort(), 0U);
        m_client = std::make_unique<httplib::Client>("127.0.0.1", static_cast<int>(m_comm->httpPort()));
        // An answer ends each wait; the bound is reached only when the server failed, however
        // loaded the machine.
        const auto bound = sanitizer::stretched(std::chrono::seconds(60));
        m_client->set_connection_timeout(bound);
        m_client->set_read_timeout(bound);
        m_client->set_write_timeout(bound);
    }

    // An httplib::Result without a response must not be dereferenced, so callers assert the result
    // before they pass it here.
    static void expectCors(const httplib::Result& result)
    {
        EXPECT_EQ(result->get_header_value("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(result->get_header_value("Access-Control-Allow-Headers"), "*");
        EXPECT_EQ(result->get_header_value("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
    }

    // The log level callback of the watcher changes every logger.
    void TearDown() override { spdlog::set_level(m_savedLevel); }

    std::filesystem::path file() const { return m_root / "paramConfig.json"; }

    // Members are destroyed from the last to the first: the client, the server, the object that
    // made its handlers, the settings manager, and the folder at the end. Reordering these
    // declarations changes that.
    TempRoot m_root;
    std::unique_ptr<CConfigParamManager> m_manager;
    std::unique_ptr<CConfigParamManagerHttpserver> m_http;
    std::unique_ptr<CommManager> m_comm;
    std::unique_ptr<httplib::Client> m_client;
    spdlog::level::level_enum m_savedLevel = spdlog::level::info;
};

// Only the names in the query count, not their values: spdlog_level=1 is answered with the stored
// "3". An unknown name beside a known one is dropped without notice; when no name is valid the
// answer is 400 and lists them sorted, so zed and foo come back as foo, zed.
TEST_F(ConfigParamHttpTest, GetParamAnswers)
{
    struct Case {
        const char* query;
        int status;
        json body;
    };
    // The name is valid but the file lacks it, so the status stays 200: the value is null and a
    // second key ending in _error carries the text.
    const json notFound = {
        {"data",
         {{"user_defined_variable", nullptr}, {"user_defined_variable_error", "not find key:user_defined_variable"}}},
        {"message", ""},
        {"status", "success"}};
    const Case cases[] = {
        {"/getParam?spdlog_level=1", 200, {{"data", {{"spdlog_level", "3"}}}, {"message", ""}, {"status", "success"}}},
        {"/getParam?spdlog_level=1&foo=2",
         200,
         {{"data", {{"spdlog_level", "3"}}}, {"message", ""}, {"status", "success"}}},
        {"/getParam?zed=1&foo=2",
         400,
         {{"data", json::object()},
          {"invalid_params", {"foo", "zed"}},
          {"message", "No valid parameters found"},
          {"status", "error"}}},
        {"/getParam",
         400,
         {{"data", json::object()}, {"message", "No parameters provided in request"}, {"status", "error"}}},
        {"/getParam?user_defined_variable=", 200, notFound},
    };
    for (const Case& c : cases) {
        const auto result = m_client->Get(c.query);
        ASSERT_TRUE(result) << c.query;
        EXPECT_EQ(result->status, c.status) << c.query;
        // nlohmann::json keeps object keys sorted, so dump(2) gives one fixed text whatever order
        // the expected keys are written in above.
        EXPECT_EQ(result->body, c.body.dump(2)) << c.query;
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json") << c.query;
        expectCors(result);
    }
}

// The unknown foo neither spoils the request nor shows up in the answer. The success_keys are
// sorted, although the body sends tcpdump_enable first.
TEST_F(ConfigParamHttpTest, SetParamStoresValidNamesAndSavesTheFile)
{
    const auto result = m_client->Post("/setParam", "tcpdump_enable=true&foo=1&spdlog_level=3&user_defined_variable=hi",
                                       "application/x-www-form-urlencoded");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    const json expected = {{"data",
                            {{"failed_keys", json::object()},
                             {"success_keys", {"spdlog_level", "tcpdump_enable", "user_defined_variable"}}}},
                           {"message", ""},
                           {"status", "success"}};
    EXPECT_EQ(result->body, expected.dump(2));
    expectCors(result);
    // Read without waiting: the save is complete by the time the answer arrives. Values are stored
    // as strings, so true becomes "true".
    EXPECT_EQ(json::parse(readFile(file())),
              json({{"spdlog_level", "3"}, {"tcpdump_enable", "true"}, {"user_defined_variable", "hi"}}));

    const auto read = m_client->Get("/getParam?user_defined_variable=1");
    ASSERT_TRUE(read);
    EXPECT_EQ(json::parse(read->body)["data"], json({{"user_defined_variable", "hi"}}));
}

// What `curl -X POST 'http://<device>:8080/setParam?name=value'` sends: the
// settings in the query string, and neither a body nor a length. The answer
// comes at once; it used to wait for a body until the read time-out.
TEST_F(ConfigParamHttpTest, SetParamWithTheSettingsInTheQueryAndNoBodyAnswersAtOnce)
{
    // A plain socket sends the request byte for byte as written below, without headers that a
    // client library might add for the body.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_comm->httpPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string request =
        "POST /setParam?user_defined_variable=from%20query HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
    // MSG_NOSIGNAL makes a connection closed by the server an error return; otherwise SIGPIPE
    // could end the whole test program.
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));

    // Read until the whole JSON answer is there, for at most three seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::string answer;
    // The indented JSON closes with a brace at the start of a line, while inner braces have spaces
    // before them, so "\n}" marks the end. Waiting for the server to close instead could take
    // long, as HTTP/1.1 keeps connections open.
    while (answer.find("\n}") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{fd, POLLIN, 0};
        // Waits of 50 ms let the loop look at the deadline again even when nothing arrives.
        if (::poll(&readable, 1, 50) != 1) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        // Zero means the server closed the connection and a negative value an error; the checks
        // below then judge what came so far.
        if (got <= 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // rfind from position 0 can only match at the very start, so this tests the status line
    // without searching the rest.
    ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    // The 4 skips the \r\n\r\n between headers and body.
    const auto body = json::parse(answer.substr(answer.find("\r\n\r\n") + 4));
    EXPECT_EQ(body["data"]["success_keys"], json({"user_defined_variable"}));
    EXPECT_EQ(json::parse(readFile(file()))["user_defined_variable"], "from query");
}

TEST_F(ConfigParamHttpTest, SetParamDecodesAFormBody)
{
    const auto result =
        m_client->Post("/setParam", "user_defined_variable=a%2Bb+c%3D%zz&&foo", "application/x-www-form-urlencoded");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << result->body;
    // Piece by piece: a%2Bb gives a+b, the bare + a space, %3D an equals sign, and %zz stays as it
    // is because zz is not hexadecimal. The empty piece between the two & and the foo without a
    // value do not make the request fail.
    EXPECT_EQ(json::parse(readFile(file()))["user_defined_variable"], "a+b c=%zz");
}

TEST_F(ConfigParamHttpTest, SetParamRejectsBodiesWithoutValidNames)
{
    struct Case {
        const char* body;
        const char* type;
        json expected;
    };
    // Even when empty, failed_keys is an object and success_keys an array, the same types as in a
    // successful answer.
    const json emptyData = {{"failed_keys", json::object()}, {"success_keys", json::array()}};
    const Case cases[] = {
        {"foo=1",
         "application/x-www-form-urlencoded",
         {{"data", emptyData},
          {"invalid_params", {"foo"}},
          {"message", "No valid parameters found"},
          {"status", "error"}}},
        {R"({"spdlog_level": )",
         "application/json",
         {{"data", emptyData}, {"message", "No parameters provided in request"}, {"status", "error"}}},
    };
    // The cut-off JSON body yields no names at all, so its message differs from that for foo and
    // there is no invalid_params entry.
    for (const Case& c : cases) {
        const auto result = m_client->Post("/setParam", c.body, c.type);
        ASSERT_TRUE(result) << c.body;
        EXPECT_EQ(result->status, 400) << c.body;
        EXPECT_EQ(result->body, c.expected.dump(2)) << c.body;
    }
    // The text is still the one from SetUp, so a refused request does not rewrite the file.
    EXPECT_EQ(readFile(file()), R"({"spdlog_level":"3"})");
}

TEST_F(ConfigParamHttpTest, OptionsAndPage)
{
    // Browsers send OPTIONS ahead of some cross-origin requests and read the permissions from
    // these headers; 204 is a success without a body.
    const auto options = m_client->Options("/setParam");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->status, 204);
    expectCors(options);

    // The test program has no page next to it.
    const auto page = m_client->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
}

TEST_F(ConfigParamHttpTest, WithoutSettingsAnswers500Compactly)
{
    m_client.reset();
    // The server goes before startServer replaces m_http, so no running server is left with
    // handlers made by a destroyed object.
    m_comm.reset();
    startServer(nullptr);
    const json expected = {
        {"data", json::object()}, {"message", "Configuration manager is not initialized"}, {"status", "error"}};
    const auto get = m_client->Get("/getParam?spdlog_level=1");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 500);
    // Compared with dump() and no indent: this answer is a single line, unlike the others.
    EXPECT_EQ(get->body, expected.dump());
    const auto set = m_client->Post("/setParam", "spdlog_level=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 500);
    EXPECT_EQ(json::parse(set->body)["message"], "Configuration manager is not initialized");
}

// Follows a setting the whole way: the POST saves the file, the handler notices the change and its
// callback starts or stops the capture. This happens apart from the HTTP answer, hence the polling
// with waitFor.
TEST_F(ConfigParamHttpTest, SetParamReachesTheCaptureCallback)
{
    FakeCaptureThread capture;
    SConfigParamContext context;
    context.settings = [this] { return m_manager.get(); };
    context.powerOnCaptureThread = [&capture] { return &capture; };
    context.dmesgCaptureThread = [] { return nullptr; };
    auto handler = std::make_unique<CConfigParamFileHandler>(file().string(), context);

    ASSERT_TRUE(m_client->Post("/setParam", "tcpdump_enable=true", "application/x-www-form-urlencoded"));
    EXPECT_TRUE(waitFor([&capture] { return capture.started(); }));
    ASSERT_TRUE(m_client->Post("/setParam", "tcpdump_enable=false", "application/x-www-form-urlencoded"));
    EXPECT_TRUE(waitFor([&capture] { return !capture.started(); }));
    // Its callbacks reach capture by address, so the handler has to end while capture still
    // exists.
    handler.reset();
}

TEST(CommManagerPort, HttpPortFromEnvironment)
{
    const char* previous = std::getenv("VORA_HTTP_PORT");
    // Copied into a string, because the pointer from getenv may no longer be valid once the
    // variable is changed.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    struct Case {
        const char* value;
        unsigned expected;
    };
    // The whole text must be a number in the range of a port: 80x is refused despite its leading
    // digits, and 70000 because it exceeds 65535. Unset, empty and refused values all give the
    // 8080 passed in.
    for (const Case& c : {Case{nullptr, 8080}, Case{"", 8080}, Case{"9090", 9090}, Case{"abc", 8080},
                          Case{"70000", 8080}, Case{"80x", 8080}}) {
        if (c.value == nullptr) {
            CEnvironment::set("VORA_HTTP_PORT", std::nullopt);
        } else {
            CEnvironment::set("VORA_HTTP_PORT", std::string(c.value));
        }
        EXPECT_EQ(CommManager::httpPortFromEnvironment(8080), c.expected) << (c.value ? c.value : "unset");
    }
    // The environment belongs to the whole process, so later tests must find the variable as it
    // was, including not set at all.
    if (saved) {
        CEnvironment::set("VORA_HTTP_PORT", *saved);
    } else {
        CEnvironment::set("VORA_HTTP_PORT", std::nullopt);
    }
}

}  // namespace
