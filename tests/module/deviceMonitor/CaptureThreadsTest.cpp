// The diagnostic captures against fake "dmesg" and "tcpdump" put first on the search path: the
// kernel log appended to its file, the recorders started, stopped (SIGTERM, then SIGKILL) and
// restarted after a loss of the FPGA link noted in the network file (a dummy link in a private
// network namespace).
#include "module/deviceMonitor/CCaptureDMessageThread.h"
#include "module/deviceMonitor/CPowerOnCapturePacketThread.h"
#include "platform/CPlatformPaths.h"
#include "support/LogTap.h"
#include "support/ScopedEnv.h"
#include "support/TempRoot.h"

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool alive(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) == 0;
}

// A folder of fake tools put first on PATH for the test.
class FakeTools {
public:
    FakeTools() : m_path("PATH", (m_dir.path() / "bin").string() + ":" + std::getenv("PATH")) {}

    void tool(const std::string& name, const std::string& script)
    {
        const fs::path file = m_dir.path() / "bin" / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n" << script;
        fs::permissions(file, fs::perms::owner_all);
    }
    fs::path log() const { return m_dir.path() / "tools.log"; }

private:
    TempRoot m_dir;
    ScopedEnv m_path;
};

class CaptureThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(CPlatformPaths::rootPath("/data/local/videoProcessor"));
        fs::remove(dmesgFile());
        fs::remove(networkFile());
    }

    static fs::path dmesgFile() { return CPlatformPaths::rootPath("/data/local/videoProcessor/dmessage.txt"); }
    static fs::path networkFile() { return CPlatformPaths::rootPath("/data/local/network.txt"); }
    // The recorders a fake tcpdump noted, one line each: "<interface> <file>".
    // The two recorders of a start run side by side: sorted, "eth2" before "lo".
    std::vector<std::string> recorders() const
    {
        std::vector<std::string> lines;
        std::istringstream text(readFile(tools.log()));
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // A tcpdump that notes its interface and file and then waits to be ended.
    void recordingTcpdump(const std::string& onTerm = "")
    {
        tools.tool("tcpdump",
                   onTerm + "echo \"$2 $4 $5 $6 $7 $8 $9\" >> " + tools.log().string() + "\nexec sleep 30\n");
    }

    FakeTools tools;
    LogTap::Capture m_log;
};

}  // namespace

TEST_F(CaptureThreads, KernelLogIsAppendedWhileTheCaptureRuns)
{
    std::ofstream(dmesgFile()) << "kept\n";
    tools.tool("dmesg",
               "[ \"$1\" = \"-w\" ] || exit 3\nprintf 'kernel line\\n'\nprintf 'cut\\000lost\\n'\nexec sleep 30\n");
    CCaptureDMessageThread capture;

    // Stopped before it ever ran: nothing to close, only marked paused.
    capture.stopThread();
    EXPECT_TRUE(capture.threadIsPaused());

    capture.startThread();
    EXPECT_TRUE(waitFor([] { return readFile(dmesgFile()).find("cut") != std::string::npos; }));
    capture.stopThread();
    EXPECT_TRUE(capture.threadIsPaused());
    // A chunk is written up to its first zero byte.
    EXPECT_EQ(readFile(dmesgFile()), "kept\nkernel line\ncut");

    capture.startThread();
    EXPECT_TRUE(waitFor([] { return readFile(dmesgFile()).find("cutkernel line\ncut") != std::string::npos; }));
    capture.stopThread();
    EXPECT_EQ(readFile(dmesgFile()), "kept\nkernel line\ncutkernel line\ncut");
}

TEST_F(CaptureThreads, MissingDmesgLeavesAnIdleCapture)
{
    tools.tool("dmesg", "exit 1\n");
    CCaptureDMessageThread capture;
    capture.startThread();
    std::this_thread::sleep_for(300ms);
    capture.stopThread();
    EXPECT_TRUE(capture.threadIsPaused());
    EXPECT_EQ(readFile(dmesgFile()), "");
}

TEST_F(CaptureThreads, RecordersStartStopAndAreKilledWhenTheyIgnoreTheStop)
{
    recordingTcpdump();
    CPowerOnCapturePacketThread capture;
    capture.startTcpdump();
    ASSERT_TRUE(waitFor([this] { return recorders().size() == 2; }));
    const std::string eth2 = CPlatformPaths::rootPath("/data/local/eth2.cap");
    const std::string lo = CPlatformPaths::rootPath("/data/local/lo.cap");
    EXPECT_EQ(recorders(),
              (std::vector<std::string>{"eth2 " + eth2 + " -U -C 1024 -W 1", "lo " + lo + " -U -C 1024 -W 1"}));
    const pid_t first = capture.recorderPid(true);
    EXPECT_TRUE(alive(first));
    EXPECT_TRUE(alive(capture.recorderPid(false)));

    capture.stopTcpdump();
    EXPECT_EQ(capture.recorderPid(true), -1);
    EXPECT_EQ(capture.recorderPid(false), -1);
    EXPECT_FALSE(alive(first));
    EXPECT_NE(m_log.text("%+").find("tcpdump_eth2 process PID " + std::to_string(first) + " exited gracefully"),
              std::string::npos);

    // A recorder deaf to SIGTERM is killed after about a second.
    recordingTcpdump("trap '' TERM\n");
    capture.startTcpdump();
    ASSERT_TRUE(waitFor([this] { return recorders().size() == 4; }));
    const pid_t deaf = capture.recorderPid(true);
    const auto start = std::chrono::steady_clock::now();
    capture.stopTcpdump();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_FALSE(alive(deaf));
    EXPECT_NE(
        m_log.text("%+").find("tcpdump_eth2 process PID " + std::to_string(deaf) + " did not exit, sending SIGKILL"),
        std::string::npos);
}

TEST_F(CaptureThreads, RecorderThatEndedAtOnceIsFoundEnded)
{
    tools.tool("tcpdump", "exit 1\n");
    CPowerOnCapturePacketThread capture;
    capture.startTcpdump();
    const pid_t gone = capture.recorderPid(false);
    std::this_thread::sleep_for(200ms);
    capture.stopTcpdump();
    EXPECT_NE(m_log.text("%+").find("tcpdump_lo process PID " + std::to_string(gone) + " exited gracefully"),
              std::string::npos);
}

TEST_F(CaptureThreads, LinkLossIsNotedAndRestartsTheRecorders)
{
    recordingTcpdump();
    // The namespace is the thread's: the capture thread made from it, and the tools it runs, share it.
    std::string skipped;
    std::thread inNamespace([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            skipped = "no rights for a network namespace";
            return;
        }
        if (std::system("ip link add eth2 type dummy 2>/dev/null") != 0) {
            skipped = "no dummy links";
            return;
        }
        CPowerOnCapturePacketThread capture;
        capture.startThread();
        EXPECT_TRUE(waitFor([this] { return recorders().size() == 2; }));
        std::this_thread::sleep_for(100ms);  // the socket is bound before the first pass
        EXPECT_EQ(std::system("ip link set eth2 up"), 0);
        EXPECT_EQ(std::system("ip link set eth2 down"), 0);
        EXPECT_TRUE(
            waitFor([] { return readFile(networkFile()).find("wuq interface eth2 down\n") != std::string::npos; }));
        // The loss restarts both recorders, a second later.
        EXPECT_TRUE(waitFor([this] { return recorders().size() >= 4; }));
        capture.stopThread();
        EXPECT_TRUE(capture.threadIsPaused());
        EXPECT_EQ(capture.recorderPid(true), -1);
        EXPECT_NE(m_log.text("%+").find("wuq interface eth2 is UP"), std::string::npos);
    });
    inNamespace.join();
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}
