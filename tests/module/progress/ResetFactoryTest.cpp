// The long part of a factory reset: its progress in order on the injected sleep, the web
// application's scripts and their outcome in the final status, the full state pushed and the
// parameters saved, one reset at a time, the default address when the network is not kept.
#include "core/libevent/CLibevent.h"
#include "core/libevent/CTcpHostChannel.h"
#include "module/base/network/CNetworkUtils.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/progress/CDetect008a.h"
#include "module/progress/CResetFactory.h"
#include "platform/CPlatformPaths.h"
#include "platform/process/CCommandRecorder.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/web/CWebApplication.h"
#include "runtime/app/CCenterManager.h"
#include "support/CapturedPushes.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <event2/bufferevent.h>
#include <event2/event.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Progress = std::vector<std::pair<uint16_t, uint16_t>>;

// Runs whole factory resets on the test thread with their surroundings replaced. Commands go to a
// recorder, sleeps are noted and return at once, and save requests land in a list. A fake
// connection registered with CLibevent lets a reset count as coming from the web application,
// which decides whether the web restore script runs. Tests then compare the captured pushes, the
// recorded commands and the sleeps. The status mark, the web database and the restore script
// outlast a reset, so TearDown removes them, and tests with several rounds clear their records in
// between.
const Progress kRunning = {{255, 0}, {255, 2000}, {255, 4000}, {255, 6000}, {255, 8000}};

CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

// A host connection that declared interface source `source`, as the host channel knows it.
class FakeClient {
public:
    explicit FakeClient(uint8_t source)
    {
        m_base = event_base_new();
        // A descriptor of -1 gives a bufferevent without a socket, so nothing reaches a network.
        bev = bufferevent_socket_new(m_base, -1, 0);
        auto* context = new tagSTcpClientContext(bev, "127.0.0.1", 5000, m_base);
        CLibevent::getInstance()->addTcpClientContext(context);
        // The generation is taken from the context just registered, so that the source is tied to
        // this very connection.
        CLibevent::getInstance()->setTcpClientSource(bev, context->generation, source, false, false);
    }
    ~FakeClient()
    {
        // The connection is deregistered while its event base still exists, because its
        // bufferevent was created on that base.
        CLibevent::getInstance()->removeTcpClientContext(bev);
        event_base_free(m_base);
    }
    // A copy would deregister the connection and free the event base a second time.
    FakeClient(const FakeClient&) = delete;
    FakeClient& operator=(const FakeClient&) = delete;

    // Builds the requester as CLibevent knows it, current generation included. The source must
    // already be registered, since the lookup result is dereferenced unchecked; callers pass the
    // one given to the constructor.
    tagSInterface from(uint8_t declared) const
    {
        tagSInterface i;
        i.bev = bev;
        i.generation = CLibevent::getInstance()->getTcpClientBySource(declared)->generation;
        i.source = declared;
        return i;
    }

    bufferevent* bev = nullptr;

private:
    event_base* m_base = nullptr;
};

std::mutex g_savesMutex;
// Filled by the capture-free hand-off lambda, so it lives outside the fixture. Guarded by
// g_savesMutex.
std::vector<SStoreParamItem> g_saves;

class ResetFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called only to have the instance exist before a reset starts; the result is not needed.
        CCenterManager::getInstance();
        CProcessPlatform::setCommandRunner(recorder);
        CProcessBase::setSleepForTesting([this](std::chrono::milliseconds d) {
            std::function<void()> once;
            {
                std::lock_guard<std::mutex> lock(mutex);
                sleeps.push_back(d);
                // Taking the hook out makes it run once. It is called after the lock is released,
                // because a hook that starts a reset may sleep and come back here, which would
                // deadlock on this mutex.
                once = std::exchange(onSleep, nullptr);
            }
            if (once) {
                once();
            }
        });
        SStoreParamItem::setRequestHandOffForTesting([](const SStoreParamItem& request) {
            std::lock_guard lock(g_savesMutex);
            g_saves.push_back(request);
        });
        std::lock_guard lock(g_savesMutex);
        g_saves.clear();
    }
    void TearDown() override
    {
        // The sleep lambda uses this fixture's members, so it must be gone before they are.
        CProcessBase::setSleepForTesting({});
        SStoreParamItem::setRequestHandOffForTesting(nullptr);
        CProcessPlatform::setCommandRunner(nullptr);
        hub()->setDeviceWorkStatus(DeviceWorkStatus_FactoryReset, 0);
        fs::remove(CPlatformPaths::rootPath(CResetFactory::kRestoreScript));
        // remove_all rather than remove, since one test puts a directory at the database path.
        fs::remove_all(database());
    }

    static std::string database()
    {
        return CPlatformPaths::rootPath(CWebApplication::kDatabaseFolder) + "/" + CWebApplication::kDatabaseName;
    }
    // Only the file's presence and path matter here, as commands go to the recorder; the body is a
    // bare shebang line. The stream is a temporary, so the file is closed before the path is
    // returned.
    static std::string restoreScript()
    {
        const std::string restore = CPlatformPaths::rootPath(CResetFactory::kRestoreScript);
        fs::create_directories(fs::path(restore).parent_path());
        std::ofstream(restore) << "#!/bin/sh\n";
        return restore;
    }

    // The work-status 6 progress pushed, in order, each checked for the requester.
    static Progress progressOf(const CapturedPushes& pushes, uint16_t cmdId)
    {
        // Goes through the calls in push order and skips objects of other types. An entry with a
        // wrong status or command ID fails the test but is still listed, so the sizes compared by
        // callers include it.
        Progress all;
        for (const auto& call : pushes.objects()) {
            for (const auto& object : call) {
                if (auto* p = dynamic_cast<CUpload008a*>(object.get())) {
                    EXPECT_EQ(p->getStatus(), DeviceWorkStatus_FactoryReset);
                    EXPECT_EQ(p->getCmdID(), cmdId);
                    all.emplace_back(p->getProcessInfo().state, p->getProcessInfo().progress);
                }
            }
        }
        return all;
    }
    // Matches a whole argument list, so a command with one argument more or less does not count.
    bool ran(const std::vector<std::string>& argv) const
    {
        const auto all = recorder->recorded();
        return std::find(all.begin(), all.end(), argv) != all.end();
    }
    static bool hubSaved()
    {
        std::lock_guard lock(g_savesMutex);
        // A request's parameters are keyed by object, so the helper's own pointer is looked up
        // among the keys.
        return std::any_of(g_saves.begin(), g_saves.end(),
                           [](const SStoreParamItem& s) { return s.m_params.count(hub()) == 1; });
    }

    std::shared_ptr<CCommandRecorder> recorder = std::make_shared<CCommandRecorder>();
    // Guards sleeps and onSleep, since the address change can still be sleeping after
    // updateProcessInfo has returned.
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> sleeps;
    // Used up by the next sleep; set it again for another run.
    std::function<void()> onSleep;
};

}  // namespace

TEST_F(ResetFactoryTest, TheWebApplicationsResetShowsProgressRunsItsScriptsThenPushesTheWholeStateAndSaves)
{
    struct SCase {
        bool keepUser;
        const char* mode;
        int usersLeft;
    };
    for (const SCase c : {SCase{true, "keepuser", 1}, SCase{false, "restoreall", 0}}) {
        SCOPED_TRACE(c.mode);
        // Both rounds share one fixture, so sleeps, commands and the database of the first would
        // otherwise show up in the second.
        sleeps.clear();
        recorder->clear();
        fs::remove_all(database());
        const std::string restore = restoreScript();
        const fs::path thumbnails = CPlatformPaths::rootPath(CResetFactory::kThumbnailDir);
        fs::create_directories(thumbnails);
        // A file to lose: without it, an empty folder after the reset would prove nothing.
        std::ofstream(thumbnails / "old.jpg") << "x";

        // The web application's users: only a reset that keeps none takes them.
        ASSERT_EQ(CWebApplication::runBackupScript({"-rkeepuser"}), 0);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
        // The database was removed above, so the users table this insert needs has to come from
        // the backup script run. The connection stays open across the reset and reads the count
        // afterwards.
        ASSERT_EQ(sqlite3_exec(db, "INSERT INTO users VALUES('admin', 'owner');", nullptr, nullptr, nullptr),
                  SQLITE_OK);

        FakeClient web(CResetFactory::kWebSource);
        CapturedPushes pushes;
        CResetFactory reset(0x0A0B, web.from(CResetFactory::kWebSource), nullptr);
        reset.setKeepUser(c.keepUser);
        reset.updateProcessInfo();

        // Five running steps of 2000, then state 0 at 10000, which gives six entries.
        Progress expected = kRunning;
        expected.emplace_back(0, 10000);
        EXPECT_EQ(progressOf(pushes, 0x0A0B), expected);
        EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(5, 1s));
        EXPECT_TRUE(ran({"chmod", "777", restore}));
        EXPECT_TRUE(ran({"sh", restore, "-r", c.mode}));
        // Starts at -1 so that a failed query cannot pass for the 0 users expected after
        // restoreall.
        int users = -1;
        sqlite3_exec(
            db, "SELECT count(*) FROM users;",
            [](void* out, int, char** values, char**) {
                *static_cast<int*>(out) = std::atoi(values[0]);
                // Any other value would make SQLite abort the query.
                return 0;
            },
            &users, nullptr);
        sqlite3_close(db);
        EXPECT_EQ(users, c.usersLeft);
        EXPECT_TRUE(ran({"sync"}));
        EXPECT_TRUE(fs::is_directory(thumbnails));
        // The folder itself stays, only its contents go.
        EXPECT_TRUE(fs::is_empty(thumbnails));

        // The last progress, then the whole state in a push of its own, both to the requester.
        const auto names = pushes.names();
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(names[names.size() - 2], std::vector<std::string>{"CUpload008a"});
        EXPECT_EQ(names.back(), std::vector<std::string>{"CUploadAllDeviceParam"});
        EXPECT_EQ(pushes.objects().back().front()->getCmdID(), 0x0A0B);
        // The command ID has to be on the outer push and on the first object inside it.
        EXPECT_EQ(pushes.objects().back().front()->getSubPushObjs().front()->getCmdID(), 0x0A0B);
        for (const EUploadMethod method : pushes.methods()) {
            EXPECT_EQ(method, UploadMethod_Active);
        }
        EXPECT_TRUE(hubSaved());
        EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FactoryReset));
    }
}

TEST_F(ResetFactoryTest, OnlyAnOpenConnectionOfTheWebApplicationRunsItsRestoreScript)
{
    const std::string restore = restoreScript();
    FakeClient other(3);
    tagSInterface gone;
    // An address that matches no registered connection; the test itself never dereferences it.
    gone.bev = reinterpret_cast<bufferevent*>(0x2000);
    gone.source = CResetFactory::kWebSource;  // claims the web application, but no such connection is open
    for (const tagSInterface& from : {other.from(3), gone}) {
        recorder->clear();
        CResetFactory reset(0x0A0B, from, nullptr);
        reset.updateProcessInfo();
        EXPECT_FALSE(ran({"sh", restore, "-r", "keepuser"}));
        // Shows that the reset ran on past the script step and was not simply refused.
        EXPECT_TRUE(ran({"sync"}));
    }
}

TEST_F(ResetFactoryTest, AFailedScriptIsTheResetsFinalStatus)
{
    // The web database cannot be opened: the backup script fails.
    fs::remove_all(database());
    // A directory at the database path cannot be opened as an SQLite file.
    fs::create_directories(database());
    CapturedPushes pushes;
    CResetFactory reset(0x0A0B, tagSInterface{}, nullptr);
    reset.updateProcessInfo();
    const Progress all = progressOf(pushes, 0x0A0B);
    ASSERT_FALSE(all.empty());
    // Progress still reaches 10000; the failure shows only in the state, which would be 0
    // otherwise.
    EXPECT_EQ(all.back(), std::make_pair(CResetFactory::kStatusScriptFailed, uint16_t{10000}));
    tagSDeviceWorkProcessInfo stored;
    ASSERT_TRUE(hub()->getBasicData()->getDeviceWorkStatusInfo(DeviceWorkStatus_FactoryReset, stored));
    // The failure is also kept in the basic data, not only pushed.
    EXPECT_EQ(stored.state, CResetFactory::kStatusScriptFailed);
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FactoryReset));

    // The web restore script failing counts the same.
    fs::remove_all(database());
    FakeClient web(CResetFactory::kWebSource);
    restoreScript();
    // The blocking directory is gone, so this time it is the commands that fail, each reporting 2.
    recorder->setResult(2);
    pushes.clear();
    CResetFactory fromWeb(0x0A0B, web.from(CResetFactory::kWebSource), nullptr);
    fromWeb.updateProcessInfo();
    // The reset reports its own failure status, not the command's 2.
    EXPECT_EQ(progressOf(pushes, 0x0A0B).back().first, CResetFactory::kStatusScriptFailed);
}

TEST_F(ResetFactoryTest, ASecondResetWhileOneRunsOnlyLogs)
{
    CapturedPushes pushes;
    hostframe_test::LogCapture log;
    CResetFactory first(0x0A0B, tagSInterface{}, nullptr);
    CResetFactory second(0x0A0B, tagSInterface{}, nullptr);
    // Starts the second reset from inside the first one's first sleep, on the same thread, while
    // the mark is certain to be set.
    onSleep = [&second] { second.updateProcessInfo(); };
    first.updateProcessInfo();
    EXPECT_EQ(log.count(spdlog::level::err, "The device is undergoing reset factory operations"), 1u);
    // Both resets use the same command ID, so progress from the second would raise the count above
    // five running entries and one final.
    EXPECT_EQ(progressOf(pushes, 0x0A0B).size(), 6u) << "the second adds no progress";
    EXPECT_EQ(pushes.names().back(), std::vector<std::string>{"CUploadAllDeviceParam"});

    // Once the first is done, a reset runs again.
    pushes.clear();
    // The refused object itself is used again: a refusal must leave it able to run.
    second.updateProcessInfo();
    EXPECT_EQ(progressOf(pushes, 0x0A0B).size(), 6u);
}

TEST_F(ResetFactoryTest, WithoutKeepingTheNetworkTheDefaultAddressIsAppliedAndAnnouncedAfterFourSeconds)
{
    const auto intent = CNetworkUtils::intentCommand(CNetworkUtils::getDefalutIpAddress(), "eth0");
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        recorder->clear();
        CapturedPushes pushes;
        CResetFactory reset(0x0A0B, tagSInterface{}, nullptr);
        reset.setKeepNetwork(keep);
        {
            std::lock_guard<std::mutex> lock(mutex);
            sleeps.clear();
        }
        reset.updateProcessInfo();
        bool announced = false;
        // Polls in real time, at most 300 times 10 ms or about 3 s, because the announcement may
        // come after updateProcessInfo has returned. The round that keeps the network does not
        // wait.
        for (int i = 0; i < 300 && !announced && !keep; ++i) {
            for (const auto& call : pushes.names()) {
                announced = announced || call == std::vector<std::string>{"CUpload0061"};
            }
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(announced, !keep);
        EXPECT_EQ(ran(intent), !keep);
        // The sleep hook may have written from another thread, so the list is compared under its
        // lock.
        std::lock_guard<std::mutex> lock(mutex);
        // Five progress seconds, then two before the address and two more before the announcement.
        std::vector<std::chrono::milliseconds> expected(5, 1s);
        if (!keep) {
            expected.insert(expected.end(), {2s, 2s});
        }
        EXPECT_EQ(sleeps, expected);
    }
}

// The reset removes pictures: the storage it reports for background images and picture OSDs is
// measured again (each quota 209715200 bytes, remain = quota - used), not left as it was before.
TEST_F(ResetFactoryTest, TheStorageOfBackgroundsAndPictureOsdsIsMeasuredAgain)
{
    CMonitoringData* monitoring = hub()->getMonitoringData();
    ASSERT_NE(monitoring, nullptr);
    // None of these numbers equals the quota, so a record left untouched fails the check of the
    // total.
    const tagSSpecialFileMonitoring stale{5, 7, 2};
    for (const EMonitorFileType kind : {MonitorFile_BackgroundImage, MonitorFile_OsdPicture}) {
        monitoring->setStorageForTesting(kind, stale);
    }
    CResetFactory reset(0x0A0B, tagSInterface{}, nullptr);
    reset.updateProcessInfo();
    // Read right after the reset returns, so the new measurement has to be finished by then.
    const auto storage = monitoring->getSpecialFileMonitoringState();
    for (const EMonitorFileType kind : {MonitorFile_BackgroundImage, MonitorFile_OsdPicture}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const auto found = storage.find(kind);
        ASSERT_NE(found, storage.end());
        EXPECT_EQ(found->second.total, 209715200u);
        // The space in use depends on the disk, so only the relation is checked: with 0 used, for
        // example, remain equals the full quota.
        EXPECT_EQ(found->second.remain, 209715200u - found->second.used);
    }
}
