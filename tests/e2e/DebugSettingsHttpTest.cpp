// The debug settings page of the running program, on the port given by VORA_HTTP_PORT.
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

TEST(DebugSettingsHttp, ServesTheSettingsFileOnTheConfiguredPort)
{
    const uint16_t httpPort = ServiceProcess::freePort();
    ::setenv("VORA_HTTP_PORT", std::to_string(httpPort).c_str(), 1);
    ServiceProcess service;
    const std::filesystem::path file = service.rootPath("/data/local/videoProcessor/paramConfig.json");
    std::filesystem::create_directories(file.parent_path());
    // Info level: the start-up lines that the helper waits for stay visible.
    std::ofstream(file) << R"({"spdlog_level":"2"})";

    // The program takes its environment from this process at start.
    const bool started = service.start();
    ::unsetenv("VORA_HTTP_PORT");
    ASSERT_TRUE(started);
    ASSERT_NE(service.waitListening(), 0) << service.output();

    httplib::Client client("127.0.0.1", httpPort);
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    httplib::Result read = client.Get("/getParam?spdlog_level=1");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!read && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        read = client.Get("/getParam?spdlog_level=1");
    }
    ASSERT_TRUE(read) << service.output();
    EXPECT_EQ(read->status, 200);
    EXPECT_EQ(nlohmann::json::parse(read->body)["data"], nlohmann::json({{"spdlog_level", "2"}}));

    const auto write = client.Post("/setParam", "user_defined_variable=hello", "application/x-www-form-urlencoded");
    ASSERT_TRUE(write);
    EXPECT_EQ(write->status, 200);
    std::ifstream saved(file);
    const std::string content((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(nlohmann::json::parse(content),
              nlohmann::json({{"spdlog_level", "2"}, {"user_defined_variable", "hello"}}));

    EXPECT_EQ(service.stop(), 0) << service.output();
}
