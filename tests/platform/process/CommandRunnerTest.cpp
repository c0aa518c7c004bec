#include "platform/process/CCommandRecorder.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/CSpawnCommandRunner.h"

#include "support/ScopedEnv.h"
#include "support/TempRoot.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using Argv = std::vector<std::string>;

TEST(CSpawnCommandRunner, ReportsTheExitStatusAndNeverUsesAShell)
{
    TempRoot root;
    const auto marker = root.path() / "marker";
    CSpawnCommandRunner runner;
    EXPECT_EQ(runner.run({"true"}), 0);
    EXPECT_EQ(runner.run({"false"}), 1);
    EXPECT_EQ(runner.run({"sh", "-c", "exit 7"}), 7);
    EXPECT_EQ(runner.run({"vora-no-such-program"}), -1);
    EXPECT_EQ(runner.run({}), -1);
    // Shell syntax in an argument is one argument: nothing is run or created.
    EXPECT_EQ(runner.run({"test", "-e", "x; touch " + marker.string()}), 1);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(CCommandRecorder, RecordsInOrderBoundedAndAppendsToTheLog)
{
    TempRoot root;
    const std::string log = (root.path() / "commands.log").string();
    CCommandRecorder recorder(3);
    {
        ScopedEnv env("VORA_COMMAND_LOG", log);
        EXPECT_EQ(recorder.run({"ip", "route", "del", "default"}), 3);
        EXPECT_EQ(recorder.run({"am", "--es", "a b", "\"q\""}), 3);
    }
    EXPECT_EQ(recorder.recorded(),
              (std::vector<Argv>{{"ip", "route", "del", "default"}, {"am", "--es", "a b", "\"q\""}}));
    std::ifstream in(log);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(text, "[\"ip\",\"route\",\"del\",\"default\"]\n[\"am\",\"--es\",\"a b\",\"\\\"q\\\"\"]\n");

    recorder.clear();
    for (std::size_t i = 0; i < CCommandRecorder::kMaxRecorded + 5; ++i) {
        recorder.run({"true"});
    }
    EXPECT_EQ(recorder.recorded().size(), CCommandRecorder::kMaxRecorded);
}

// A periodic path records the same commands again and again: each shows in
// the log once, and so does a full record.
TEST(CCommandRecorder, LogsEachCommandAndAFullRecordOnce)
{
    hostframe_test::LogCapture log;
    CCommandRecorder recorder;
    for (int i = 0; i < 3; ++i) {
        recorder.run({"ip", "route", "del", "default"});
        recorder.run({"ip", "route", "add", "default"});
    }
    EXPECT_EQ(log.count(spdlog::level::info, "CCommandRecorder: ip route del default recorded, not run"), 1u);
    EXPECT_EQ(log.count(spdlog::level::info, "CCommandRecorder: ip route add default recorded, not run"), 1u);
    for (std::size_t i = 0; i < CCommandRecorder::kMaxRecorded; ++i) {
        recorder.run({"echo", std::to_string(i)});
    }
    EXPECT_EQ(log.count(spdlog::level::info, "CCommandRecorder: record full"), 1u);
    EXPECT_EQ(log.count(spdlog::level::warn, "CCommandRecorder"), 0u);
    EXPECT_EQ(log.count(spdlog::level::info, "CCommandRecorder: echo 3 recorded, not run"), 1u);
    EXPECT_EQ(recorder.recorded().size(), CCommandRecorder::kMaxRecorded);
}

TEST(CProcessPlatform, CommandsAreOnlyRecordedUnlessMachineActionsAreEnabled)
{
    ScopedEnv off("VORA_MACHINE_ACTIONS", std::nullopt);
    CProcessPlatform::setCommandRunner(nullptr);
    EXPECT_NE(dynamic_cast<CCommandRecorder*>(CProcessPlatform::commandRunner().get()), nullptr);
}
