/*
 * Gives the parameter tests file helpers, a parameter object that counts its conversions, and
 * counters over captured log lines. A test takes a folder from testDir, builds a CTestParam on it,
 * sets value, then saves or loads and compares the file, loaded and the counters. Calling testDir
 * again within one test empties the same folder, so call it before placing files.
 */
#pragma once

#include "runtime/configure/CConfigure.h"
#include "runtime/paramStore/IBaseStoreParam.h"
#include "support/LogTap.h"

#include <gtest/gtest.h>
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
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on file before a
    // caller reads it or sets its time.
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
    // The backup copies live in a sibling tree, so clearing dir alone would leave old ones to be
    // restored.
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
    // Directory order is unspecified; sorting lets callers compare whole lists.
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
        // Counts conversions, not finished writes: a write cut afterwards still adds one, while
        // failSave returns before this.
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
    // Atomic because the save thread may count while the test reads.
    std::atomic<int> saves{0};
    std::atomic<int> loads{0};
    std::atomic<bool> failSave{false};
};

// Collects what the program logs while it lives.
class LogCapture {
public:
    // The messages, one a line.
    std::string text() const { return m_capture.text("%v"); }
    std::size_t count(const std::string& needle) const
    {
        const std::string all = text();
        std::size_t n = 0;
        // Resuming one character on counts overlapping matches too: "aa" is found twice in "aaa".
        for (std::size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) {
            ++n;
        }
        return n;
    }
    std::size_t atLevel(spdlog::level::level_enum level) const
    {
        std::size_t n = 0;
        for (const LogTap::Line& line : m_capture.lines()) {
            n += line.level == level ? 1 : 0;
        }
        return n;
    }

private:
    LogTap::Capture m_capture;
};

}  // namespace paramtest
