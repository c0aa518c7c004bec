// The monitor manager: the topic table, the switch that creates, starts and stops the capture
// threads, and the delayed restart of the receiver capture.
#include "module/deviceMonitor/MonitorManager.h"
#include "module/deviceMonitor/monitoring/IDataCaptureBase.h"
#include "module/deviceMonitor/monitoring/MonitorDataAnlyzeManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataCaptureManager.h"
#include "module/deviceMonitor/monitoring/MonitorTopics.h"
#include "module/deviceMonitor/monitoring/RecvDataCaptureThread.h"
#include "runtime/message/SelfMessager.h"
#include "support/Eventually.h"
#include "support/ScopedSysRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using MonitorMessage::tagMonitorSwitch;

namespace {

class MonitorManagerTest : public ::testing::Test {
protected:
    // The device thread reads fixtures of its own, not the machine's files.
    ScopedSysRoot sys;
    // Declared after the fixture root, so the manager is made once the root is in place and
    // destroyed before it is taken away.
    std::unique_ptr<MonitorManager, void (*)(MonitorManager*)> monitor{createMonitorManager(), deleteMonitorManager};

    MonitorDataCaptureManager& capture() { return *monitor->getMonitorDataCaptureManager(); }
    // The object is looked up afresh on each call. Disabling a capture removes it and enabling
    // makes a new one, so a pointer kept across a switch may dangle.
    IDataCaptureBase* recv() { return capture().captureThread(MonitorDataCaptureManager::kRecvThread); }
    IDataCaptureBase* device() { return capture().captureThread(MonitorDataCaptureManager::kDeviceThread); }
    // Null is tested first because there is no receiver object at all while a restart is waiting
    // for its delay.
    bool recvRunning() { return recv() != nullptr && recv()->threadIsRunning(); }
};

}  // namespace

TEST(MonitorTopics, TableHoldsTheTenTopics)
{
    using namespace MonitorMessage;
    // The ids are written as numbers and cast, so moving or inserting an enumerator shows up here
    // even though the code would still compile.
    const std::map<EMonitorOP, std::string> expected = {
        {static_cast<EMonitorOP>(0x90100), "MonitorSwitch"},
        {static_cast<EMonitorOP>(0x90101), "MonitorSwitchStatusReq"},
        {static_cast<EMonitorOP>(0x90102), "MonitorSwitchStatusReply"},
        {static_cast<EMonitorOP>(0x90103), "MonitorRecvOriginDataReq"},
        {static_cast<EMonitorOP>(0x90104), "MonitorRecvOriginDataReply"},
        {static_cast<EMonitorOP>(0x90105), "MonitorPipeline"},
        {static_cast<EMonitorOP>(0x90106), "MonitorBoardChange"},
        {static_cast<EMonitorOP>(0x90107), "MonitorInfoSaveParams"},
        {static_cast<EMonitorOP>(0x90108), "MonitorInfoLoadParams"},
        {static_cast<EMonitorOP>(0x90109), "MonitorInfoDevice"},
    };
    EXPECT_EQ(getMonitorMap(), expected);
    // Both calls must give the same object: callers keep references to the topic names in it.
    EXPECT_EQ(&getMonitorMap(), &getMonitorMap());
}

TEST_F(MonitorManagerTest, SwitchMessageCreatesStartsAndStopsTheCaptureThreads)
{
    EXPECT_EQ(device(), nullptr) << "monitoring starts switched off";
    // Every monitor manager of the process hears the topic (the centre's too, when other tests made it).
    const std::string& topic = MonitorMessage::getMonitorMap().at(MonitorMessage::MonitorOP_Switch);
    // The first field switches monitoring, the second enables the receiver capture and the third
    // the device capture. The tests below use the same order.
    tagMonitorSwitch on{1, 1, 1, 0};
    // The synchronous publish runs the subscribers before it returns, so the results can be
    // checked without waiting.
    SelfMessager::publish_sync(topic, on);
    ASSERT_NE(device(), nullptr);
    ASSERT_NE(recv(), nullptr);
    // Running threads show that the captures were enabled before monitoring was switched on. In
    // the other order there would have been nothing to start.
    EXPECT_TRUE(device()->threadIsRunning());
    EXPECT_TRUE(recv()->threadIsRunning());
    EXPECT_TRUE(monitor->getMonitorDataAnlyzeManager()->checkThreadRunning());

    // Off, with the receiver capture no longer enabled: the flags reach the capture manager first.
    tagMonitorSwitch off{0, 0, 1, 0};
    SelfMessager::publish_sync(topic, off);
    // Two ways of being off: a capture whose flag is 0 loses its object, while one that stays
    // enabled keeps its object and only stops running.
    EXPECT_EQ(recv(), nullptr);
    ASSERT_NE(device(), nullptr);
    EXPECT_FALSE(device()->threadIsRunning());
    EXPECT_FALSE(monitor->getMonitorDataAnlyzeManager()->checkThreadRunning());
    // Clears the device flag as well, so other managers that heard this topic are not left with a
    // device capture object.
    tagMonitorSwitch allOff{0, 0, 0, 0};
    SelfMessager::publish_sync(topic, allOff);
}

TEST_F(MonitorManagerTest, ThreadCreatedAfterSwitchOnWaitsForTheNextSwitch)
{
    capture().monitorSwitch(true);  // empty map: nothing
    capture().enableCaptureDevice(true);
    IDataCaptureBase* first = device();
    ASSERT_NE(first, nullptr);
    // Enabling only creates the object. Starting is left to monitorSwitch, and the earlier switch
    // is not remembered for objects made later.
    EXPECT_FALSE(first->threadIsRunning());
    capture().enableCaptureDevice(true);
    EXPECT_EQ(device(), first) << "a second enable keeps the first object";
    capture().enableCaptureRecv(true);
    capture().enableCaptureDevice(false);
    EXPECT_EQ(device(), nullptr);
    EXPECT_NE(recv(), nullptr) << "disabling one capture leaves the other";
    capture().enableCaptureDevice(false);  // absent: nothing
    // This time an object exists, so the same call that did nothing at the top of the test starts
    // it.
    capture().monitorSwitch(true);
    EXPECT_TRUE(recv()->threadIsRunning());
}

TEST_F(MonitorManagerTest, BoardChangeAsksForDetectionOnlyWithReceiverThreadAndBitZero)
{
    // The flag is static and outlives every manager, so it is cleared before the test and again at
    // its end.
    RecvDataCaptureThread::setDetectBoardAgainFlag(false);
    const std::string topic = MonitorMessage::getMonitorMap().at(MonitorMessage::MonitorOP_BoardChange);
    MonitorMessage::tagMonitorBoardChange changed{1};
    SelfMessager::publish_sync(topic, changed);
    EXPECT_FALSE(RecvDataCaptureThread::detectBoardAgainFlag()) << "no receiver thread";

    capture().enableCaptureRecv(true);
    // 0xFE is 1111 1110 in binary: every bit but bit 0 is set, so other changes alone must not ask
    // for detection.
    MonitorMessage::tagMonitorBoardChange otherBits{0xFE};
    SelfMessager::publish_sync(topic, otherBits);
    EXPECT_FALSE(RecvDataCaptureThread::detectBoardAgainFlag()) << "bit 0 clear";
    // The message is the one that was ignored at first. The receiver object now exists, and that
    // is enough, for it has not been started.
    SelfMessager::publish_sync(topic, changed);
    EXPECT_TRUE(RecvDataCaptureThread::detectBoardAgainFlag());
    RecvDataCaptureThread::setDetectBoardAgainFlag(false);
}

TEST_F(MonitorManagerTest, RestartDoesNothingUnlessMonitoringWithReceiverCapture)
{
    monitor->stopRcvCaputreAndRestart(0);
    EXPECT_EQ(recv(), nullptr);

    monitor->monitorSwitchFun({1, 0, 1, 0});  // on, but receiver capture not enabled
    // Creates the receiver object behind the back of the last switch. A restart that went by the
    // object instead of the switch's flags would remove it.
    capture().enableCaptureRecv(true);
    monitor->stopRcvCaputreAndRestart(0);
    EXPECT_NE(recv(), nullptr) << "the last switch did not enable the receiver capture";

    monitor->monitorSwitchFun({0, 1, 0, 0});  // receiver enabled, monitoring off
    monitor->stopRcvCaputreAndRestart(0);
    ASSERT_NE(recv(), nullptr);
    // A restart that was carried out would have left the capture running, so a stopped one shows
    // that the call was ignored.
    EXPECT_FALSE(recv()->threadIsRunning());
}

TEST_F(MonitorManagerTest, RestartSwitchesReceiverCaptureOffAndOnAgain)
{
    monitor->monitorSwitchFun({1, 1, 0, 0});
    ASSERT_TRUE(recvRunning());
    monitor->stopRcvCaputreAndRestart(0);
    // The test polls because the start may happen on the timer's thread after the call has
    // returned.
    EXPECT_TRUE(eventually([&] { return recvRunning(); })) << "a delay of 0 restarts at once";

    monitor->stopRcvCaputreAndRestart(150);
    // The object is already gone when the call returns. The delay of 150 ms keeps the restart from
    // overtaking this check.
    EXPECT_EQ(recv(), nullptr);
    EXPECT_TRUE(eventually([&] { return recvRunning(); }));
}

TEST_F(MonitorManagerTest, SecondRestartStartsTheDelayAnew)
{
    monitor->monitorSwitchFun({1, 1, 0, 0});
    // Taken before the first request, so the check time is measured from there and delays of the
    // sleeps do not add up.
    const auto start = std::chrono::steady_clock::now();
    monitor->stopRcvCaputreAndRestart(600);
    std::this_thread::sleep_for(300ms);
    monitor->stopRcvCaputreAndRestart(600);
    // The first timer would have switched the capture on at 600 ms.
    std::this_thread::sleep_until(start + 750ms);
    EXPECT_EQ(recv(), nullptr);
    EXPECT_TRUE(eventually([&] { return recvRunning(); }));
}

TEST_F(MonitorManagerTest, SwitchingOffCancelsAPendingRestart)
{
    monitor->monitorSwitchFun({1, 1, 0, 0});
    monitor->stopRcvCaputreAndRestart(200);
    monitor->monitorSwitchFun({0, 0, 0, 0});
    // The restart was due at 200 ms, so by 400 ms a timer that had not been cancelled would have
    // acted.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(recv(), nullptr);
}

// The manager goes while a restart is pending: the timer gives up and is joined first.
TEST_F(MonitorManagerTest, DestroyingWithAPendingRestartJoinsTheTimer)
{
    monitor->monitorSwitchFun({1, 1, 1, 0});
    // The delay is a minute while the limit below is 5 s, so the destructor has to wake the timer
    // and cannot sit the delay out.
    monitor->stopRcvCaputreAndRestart(60000);
    const auto start = std::chrono::steady_clock::now();
    // Deletes the manager inside the test so that it can be timed. The fixture then has nothing
    // left to delete.
    monitor.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}
