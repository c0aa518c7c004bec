/*
 * Checks what CLog puts into its three files and which loggers it hands out. Each test initialises
 * CLog in a fresh temporary directory, logs some lines, and reads the files back as text. A flush
 * comes before the read except where the test is about a line that must arrive without one.
 */
#include "runtime/log/CLog.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

class CLogTest : public ::testing::Test {
protected:
    void SetUp() override { CLog::init("DevName", m_dir.path().string()); }
    // Runs before m_dir is destroyed, so pending lines are written while the directory still
    // exists.
    void TearDown() override { CLog::sys_flush(); }

    std::string file(const char* name) { return readFile(m_dir.path() / name); }

    TempRoot m_dir;
};

TEST_F(CLogTest, FanOutOfTheWriteToFlags)
{
    CLog::sys_info("sys line {}", 1);
    CLog::app_info("app line {}", 2);
    CLog::dev_info("dev line {}", 3);
    CLog::sys_flush();  // flushes the three files (every flag-1 logger)

    struct Expect {
        const char* text;
        bool sys, app, dev;
    };
    for (const Expect& e : {Expect{"sys line 1", true, true, true}, Expect{"app line 2", false, true, true},
                            Expect{"dev line 3", false, false, true}}) {
        EXPECT_EQ(file("syslog.txt").find(e.text) != std::string::npos, e.sys) << e.text;
        EXPECT_EQ(file("applog.txt").find(e.text) != std::string::npos, e.app) << e.text;
        EXPECT_EQ(file("devlog.txt").find(e.text) != std::string::npos, e.dev) << e.text;
    }
}

TEST_F(CLogTest, LinesCarryTheDeviceNameAndLevel)
{
    CLog::sys_info("pattern check");
    CLog::sys_flush();
    const std::string text = file("syslog.txt");
    // "[YYYY-mm-dd HH:MM:SS.mmm] DevName[info][th ID:<tid>] pattern check"
    EXPECT_TRUE(std::regex_search(
        text, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] DevName\[info\]\[th ID:\d+\] pattern check)")))
        << text;
}

TEST_F(CLogTest, SystemErrorsReachTheDiskAtOnce)
{
    CLog::sys_error("urgent {}", "failure");
    // Read without a flush, so the error must already be in the file when sys_error returns.
    EXPECT_NE(file("syslog.txt").find("urgent failure"), std::string::npos);
}

TEST_F(CLogTest, GetLoggerLists)
{
    // The null entry shows that getLogger replaces the list instead of adding to it; the unknown
    // level 3 leaves it empty.
    std::vector<std::shared_ptr<spdlog::logger>> out{nullptr};
    CLog::getLogger(3, out);
    EXPECT_TRUE(out.empty());
    CLog::getLogger(CLog::SYS, out);
    EXPECT_EQ(out.size(), 3u);
    CLog::getLogger(CLog::APP, out);
    EXPECT_EQ(out.size(), 2u);
    CLog::getLogger(CLog::DEV, out);
    EXPECT_EQ(out.size(), 1u);
}
