#include "platform/process/CLinuxProcessControl.h"
#include "support/ScopedSysRoot.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

void addProcess(const fs::path& proc, const std::string& pid, const std::string& comm, const std::string& cmdline)
{
    fs::create_directories(proc / pid);
    std::ofstream(proc / pid / "comm") << comm << '\n';
    std::ofstream(proc / pid / "cmdline", std::ios::binary) << cmdline;
}

}  // namespace

TEST(CLinuxProcessControl, FindsTheLowestPidWithExactlyThatName)
{
    TempRoot sys;
    ScopedSysRoot scope(sys.path());
    const fs::path proc = sys / "proc";
    addProcess(proc, "300", "foo", std::string("/bin/foo\0-a\0", 12));
    addProcess(proc, "120", "foo", std::string("foo\0", 4));
    addProcess(proc, "88", "foobar", std::string("/bin/foobar\0", 12));
    addProcess(proc, "50", "kthreadd", "");
    // The kernel cuts names to 15 characters; argv[0] still has the whole one.
    addProcess(proc, "77", "kvoprocessortoo", std::string("/system/bin/kvoprocessortools\0--daemon\0", 39));
    addProcess(proc, "self", "foo", "foo");
    addProcess(proc, "12x", "foo", "foo");

    CLinuxProcessControl control;
    struct Case {
        const char* name;
        int pid;
    };
    for (const Case& c :
         {Case{"foo", 120}, Case{"fo", -1}, Case{"foobar", 88}, Case{"kthreadd", 50}, Case{"kvoprocessortools", 77},
          Case{"kvoprocessortoo", 77}, Case{"", -1}, Case{"bin", -1}, Case{"missing", -1}}) {
        EXPECT_EQ(control.findPidByName(c.name), c.pid) << c.name;
    }
}

TEST(CLinuxProcessControl, NoProcessTableFindsNothing)
{
    TempRoot sys;
    ScopedSysRoot scope(sys.path());
    EXPECT_EQ(CLinuxProcessControl().findPidByName("init"), -1);
}

TEST(CLinuxProcessControl, KillsWithSigkillAndNeverABroadcastPid)
{
    CLinuxProcessControl control;
    // 0 and -1 would signal a whole process group or every process.
    EXPECT_FALSE(control.killProcess(0));
    EXPECT_FALSE(control.killProcess(-1));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        while (true) {
            pause();
        }
    }
    const bool killed = control.killProcess(child);
    if (!killed) {
        kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(killed);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_FALSE(control.killProcess(child));  // reaped: no such process any more
}
