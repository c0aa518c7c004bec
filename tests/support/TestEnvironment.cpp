// Every test process gets a root folder of its own, so that nothing a test
// constructs (the centre manager, log files, parameter files) touches the
// machine's /data, /tmp or /system.
#include "support/IsolatedProcess.h"
#include "support/LogTap.h"

#include "module/base/network/CNetworkUtils.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
class IsolatedRoot : public ::testing::Environment {
public:
    void SetUp() override
    {
        LogTap::install();
        m_isolation = std::make_unique<IsolatedProcess>();
        // Network settings wait for the platform's network app to take them; a test process
        // only records the commands, so there is nothing to wait for (a device root built
        // where eth0 has no address would otherwise wait a second).
        CNetworkUtils::setSleepForTesting([](std::chrono::milliseconds) {});
    }
    void TearDown() override {}

private:
    std::unique_ptr<IsolatedProcess> m_isolation;
};

[[maybe_unused]] ::testing::Environment* const g_isolatedRoot = ::testing::AddGlobalTestEnvironment(new IsolatedRoot);
}  // namespace
