// The station-logo commands 0x0420 and the two picture imports: their refusals in order, what
// they change, the operation they queue (caught before it runs), the scale factors, and the
// answers of the canvas, preview and reset members.
#include "module/base/simulator/CBasicData.h"
#include "module/og/osd/COsdEvent.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoEvent.h"
#include "platform/CPlatformPaths.h"
#include "runtime/picture/CSkiaPicture.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"
#include "tests/module/og/osd/PictureTestFiles.h"
#include "tests/module/subBoard/input/SourceCommandKit.h"
#include "tests/module/subBoard/input/StationLogoKit.h"
#include "tests/support/LittleEndianBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

using namespace sourcekit;
using hostframe_test::LogCapture;
using logokit::textLogo;
using logokit::u16;
using logokit::u32;
namespace fs = std::filesystem;

namespace {

// An operation as the queue hook caught it. Holding `event` keeps it alive, and as long as it
// lives its source stays marked as running.
struct SQueued {
    EStationLogoOp op;
    tagSStationLogoVideoSourceInfo source;
    std::shared_ptr<CStationLogoEvent> event;
};

// The 327-byte text parameter block of `info`.
Bytes textBlock(const tagSStationLogoTextParam& p)
{
    // Five single bytes, the font name from 5, its size at 69, the two colours at 71 and 79, the
    // spacing at 97 and the text from 99. The font name must fit into 64 bytes and the text into
    // 228, since they are copied without a check.
    Bytes b(327, 0);
    b[0] = p.fontEffect;
    b[1] = p.align;
    b[2] = p.stationLogo_Opacity;
    b[3] = p.background_Opacity;
    b[4] = p.customDisplay;
    std::copy(p.font.begin(), p.font.end(), b.begin() + 5);
    putLE(b, 69, p.fontSize, 2);
    // Both colours share one 8-byte layout: bit width, grey, then red, green and blue as 16-bit
    // values.
    for (const auto& [at, c] : {std::pair<std::size_t, tagSStationLogoColor>{71, p.fontColor}, {79, p.bgColor}}) {
        b[at] = c.bitWidth;
        b[at + 1] = c.gray;
        putLE(b, at + 2, c.r, 2);
        putLE(b, at + 4, c.g, 2);
        putLE(b, at + 6, c.b, 2);
    }
    putLE(b, 97, p.characterSpacing, 2);
    std::copy(p.textContent.begin(), p.textContent.end(), b.begin() + 99);
    return b;
}

// The full text setting of 0x0a, 0x0d and 0x1a.
Bytes fullText(const tagSStationLogoTextInfo& info)
{
    // The first 10 bytes are the place of the port address and four zero bytes and stay empty
    // here. The show flag follows at 10 and the display from 11 to 18; the text block starts at
    // 27, making 354 bytes.
    Bytes b(27, 0);
    b[10] = info.isShow;
    putLE(b, 11, info.display.x, 2);
    putLE(b, 13, info.display.y, 2);
    putLE(b, 15, info.display.w, 2);
    putLE(b, 17, info.display.h, 2);
    return b + textBlock(info.textParam);
}

// The fields behind the address of the full text setting.
Bytes fullFields(const tagSStationLogoTextInfo& info)
{
    const Bytes all = fullText(info);
    // The tests put addr() and four zeros in front themselves, which are the same 10 bytes, so
    // those are cut off and 344 remain.
    return Bytes(all.begin() + 10, all.end());
}

using lebytes::u16s;

// Adds the station-logo queue to the source fixture. Operations are caught and never run, so a
// test sees which one a command chose, and the source stays busy until the test drops it.
class StationLogoCommands : public SourceCommandTest {
protected:
    void SetUp() override
    {
        SourceCommandTest::SetUp();
        // Returning true tells the command that its operation was accepted. The event is stored
        // under the lock, which the readers of `queued` in this fixture take as well.
        CStationLogoEvent::setQueueForTesting([this](const std::shared_ptr<CStationLogoEvent>& event, EEventRunMode) {
            std::lock_guard<std::mutex> lock(mutex);
            queued.push_back({event->getOp(), event->getSource(), event});
            return true;
        });
        for (uint8_t i = 0; i < 2; ++i) {
            // Both sources start idle, whatever the card's start left behind, or the first command
            // could be refused as busy.
            station(i).SetStationLogoStatus(StationLogoStatus_Idle);
        }
    }
    void TearDown() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queued.clear();  // dropping the events gives their marks back
        }
        // The hook captures this fixture, so it must be removed before the fixture is gone.
        CStationLogoEvent::setQueueForTesting({});
        SourceCommandTest::TearDown();
    }
    CVideoSourceStation& station(uint8_t idx) const { return *source(idx).getStation(); }
    // Runs the command and drops the operations it queued, which frees the source again.
    std::pair<int, int> command(const std::string& name, const Bytes& payload)
    {
        // What the command queued stays in `queued` and keeps its source busy; call forgetQueued()
        // before sending the next command to the same source.
        return statusOf(run(request(name, payload)));
    }
    std::vector<EStationLogoOp> ops()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<EStationLogoOp> all;
        for (const SQueued& q : queued) {
            // Copies only the operation codes, so the result can be compared after the lock is
            // released and does not keep the events alive.
            all.push_back(q.op);
        }
        return all;
    }
    void forgetQueued()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Destroying the events returns their sources to idle, which lets the next command
        // through.
        queued.clear();
    }

    std::mutex mutex;
    std::vector<SQueued> queued;
};

}  // namespace

TEST_F(StationLogoCommands, EveryMemberRefusesAMissingSourceThenABusyOne)
{
    // Each member with fields of the right size for it. The loop puts the address and four zeros
    // in front, so that only the source decides the result.
    const std::vector<std::pair<std::string, Bytes>> members = {
        {"CHostToArmFrame042001", {0, 1}},
        {"CHostToArmFrame042002", textBlock(textLogo().textParam)},
        {"CHostToArmFrame042003", u16s({1, 2, 3, 4})},
        {"CHostToArmFrame042004", u16s({1, 2})},
        {"CHostToArmFrame042005", u16s({3, 4})},
        {"CHostToArmFrame042006", {40}},
        {"CHostToArmFrame042007", u16s({1, 2, 3, 4})},
        {"CHostToArmFrame042008", u16s({1, 2})},
        {"CHostToArmFrame042009", u16s({3, 4})},
        {"CHostToArmFrame04200a", fullFields(textLogo())},
        {"CHostToArmFrame04200b", Bytes{1, 50, 0, 0} + u16s({1, 2, 3, 4})},
        {"CHostToArmFrame04200d", fullFields(textLogo())},
        {"CHostToArmFrame04201a", fullFields(textLogo())},
        {"CHostToArmFrame04201c", {}},
    };
    for (const auto& [name, fields] : members) {
        SCOPED_TRACE(name);
        EXPECT_EQ(command(name, addr(1, kSlot + 1) + Bytes(4, 0) + fields).first, 10) << "no such card";
        // The card has ports 0 and 1 only, so 7 gives the same status 10 as a card that does not
        // exist.
        EXPECT_EQ(command(name, addr(7) + Bytes(4, 0) + fields).first, 10) << "no such port";
        // Sets the mark by hand, as a running operation would; the command must then answer 13 and
        // queue nothing.
        station(1).SetStationLogoStatus(StationLogoStatus_Running);
        LogCapture log;
        EXPECT_EQ(command(name, addr(1) + Bytes(4, 0) + fields).first, 13);
        EXPECT_EQ(log.count(spdlog::level::warn, "qmd_logo stationLogo still working !!!"), 1u);
        // Port 1 is used again in the next round and has to be free for it.
        station(1).SetStationLogoStatus(StationLogoStatus_Idle);
        EXPECT_TRUE(ops().empty());
    }
}

TEST_F(StationLogoCommands, ASecondCommandIsRefusedWhileTheFirstOperationIsQueued)
{
    EXPECT_EQ(command("CHostToArmFrame042006", addr(1) + Bytes(4, 0) + Bytes{40}), std::make_pair(-1, -1))
        << "a change answers nothing";
    EXPECT_EQ(ops(), std::vector<EStationLogoOp>{updatePic});
    EXPECT_EQ(station(1).GetStationLogoStatus(), StationLogoStatus_Running);
    // The first event is still held in `queued`, so the mark is still set and the new value 41 is
    // refused.
    EXPECT_EQ(command("CHostToArmFrame042006", addr(1) + Bytes(4, 0) + Bytes{41}).first, 13);
    // The mark belongs to a source and not to the card, so port 0 accepts a change while port 1 is
    // busy.
    EXPECT_EQ(command("CHostToArmFrame042006", addr(0) + Bytes(4, 0) + Bytes{41}), std::make_pair(-1, -1))
        << "another source is free";

    // A command that changes nothing gives the mark back at once.
    forgetQueued();
    EXPECT_EQ(station(1).GetStationLogoStatus(), StationLogoStatus_Idle);
    // The position sent is the one already stored. The command takes the mark, finds no change and
    // has to release it itself, as there is no event to do so.
    EXPECT_EQ(command("CHostToArmFrame042004", addr(1) + Bytes(4, 0) + u16s({0, 0})), std::make_pair(-1, -1));
    EXPECT_TRUE(ops().empty());
    EXPECT_EQ(station(1).GetStationLogoStatus(), StationLogoStatus_Idle);
}

TEST_F(StationLogoCommands, TheSwitchShowsOneLogoAtATime)
{
    station(1).SetStationLogoInfo(textLogo(0));
    // The picture is on at first, so switching the text on has to switch it off.
    station(1).SetStationLogoSwitch(StationLogo_Picture, 1);
    // The two fields are the logo type, 0 for text, and the switch. Unlike the changes above, this
    // command answers with status 0.
    EXPECT_EQ(command("CHostToArmFrame042001", addr(1) + Bytes(4, 0) + Bytes{0, 1}), std::make_pair(0, 0));
    EXPECT_EQ(station(1).GetStationLogoSwitch(StationLogo_Text), 1);
    EXPECT_EQ(station(1).GetStationLogoSwitch(StationLogo_Picture), 0);
    // A single operation covers the change; no closePic is queued for the picture that went off.
    EXPECT_EQ(ops(), std::vector<EStationLogoOp>{openText});
    // The basic data keeps the port the logo was last switched on.
    EXPECT_EQ(device()->getDeviceSimulatorHelper()->getBasicData()->getStationLogoInfo().videoIdx, 1);
    forgetQueued();

    EXPECT_EQ(command("CHostToArmFrame042001", addr(1) + Bytes(4, 0) + Bytes{0, 1}), std::make_pair(0, 0));
    EXPECT_TRUE(ops().empty()) << "no change, no operation";
    EXPECT_EQ(command("CHostToArmFrame042001", addr(1) + Bytes(4, 0) + Bytes{0, 0}), std::make_pair(0, 0));
    EXPECT_EQ(ops(), std::vector<EStationLogoOp>{closeText});
    forgetQueued();

    // Type 2 is handled like the picture, yet the queued source keeps the 2 and does not turn it
    // into 1.
    EXPECT_EQ(command("CHostToArmFrame042001", addr(1) + Bytes(4, 0) + Bytes{2, 1}), std::make_pair(0, 0));
    ASSERT_EQ(ops(), std::vector<EStationLogoOp>{openPic});
    EXPECT_EQ(queued.front().source.logoType, 2) << "any type but 0 is the picture, carried as received";
}

TEST_F(StationLogoCommands, TextChangesQueueTheOperationTheirChangeNeeds)
{
    const tagSStationLogoTextParam param = textLogo().textParam;
    command("CHostToArmFrame042002", addr(1) + Bytes(4, 0) + textBlock(param));
    // The parameters differ from the stored ones the first time only, so the repetition below
    // queues nothing.
    EXPECT_EQ(ops(), std::vector<EStationLogoOp>{updateText});
    forgetQueued();
    command("CHostToArmFrame042002", addr(1) + Bytes(4, 0) + textBlock(param));
    EXPECT_TRUE(ops().empty()) << "the same parameters";

    command("CHostToArmFrame042003", addr(1) + Bytes(4, 0) + u16s({96, 54, 192, 108}));
    EXPECT_EQ(ops(), std::vector<EStationLogoOp>{updateText}) << "size and position: the text is drawn again";
    forgetQueued();
    command("CHostToArmFrame042003", addr(1) + Bytes(4, 0) + u16s({480, 270, 192, 108}));
    // The size 192 x 108 is unchanged, so the drawn text can be kept and only its place is set.
    EXPECT_EQ(ops(), std::vector<EStationLogoOp>{setTextParam}) << "the position alone";
    forgetQueued();
    // Position and size are divided by the source's size: 480 / 1920 and 270 / 1080 give 0.25, 192
    // / 1920 and 108 / 1080 give 0.1.
    EXPECT_EQ(station(1).GetStationLogoScaleFactor(StationLogo_Text),
              (COMMON::tagSStationLogoScaleFactor{0.25F, 0.25F, 0.1F, 0.1F}));

    // 600 on a 1920-pixel source: the factor keeps 600, the stored width is 512.
    command("CHostToArmFrame042005", addr(1) + Bytes(4, 0) + u16s({600, 108}));
    EXPECT_EQ(ops(), std::vector<EStationLogoOp>{updateText});
    forgetQueued();
    // 600 / 1920 = 0.3125; had the limited width been used, it would be 512 / 1920, about 0.267.
    EXPECT_FLOAT_EQ(station(1).GetStationLogoScaleFactor(StationLogo_Text).w, 0.3125F);
    EXPECT_FLOAT_EQ(station(1).GetStationLogoScaleFactor(StationLogo_Text).x, 0.25F) << "x kept";
    tagSStationLogoTextInfo stored;
    station(1).GetStationLogoInfo(stored);
    EXPECT_EQ(stored.display.w, 512);

    // The whole setting queues its update even when nothing changed.
    for (int round = 0; round < 2; ++round) {
        // Two rounds with the same setting: the second changes nothing and must still queue
        // updateText, unlike the separate parameter command.
        command("CHostToArmFrame04200a", addr(1) + Bytes(4, 0) + fullFields(textLogo()));
        EXPECT_EQ(ops(), std::vector<EStationLogoOp>{updateText}) << round;
        forgetQueued();
    }
    station(1).GetStationLogoInfo(stored);
    EXPECT_EQ(stored.textParam.textContent, "LOGO");
    EXPECT_EQ(stored.maxCanvasWidth, 512u);
}

TEST_F(StationLogoCommands, PictureSizesAbove512AreRefusedWithTheMembersStatus)
{
    struct Case {
        const char* name;
        Bytes fields;
        // -1 means that no answer is expected: an accepted change answers nothing and queues one
        // operation.
        int status;
    };
    // 512 is still allowed for either side and 513 is refused. The status depends on the member,
    // 10 for 042007 and 53 for the other two.
    const std::vector<Case> cases = {
        {"CHostToArmFrame042007", u16s({0, 0, 512, 513}), 10},
        {"CHostToArmFrame042009", u16s({513, 512}), 53},
        {"CHostToArmFrame04200b", Bytes{1, 50, 0, 0} + u16s({0, 0, 512, 513}), 53},
        {"CHostToArmFrame042007", u16s({0, 0, 512, 512}), -1},
        {"CHostToArmFrame042009", u16s({511, 512}), -1},
        {"CHostToArmFrame04200b", Bytes{1, 50, 0, 0} + u16s({960, 540, 512, 512}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(command(c.name, addr(1) + Bytes(4, 0) + c.fields).first, c.status);
        EXPECT_EQ(log.count(spdlog::level::warn, "qmd_logo stationLogo out of range !!!"), c.status > 0 ? 1u : 0u);
        EXPECT_EQ(ops().size(), c.status > 0 ? 0u : 1u);
        // Drops the accepted operation, or the next case would be refused as busy instead of by
        // its size.
        forgetQueued();
    }
    // Left by the last case: 960 / 1920 and 540 / 1080 give 0.5. The size factors of a 512 x 512
    // picture are 1, not a share of the source's size as for text.
    EXPECT_EQ(station(1).GetStationLogoScaleFactor(StationLogo_Picture),
              (COMMON::tagSStationLogoScaleFactor{0.5F, 0.5F, 1.0F, 1.0F}));
}

TEST_F(StationLogoCommands, TheCanvasAnswerMeasuresWithoutChangingTheSetting)
{
    tagSStationLogoTextInfo info = textLogo();
    info.display = {192, 108, 300, 60};
    tagSStationLogoTextInfo before;
    station(1).GetStationLogoInfo(before);
    const auto answers = run(request("CHostToArmFrame04200d", addr(1) + Bytes(4, 0) + fullFields(info)));
    ASSERT_EQ(answers.size(), 1u);
    const Bytes a = hostframe_test::frameBytes(*answers.front());
    EXPECT_EQ(hostframe_test::le16(a, 20), 0);
    // The answer's data starts at 24 with the canvas width, followed by its height.
    EXPECT_EQ(u16(a, 24), 300) << "the canvas follows the display";
    EXPECT_EQ(u16(a, 26), 60);
    EXPECT_TRUE(ops().empty());
    tagSStationLogoTextInfo stored;
    station(1).GetStationLogoInfo(stored);
    // Measuring does update the scale factor, 192 / 1920 = 0.1 for x as checked below, so that
    // field is left out of the comparison.
    stored.scale = before.scale;
    EXPECT_EQ(stored, before) << "the setting is unchanged";
    EXPECT_FLOAT_EQ(station(1).GetStationLogoScaleFactor(StationLogo_Text).x, 0.1F);
    EXPECT_EQ(station(1).GetStationLogoStatus(), StationLogoStatus_Idle);
}

TEST_F(StationLogoCommands, APreviewIsWrittenUnderANewNameAndReplacesTheSourcesEarlierOne)
{
    // A fixed hardware address makes the naming independent of the machine the test runs on.
    COsdUniqueName::setHardwareAddressForTesting([] { return uint64_t(0); });
    tagSStationLogoTextInfo info = textLogo();
    info.display = {0, 0, 400, 300};
    std::vector<std::string> paths;
    for (int round = 0; round < 2; ++round) {
        const auto answers = run(request("CHostToArmFrame04201a", addr(1) + Bytes(4, 0) + fullFields(info)));
        ASSERT_EQ(answers.size(), 1u);
        const Bytes a = hostframe_test::frameBytes(*answers.front());
        EXPECT_EQ(hostframe_test::le16(a, 20), 0);
        const Bytes data(a.begin() + 24, a.end());
        // The data holds the path length at 6 and the path from 10. The length counts the closing
        // zero, which is checked on its own and left out of the string.
        const uint32_t n = u32(data, 6);
        ASSERT_EQ(data.size(), 10u + n);
        EXPECT_EQ(data[10 + n - 1], 0);
        const std::string path(data.begin() + 10, data.begin() + 10 + n - 1);
        EXPECT_EQ(fs::path(path).parent_path(),
                  CPlatformPaths::rootPath("/data/local/masterControl/stationLogo_preview"));
        EXPECT_EQ(fs::path(path).filename().string().rfind("text_", 0), 0u);
        EXPECT_EQ(fs::path(path).extension(), ".png");
        CSkiaPicture picture;
        ASSERT_TRUE(picture.loadImage(path));
        // The display asked for is 400 x 300, so the picture is scaled down and not written in
        // full size.
        EXPECT_EQ(picture.GetHeight(), 100u) << "a preview about 100 pixels high";
        paths.push_back(path);
    }
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_TRUE(ops().empty());
    // The first file disappears when the second preview of the same source is written.
    EXPECT_FALSE(fs::exists(paths[0])) << "a source keeps its last preview only";
    EXPECT_TRUE(fs::exists(paths[1]));

    // Another source's preview leaves this one's.
    const auto other = run(request("CHostToArmFrame04201a", addr(0) + Bytes(4, 0) + fullFields(info)));
    ASSERT_EQ(other.size(), 1u);
    EXPECT_TRUE(fs::exists(paths[1]));
    std::size_t kept = 0;
    for (const auto& entry :
         fs::directory_iterator(CPlatformPaths::rootPath("/data/local/masterControl/stationLogo_preview"))) {
        // Counts files in the whole folder, so a preview left over from somewhere else would show
        // up here too.
        kept += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(kept, 2u) << "one preview for each of the two sources";
    COsdUniqueName::setHardwareAddressForTesting({});
}

TEST_F(StationLogoCommands, TheResetStoresTheDefaultPictureSavesAndPushesTheCard)
{
    tagSStationLogoPicInfo picture;
    picture.isShow = 1;
    picture.display = {1, 2, 30, 40};
    // A picture of its own, not the default one and shown, so that the reset has something to
    // change in each field checked below.
    picture.isDefault = 0;
    station(1).SetStationLogoInfo(picture);
    forget();
    // The reset takes no fields; the address and the four zeros are the whole payload.
    EXPECT_EQ(command("CHostToArmFrame04201c", addr(1) + Bytes(4, 0)), std::make_pair(0, 0));
    tagSStationLogoPicInfo stored;
    station(1).GetStationLogoInfo(stored);
    EXPECT_EQ(stored.isShow, 0);
    EXPECT_EQ(stored.isDefault, 1);
    EXPECT_EQ(stored.display, tagSStationLogoDisplay{});
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0006", "CUpload002a"}}));
    EXPECT_EQ(ops(), std::vector<EStationLogoOp>{closePic}) << "the card stops showing the old picture";
    // Without this the source would still be busy and the second reset would be refused.
    forgetQueued();

    forget();
    // The picture is now hidden, so there is nothing to close; the command succeeds and gives the
    // mark back itself.
    EXPECT_EQ(command("CHostToArmFrame04201c", addr(1) + Bytes(4, 0)), std::make_pair(0, 0));
    EXPECT_TRUE(ops().empty()) << "nothing was shown";
    EXPECT_EQ(station(1).GetStationLogoStatus(), StationLogoStatus_Idle);
}

TEST_F(StationLogoCommands, ImportsCheckPathFileSourceBusyAndSizeInThatOrder)
{
    const std::string dir = paramtest::testDir() + "/logoImport";
    fs::remove_all(dir);
    picturefiles::writePng(dir + "/logo.png", 8, 8);
    // 24 bytes behind the path: ten zeros, the display at 10, zeros up to 22, then the opacity 60
    // and a last zero byte.
    const auto settings = [](uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
        Bytes block(10, 0);
        block = block + u16s({x, y, w, h});
        block.resize(22, 0);
        block.push_back(60);
        block.push_back(0);
        return block;
    };
    const auto older = [&](const Bytes& address, const std::string& path, const Bytes& block) {
        Bytes p = address + Bytes(4, 0);
        // The older import has a fixed field of 256 bytes for the path, filled up with zeros; a
        // longer path would not fit.
        Bytes field(256, 0);
        std::copy(path.begin(), path.end(), field.begin());
        return p + field + block;
    };
    const auto newer = [&](const Bytes& address, const std::string& path, const Bytes& block, int length = -1) {
        Bytes p = address + Bytes(4, 0);
        // The newer import sends the path's length at 10 and then the path without a closing zero.
        // `length` can claim another size than the path really has.
        putLE(p, 10, length >= 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(path.size()), 4);
        return p + Bytes(path.begin(), path.end()) + block;
    };
    const std::string file = dir + "/logo.png";
    EXPECT_EQ(command("CHostToArmFrame001c12", newer(addr(1, kSlot + 1), file, settings(0, 0, 8, 8), 2049)).first, 10);
    // Both the file and the card are missing here, and the answer is 52 and not 10, which shows
    // which check comes first.
    EXPECT_EQ(
        command("CHostToArmFrame001c12", newer(addr(1, kSlot + 1), dir + "/none.png", settings(0, 0, 8, 8))).first, 52)
        << "the file before the source";
    EXPECT_EQ(command("CHostToArmFrame001c08", older(addr(1), dir, settings(0, 0, 8, 8))).first, 52) << "a folder";
    // The file exists now, so the missing card is what gets reported.
    EXPECT_EQ(command("CHostToArmFrame001c08", older(addr(1, kSlot + 1), file, settings(0, 0, 8, 8))).first, 10);
    station(1).SetStationLogoStatus(StationLogoStatus_Running);
    // The size is valid and the source is busy, so the answer is 13.
    EXPECT_EQ(command("CHostToArmFrame001c08", older(addr(1), file, settings(0, 0, 8, 8))).first, 13);
    station(1).SetStationLogoStatus(StationLogoStatus_Idle);
    // Only the width is wrong by now: 513 is one above the limit.
    EXPECT_EQ(command("CHostToArmFrame001c12", newer(addr(1), file, settings(0, 0, 513, 8))).first, 53);
    EXPECT_TRUE(ops().empty());

    // Accepted: nothing changes before the operation has the file; it carries what to set.
    const tagSStationLogoPicInfo before = [&] {
        tagSStationLogoPicInfo p;
        station(1).GetStationLogoInfo(p);
        return p;
    }();
    EXPECT_EQ(command("CHostToArmFrame001c12", newer(addr(1), file, settings(960, 540, 512, 512))),
              std::make_pair(0, 0));
    ASSERT_EQ(ops(), std::vector<EStationLogoOp>{importPic});
    // The reference points into the queued event and is valid only until forgetQueued().
    const CStationLogoEvent::SImportRequest& import = queued.front().event->getImportRequest();
    EXPECT_EQ(import.path, file);
    EXPECT_EQ(import.display, (tagSStationLogoDisplay{960, 540, 512, 512}));
    EXPECT_EQ(import.opacity, 60);
    EXPECT_EQ(import.isDefault, 0);
    ASSERT_TRUE(import.hasScale);
    // Worked out before the operation runs: 960 / 1920 and 540 / 1080 are 0.5, and 512 x 512 gives
    // 1 for both sizes.
    EXPECT_EQ(import.scale, (COMMON::tagSStationLogoScaleFactor{0.5F, 0.5F, 1.0F, 1.0F}));
    EXPECT_EQ(queued.front().source.logoType, 1);
    tagSStationLogoPicInfo after;
    station(1).GetStationLogoInfo(after);
    EXPECT_EQ(after, before);
    // Frees the source for the last import.
    forgetQueued();
    EXPECT_EQ(command("CHostToArmFrame001c08", older(addr(1), file, settings(0, 0, 0, 0))), std::make_pair(0, 0))
        << "0 x 0 is accepted";
}
