// The preview card's program upgrade: the frames of a block, the progress budget, the status
// pushes, the verification polls and the result, with the card's connection and status faked.
#include "core/libevent/CLibevent.h"
#include "core/libevent/CTcpHostChannel.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/upgrade/CUpgradeFileProcess.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/subBoard/IO/output/previewBoard/CRKPreviewBoardUpgrade.h"
#include "runtime/utils/CCrc32.h"
#include "tests/module/subBoard/preview/AtpCapture.h"
#include "tests/support/TempRoot.h"

#include <event2/bufferevent.h>
#include <event2/event.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

using previewkit::AtpCapture;
using previewkit::u16At;
using previewkit::u32At;
using Bytes = std::vector<uint8_t>;

namespace {

// A TCP client of the host port that declared interface source `source`, as the channel knows it.
class FakeClient {
public:
    // The bufferevent has no socket (descriptor -1), so the client exists only as an entry in the
    // CLibevent singleton. The context is registered before its source is set, since the source is
    // assigned to a client already known by its bufferevent and generation. A client must exist
    // before `upgrade()` runs for frames to go out.
    explicit FakeClient(uint8_t source)
    {
        m_base = event_base_new();
        bev = bufferevent_socket_new(m_base, -1, 0);
        auto* context = new tagSTcpClientContext(bev, "127.0.0.1", 5000, m_base);
        CLibevent::getInstance()->addTcpClientContext(context);
        CLibevent::getInstance()->setTcpClientSource(bev, context->generation, source, false, false);
    }
    ~FakeClient()
    {
        // The context is removed while the event base still exists, because its bufferevent was
        // created on that base.
        CLibevent::getInstance()->removeTcpClientContext(bev);
        event_base_free(m_base);
    }
    // A copy would remove the same context and free the same event base a second time.
    FakeClient(const FakeClient&) = delete;
    FakeClient& operator=(const FakeClient&) = delete;

    bufferevent* bev = nullptr;

private:
    event_base* m_base = nullptr;
};

struct SStatusPush {
    uint32_t percent = 0;
    uint8_t result = 0;
};

// The preview upgrade with each status push it makes through the upgrade base recorded (percent
// and result at the time) before the base reports it.
class RecordingUpgrade : public CRKPreviewBoardUpgrade {
public:
    using CRKPreviewBoardUpgrade::CRKPreviewBoardUpgrade;
    void uploadUpgradeStatus() override
    {
        pushes.push_back({getUpgradePercent(), getUpgradeResult()});
        CRKPreviewBoardUpgrade::uploadUpgradeStatus();
    }
    std::vector<SStatusPush> pushes;
};

// A test calls `makePack`, declares the clients it wants, builds the upgrade with `event` and runs
// `upgrade()`. The upgrade gets the address of `pack`, and its fakes write to `waits` and `polls`
// through `this`, so the fixture has to outlive it.
class PreviewUpgrade : public ::testing::Test {
protected:
    // A package file with 100 bytes before the block's `length` data bytes and 10 after.
    void makePack(uint32_t length)
    {
        data.resize(length);
        for (uint32_t i = 0; i < length; ++i) {
            data[i] = static_cast<uint8_t>(i * 13 + 1);
        }
        path = (root / "package.bin").string();
        std::ofstream file(path, std::ios::binary);
        // The filler on both sides differs from the start of the data pattern, and the offsets
        // below leave it out. Reading outside the block would bring these bytes into the frames or
        // the CRC.
        const Bytes before(100, 0xEE);
        const Bytes after(10, 0xDD);
        file.write(reinterpret_cast<const char*>(before.data()), static_cast<std::streamsize>(before.size()));
        file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        file.write(reinterpret_cast<const char*>(after.data()), static_cast<std::streamsize>(after.size()));
        // Closing flushes the stream, so the complete package is on disk before the upgrade opens
        // it by path.
        file.close();
        pack.header.dataLen = length;
        pack.dataStartOffset = 100;
        // The end offset is exclusive: a block of 2500 bytes covers 100 up to, but not including,
        // 2600.
        pack.dataEndOffset = 100 + length;
        pack.filePath = path;
    }
    std::unique_ptr<RecordingUpgrade> event(int successAtPoll = 1, bool success = true)
    {
        SRkUpgradeProcessor chip;
        chip.slot = 224;
        chip.boardType = static_cast<ESubBoardID>(0xC1);
        chip.chipType = BoardChipType_ARM;
        tagSInterface host;
        auto made =
            std::make_unique<RecordingUpgrade>(std::vector<SRkUpgradeProcessor>{chip}, &pack, 0x0301, host, nullptr);
        // Waits are recorded in milliseconds instead of slept, so the test can check the pacing
        // and still finish at once.
        made->setSleeperForTesting([this](std::chrono::milliseconds wait) { waits.push_back(wait.count()); });
        // Only the question whether the check is done counts as a poll. With `successAtPoll` 3 the
        // answers are no, no, yes. The success question doesn't advance the counter and is
        // answered yes only from that same poll on, and only if `success` is set; other states get
        // false.
        made->setStatusReaderForTesting([this, successAtPoll, success](ECheckUpgradeState state) {
            if (state == CheckUpgradeState_CheckDone) {
                ++polls;
                return polls >= successAtPoll;
            }
            return state == CheckUpgradeState_CheckSuccess && success && polls >= successAtPoll;
        });
        return made;
    }

    TempRoot root;
    tagSFirmwarePack pack;
    std::string path;
    Bytes data;
    std::vector<long> waits;
    int polls = 0;
    AtpCapture capture;
};

TEST_F(PreviewUpgrade, ABlockGoesInFramesWithItsCrcAndTheCardsVerdict)
{
    makePack(2500);
    FakeClient card(14);
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    ASSERT_NE(hub, nullptr);
    // The status table belongs to a singleton that outlives the test, so it is emptied before the
    // run and again at the end to keep entries from leaking between tests.
    hub->getUpgradeFileProcess().clearUpgradeStatus();
    auto upgrade = event(3);
    upgrade->upgrade();

    const auto frames = capture.take();
    // One start frame, three data frames and one CRC frame for 2500 bytes.
    ASSERT_EQ(frames.size(), 5u);
    std::vector<Bytes> bytes;
    for (const auto& frame : frames) {
        bytes.emplace_back(frame->data.get(), frame->data.get() + frame->bufferSize);
        EXPECT_EQ(frame->interface.bev, card.bev);
        EXPECT_EQ(frame->channelType, FrameChannelType_HTA_LAN);
        EXPECT_EQ(frame->interval.getValue(), 7000u);
    }
    // Start: 34 bytes announcing the data and the CRC.
    Bytes start(34, 0);
    start[0] = 0xF2;
    start[3] = 34;
    // The announced length is little-endian, 0x09C8 = 2504: the 2500 data bytes plus the 4 bytes
    // of the CRC that follows them.
    start[20] = 0xC8;  // 2504
    start[21] = 0x09;
    EXPECT_EQ(bytes[0], start);
    EXPECT_EQ(frames[0]->debug, "sendUpgradeFileLength");
    // Data: 1024, 1024 and 452 bytes at their offsets.
    const uint32_t offsets[] = {0, 1024, 2048};
    const uint32_t sizes[] = {1024, 1024, 452};
    for (int i = 0; i < 3; ++i) {
        const Bytes& f = bytes[static_cast<std::size_t>(i + 1)];
        // A data frame is a 29-byte header followed by the data. The header holds the frame length
        // at byte 3, the offset within the block at 21 and the data size at 25, so the last frame
        // is 29 + 452 = 481 bytes long.
        ASSERT_EQ(f.size(), 29 + sizes[i]);
        EXPECT_EQ(f[0], 0xF2);
        EXPECT_EQ(f[2], 1);
        EXPECT_EQ(u16At(f, 3), 29 + sizes[i]);
        EXPECT_EQ(f[20], 0);
        EXPECT_EQ(u32At(f, 21), offsets[i]);
        EXPECT_EQ(u32At(f, 25), sizes[i]);
        EXPECT_EQ(Bytes(f.begin() + 29, f.end()),
                  Bytes(data.begin() + offsets[i], data.begin() + offsets[i] + sizes[i]));
        EXPECT_EQ(frames[static_cast<std::size_t>(i + 1)]->debug, "sendUpgradeBuffer");
    }
    // The CRC of the block's bytes in the package, last.
    const Bytes& crc = bytes[4];
    ASSERT_EQ(crc.size(), 33u);
    // Byte 20 tells the CRC frame (1) from a data frame (0). Its offset continues where the data
    // ended, at 2500, and its 4 bytes bring the frame to 29 + 4 = 33.
    EXPECT_EQ(crc[20], 1);
    EXPECT_EQ(u32At(crc, 21), 2500u);
    EXPECT_EQ(u32At(crc, 25), 4u);
    // The expected CRC is taken over the file range 100 to 2600, so the surrounding filler must
    // not enter it.
    EXPECT_EQ(u32At(crc, 29), CCrc32::calculateCRC(path, 100, 2600));

    // Budget 7 x 3 + 12000; a push after the first data frame, one per poll, and the result.
    EXPECT_EQ(upgrade->getUpgradeTime().totalTime, 12021u);
    const auto& pushes = upgrade->pushes;
    ASSERT_EQ(pushes.size(), 1u + 3u + 1u);
    // Percentages are in hundredths, with 10000 meaning complete. After one frame 7 of 12021 is
    // used, and integer division gives 5.
    EXPECT_EQ(pushes[0].percent, 7u * 10000 / 12021);
    // By the first poll the three data frames have used 21 and the poll adds 50, so 71 of 12021
    // gives 59 after the fraction is dropped.
    EXPECT_EQ(pushes[1].percent, static_cast<uint32_t>((21.0F + 50.0F) / 12021.0F * 10000.0F));
    EXPECT_EQ(pushes.back().percent, 10000u);
    EXPECT_EQ(pushes.back().result, 0);
    EXPECT_EQ(upgrade->getUpgradeResult(), 0);
    // The last push reached the status table the hosts read: the chip done, successfully.
    const auto table = hub->getUpgradeFileProcess().getUpgrade();
    const auto chip = table.find(upgrade->GetUpgradeProcessor().front());
    ASSERT_NE(chip, table.end());
    // The table holds whole percent, so the pushed 10000 appears as 100, next to result 0 for
    // success.
    EXPECT_EQ(chip->second, (tagSUpgradeProcess{100, 0}));
    hub->getUpgradeFileProcess().clearUpgradeStatus();
    // Polls end when the card reports the verification finished.
    EXPECT_EQ(polls, 3);
    // Each data frame is followed by 7 ms and each poll has a wait of 1000 ms. The start and CRC
    // frames add no wait of their own.
    EXPECT_EQ(waits, (std::vector<long>{7, 7, 7, 1000, 1000, 1000}));
}

TEST_F(PreviewUpgrade, PushesEveryThirdFrameAndFailsOnAFailedVerification)
{
    // Seven full frames without a remainder, so no shorter last frame is sent.
    makePack(7 * 1024);
    FakeClient card(7);
    FakeClient other(14);
    // The card reports the check as finished at the first poll but not as successful, so the
    // failure comes from the verdict and not from running out of polls.
    auto upgrade = event(1, false);
    upgrade->upgrade();
    const auto frames = capture.take();
    ASSERT_EQ(frames.size(), 1u + 7u + 1u);
    // The upgrade connection (source 7) comes first.
    EXPECT_EQ(frames.front()->interface.bev, card.bev);
    const auto& pushes = upgrade->pushes;
    // Frames 0, 3 and 6, one poll, the result.
    ASSERT_EQ(pushes.size(), 3u + 1u + 1u);
    EXPECT_EQ(pushes.back().result, 2);
}

TEST_F(PreviewUpgrade, AnEmptyBlockSendsOnlyTheCrc)
{
    makePack(0);
    FakeClient card(14);
    auto upgrade = event(1);
    upgrade->upgrade();
    const auto frames = capture.take();
    // The start announcement still goes out, followed directly by the CRC frame, whose offset is 0
    // because no data came before it. The run counts as a success.
    ASSERT_EQ(frames.size(), 2u);
    const Bytes crc(frames[1]->data.get(), frames[1]->data.get() + frames[1]->bufferSize);
    EXPECT_EQ(u32At(crc, 21), 0u);
    EXPECT_EQ(upgrade->getUpgradeResult(), 0);
}

TEST_F(PreviewUpgrade, WithoutTheCardsConnectionNothingIsSent)
{
    makePack(2500);
    auto upgrade = event(1);
    upgrade->upgrade();
    EXPECT_TRUE(capture.take().empty());
    EXPECT_EQ(upgrade->getUpgradeResult(), 2);
    const auto& pushes = upgrade->pushes;
    // Failure still produces one final push. It carries 10000 together with result 2, so a full
    // percentage means that the upgrade has ended, and only the result tells whether it worked.
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].percent, 10000u);
    EXPECT_EQ(pushes[0].result, 2);
    // The card is never asked for its status when there was no connection to send on.
    EXPECT_EQ(polls, 0);
}

TEST_F(PreviewUpgrade, AMissingPackageFileFails)
{
    makePack(100);
    pack.filePath = path + ".gone";
    // A connection is present, so the missing file is the only cause of failure. No frame leaves,
    // not even the start announcement.
    FakeClient card(14);
    auto upgrade = event(1);
    upgrade->upgrade();
    EXPECT_TRUE(capture.take().empty());
    EXPECT_EQ(upgrade->getUpgradeResult(), 2);
}

}  // namespace
