// Every test process gets a root folder of its own, so that nothing a test
// constructs (the centre manager, log files, parameter files) touches the
// machine's /data, /tmp or /system.
#include "support/IsolatedProcess.h"
#include "support/LogTap.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
class IsolatedRoot : public ::testing::Environment {
public:
    void SetUp() override
    {
        LogTap::install();
        m_isolation = std::make_unique<IsolatedProcess>();
    }
    void TearDown() override {}

private:
    std::unique_ptr<IsolatedProcess> m_isolation;
};

[[maybe_unused]] ::testing::Environment* const g_isolatedRoot = ::testing::AddGlobalTestEnvironment(new IsolatedRoot);
}  // namespace
