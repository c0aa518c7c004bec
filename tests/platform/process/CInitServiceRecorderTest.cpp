/*
 * Checks that start and stop requests are appended in order, one line each, to the log named by an
 * environment variable.
 */
#include "platform/process/CInitServiceRecorder.h"

#include "platform/CEnvironment.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

TEST(CInitServiceRecorder, AppendsRequestsToTheConfiguredLog)
{
    TempRoot root;
    const std::string log = (root / "init.log").string();
    CInitServiceRecorder recorder;

    CEnvironment::set("VORA_INIT_SERVICE_LOG", std::nullopt);
    recorder.startService("early");
    EXPECT_FALSE(std::filesystem::exists(log));

    // The temporary stream closes at the end of this statement, so its line is in the file before
    // the recorder appends.
    std::ofstream(log) << "start before\n";
    // Set after construction, so the recorder must not fix its path when created.
    CEnvironment::set("VORA_INIT_SERVICE_LOG", log);
    recorder.stopService("kvoprocessortools");
    recorder.startService("kvoprocessortools");
    CEnvironment::set("VORA_INIT_SERVICE_LOG", std::nullopt);

    std::ifstream in(log);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(text, "start before\nstop kvoprocessortools\nstart kvoprocessortools\n");
}
