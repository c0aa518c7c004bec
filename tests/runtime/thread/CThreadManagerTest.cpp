#include "runtime/thread/CThreadManager.h"

#include "core/upload/CActiveUploadDataThread.h"
#include "module/base/paramStore/CSaveProcessorParamThread.h"
#include "module/deviceMonitor/CCaptureDMessageThread.h"
#include "module/deviceMonitor/CPowerOnCapturePacketThread.h"
#include "tests/runtime/thread/TestWait.h"

#include <gtest/gtest.h>

namespace {

TEST(CThreadManagerTest, InitMakesFourThreadsAndStartsUploadAndParameterSave)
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
