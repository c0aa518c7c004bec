#include "CUdpConfigAdb.h"

#include "ToolsTestRoot.h"

#include "platform/process/IInitServiceController.h"

#include <gmock/gmock.h>

namespace kvotest {
namespace {

using ::testing::ElementsAre;

// Notes start and stop requests in one list, so that their order can be checked too.
class CFakeInitServices : public IInitServiceController {
public:
    void startService(const std::string& name) override { requests.push_back("start " + name); }
    void stopService(const std::string& name) override { requests.push_back("stop " + name); }
    std::vector<std::string> requests;
};

class UdpConfigAdbTest : public ToolsTestRoot {
protected:
    UdpConfigAdbTest() { CProcessPlatform::setInitServices(services); }
    ~UdpConfigAdbTest() override { CProcessPlatform::setInitServices(nullptr); }

    std::optional<std::string> send(const std::string& datagram, bool loopback = true)
    {
        // The length is passed along with the bytes, so zero bytes inside a datagram reach the
        // server.
        return server.answer(datagram.data(), datagram.size(), loopback);
    }

    std::shared_ptr<CFakeInitServices> services = std::make_shared<CFakeInitServices>();
    CUdpConfigAdb server;
};

TEST_F(UdpConfigAdbTest, VariantCommandsWriteTheDeviceIdAndStopTheMainProgram)
{
    const std::pair<std::string, std::string> cases[] = {
        {"start Moraine VoraService", R"({"deviceId":35})"},
        {"start Tessel VoraService", R"({"deviceId":38})"},
        {"start Quillon VoraService", R"({"deviceId":39})"},
    };
    // The configuration is written into this folder; the next test shows what happens when it
    // cannot be one.
    fs::create_directories(inRoot("/data/local/videoProcessor"));
    for (const auto& [command, content] : cases) {
        SCOPED_TRACE(command);
        // The rows share one fixture, so an earlier row's sync or kill would otherwise be counted
        // here.
        commands->clear();
        CMachineActions::clearRecordedForTesting();
        EXPECT_EQ(send(command), command + " is ok");
        EXPECT_EQ(readText(inRoot("/data/local/videoProcessor/defaultConfig.json")), content);
        EXPECT_THAT(CMachineActions::recorded(), ElementsAre("kill VoraService"));
        EXPECT_THAT(commands->recorded(), ElementsAre(ElementsAre("sync")));
    }
}

TEST_F(UdpConfigAdbTest, VariantThatCannotBeWrittenFailsAndLeavesTheMainProgramRunning)
{
    // A plain file in the folder's place makes any write below it fail, whatever rights the test
    // runs with.
    writeText(inRoot("/data/local/videoProcessor"), "a file where the folder belongs");
    EXPECT_EQ(send("start Tessel VoraService"), "start Tessel VoraService is failed");
    // The program is stopped only after the new id is stored; stopping it on a failure would gain
    // nothing.
    EXPECT_TRUE(CMachineActions::recorded().empty());
}

TEST_F(UdpConfigAdbTest, ClearAllDataEmptiesTheSavedParametersAndStopsTheMainProgram)
{
    const fs::path saved = inRoot("/data/local/videoProcessor/saveParam");
    writeText(saved / "screen.json", "{}");
    // A hidden file and a nested folder show that clearing goes beyond the plain files at the top.
    writeText(saved / ".hidden", "x");
    writeText(saved / "sub" / "deep.json", "{}");
    writeText(inRoot("/data/local/videoProcessor/keep.json"), "{}");

    // 14 characters, one zero byte and 14 more make the 29 bytes. The command ends at the zero
    // byte, so what follows does not spoil the match.
    EXPECT_EQ(send(std::string("clear all data\0trailing bytes", 29)), "clear all data is ok");
    // The folder itself stays and only its content goes; files next to it are kept.
    EXPECT_TRUE(fs::is_directory(saved));
    EXPECT_TRUE(fs::is_empty(saved));
    EXPECT_TRUE(fs::exists(inRoot("/data/local/videoProcessor/keep.json")));
    EXPECT_THAT(CMachineActions::recorded(), ElementsAre("kill VoraService"));
}

TEST_F(UdpConfigAdbTest, AdbOnSetsThePortAndRestartsTheDebugService)
{
    EXPECT_EQ(send("kvo adb on"), "set adb ok");
    EXPECT_EQ(property("service.adb.tcp.port"), "5555");
    // Stop comes before start, so that the service comes up anew with the port just set.
    EXPECT_THAT(services->requests, ElementsAre("stop adbd", "start adbd"));
    EXPECT_THAT(commands->recorded(), ElementsAre(ElementsAre("sync")));
}

TEST_F(UdpConfigAdbTest, TextsOutsideTheTableRunNothing)
{
    // Near misses: the match is exact in case and in length, so a trailing line end or space is
    // enough to fail. In the last text the zero byte stands first, which leaves an empty command
    // in a datagram of 11 bytes; unlike a datagram of length 0, it is answered.
    const std::string cases[] = {
        "kvo adb on\n",         "kvo adb on ",
        "KVO ADB ON",           "start Larkin VoraService",
        std::string(2000, 'a'), std::string("\0kvo adb on", 11),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(send(text), "cmd str is invalid");
    }
    EXPECT_TRUE(commands->recorded().empty()) << "not even sync";
    EXPECT_TRUE(services->requests.empty());
    EXPECT_FALSE(fs::exists(inRoot("/data/property/service.adb.tcp.port")));
}

TEST_F(UdpConfigAdbTest, EmptyDatagramGetsNoReply)
{
    // No reply is not the same as an empty reply: nullopt means that nothing is to be sent.
    EXPECT_EQ(send(""), std::nullopt);
    EXPECT_TRUE(commands->recorded().empty());
}

TEST_F(UdpConfigAdbTest, UpgradeNoticeIsTakenOnlyFromLoopback)
{
    // The name has to be found in the process table, as the notice does nothing but sync
    // otherwise.
    processes->pids["VoraService"] = 4242;
    writeText(inRoot("/system/bin/VoraService"), "old");

    // The same text from elsewhere gets the failed reply and stops nothing.
    EXPECT_EQ(send("VoraService upgrade done", false), "VoraService upgrade done is failed");
    EXPECT_TRUE(CMachineActions::recorded().empty());

    // No package waiting: the running program is only stopped.
    EXPECT_EQ(send("VoraService upgrade done", true), "VoraService upgrade done is ok");
    EXPECT_THAT(CMachineActions::recorded(), ElementsAre("kill VoraService"));
    // The property stays unwritten when no package was installed.
    EXPECT_EQ(property("sys.kvo.boot_VoraService"), std::nullopt);
}

TEST_F(UdpConfigAdbTest, UpgradeNoticeWithoutARunningMainProgramOnlySyncs)
{
    // The waiting package must survive: with no main program found, the notice neither installs
    // nor removes it.
    writeText(inRoot("/data/local/videoProcessor/update.tar.gz"), "waiting");
    EXPECT_EQ(send("VoraService upgrade done"), "VoraService upgrade done is ok");
    EXPECT_THAT(commands->recorded(), ElementsAre(ElementsAre("sync")));
    EXPECT_TRUE(CMachineActions::recorded().empty());
    EXPECT_TRUE(fs::exists(inRoot("/data/local/videoProcessor/update.tar.gz")));
}

// Each block restores the variable at its end, so the three settings do not affect one another.
TEST(UdpConfigAdbPort, PortFollowsTheSetting)
{
    {
        CScopedEnv unset("VORA_TOOLS_PORT", std::nullopt);
        EXPECT_EQ(CUdpConfigAdb::port(), 9100);
    }
    {
        CScopedEnv moved("VORA_TOOLS_PORT", "19100");
        EXPECT_EQ(CUdpConfigAdb::port(), 19100);
    }
    {
        CScopedEnv bad("VORA_TOOLS_PORT", "70000");
        // 70000 is above 65535, the highest port number, so the default is used instead of a
        // cut-down value.
        EXPECT_EQ(CUdpConfigAdb::port(), 9100);
    }
}

}  // namespace
}  // namespace kvotest
