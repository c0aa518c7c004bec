/*
 * Covers process lookup and killing, init service requests, gzip detection and the parsing of
 * digit groups. The fixture tests swap in fakes that record what is asked of them, while one plain
 * test forks a child and kills it for real. The gzip cases work on files in a temporary directory,
 * and the parsing cases on a prefilled buffer that shows which bytes were written.
 */
#include "runtime/utils/Cutils.h"

#include "platform/process/CProcessPlatform.h"
#include "platform/process/IInitServiceController.h"
#include "platform/process/IProcessControl.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <fstream>
#include <map>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Answers lookups from a map, with -1 for an unknown name, and records each kill without sending a
// signal, so made-up pids such as 4242 are harmless.
class FakeProcessControl : public IProcessControl {
public:
    int findPidByName(const std::string& name) override
    {
        auto it = pids.find(name);
        return it == pids.end() ? -1 : it->second;
    }
    bool killProcess(int pid) override
    {
        killed.push_back(pid);
        return true;
    }
    std::map<std::string, int> pids;
    std::vector<int> killed;
};

class FakeInitServices : public IInitServiceController {
public:
    void startService(const std::string& name) override { requests.push_back("start " + name); }
    void stopService(const std::string& name) override { requests.push_back("stop " + name); }
    std::vector<std::string> requests;
};

// CProcessPlatform holds the installed objects beyond one test, so the destructor takes the fakes
// out again; otherwise they could answer the test below that needs a real process. The member
// initialisers run before the constructor body, so both pointers are set when they are installed.
class CutilsProcessTest : public ::testing::Test {
protected:
    CutilsProcessTest()
    {
        CProcessPlatform::setProcessControl(processes);
        CProcessPlatform::setInitServices(services);
    }
    ~CutilsProcessTest() override
    {
        CProcessPlatform::setProcessControl(nullptr);
        CProcessPlatform::setInitServices(nullptr);
    }
    std::shared_ptr<FakeProcessControl> processes = std::make_shared<FakeProcessControl>();
    std::shared_ptr<FakeInitServices> services = std::make_shared<FakeInitServices>();
};

}  // namespace

TEST_F(CutilsProcessTest, KillOnlyWhatIsFound)
{
    // Pid 0 is the dangerous answer: kill(0, ...) signals the caller's whole process group. It
    // must be refused before killProcess is reached, just like -1.
    processes->pids = {{"kvoprocessortools", 4242}, {"zero", 0}};

    EXPECT_EQ(Cutils::findProgramPid("kvoprocessortools"), 4242);
    EXPECT_EQ(Cutils::findProgramPid("nobody"), -1);

    EXPECT_FALSE(Cutils::killPorcess("nobody"));
    EXPECT_FALSE(Cutils::killPorcess("zero"));
    EXPECT_THAT(processes->killed, IsEmpty());

    EXPECT_TRUE(Cutils::killPorcess("kvoprocessortools"));
    EXPECT_THAT(processes->killed, ElementsAre(4242));
}

TEST_F(CutilsProcessTest, InitServiceRequestsAlwaysSucceed)
{
    EXPECT_TRUE(Cutils::stopProcess("kvoprocessortools"));
    // The name arrives as one unchanged string, with the semicolon as plain text, and the call
    // returns true as soon as the request is handed over.
    EXPECT_TRUE(Cutils::startProcess("name; reboot"));
    EXPECT_THAT(services->requests, ElementsAre("stop kvoprocessortools", "start name; reboot"));
}

TEST(Cutils, KillsARealProcessByItsName)
{
    // Linux keeps at most 15 characters of a process name. Five letters and up to five digits fit,
    // so the lookup can match the full name; pid 4123456 gives "vkill23456".
    const std::string name = "vkill" + std::to_string(getpid() % 100000);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child renames itself before it writes the byte, so once the parent's read returns,
        // the new name is in place. Without this order the lookup could run too early.
        prctl(PR_SET_NAME, name.c_str());
        char byte = 1;
        (void)!write(ready[1], &byte, 1);
        // pause returns after a handled signal, so the loop keeps the child here and out of the
        // rest of the test.
        while (true) {
            pause();
        }
    }
    // With the parent's write end closed, a child that dies early makes the read return 0 instead
    // of blocking forever.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);

    EXPECT_EQ(Cutils::findProgramPid(name), child);
    const bool killed = Cutils::killPorcess(name);
    // If the kill under test failed, the child would never end and waitpid would hang, so it is
    // ended here and the failure is reported afterwards.
    if (!killed) {
        kill(child, SIGKILL);
    }
    int status = 0;
    // Waiting also reaps the child, so its process entry is gone before the last lookup expects
    // -1.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(killed);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(Cutils::findProgramPid(name), -1);
}

TEST(Cutils, IsGzipLooksAtTheContentNotTheName)
{
    TempRoot root;
    const std::string gz = (root / "real; rm -rf x.gz").string();
    gzFile out = gzopen(gz.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    gzputs(out, "hello");
    gzclose(out);
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(root / name, std::ios::binary) << bytes;
        return (root / name).string();
    };

    struct Case {
        std::string path;
        bool gzip;
    };
    // The two bytes 1F 8B in this order are enough, even with no valid stream after them. One byte
    // alone, an empty file, a missing path and a directory all count as not gzip.
    for (const Case& c : {Case{gz, true}, Case{write("magic only", "\x1f\x8b"), true},
                          Case{write("a gzip file.txt", "plain text"), false}, Case{write("half", "\x1f"), false},
                          Case{write("empty", ""), false}, Case{write("swapped", "\x8b\x1f"), false},
                          Case{(root / "missing").string(), false}, Case{root.path().string(), false}}) {
        EXPECT_EQ(Cutils::isGzip(c.path), c.gzip) << c.path;
    }
}

TEST(Cutils, StringToByteGroupReadsWholeGroupsOnly)
{
    struct Case {
        std::string text;
        std::size_t bufferLength;
        std::vector<std::uint8_t> expected;  // the first bytes of a buffer prefilled with 0xAA
    };
    for (const Case& c : {
             // A group is two digits and one separator, so the final 65 is dropped here for want
             // of a third character, while the next case ends in a space and keeps it. In "A1 9z
             // ", A is 0x41 and gives 1, and z is 0x7A and gives 10, hence 0x11 and 0x9A.
             Case{"21 43 65", 16, {0x21, 0x43, 0xAA, 0xAA}},
             Case{"21 43 65 ", 16, {0x21, 0x43, 0x65, 0xAA}},
             Case{"21 43 65 ", 1, {0x21, 0xAA, 0xAA, 0xAA}},
             Case{":? <=-", 16, {0xAF, 0xCD, 0xAA, 0xAA}},  // : to ? stand for 10 to 15
             Case{"A1 9z ", 16, {0x11, 0x9A, 0xAA, 0xAA}},  // only the low nibbles count
             Case{"2", 16, {0xAA, 0xAA, 0xAA, 0xAA}},
         }) {
        std::vector<std::uint8_t> buffer(16, 0xAA);
        Cutils::StringToByteGroup(buffer.data(), c.bufferLength, c.text);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 4), c.expected) << c.text;
        EXPECT_TRUE(std::all_of(buffer.begin() + 4, buffer.end(), [](std::uint8_t b) { return b == 0xAA; }));
    }
    // A null buffer must be ignored; the test passes if the call returns.
    Cutils::StringToByteGroup(nullptr, 16, "21 43 ");
}
