/*
 * Checks the frame wrapper's defaults, its consecutive keys, its text form and the copying of its
 * payload. Names for channel, control and board codes are checked too, including the placeholder
 * text for codes without a name.
 */
#include "core/interface/SFrameWrapper.h"
#include "runtime/utils/CDictUtils.h"

#include <gtest/gtest.h>

TEST(SFrameWrapper, FreshWrapperDefaultsAndText)
{
    SFrameWrapper w;
    EXPECT_EQ(w.channelType, FrameChannelType_UNKNOW);
    EXPECT_EQ(w.priority, 1);
    EXPECT_EQ(w.sendEnable, 1u);
    EXPECT_EQ(w.interface.bev, nullptr);
    const std::string text = w.toString();
    EXPECT_NE(text.find("channelType FrameChannelType_UNKNOW "), std::string::npos) << text;
    EXPECT_NE(text.find("controlType FrameControlType_UNKNOWN "), std::string::npos) << text;
    EXPECT_NE(text.find(" time 0  interval 0 "), std::string::npos) << text;
    // rfind with position 0 matches only at the start, so this is a prefix check.
    EXPECT_EQ(text.rfind("info : " + std::to_string(w.frameKey) + " bufferSize 0", 0), 0u) << text;
}

TEST(SFrameWrapper, KeysAreConsecutive)
{
    SFrameWrapper a;
    SFrameWrapper b;
    // Holds only if no other wrapper is constructed between these two, as they draw on one
    // counter.
    EXPECT_EQ(b.frameKey, a.frameKey + 1);
}

TEST(SFrameWrapper, TextNamesOfUnnamedValues)
{
    EXPECT_EQ(SFrameWrapper::channelTypeToString(static_cast<EFrameChannelType>(12)), "channelType_XXXXXXXXXXXXXXXX");
    // A declared channel can lack a text name as well; it gets the same placeholder as the bare
    // value 12.
    EXPECT_EQ(SFrameWrapper::channelTypeToString(FrameChannelType_IIC7), "channelType_XXXXXXXXXXXXXXXX");
    EXPECT_EQ(SFrameWrapper::channelTypeToString(FrameChannelType_COMPOSITE), "FrameChannelType_COMPOSITE");
    EXPECT_EQ(SFrameWrapper::ctlTypeToString(static_cast<EFrameControlType>(9)), "FrameControlType_XXXXX");
    EXPECT_EQ(CDictUtils::boardType(0xD0), "boardType_XXXXXXXXXXXXXXXX");
    EXPECT_EQ(CDictUtils::boardType(0x1F0), "Board_Main");  // only the low byte counts
    EXPECT_EQ(CDictUtils::boardType(0x25), "EBoard_HDMI2.0_AIn");
}

TEST(SFrameWrapper, LongDebugTextIsAppendedWhole)
{
    SFrameWrapper w;
    w.debug = std::string(3000, 'x');
    const std::string text = w.toString();
    const auto pos = text.find(" debug: ");
    ASSERT_NE(pos, std::string::npos);
    // The marker is 8 characters long, and taking the rest of the string also proves that nothing
    // follows the debug text.
    EXPECT_EQ(text.substr(pos + 8), w.debug);
}

TEST(SFrameWrapper, SetDataCopiesBytes)
{
    SFrameWrapper w;
    const uint8_t bytes[] = {1, 2, 3};
    w.setData(bytes, sizeof(bytes));
    ASSERT_EQ(w.bufferSize, 3u);
    EXPECT_EQ(w.data[2], 3);
    // Null with size 0 is the way to empty a wrapper: both the size and the pointer are reset.
    w.setData(nullptr, 0);
    EXPECT_EQ(w.bufferSize, 0u);
    EXPECT_EQ(w.data, nullptr);
}
