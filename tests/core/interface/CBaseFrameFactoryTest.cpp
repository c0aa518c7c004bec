/*
 * Checks how frame bytes and their channel are turned into a handler class name, and how that name
 * is then used to create the handler. frameCls builds the name, and createFrame looks it up in the
 * object factory, where a small test class is registered during static initialisation. Log lines
 * are captured to tell a frame without a name from a name without a class.
 */
#include "core/interface/CBaseFrame.h"
#include "core/interface/CBaseFrameFactory.h"
#include "core/interface/CObjectFactory.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

using hostframe_test::LogCapture;
using hostframe_test::makeFrame;

namespace {
struct CFpgaToArmFrame7c : CBaseFrame {
    explicit CFpgaToArmFrame7c(std::string name) : CBaseFrame(std::move(name)) {}
};
CObjectFactory::Register1<CFpgaToArmFrame7c> s_register("CFpgaToArmFrame7c");

// Bytes 16 and 17 are written only if the frame is long enough, so short frames really lack them.
// The 0xAA filler would show up in the name if a wrong offset were read.
std::vector<uint8_t> fpgaFrame(std::size_t length, uint8_t command, uint8_t subCommand)
{
    std::vector<uint8_t> bytes(length, 0xAA);
    if (length > 16) {
        bytes[16] = command;
    }
    if (length > 17) {
        bytes[17] = subCommand;
    }
    return bytes;
}
}  // namespace

TEST(CBaseFrameFactory, ClassNameOfEveryChannel)
{
    const std::vector<uint8_t> host = {0x0A, 0x10, 0x05, 0x10, 0x00};
    struct Case {
        EFrameChannelType channel;
        std::vector<uint8_t> bytes;
        std::string name;
    };
    // Host names take bytes 1, 0, 2 in that order: 0A 10 05 becomes 100a05. FPGA names use byte
    // 16, or 00 if it is absent; only command 08 adds byte 17, so 08 01 gives 0801 but 0A 01 gives
    // 0a.
    const Case cases[] = {
        {FrameChannelType_HTA_LAN, host, "CHostToArmFrame100a05"},
        {FrameChannelType_HTA_USB, host, "CHostToArmFrame100a05"},
        {FrameChannelType_HTA_RS232, host, "CHostToArmFrame100a05"},
        {FrameChannelType_FATA_RS232, host, "CHostToArmFrame100a05"},
        {FrameChannelType_LATA_RS232, host, "CHostToArmFrame100a05"},
        {FrameChannelType_HTA_LAN, {0x00, 0x04, 0x12}, "CHostToArmFrame040012"},
        {FrameChannelType_HTA_LAN, {0x01, 0x00, 0x00}, "CHostToArmFrame000100"},
        {FrameChannelType_FTA_LAN, fpgaFrame(16, 0, 0), "CFpgaToArmFrame00"},
        {FrameChannelType_FTA_LAN, fpgaFrame(17, 0x08, 0), "CFpgaToArmFrame0800"},
        {FrameChannelType_FTA_SPI, fpgaFrame(18, 0x08, 0x01), "CFpgaToArmFrame0801"},
        {FrameChannelType_FTA_SPI, fpgaFrame(18, 0x0A, 0x01), "CFpgaToArmFrame0a"},
        {FrameChannelType_IIC7, fpgaFrame(40, 0xEE, 0x33), "CFpgaToArmFrameee"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CBaseFrameFactory::frameCls(makeFrame(c.bytes, c.channel)), c.name)
            << SFrameWrapper::channelTypeToString(c.channel);
    }
}

TEST(CBaseFrameFactory, OutputChannelHasNoNameAndCreatesNothing)
{
    LogCapture log;
    auto frame = makeFrame({0x01, 0x00, 0x00}, FrameChannelType_ATF_LAN);
    EXPECT_EQ(CBaseFrameFactory::frameCls(frame), "");
    EXPECT_EQ(log.count(spdlog::level::warn, "Unknown FrameType, simulator ??"), 1u);

    // Clearing restarts the counts: createFrame repeats the naming warning, then still tries the
    // lookup, which adds the error.
    log.clear();
    EXPECT_EQ(CBaseFrameFactory::createFrame(frame), nullptr);
    EXPECT_EQ(log.count(spdlog::level::warn, "Unknown FrameType, simulator ??"), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, "find className =  failed"), 1u);
}

TEST(CBaseFrameFactory, CreateFrameMakesANewObjectEveryTime)
{
    LogCapture log;
    auto frame = makeFrame(fpgaFrame(20, 0x7C, 0), FrameChannelType_FTA_LAN);
    auto first = CBaseFrameFactory::createFrame(frame);
    auto second = CBaseFrameFactory::createFrame(frame);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both objects are still held here, so different pointers prove separate creations rather than
    // reused memory.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getClassName(), "CFpgaToArmFrame7c");
    EXPECT_EQ(log.count(spdlog::level::debug, "CBaseFrameFactory/createFrame: CFpgaToArmFrame7c"), 2u);
}
