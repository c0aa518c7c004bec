// The start-up step holder: step changes wake the progress waiter once, repeats do not, and the end
// of the event loop releases it for good.
#include "module/boot/CDeviceBootManger.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

using hostframe_test::LogCapture;

TEST(DeviceBootManger, StepChangesAreNewsOnceAndRepeatsAreNot)
{
    CDeviceBootManger boot(nullptr);
    LogCapture log;
    EXPECT_EQ(boot.getDeviceStartupStep(), DeviceStartupStep_None);

    // Two changes before the waiter looks count as one piece of news; the latest state stands.
    boot.setDeviceStartupStepInfo(DeviceStartupStep_FpgaInterface, ReturnStatus_Running);
    boot.setDeviceStartupStepInfo(DeviceStartupStep_FpgaInterface, ReturnStatus_Failed);
    EXPECT_TRUE(boot.waitUtilStartupInfoPush());
    EXPECT_EQ(boot.getDeviceStartupStep(), DeviceStartupStep_FpgaInterface);
    EXPECT_EQ(boot.getDeviceStartupStepStatus(), ReturnStatus_Failed);

    // The same report again changes nothing: a quiet second.
    boot.setDeviceStartupStepInfo(DeviceStartupStep_FpgaInterface, ReturnStatus_Failed);
    EXPECT_FALSE(boot.waitUtilStartupInfoPush());
    EXPECT_EQ(log.count(spdlog::level::info, "setDevicesStartUpStepStatus, step:2, status:255"), 1u);
    EXPECT_EQ(log.count(spdlog::level::info, "setDevicesStartUpStepStatus, step:2, status:258"), 1u);

    EXPECT_FALSE(boot.isStartupWaitStopped());
    boot.stopStartupWait();
    EXPECT_TRUE(boot.isStartupWaitStopped());
    EXPECT_FALSE(boot.waitUtilStartupInfoPush());
}
