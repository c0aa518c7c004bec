// Frames that leave without a command handler: the front-panel lock (0x0040)
// and the quick-file answer packets (0x00FB), sent through a data manager
// whose output manager records what its threads send; and the registered
// host-bound frame classes.
#include "core/interface/CDataManager.h"
#include "core/interface/CObjectFactory.h"
#include "core/output/OutputTestSupport.h"
#include "core/vprotocal/atf_frame/CArmToFrontFrame0040.h"
#include "core/vprotocal/atf_frame/CAtfileFrame.h"
#include "core/vprotocal/ath_frame/CArmToHostFrame00.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

using namespace outputtest;

namespace {
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const SFrameWrapper& frame)
{
    return Bytes(frame.data.get(), frame.data.get() + frame.bufferSize);
}

uint32_t le(const Bytes& bytes, std::size_t offset, std::size_t width)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<uint32_t>(bytes.at(offset + i)) << (8 * i);
    }
    return value;
}

class FramesToSendTest : public ::testing::Test {
protected:
    LogCapture logs;
    FakeOutputEnvironment environment;
    TestOutputManager outputManager{environment};
    CDataManager dataManager{[this] { return &outputManager; }};
};
}  // namespace

TEST_F(FramesToSendTest, FrontPanelLockAndUnlockGoOutOnTheFrontPanelLine)
{
    CArmToFrontFrame0040::lockFrontPanel(true, dataManager);
    CArmToFrontFrame0040::lockFrontPanel(false, dataManager);
    ASSERT_TRUE(environment.waitForSent(2));

    const auto sent = environment.sent();
    ASSERT_EQ(sent.size(), 2u);
    const Bytes expected[] = {{0x40, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x01},
                              {0x40, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00}};
    for (std::size_t i = 0; i < 2; ++i) {
        const SFrameWrapper& frame = *sent[i].wrapper;
        EXPECT_EQ(bytesOf(frame), expected[i]) << i;
        EXPECT_EQ(frame.channelType, FrameChannelType_ATFA_RS232);
        EXPECT_EQ(frame.ctlType, FrameControlType_UPGRADE_ATFA_RS232);
        EXPECT_EQ(frame.debug, "lockFrontPanel");
    }
    EXPECT_EQ(logs.count(spdlog::level::info, "CArmToFrontFrame0040: lock/unlock front panel: true info : "), 1u);
    EXPECT_EQ(logs.count(spdlog::level::info, "CArmToFrontFrame0040: lock/unlock front panel: false info : "), 1u);
}

TEST_F(FramesToSendTest, QuickFileAnswersAreCutIntoNumberedPacketsForTheRequester)
{
    struct Case {
        uint32_t length;
        std::vector<std::size_t> packetLengths;
        uint32_t total;
    };
    const Case cases[] = {
        {2800, {1426, 1426}, 2852},
        {2801, {1426, 1426, 27}, 2879},
        {1400, {1426}, 1426},
        {1, {27}, 27},
    };
    tagSInterface requester;
    requester.handle = 17;
    requester.source = 3;
    requester.peerAddress[0] = 0xAA;
    std::size_t sentBefore = 0;
    for (const Case& c : cases) {
        Bytes data(c.length);
        std::iota(data.begin(), data.end(), uint8_t{7});
        CAtfileFrame::answerQuickFileRead(data.data(), c.length, 0xBEEF, requester, dataManager);
        ASSERT_TRUE(environment.waitForSent(sentBefore + c.packetLengths.size())) << c.length;
        const auto sent = environment.sent();
        ASSERT_EQ(sent.size(), sentBefore + c.packetLengths.size()) << c.length;

        Bytes joined;
        for (std::size_t i = 0; i < c.packetLengths.size(); ++i) {
            const SFrameWrapper& frame = *sent[sentBefore + i].wrapper;
            const Bytes packet = bytesOf(frame);
            ASSERT_EQ(packet.size(), c.packetLengths[i]) << c.length << " packet " << i;
            EXPECT_EQ(le(packet, 0, 2), 0x00FBu);
            EXPECT_EQ(packet[2], 1);
            EXPECT_EQ(le(packet, 3, 2), c.packetLengths[i]);
            EXPECT_EQ(Bytes(packet.begin() + 5, packet.begin() + 8), Bytes(3, 0));
            EXPECT_EQ(le(packet, 8, 4), c.total);
            EXPECT_EQ(le(packet, 12, 2), c.packetLengths.size());
            EXPECT_EQ(le(packet, 14, 2), i);
            EXPECT_EQ(le(packet, 16, 2), 0xBEEFu);
            EXPECT_EQ(Bytes(packet.begin() + 18, packet.begin() + 26), Bytes(8, 0));
            joined.insert(joined.end(), packet.begin() + 26, packet.end());
            EXPECT_EQ(frame.channelType, FrameChannelType_HTA_LAN);
            EXPECT_EQ(frame.interface.handle, 17);
            EXPECT_EQ(frame.interface.source, 3);
            EXPECT_EQ(frame.interface.peerAddress[0], 0xAA);
            EXPECT_EQ(frame.debug, "framingHeader");
        }
        EXPECT_EQ(joined, data) << c.length;
        sentBefore = sent.size();
    }
}

TEST_F(FramesToSendTest, EmptyOrUnnumberableQuickFileAnswersSendNothing)
{
    const uint8_t byte = 1;
    CAtfileFrame::answerQuickFileRead(&byte, 0, 1, tagSInterface{}, dataManager);
    CAtfileFrame::answerQuickFileRead(nullptr, 10, 1, tagSInterface{}, dataManager);
    // One packet more than a 16-bit count can number.
    const Bytes huge(CAtfileFrame::kChunkSize * CAtfileFrame::kMaxPacketCount + 1, 0x11);
    CAtfileFrame::answerQuickFileRead(huge.data(), static_cast<uint32_t>(huge.size()), 1, tagSInterface{}, dataManager);
    EXPECT_EQ(logs.count(spdlog::level::err, "more than 65535"), 1u);

    // A frame sent afterwards is the first one the sender sees.
    CArmToFrontFrame0040::lockFrontPanel(true, dataManager);
    ASSERT_TRUE(environment.waitForSent(1));
    const auto sent = environment.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].wrapper->debug, "lockFrontPanel");
}

TEST(CAtfileFrame, UnpackingOwnsCopiesOfTheChunks)
{
    Bytes data(3000);
    std::iota(data.begin(), data.end(), uint8_t{0});
    const CAtfileFrame::SDataPacks packs = CAtfileFrame::unpacking(data.data(), static_cast<uint32_t>(data.size()));
    data.assign(data.size(), 0xFF);  // the packs keep their own bytes

    EXPECT_EQ(packs.totalLength, 3000u);
    ASSERT_EQ(packs.packs.size(), 3u);
    const std::size_t lengths[] = {1400, 1400, 200};
    std::size_t offset = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(packs.packs[i].length, lengths[i]);
        for (std::size_t j = 0; j < lengths[i]; ++j) {
            ASSERT_EQ(packs.packs[i].data[j], static_cast<uint8_t>(offset + j)) << i << ":" << j;
        }
        offset += lengths[i];
    }
}

TEST(ArmToHostFrames, RegisteredByNameAndProduceNothing)
{
    for (const char* name : {"CArmToHostFrame00", "CArmToHostFrame00ef", "CArmToHostFrame00F1", "CArmToHostFrame00F2",
                             "CArmToHostFrame00F3", "CArmToHostFrame00F4", "CArmToHostFrame00F5"}) {
        auto frame = CObjectFactory::createSharedPtrObject<CArmToHostFrame00>(name);
        ASSERT_NE(frame, nullptr) << name;
        EXPECT_EQ(frame->getClassName(), name);
        EXPECT_TRUE(frame->process().empty()) << name;
    }
    auto base = CObjectFactory::createSharedPtrObject<CArmToHostBaseFrame>("CArmToHostBaseFrame");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(dynamic_cast<CArmToHostFrame00*>(base.get()), nullptr);
}
