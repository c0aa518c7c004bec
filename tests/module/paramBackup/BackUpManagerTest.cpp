// The backup manager on an injected clock: the next automatic backup time, the schedule file, when
// an automatic backup is due (a missed time once), and the one operation slot.
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "support/CapturedPushes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

// Local time of a day in December 2026 (the day of the month given) as seconds.
std::time_t at(int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

std::time_t asTime(std::tm t)
{
    t.tm_isdst = -1;
    return mktime(&t);
}

std::mutex g_savesMutex;
int g_saves = 0;

class BackUpManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hub's own manager would read the test's clock too and could start an automatic backup
        // that ends in a later test.
        hub()->getParamBackUpManger()->deleteThread();
        CParamBackUpManger::setClockForTesting([this] { return m_now; });
        CParamBackUpManger::setSleepForTesting([](std::chrono::milliseconds) {});
        SStoreParamItem::setRequestHandOffForTesting([](const SStoreParamItem&) {
            std::lock_guard lock(g_savesMutex);
            ++g_saves;
        });
        std::lock_guard lock(g_savesMutex);
        g_saves = 0;
    }
    void TearDown() override
    {
        CParamBackUpManger::setClockForTesting({});
        CParamBackUpManger::setSleepForTesting({});
        SStoreParamItem::setRequestHandOffForTesting(nullptr);
    }
    static int saves()
    {
        std::lock_guard lock(g_savesMutex);
        return g_saves;
    }

    std::time_t m_now = at(10, 12, 0, 0);
    // A manager of the test's own (no thread), on the device's folders.
    CParamBackUpManger m_manager{hub()};
};

}  // namespace

TEST_F(BackUpManager, TheNextBackupTimeFollowsFrequencyAndTimeOfDay)
{
    struct Case {
        const char* what;
        uint8_t frequency;
        std::time_t now;
        bool afterBackup;
        std::time_t next;
    };
    const Case cases[] = {
        {"daily, ten seconds before", 1, at(10, 20, 59, 50), false, at(10, 21, 0, 0)},
        {"daily, passed by under a minute", 1, at(10, 21, 0, 50), false, at(10, 21, 0, 0)},
        {"daily, passed by over a minute", 1, at(10, 21, 1, 1), false, at(11, 21, 0, 0)},
        {"weekly, from the morning", 7, at(10, 10, 0, 0), false, at(17, 21, 0, 0)},
        {"after a backup, daily", 1, at(10, 21, 0, 3), true, at(11, 21, 0, 0)},
        {"after a backup, frequency 0", 0, at(10, 21, 0, 3), true, at(10, 21, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_manager.setBackUpTime(1, c.frequency, {21, 0, 0});
        if (c.afterBackup) {
            // The backup ran at the time that was due: today's 21:00.
            m_now = at(10, 20, 0, 0);
            m_manager.updateNextBackUpTime(false);
        }
        m_now = c.now;
        const int before = saves();
        m_manager.updateNextBackUpTime(c.afterBackup);
        EXPECT_EQ(asTime(m_manager.getNextAutoBackUpTime()), c.next);
        EXPECT_EQ(saves(), before + 1);
    }
}

TEST_F(BackUpManager, TheScheduleFileRoundTripsAndReadsMissingValuesAsZero)
{
    nlohmann::json fresh;
    ASSERT_TRUE(m_manager.paramToJson(fresh));
    EXPECT_EQ(fresh["backUp_data"]["power"], 1);
    EXPECT_EQ(fresh["backUp_data"]["frequency"], 15);
    EXPECT_EQ(fresh["backUp_data"]["timeHour"], 21);
    // No next time yet: every field zero.
    EXPECT_EQ(fresh["backUp_data"]["nextTime"], "1900-01-00T00:00:00");

    m_manager.setBackUpTime(0, 3, {6, 30, 15});
    m_manager.updateNextBackUpTime(false);
    nlohmann::json saved;
    m_manager.paramToJson(saved);
    CParamBackUpManger other(hub());
    ASSERT_TRUE(other.loadParamFromJson(saved));
    EXPECT_EQ(other.getBackUpPower(), 0);
    EXPECT_EQ(other.getBackUpFreq(), 3);
    EXPECT_EQ(other.getBackUpTime(), (tagSDataBackUpTime{6, 30, 15}));
    EXPECT_EQ(asTime(other.getNextAutoBackUpTime()), at(13, 6, 30, 15));

    other.loadParamFromJson(nlohmann::json::parse(
        R"({"backUp_data":{"power":"on","frequency":2.0,"startTime":"x","lastBackUpTime":"y"}})"));
    EXPECT_EQ(other.getBackUpPower(), 0);
    EXPECT_EQ(other.getBackUpFreq(), 2);
    EXPECT_EQ(other.getBackUpTime(), (tagSDataBackUpTime{0, 0, 0}));
    // A file without the object changes nothing.
    other.loadParamFromJson(nlohmann::json::parse(R"({"other":1})"));
    EXPECT_EQ(other.getBackUpFreq(), 2);
}

TEST_F(BackUpManager, AnAutomaticBackupIsDueOnceAtItsTimeAndAMissedTimeRunsOnce)
{
    // A fresh device has no next time: nothing is ever due.
    m_now = at(10, 21, 0, 0);
    EXPECT_FALSE(m_manager.isStartBackUp());

    m_manager.setBackUpTime(1, 1, {21, 0, 0});
    m_now = at(10, 20, 0, 0);
    m_manager.updateNextBackUpTime(false);
    EXPECT_FALSE(m_manager.isStartBackUp());
    // The device was off at 21:00 and comes back the day after: the missed backup runs once.
    m_now = at(11, 9, 0, 0);
    m_manager.setCmdSouce(9, tagSInterface{});
    ASSERT_TRUE(m_manager.isStartBackUp());
    EXPECT_TRUE(m_manager.isBusy());
    EXPECT_EQ(asTime(m_manager.getNextAutoBackUpTime()), at(11, 21, 0, 0));
    {
        CapturedPushes pushes;
        m_manager.startBackUp();
        // An automatic backup reports to nobody in particular.
        ASSERT_FALSE(pushes.objects().empty());
        EXPECT_EQ(pushes.objects().back().at(0)->getCmdID(), 0);
    }
    EXPECT_FALSE(m_manager.isBusy());
    EXPECT_FALSE(m_manager.isStartBackUp());
    m_now = at(11, 21, 0, 0);
    EXPECT_TRUE(m_manager.isStartBackUp());
    m_manager.startBackUp();

    // With the switch off a due time starts nothing.
    m_manager.setBackUpTime(0, 1, {21, 0, 0});
    m_now = at(12, 21, 0, 0);
    EXPECT_FALSE(m_manager.isStartBackUp());
}

TEST_F(BackUpManager, ARequestWhileOneIsPendingOrRunningIsRefusedNotDropped)
{
    tagSInterface first{};
    first.source = 2;
    m_manager.setCmdSouce(5, first);
    ASSERT_TRUE(m_manager.setDeleteBackUp(EDELETE_FILE, {1, 999}));
    m_manager.setCmdSouce(6, tagSInterface{});
    EXPECT_FALSE(m_manager.setAutoBackUp(EMANUAL_GENERATE, "late"));
    EXPECT_FALSE(m_manager.setRenameBackUp(ERENAME_FILE, {1, 999}, "x"));
    EXPECT_FALSE(m_manager.setLoadBackUp(EAPPLY_FILE, {1, 999}));
    EXPECT_TRUE(m_manager.isStartBackUp());
    {
        CapturedPushes pushes;
        m_manager.startBackUp();
        // The operation reports to the request it carried out, not to the refused one.
        ASSERT_FALSE(pushes.objects().empty());
        EXPECT_EQ(pushes.objects().front().at(0)->getCmdID(), 5);
    }
    EXPECT_FALSE(m_manager.isBusy());
    EXPECT_TRUE(m_manager.setDeleteBackUp(EDELETE_FILE, {1, 999}));
    m_manager.startBackUp();
}
