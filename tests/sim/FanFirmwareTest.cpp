// The simulated back board's and fan-control boards' fan firmware: control frames set speeds that
// the boards' records then report, the external frame needs its byte sum, heartbeats are counted.
#include "sim/CChassis.h"
#include "sim/CFanFirmware.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

Bytes fanFrame(uint16_t slot, uint8_t board, uint8_t chip, uint8_t sub, uint8_t byte18,
               const std::vector<Bytes>& entries)
{
    Bytes frame(20, 0);
    frame[0] = 1;
    frame[1] = static_cast<uint8_t>(slot);
    frame[2] = static_cast<uint8_t>(slot >> 8);
    frame[6] = board;
    frame[7] = chip;
    frame[16] = 0x20;
    frame[17] = sub;
    frame[18] = byte18;
    frame[19] = static_cast<uint8_t>(entries.size());
    for (const Bytes& entry : entries) {
        frame.insert(frame.end(), entry.begin(), entry.end());
    }
    frame.resize(frame.size() + 20, 0);
    return frame;
}

uint16_t speedAt(const Bytes& ext, std::size_t at)
{
    return static_cast<uint16_t>(ext[at] | (ext[at + 1] << 8));
}

CBoardInfoPacketBuilder::SRecord recordOf(const char* json, uint16_t slot, uint8_t chip)
{
    std::string error;
    const auto chassis = CChassis::fromJson(json, &error);
    EXPECT_TRUE(chassis) << error;
    for (const auto& r : chassis.value_or(CChassis{}).records()) {
        if (r.slot == slot && r.chipIdx == chip) {
            return r;
        }
    }
    ADD_FAILURE() << "no record of slot " << slot << " chip " << int(chip);
    return {};
}

const char* kChassis = R"({"deviceId": 41, "slots": [
  {"slot": 241, "boardType": "0xF1", "chips": [
    {"chipIdx": 0, "backBoardChip": {"chip": 0, "fanSpeed": 1900, "temperature": 35}},
    {"chipIdx": 1, "backBoardChip": {"chip": 1, "temperature": 33}},
    {"chipIdx": 3, "fanRecords": {"fans": 12, "speed": 1900}}]},
  {"slot": 8192, "boardType": "0xFB", "chips": [
    {"chipIdx": 0, "fanRecords": {"fans": 4, "speed": 1500, "settingMode": 1, "status": 2, "temperature": 36.5}}]}]})";

TEST(FanFirmware, ChassisFilesDescribeFanRecordsAndBackBoardPayloads)
{
    const auto fanBoard = recordOf(kChassis, 8192, 0);
    ASSERT_EQ(fanBoard.extension.size(), 24u + 32u);
    EXPECT_EQ(fanBoard.extension[0], 4);
    EXPECT_EQ(fanBoard.extension[2 + 8 * 3], (3 << 1) | 1);
    EXPECT_EQ(fanBoard.extension[3 + 8 * 3], 1);
    EXPECT_EQ(speedAt(fanBoard.extension, 4 + 8 * 3), 1500);
    EXPECT_EQ(fanBoard.extension[19 + 32], 2);
    float temperature = 0;
    std::memcpy(&temperature, &fanBoard.extension[20 + 32], sizeof temperature);
    EXPECT_EQ(temperature, 36.5F);

    const auto chip0 = recordOf(kChassis, 241, 0);
    ASSERT_EQ(chip0.extension.size(), 359u);
    for (const std::size_t at : CFanFirmware::kLocateSpeedAt) {
        EXPECT_EQ(speedAt(chip0.extension, at), 1900) << at;
    }
    EXPECT_EQ(speedAt(chip0.extension, 206), 35);
    EXPECT_EQ(recordOf(kChassis, 241, 1).extension.size(), 664u);
    EXPECT_EQ(recordOf(kChassis, 241, 1).extension[23], 33);

    std::string error;
    EXPECT_FALSE(CChassis::fromJson(R"({"slots": [{"slot": 1, "chips": [{"fanRecords": {"fans": 32}}]}]})", &error));
    EXPECT_NE(error.find("31"), std::string::npos) << error;
}

TEST(FanFirmware, ControlFramesSetTheSpeedsTheRecordsReport)
{
    CFanFirmware firmware;
    // Speed levels on the back board's chip 3: fan k is entry k; FPGA mode 1 runs flat out.
    EXPECT_TRUE(firmware.receive(fanFrame(241, 0xF1, 3, 0, 0, {{0, 3, 0, 0}, {1, 5, 0, 0}, {0, 9, 0, 0}})));
    // Duty cycles on a fan board: the entry names its fan.
    EXPECT_TRUE(firmware.receive(fanFrame(8192, 0xFB, 0, 1, 0, {{3 << 1, 40, 0, 0}})));
    EXPECT_TRUE(firmware.receive(fanFrame(8192, 0xFB, 0, 2, 0, {})));
    EXPECT_FALSE(firmware.receive(Bytes(30, 0)));
    EXPECT_EQ(firmware.controlFrames(241), 1u);
    EXPECT_EQ(firmware.controlFrames(8192), 1u);
    EXPECT_EQ(firmware.heartBeats(8192), 1u);

    auto back = recordOf(kChassis, 241, 3);
    firmware.overlay(back);
    EXPECT_EQ(speedAt(back.extension, 4), 1900);
    EXPECT_EQ(speedAt(back.extension, 4 + 8), 4500);
    EXPECT_EQ(speedAt(back.extension, 4 + 16), 4500);
    EXPECT_EQ(speedAt(back.extension, 4 + 24), 1900);  // not in the frame
    auto board = recordOf(kChassis, 8192, 0);
    firmware.overlay(board);
    EXPECT_EQ(speedAt(board.extension, 4 + 24), 1800);
    EXPECT_EQ(speedAt(board.extension, 4), 1500);
}

TEST(FanFirmware, TheExternalFrameCountsOnlyWithItsByteSum)
{
    CFanFirmware firmware;
    Bytes frame = fanFrame(241, 0xF1, 0, 0, 1, {{0, 2, 0, 0}, {0, 9, 0, 0}});
    frame.resize(42 + 8, 0);
    uint32_t sum = 0;
    for (std::size_t i = 0; i < 48; ++i) {
        sum += frame[i];
    }
    frame[48] = static_cast<uint8_t>(sum + 1);
    frame[49] = static_cast<uint8_t>((sum + 1) >> 8);
    EXPECT_TRUE(firmware.receive(frame));
    EXPECT_EQ(firmware.refusedFrames(), 1u);
    EXPECT_EQ(firmware.controlFrames(241), 0u);
    frame[48] = static_cast<uint8_t>(sum);
    frame[49] = static_cast<uint8_t>(sum >> 8);
    EXPECT_TRUE(firmware.receive(frame));
    EXPECT_EQ(firmware.controlFrames(241), 1u);
    auto chip0 = recordOf(kChassis, 241, 0);
    firmware.overlay(chip0);
    EXPECT_EQ(speedAt(chip0.extension, CFanFirmware::kLocateSpeedAt[0]), 1250);
    EXPECT_EQ(speedAt(chip0.extension, CFanFirmware::kLocateSpeedAt[1]), 4500);
    EXPECT_EQ(speedAt(chip0.extension, CFanFirmware::kLocateSpeedAt[2]), 1900);
}

}  // namespace
