// The long part of a factory reset: its progress in order, the web application's scripts, one
// operation at a time, the default address when the network is not kept.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/progress/CDetect008a.h"
#include "module/progress/CResetFactory.h"
#include "platform/CPlatformPaths.h"
#include "platform/process/CCommandRecorder.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/web/CWebApplication.h"
#include "runtime/app/CCenterManager.h"
#include "support/CapturedPushes.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

class ResetFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CCenterManager::getInstance();
        CProcessPlatform::setCommandRunner(recorder);
        CResetFactory::setSleeper([this](std::chrono::milliseconds d) {
            std::lock_guard<std::mutex> lock(mutex);
            sleeps.push_back(d);
            if (onSleep) {
                auto once = std::move(onSleep);
                onSleep = nullptr;
                once();
            }
        });
    }
    void TearDown() override
    {
        CResetFactory::setSleeper(nullptr);
        CProcessPlatform::setCommandRunner(nullptr);
        std::filesystem::remove(CPlatformPaths::rootPath(CResetFactory::kRestoreScript));
    }

    static std::vector<std::pair<uint16_t, uint16_t>> progressOf(const CapturedPushes& pushes)
    {
        std::vector<std::pair<uint16_t, uint16_t>> all;
        for (const auto& call : pushes.objects()) {
            for (const auto& object : call) {
                if (auto* p = dynamic_cast<CUpload008a*>(object.get())) {
                    EXPECT_EQ(p->getStatus(), DeviceWorkStatus_FactoryReset);
                    EXPECT_EQ(p->getCmdID(), 0x0A0B);
                    all.emplace_back(p->getProcessInfo().state, p->getProcessInfo().progress);
                }
            }
        }
        return all;
    }
    bool ran(const std::vector<std::string>& argv) const
    {
        const auto all = recorder->recorded();
        return std::find(all.begin(), all.end(), argv) != all.end();
    }

    std::shared_ptr<CCommandRecorder> recorder = std::make_shared<CCommandRecorder>();
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> sleeps;
    std::function<void()> onSleep;
};

tagSInterface webHost()
{
    tagSInterface from;
    from.bev = reinterpret_cast<bufferevent*>(0x2000);
    from.generation = 3;
    from.source = CResetFactory::kWebSource;
    return from;
}

}  // namespace

TEST_F(ResetFactoryTest, ProgressStepsThenTheWebRestoreThenDone)
{
    const std::string restore = CPlatformPaths::rootPath(CResetFactory::kRestoreScript);
    std::filesystem::create_directories(std::filesystem::path(restore).parent_path());
    std::ofstream(restore) << "#!/bin/sh\n";
    // The web application's users: a reset that keeps none takes them.
    ASSERT_EQ(CWebApplication::runBackupScript({"-rkeepuser"}), 0);
    const std::string database =
        CPlatformPaths::rootPath(CWebApplication::kDatabaseFolder) + "/" + CWebApplication::kDatabaseName;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    const auto users = [db] {
        int count = -1;
        sqlite3_exec(
            db, "SELECT count(*) FROM users;",
            [](void* out, int, char** values, char**) {
                *static_cast<int*>(out) = std::atoi(values[0]);
                return 0;
            },
            &count, nullptr);
        return count;
    };
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO users VALUES('admin', 'owner');", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(users(), 1);

    CapturedPushes pushes;
    CResetFactory reset(0x0A0B, webHost());
    reset.setKeepUser(false);
    reset.updateProcessInfo();

    const std::vector<std::pair<uint16_t, uint16_t>> expected = {{255, 0},    {255, 2000}, {255, 4000},
                                                                 {255, 6000}, {255, 8000}, {0, 10000}};
    EXPECT_EQ(progressOf(pushes), expected);
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(5, 1s));
    EXPECT_TRUE(ran({"chmod", "777", restore}));
    EXPECT_TRUE(ran({"sh", restore, "-r", "restoreall"}));
    EXPECT_EQ(users(), 0);
    sqlite3_close(db);
    EXPECT_TRUE(ran({"sync"}));
    EXPECT_TRUE(std::filesystem::is_directory(CPlatformPaths::rootPath(CResetFactory::kThumbnailDir)));
}

TEST_F(ResetFactoryTest, OnlyTheWebApplicationsOwnRequestRunsItsRestoreScript)
{
    const std::string restore = CPlatformPaths::rootPath(CResetFactory::kRestoreScript);
    std::filesystem::create_directories(std::filesystem::path(restore).parent_path());
    std::ofstream(restore) << "#!/bin/sh\n";
    tagSInterface host = webHost();
    host.source = 3;
    CResetFactory reset(0x0A0B, host);
    reset.updateProcessInfo();
    EXPECT_FALSE(ran({"sh", restore, "-r", "keepuser"}));
    EXPECT_TRUE(ran({"sync"}));
}

TEST_F(ResetFactoryTest, ASecondResetWhileOneRunsOnlyLogs)
{
    CapturedPushes pushes;
    hostframe_test::LogCapture log;
    CResetFactory first(0x0A0B, webHost());
    CResetFactory second(0x0A0B, webHost());
    onSleep = [&second] { second.updateProcessInfo(); };
    first.updateProcessInfo();
    EXPECT_EQ(log.count(spdlog::level::err, "The device is undergoing reset factory operations"), 1u);
    EXPECT_EQ(progressOf(pushes).size(), 6u) << "the second adds no progress";

    // Once the first is done, a reset runs again.
    pushes.clear();
    second.updateProcessInfo();
    EXPECT_EQ(progressOf(pushes).size(), 6u);
}

TEST_F(ResetFactoryTest, WithoutKeepingTheNetworkTheDefaultAddressIsAppliedAndAnnounced)
{
    CapturedPushes pushes;
    CResetFactory reset(0x0A0B, webHost());
    reset.setKeepNetwork(false);
    reset.updateProcessInfo();
    bool announced = false;
    for (int i = 0; i < 200 && !announced; ++i) {
        for (const auto& call : pushes.names()) {
            announced = announced || call == std::vector<std::string>{"CUpload0061"};
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(announced);
}
