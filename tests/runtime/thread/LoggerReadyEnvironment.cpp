#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

namespace {

// The logger registry is built on its first use, inside the logging library, which the thread
// sanitizer cannot see into. The program builds it before it starts any thread; do the same before
// any test does, so that a test starting threads first is not reported for that build.
class LoggerReady : public ::testing::Environment {
public:
    void SetUp() override { spdlog::default_logger(); }
};

const ::testing::Environment* const loggerReady = ::testing::AddGlobalTestEnvironment(new LoggerReady);

}  // namespace
