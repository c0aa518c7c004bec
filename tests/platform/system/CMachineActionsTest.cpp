#include "platform/process/CProcessPlatform.h"
#include "platform/process/IProcessControl.h"
#include "platform/system/CMachineActions.h"

#include "support/ScopedEnv.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FakeProcessControl : public IProcessControl {
public:
    int findPidByName(const std::string& name) override
    {
        const auto it = pids.find(name);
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

// Enabled machine actions against a fake process table; nothing of the real machine is touched.
class CMachineActionsEnabledTest : public ::testing::Test {
protected:
    CMachineActionsEnabledTest()
    {
        CProcessPlatform::setProcessControl(m_processes);
        CMachineActions::clearRecordedForTesting();
    }
    ~CMachineActionsEnabledTest() override
    {
        CProcessPlatform::setProcessControl(nullptr);
        CMachineActions::clearRecordedForTesting();
    }

    ScopedEnv m_enabled{"VORA_MACHINE_ACTIONS", "1"};
    std::shared_ptr<FakeProcessControl> m_processes = std::make_shared<FakeProcessControl>();
};

TEST_F(CMachineActionsEnabledTest, KillEndsOnlyAProcessThatIsFoundByItsName)
{
    ASSERT_TRUE(CMachineActions::enabled());
    m_processes->pids = {{"kvoprocess", 412}, {"other", 9}};

    CMachineActions::killProcessByName("absent");
    EXPECT_TRUE(m_processes->killed.empty());
    CMachineActions::killProcessByName("kvoprocess");
    EXPECT_EQ(m_processes->killed, std::vector<int>{412});
    EXPECT_THAT(CMachineActions::recorded(), ::testing::ElementsAre("kill absent", "kill kvoprocess"));
}

TEST_F(CMachineActionsEnabledTest, ChmodOpensTheWholeTree)
{
    TempRoot root;
    const fs::path tree = root / "tools";
    fs::create_directories(tree / "sub");
    std::ofstream(tree / "sub" / "file") << "x";
    for (const fs::path& p : {tree / "sub" / "file", tree / "sub", tree}) {
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    }

    CMachineActions::chmodAllRWX(tree.string());
    for (const fs::path& p : {tree, tree / "sub", tree / "sub" / "file"}) {
        EXPECT_EQ(fs::status(p).permissions(), fs::perms::all) << p;
    }
}

TEST(CMachineActionsDisabledTest, RemountsAreOnlyRecordedInOrder)
{
    ScopedEnv disabled("VORA_MACHINE_ACTIONS", std::nullopt);
    CMachineActions::clearRecordedForTesting();
    ASSERT_FALSE(CMachineActions::enabled());

    CMachineActions::remountRootReadWrite();
    CMachineActions::remountRootReadOnly();
    EXPECT_THAT(CMachineActions::recorded(), ::testing::ElementsAre("remount-rw /", "remount-ro /"));
    CMachineActions::clearRecordedForTesting();
}

}  // namespace
