#include "runtime/thread/CThreadManager.h"

#include "core/upload/CActiveUploadDataThread.h"
#include "module/base/paramStore/CSaveProcessorParamThread.h"
#include "module/deviceMonitor/CCaptureDMessageThread.h"
#include "module/deviceMonitor/CPowerOnCapturePacketThread.h"
#include "tests/runtime/thread/TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// The makers of the four threads, registered as the centre manager registers them, for the life of
// the test.
class CThreadManagerTest : public ::testing::Test {
protected:
    CThreadManagerTest()
        : m_previous(CThreadManager::setThreadMakers({
              .activeUploadData = [](auto& slot) { slot.adopt(new CActiveUploadDataThread); },
              .saveProcessorParam = [](auto& slot) { slot.adopt(new CSaveProcessorParamThread); },
              .powerOnCapturePacket = [](auto& slot) { slot.adopt(new CPowerOnCapturePacketThread); },
              .captureDMessage = [](auto& slot) { slot.adopt(new CCaptureDMessageThread); },
          }))
    {
    }
    ~CThreadManagerTest() override { CThreadManager::setThreadMakers(m_previous); }

private:
    CThreadManager::SThreadMakers m_previous;
};

TEST_F(CThreadManagerTest, InitMakesFourThreadsAndStartsUploadAndParameterSave)
{
    CThreadManager manager;
    EXPECT_EQ(manager.getActiveUploadDataThread(), nullptr);
    EXPECT_EQ(manager.getSaveProcessorParamThread(), nullptr);
    EXPECT_EQ(manager.getPowerOnCapturePacketThread(), nullptr);
    EXPECT_EQ(manager.getCaptureDMessageThread(), nullptr);

    manager.init();
    auto* upload = manager.getActiveUploadDataThread().get();
    auto* save = manager.getSaveProcessorParamThread().get();
    auto* packets = manager.getPowerOnCapturePacketThread().get();
    auto* dmesg = manager.getCaptureDMessageThread().get();
    ASSERT_NE(upload, nullptr);
    ASSERT_NE(save, nullptr);
    ASSERT_NE(packets, nullptr);
    ASSERT_NE(dmesg, nullptr);
    EXPECT_TRUE(upload->threadIsRunning());
    EXPECT_TRUE(save->threadIsRunning());
    EXPECT_FALSE(packets->threadIsRunning());
    EXPECT_FALSE(dmesg->threadIsRunning());
    // The debug settings reach the same two capture threads.
    EXPECT_EQ(manager.getPowerOnCaptureThread(), packets);
    EXPECT_EQ(manager.getDmesgCaptureThread(), dmesg);

    // Both wait on their own conditions (for save requests, for pushes and subscribers), tested with them.
    EXPECT_FALSE(save->threadIsPause());

    // A second init keeps what exists.
    manager.init();
    EXPECT_EQ(manager.getActiveUploadDataThread().get(), upload);
    EXPECT_EQ(manager.getSaveProcessorParamThread().get(), save);
    EXPECT_EQ(manager.getPowerOnCapturePacketThread().get(), packets);
    EXPECT_EQ(manager.getCaptureDMessageThread().get(), dmesg);

    // The capture threads are started later (by the debug settings).
    packets->startThread(true, ThreadOpt_Wait);
    EXPECT_TRUE(packets->threadIsRunning());
    // The destructor stops and joins all four, parked or not.
}

// A save asked for by another thread while the stop deletes the save thread: the thread handed out
// stays until its user is done with it, and from the start of the stop nobody gets it any more.
TEST_F(CThreadManagerTest, AThreadHandedOutIsNotDeletedUnderItsUser)
{
    CThreadManager manager;
    manager.init();
    auto held = manager.getSaveProcessorParamThread();
    ASSERT_TRUE(held);

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        manager.stop();
        stopped = true;
    });
    ASSERT_TRUE(testwait::until([&] { return !manager.getSaveProcessorParamThread(); }));
    EXPECT_FALSE(manager.getActiveUploadDataThread()) << "stopped first, as the stop order says";
    // The stop waits for the user; the thread is still whole meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopped.load());
    EXPECT_TRUE(held->threadIsRunning());

    held = {};
    stopper.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_FALSE(manager.getSaveProcessorParamThread());
}

// Savers ask for the thread while they hold a model's lock, and the thread's own work takes that
// lock while a lease is out: the lease must not order itself against it (a sanitizer run reports
// the two orders below as a possible deadlock when the lease holds a lock).
TEST_F(CThreadManagerTest, ALeaseOrdersNothingAgainstTheLocksOfItsHolders)
{
    CThreadManager manager;
    manager.init();
    std::mutex model;
    {
        std::lock_guard<std::mutex> lock(model);
        EXPECT_TRUE(manager.getSaveProcessorParamThread());
    }
    std::thread other([&] {
        auto lease = manager.getSaveProcessorParamThread();
        std::lock_guard<std::mutex> lock(model);
        EXPECT_TRUE(lease);
    });
    other.join();

    // A lease moved on is counted once: the stop waits for the one holder left, then ends.
    auto first = manager.getSaveProcessorParamThread();
    auto second = std::move(first);
    EXPECT_FALSE(first);
    std::thread stopper([&] { manager.stop(); });
    ASSERT_TRUE(testwait::until([&] { return !manager.getSaveProcessorParamThread(); }));
    EXPECT_TRUE(second->threadIsRunning());
    second = {};
    stopper.join();
}

}  // namespace
