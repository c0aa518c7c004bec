// Every test process gets a root folder of its own, so that nothing a test
// constructs (the centre manager, log files, parameter files) touches the
// machine's /data, /tmp or /system.
#include "runtime/timer/CTimer1s.h"
#include "support/InProcessLoop.h"
#include "support/IsolatedProcess.h"
#include "support/LogTap.h"
#include "support/ThreadCensus.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
class IsolatedRoot : public ::testing::Environment {
public:
    void SetUp() override
    {
        LogTap::install();
        m_isolation = std::make_unique<IsolatedProcess>();
        ThreadCensus::install();
    }
    // The one-second tick is a process singleton whose thread outlives the tests: a tick during
    // the exit would reach receivers whose singletons are already destroyed. The service ends it
    // after its event loop; a test process ends it after its last test, with the threads of the
    // program's event loop when a test ran it in the process.
    void TearDown() override
    {
        InProcessLoop::end();
        CTimer1s::getInstance()->StopTimerThread();
    }

private:
    std::unique_ptr<IsolatedProcess> m_isolation;
};

[[maybe_unused]] ::testing::Environment* const g_isolatedRoot = ::testing::AddGlobalTestEnvironment(new IsolatedRoot);
}  // namespace
