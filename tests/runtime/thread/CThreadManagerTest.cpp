#include "runtime/thread/CThreadManager.h"

#include "core/upload/CActiveUploadDataThread.h"
#include "module/base/paramStore/CSaveProcessorParamThread.h"
#include "module/deviceMonitor/CCaptureDMessageThread.h"
#include "module/deviceMonitor/CPowerOnCapturePacketThread.h"
#include "tests/runtime/thread/TestWait.h"

#include <gtest/gtest.h>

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
    auto* upload = manager.getActiveUploadDataThread();
    auto* save = manager.getSaveProcessorParamThread();
    auto* packets = manager.getPowerOnCapturePacketThread();
    auto* dmesg = manager.getCaptureDMessageThread();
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
    EXPECT_EQ(manager.getActiveUploadDataThread(), upload);
    EXPECT_EQ(manager.getSaveProcessorParamThread(), save);
    EXPECT_EQ(manager.getPowerOnCapturePacketThread(), packets);
    EXPECT_EQ(manager.getCaptureDMessageThread(), dmesg);

    // The capture threads are started later (by the debug settings).
    packets->startThread(true, ThreadOpt_Wait);
    EXPECT_TRUE(packets->threadIsRunning());
    // The destructor stops and joins all four, parked or not.
}

}  // namespace
