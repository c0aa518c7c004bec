// The ARM chip's upgrade event: its time estimate, its frames on I2C bus 7 and board detection
// paused for its length, failures included.
#include "module/base/upgrade/IFlashUpgradeLink.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/subBoard/mainBoard/CMianBoardArmChipUpgrade.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

// Sends nothing: it keeps the channel of each frame and each pause request, in the order they
// come, and drops the other arguments.
class PauseRecordingLink : public IFlashUpgradeLink {
public:
    void sLowUpgrade(uint16_t /*slot*/, ESubBoardID /*boardType*/, EBoardChipType /*chipType*/, uint8_t /*chipIdx*/,
                     uint8_t /*subCmd*/, uint32_t /*value1*/, uint32_t /*value2*/, const std::vector<uint8_t>& /*data*/,
                     uint32_t /*intervalMs*/, EFrameChannelType channel) override
    {
        channels.push_back(channel);
    }
    void setPauseDetectBoards(bool pause) override { pauses.push_back(pause); }
    std::vector<EFrameChannelType> channels;
    std::vector<bool> pauses;
};

// Builds an upgrade event for one ARM chip of the main board. `pack` may be null, which is how the
// time test asks for an estimate without a firmware block.
std::shared_ptr<CMianBoardArmChipUpgrade> armUpgrade(tagSFirmwarePack* pack, tagSInterface& from)
{
    SRkUpgradeProcessor chip;
    chip.slot = 240;
    chip.boardType = Board_Main;
    chip.chipType = BoardChipType_ARM;
    chip.allChipIdx = SAllChipIdx(3);
    // No chip of the device model has this index: the flash address is not found.
    chip.sameTypeChipIdx = SSameTypeChipIdx(9);
    return std::make_shared<CMianBoardArmChipUpgrade>(std::vector<SRkUpgradeProcessor>{chip}, pack, 1, from, nullptr);
}

TEST(ArmChipUpgrade, TimeEstimatesByBlock)
{
    struct Case {
        const char* name;
        std::optional<uint8_t> chipTypeByte;
        uint32_t length;
        SUpgradeTime expected;
    };
    // The second value is the total in ms, then come the erase count, the write count and the
    // write interval. 65537 bytes need 257 writes of 256 bytes. Without a block that is 2 erases *
    // 4000 + 257 * 4 + 1000 = 10028. The ARM case of 65536 bytes is 68000 + 4000 + 48 * 256 + 1000
    // = 85288. With one byte more the ARM block counts 2 erases, the FPGA block still 1.
    const Case cases[] = {
        {"no block, nothing to write", std::nullopt, 0, {0, 1000, 0, 0, 4, 0}},
        {"no block", std::nullopt, 65537, {0, 4000 * 2 + 4 * 257 + 1000, 2, 257, 4, 0}},
        {"ARM block of 64 KiB", 0x02, 65536, {0, 85288, 1, 256, 48, 0}},
        {"ARM block rounds the erase up", 0x02, 65537, {0, 68000 + 8000 + 48 * 257 + 1000, 2, 257, 48, 0}},
        {"FPGA block rounds the erase down", 0x01, 65537, {0, 30000 + 33000 + 4000 + 4 * 257 + 1000, 1, 257, 4, 0}},
    };
    tagSInterface from;
    for (const Case& c : cases) {
        tagSFirmwarePack pack;
        pack.header.chipType = c.chipTypeByte.value_or(0);
        pack.header.dataLen = c.length;
        auto event = armUpgrade(c.chipTypeByte ? &pack : nullptr, from);
        event->updateUpgradeTime(c.length);
        const SUpgradeTime t = event->getUpgradeTime();
        EXPECT_EQ(t.eraseCount, c.expected.eraseCount) << c.name;
        EXPECT_EQ(t.writeCount, c.expected.writeCount) << c.name;
        EXPECT_EQ(t.writeIntervalms, c.expected.writeIntervalms) << c.name;
        EXPECT_EQ(t.oneChipUsedTime, 0U) << c.name;
        EXPECT_EQ(t.totalTime, c.expected.totalTime) << c.name;
        // Before anything has run, the remaining time equals the whole estimate.
        EXPECT_EQ(t.remainTime, static_cast<int32_t>(c.expected.totalTime)) << c.name;
    }
}

TEST(ArmChipUpgrade, DetectionIsResumedWhenTheUpgradeFails)
{
    PauseRecordingLink link;
    // The link is process-wide, so the earlier one is kept and put back before the local `link`
    // goes out of scope.
    IFlashUpgradeLink* previous = IFlashUpgradeLink::get();
    IFlashUpgradeLink::set(&link);
    tagSInterface from;
    tagSFirmwarePack pack;
    pack.header.chipType = 0x02;
    pack.header.dataLen = 256;
    pack.header.boardType = Board_Main;
    auto event = armUpgrade(&pack, from);
    EXPECT_EQ(event->getFrameChannel(), FrameChannelType_IIC7);
    event->upgrade();
    IFlashUpgradeLink::set(previous);
    // The chip index 9 set in armUpgrade leads to this result, so the pause checks below run on
    // the failure path.
    EXPECT_EQ(event->getUpgradeResult(), 2);
    // Stops the test here when nothing was recorded, because front() and back() of an empty vector
    // are undefined.
    ASSERT_FALSE(link.pauses.empty());
    EXPECT_TRUE(link.pauses.front());
    EXPECT_FALSE(link.pauses.back());
    // Holds for whatever was sent before the failure; with no frames recorded the loop checks
    // nothing.
    for (EFrameChannelType channel : link.channels) {
        EXPECT_EQ(channel, FrameChannelType_IIC7);
    }
}

}  // namespace
