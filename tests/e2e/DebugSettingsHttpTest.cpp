// The debug settings page of the running program, on the port given by VORA_HTTP_PORT, and the
// kernel-log capture that one of its settings switches.
#include "platform/CEnvironment.h"
#include "support/ScopedEnv.h"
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

namespace {
// The page's answer to a first read, asked again while the program starts its server.
httplib::Result firstRead(httplib::Client& client, const std::string& path)
{
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    httplib::Result read = client.Get(path);
    const auto deadline = std::chrono::steady_clock::now() + sanitizer::stretched(std::chrono::seconds(10));
    while (!read && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        read = client.Get(path);
    }
    return read;
}

std::uintmax_t sizeOf(const std::filesystem::path& file)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}
}  // namespace

TEST(DebugSettingsHttp, ServesTheSettingsFileOnTheConfiguredPort)
{
    const uint16_t httpPort = ServiceProcess::freePort();
    CEnvironment::set("VORA_HTTP_PORT", std::to_string(httpPort));
    ServiceProcess service;
    const std::filesystem::path file = service.rootPath("/data/local/videoProcessor/paramConfig.json");
    std::filesystem::create_directories(file.parent_path());
    // Info level: the start-up lines that the helper waits for stay visible.
    std::ofstream(file) << R"({"spdlog_level":"2"})";

    // The program takes its environment from this process at start.
    const bool started = service.start();
    CEnvironment::set("VORA_HTTP_PORT", std::nullopt);
    ASSERT_TRUE(started);
    ASSERT_NE(service.waitListening(), 0) << service.output();

    httplib::Client client("127.0.0.1", httpPort);
    const httplib::Result read = firstRead(client, "/getParam?spdlog_level=1");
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

    // Past 64 KiB a body is refused before it is read; the settings stay.
    const auto oversized = client.Post("/setParam", "user_defined_variable=" + std::string(64 * 1024, 'x'),
                                       "application/x-www-form-urlencoded");
    ASSERT_TRUE(oversized);
    EXPECT_EQ(oversized->status, 413);
    std::ifstream after(file);
    EXPECT_EQ(nlohmann::json::parse(after),
              nlohmann::json({{"spdlog_level", "2"}, {"user_defined_variable", "hello"}}));

    EXPECT_EQ(service.stop(), 0) << service.output();
}

// The kernel log is captured while the setting says so: switched on over the page, the program runs
// the log reader (here a fake first on PATH that prints a line every 200 ms) into dmessage.txt;
// switched off, the reader is stopped and the file no longer grows.
TEST(DebugSettingsHttp, KernelLogCaptureFollowsItsSetting)
{
    const uint16_t httpPort = ServiceProcess::freePort();
    ServiceProcess service;
    const std::filesystem::path bin = service.rootPath("/fake-bin");
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "dmesg") << "#!/bin/sh\nwhile :; do echo 'fake kernel line'; sleep 0.2; done\n";
    std::filesystem::permissions(bin / "dmesg", std::filesystem::perms::owner_all);
    const std::filesystem::path settings = service.rootPath("/data/local/videoProcessor/paramConfig.json");
    const std::filesystem::path captured = service.rootPath("/data/local/videoProcessor/dmessage.txt");
    std::filesystem::create_directories(settings.parent_path());
    std::ofstream(settings) << R"({"spdlog_level":"2"})";
    {
        ScopedEnv port{"VORA_HTTP_PORT", std::to_string(httpPort)};
        ScopedEnv path{"PATH", bin.string() + ":" + std::getenv("PATH")};
        ASSERT_TRUE(service.start());
    }
    ASSERT_NE(service.waitListening(), 0) << service.output();
    httplib::Client client("127.0.0.1", httpPort);
    ASSERT_TRUE(firstRead(client, "/getParam?dmessage_enable=1")) << service.output();
    EXPECT_FALSE(std::filesystem::exists(captured));

    const auto on = client.Post("/setParam", "dmessage_enable=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(on);
    EXPECT_EQ(on->status, 200);
    std::string text;
    for (int i = 0; i < 100 && text.find("fake kernel line") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream in(captured);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(text.find("fake kernel line"), std::string::npos) << service.output();

    const auto off = client.Post("/setParam", "dmessage_enable=0", "application/x-www-form-urlencoded");
    ASSERT_TRUE(off);
    EXPECT_EQ(off->status, 200);
    // Stopped: the size holds still for a second (the reader would add five lines in that time).
    bool still = false;
    for (int i = 0; i < 10 && !still; ++i) {
        const std::uintmax_t before = sizeOf(captured);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        still = sizeOf(captured) == before;
    }
    EXPECT_TRUE(still) << service.output();
    EXPECT_EQ(service.stop(), 0) << service.output();
}
