#include "platform/process/CInitServiceRecorder.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

TEST(CInitServiceRecorder, AppendsRequestsToTheConfiguredLog)
{
    TempRoot root;
    const std::string log = (root / "init.log").string();
    CInitServiceRecorder recorder;

    unsetenv("VORA_INIT_SERVICE_LOG");
    recorder.startService("early");
    EXPECT_FALSE(std::filesystem::exists(log));

    std::ofstream(log) << "start before\n";
    setenv("VORA_INIT_SERVICE_LOG", log.c_str(), 1);
    recorder.stopService("kvoprocessortools");
    recorder.startService("kvoprocessortools");
    unsetenv("VORA_INIT_SERVICE_LOG");

    std::ifstream in(log);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(text, "start before\nstop kvoprocessortools\nstart kvoprocessortools\n");
}
