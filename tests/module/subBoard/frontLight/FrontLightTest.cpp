// The front light's frame and where it goes: over its own serial line when the device node is
// there, wrapped for the FPGA when it is not.
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/frontLight/CFrontLightSimulator.h"
#include "support/LogTap.h"
#include "support/ScopedSysRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

class FrontLight : public ::testing::Test {
protected:
    void SetUp() override
    {
        CFrontLightSimulator::setFrameQueueForTesting(
            [this](const std::shared_ptr<SFrameWrapper>& frame) { frames.push_back(frame); });
    }
    void TearDown() override { CFrontLightSimulator::setFrameQueueForTesting({}); }

    static CFrontLightSimulator* light()
    {
        return CDeviceSimulator::getInstance()->getSubBoardSimulator<CFrontLightSimulator*>(252, 0);
    }
    static Bytes bytesOf(const SFrameWrapper& frame)
    {
        return Bytes(frame.data.get(), frame.data.get() + frame.bufferSize);
    }

    std::vector<std::shared_ptr<SFrameWrapper>> frames;
};

}  // namespace

// The checksum's trace of the bytes it adds runs with every frame: a debug line, not an error.
TEST_F(FrontLight, FrameAndChecksumOfEachState)
{
    LogTap::Capture log;
    EXPECT_EQ(CFrontLightSimulator::lightFrame(A2LA::LightState_Off),
              (Bytes{0xF7, 0x00, 0x10, 0x1D, 0, 0, 0, 0, 0, 0x02, 0,    0, 0,    0,   0,
                     0,    0xFC, 0x01, 0,    0, 0, 0, 0, 0, 0xF4, 0x01, 0, 0xF2, 0x01}));
    const Bytes on = CFrontLightSimulator::lightFrame(A2LA::LightState_On);
    EXPECT_EQ(on[22], 1);
    EXPECT_EQ(on[27] | on[28] << 8, 0x01F3);
    EXPECT_EQ(log.count(spdlog::level::debug, "check : fc 01 "), 2u) << log.text("%l %v");
    EXPECT_EQ(log.count(spdlog::level::err, ""), 0u) << log.text("%l %v");
}

TEST_F(FrontLight, SerialLineWhenItsNodeIsThereElseThroughTheFpga)
{
    ASSERT_NE(light(), nullptr) << "the device model has a front light in slot 252";
    {
        ScopedSysRoot sys;
        sys.makeRegularNode("/dev/ttyS2");
        EXPECT_TRUE(light()->LightOff());
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0]->channelType, FrameChannelType_ATLA_RS232);
        EXPECT_EQ(bytesOf(*frames[0]), CFrontLightSimulator::lightFrame(A2LA::LightState_Off));
    }
    frames.clear();
    {
        ScopedSysRoot sys;
        EXPECT_TRUE(light()->LightCtl(A2LA::LightState_On));
        ASSERT_FALSE(frames.empty());
        const Bytes frame = CFrontLightSimulator::lightFrame(A2LA::LightState_On);
        for (const auto& wrapper : frames) {
            EXPECT_NE(wrapper->channelType, FrameChannelType_ATLA_RS232);
            const Bytes wrapped = bytesOf(*wrapper);
            // The FPGA's wrapper carries the 29 bytes unchanged.
            EXPECT_NE(std::search(wrapped.begin(), wrapped.end(), frame.begin(), frame.end()), wrapped.end());
        }
    }
}
