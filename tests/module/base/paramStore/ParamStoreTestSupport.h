#pragma once

#include "runtime/configure/CConfigure.h"
#include "runtime/paramStore/IBaseStoreParam.h"
#include "support/LogTap.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace paramtest {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The device save root of this test process (under its own VORA_ROOT).
inline std::string saveRoot()
{
    return CConfigure().getSaveProcessorParamPath();
}

// A folder of its own under the save root for one test.
inline std::string testDir()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    const std::string dir = saveRoot() + "/" + name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::remove_all(saveRoot() + "Backup/" + name, ec);
    return dir;
}

inline std::vector<std::string> namesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A parameter object that keeps one JSON value.
class CTestParam : public IBaseStoreParam {
public:
    CTestParam(const std::string& dir, const std::string& name) : IBaseStoreParam(dir)
    {
        m_storePath = dir.empty() ? std::string() : dir + "/" + name;
    }
    bool paramToJson(nlohmann::json& json) override
    {
        if (failSave) {
            return false;
        }
        json = value;
        ++saves;
        return true;
    }
    bool loadParamFromJson(const nlohmann::json& json) override
    {
        loaded = json;
        ++loads;
        return true;
    }

    nlohmann::json value = nlohmann::json::object();
    nlohmann::json loaded;
    std::atomic<int> saves{0};
    std::atomic<int> loads{0};
    std::atomic<bool> failSave{false};
};

// Collects what the program logs while it lives.
class LogCapture {
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::string text()
        {
            std::lock_guard<std::mutex> lock(mutex_);
            return m_text;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override
        {
            m_text.append(msg.payload.data(), msg.payload.size());
            m_text.push_back('\n');
        }
        void flush_() override {}

    private:
        std::string m_text;
    };

public:
    LogCapture() : m_sink(std::make_shared<Sink>())
    {
        m_logger = std::make_shared<spdlog::logger>("param-store-test", m_sink);
        m_logger->set_level(spdlog::level::trace);
        LogTap::attach(m_logger);
    }
    ~LogCapture() { LogTap::detach(m_logger); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() { return m_sink->text(); }
    std::size_t count(const std::string& needle)
    {
        const std::string all = text();
        std::size_t n = 0;
        for (std::size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) {
            ++n;
        }
        return n;
    }

private:
    std::shared_ptr<Sink> m_sink;
    std::shared_ptr<spdlog::logger> m_logger;
};

}  // namespace paramtest
