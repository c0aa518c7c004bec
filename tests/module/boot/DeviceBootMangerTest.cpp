// The start-up step holder: step changes wake the progress waiter once, repeats do not, and the end
// of the event loop releases it for good.
#include "module/boot/CDetect0080.h"
#include "module/boot/CDeviceBootManger.h"
#include "module/boot/CDeviceStarting.h"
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

namespace {
std::vector<uint8_t> recordOf(IDataToHost& record)
{
    std::vector<uint8_t> buffer(64, 0);
    record.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    buffer.resize(record.doDetect());
    record.setAnswerData(nullptr, 0);
    return buffer;
}
}  // namespace

TEST(DeviceBootManger, StartupRecordCarriesStepStatusOverallStatusAndProgress)
{
    CDeviceBootManger boot(nullptr);
    CUpload0080 fresh("CUpload0080", &boot);
    EXPECT_EQ(recordOf(fresh), (std::vector<uint8_t>{0xAB, 0xAB, 0xAB, 0xAB, 0x80, 0x00, 20,   0,    0, 0,
                                                     0,    0,    0,    0,    0,    0,    0xFF, 0x00, 0, 0}));

    boot.setDeviceStartupStepInfo(DeviceStartupStep_FpgaInterface, ReturnStatus_Failed);
    boot.setDeviceStartupStatus(ReturnStatus_Stopped);
    boot.setDeviceStartupProgress(2500);
    CUpload0080 failed("CUpload0080", &boot);
    const std::vector<uint8_t> bytes = recordOf(failed);
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(bytes[13], 2);
    EXPECT_EQ(bytes[14] | bytes[15] << 8, 258);
    EXPECT_EQ(bytes[16] | bytes[17] << 8, 257);
    EXPECT_EQ(bytes[18] | bytes[19] << 8, 2500);
    // A push keeps the record of its moment.
    boot.setDeviceStartupProgress(2600);
    EXPECT_EQ(recordOf(failed), bytes);
}

TEST(DeviceStarting, ShownProgressClosesATenthOfTheGapAndSettlesOnQuietSeconds)
{
    const auto targets = CDeviceStarting::stepTargets();
    // News of step 1 done: goal 2500; then quiet seconds: goal 1000, the value stalls below it.
    std::vector<uint16_t> shown{CDeviceStarting::nextProgress(0, targets.at(1), true, ReturnStatus_Success)};
    for (int i = 0; i < 60; ++i) {
        shown.push_back(CDeviceStarting::nextProgress(shown.back(), targets.at(1), false, ReturnStatus_Success));
    }
    EXPECT_EQ(std::vector<uint16_t>(shown.begin(), shown.begin() + 6),
              (std::vector<uint16_t>{250, 325, 392, 452, 506, 555}));
    EXPECT_EQ(shown.back(), 991);

    struct Case {
        uint16_t shown;
        uint8_t step;
        bool news;
        uint16_t status;
        uint16_t next;
    };
    const Case cases[] = {
        {5400, 4, true, ReturnStatus_Success, 5560},   // goal 7000
        {5560, 4, false, ReturnStatus_Success, 5500},  // a quiet second: back to the target
        {5400, 4, true, ReturnStatus_Running, 5410},   // running: the target is the goal
        {9900, 8, true, ReturnStatus_Success, 9910},   // the late steps keep the goal at 10000
        {10000, 9, true, ReturnStatus_Success, 10000},
        {2500, 2, false, ReturnStatus_Failed, 2500},  // a failed step settles on its target
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CDeviceStarting::nextProgress(c.shown, targets.at(c.step), c.news, c.status), c.next)
            << c.shown << " step " << int(c.step);
    }
}
