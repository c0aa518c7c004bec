// The station-logo settings of a source: one logo shown at a time, the limits of the text logo,
// the folders of the logo files, the names and paths that may pick files, and the logos moving
// with the source size.
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoEvent.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "platform/CPlatformPaths.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/subBoard/input/InputCardKit.h"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using hostframe_test::LogCapture;
using inputkit::kSlot;
namespace fs = std::filesystem;

namespace {

// These tests store station-logo settings on port 2 of a three-port card, read them back and
// compare what was kept, corrected or refused. Setters mostly return whether something changed,
// and a read is more than a copy: it settles which logo is shown, checks the thumbnail paths and
// returns false for a logo that cannot be used. A new signal size moves the shown logo and queues
// an event, which the hook records instead of running, so nothing is drawn or sent. The hook stays
// in place from SetUp to TearDown.
class StationLogo : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        InputCardTest::SetUp();
        card = putInService<CInputBoardSimulator>(kSlot, Board_HDMIx4In, BoardSet_Input);
        ASSERT_NE(card, nullptr);
        // Three ports on one chip make index 2 the last one, so a mix-up with port 0 shows in
        // folder names and events. Port 1 serves as a second source when settings are loaded from
        // JSON.
        for (uint16_t i = 0; i < 3; ++i) {
            card->CreateInputPortSimulator(17, SAllChipIdx(0), SFpgaChipPort(i));
        }
        card->updateAllPortIdx();
        source = card->getPortSimulator<CInputPortSimulator*>(2)->getVideoSource();
        ASSERT_NE(source, nullptr);
        station = source->getStation();
        // Returning true tells the caller that the event was accepted. Just the operation and its
        // source are kept, which is what the tests compare.
        CStationLogoEvent::setQueueForTesting([this](const std::shared_ptr<CStationLogoEvent>& event, EEventRunMode) {
            std::lock_guard<std::mutex> lock(queuedMutex);
            queued.push_back({event->getOp(), event->getSource()});
            return true;
        });
    }
    void TearDown() override
    {
        // The hook holds this fixture's pointer and must not outlive it.
        CStationLogoEvent::setQueueForTesting({});
        InputCardTest::TearDown();
    }
    struct SRecord {
        EStationLogoOp op;
        tagSStationLogoVideoSourceInfo source;
    };
    // Returns a copy made under the lock, so a test can index it while further events may still
    // arrive.
    std::vector<SRecord> recorded()
    {
        std::lock_guard<std::mutex> lock(queuedMutex);
        return queued;
    }
    void clearRecorded()
    {
        std::lock_guard<std::mutex> lock(queuedMutex);
        queued.clear();
    }
    std::mutex queuedMutex;
    std::vector<SRecord> queued;
    // Flags 1 is a connected signal. The test of a lost signal takes this one and changes the
    // flags.
    static tagSVibEachSignalInfo signal(uint16_t width, uint16_t height)
    {
        tagSVibEachSignalInfo info;
        info.flags = 1;
        info.width = width;
        info.height = height;
        info.freq = 6000.0F;
        return info;
    }
    tagSStationLogoTextInfo text()
    {
        tagSStationLogoTextInfo info;
        // Expects the text logo to be drawable, so a test that made it undrawable must call
        // GetStationLogoInfo itself. The read can also switch the picture logo off.
        EXPECT_TRUE(station->GetStationLogoInfo(info));
        return info;
    }
    tagSStationLogoPicInfo picture()
    {
        tagSStationLogoPicInfo info;
        // The result is not checked here, because a picture without usable files can make the read
        // return false while the other fields are still filled in.
        station->GetStationLogoInfo(info);
        return info;
    }

    CInputBoardSimulator* card = nullptr;
    CVideoSource* source = nullptr;
    CVideoSourceStation* station = nullptr;
};

struct SFontSizeCase {
    uint16_t given;
    bool direct;  // custom-display bit 1
    uint16_t stored;
    bool warned;
};

}  // namespace

// Storing a complete setting with isShow set switches the other logo off. The bare switch does
// not, and the conflict is settled at the next read.
TEST_F(StationLogo, OneLogoIsShownAtATime)
{
    tagSStationLogoTextInfo shownText = text();
    shownText.isShow = 1;
    tagSStationLogoPicInfo shownPicture;
    shownPicture.isShow = 1;

    EXPECT_TRUE(station->SetStationLogoInfo(shownPicture));
    EXPECT_TRUE(station->SetStationLogoInfo(shownText));
    EXPECT_EQ(station->GetStationLogoSwitch(StationLogo_Picture), 0);
    EXPECT_TRUE(station->SetStationLogoInfo(shownPicture));
    EXPECT_EQ(station->GetStationLogoSwitch(StationLogo_Text), 0);

    // The switch alone may leave both shown until either logo is read.
    EXPECT_TRUE(station->SetStationLogoSwitch(StationLogo_Text, 1));
    // The text is already on, so the second call changes nothing and returns false.
    EXPECT_FALSE(station->SetStationLogoSwitch(StationLogo_Text, 1));
    EXPECT_EQ(station->GetStationLogoSwitch(StationLogo_Picture), 1);
    // Called for its effect, not its value: the read finds both logos on, keeps the text and
    // switches the picture off.
    text();
    EXPECT_EQ(station->GetStationLogoSwitch(StationLogo_Picture), 0);
    EXPECT_EQ(station->GetStationLogoSwitch(StationLogo_Text), 1);
}

TEST_F(StationLogo, TheTextLogoIsKeptWithinItsLimits)
{
    EXPECT_EQ(station->GetStationLogoBitWidthMark(), 0);
    tagSStationLogoTextInfo info = text();
    EXPECT_EQ(info.textParam.font, "SourceHanSansCN-Regular.otf");
    EXPECT_EQ(info.textParam.fontSize, 80);
    // Width 600 is above the limit of 512 and height 40 is within it, so just the width may
    // change. The spacing of 250 is cut to 200 in the same way.
    info.display = {0, 0, 600, 40};
    info.textParam.characterSpacing = 250;
    info.scale = {0.1F, 0.2F, 0.3F, 0.4F};
    EXPECT_TRUE(station->SetStationLogoInfo(info));
    const tagSStationLogoTextInfo stored = text();
    EXPECT_EQ(stored.display.w, 512);
    EXPECT_EQ(stored.display.h, 40);
    EXPECT_EQ(stored.textParam.characterSpacing, 200);
    EXPECT_EQ(stored.scale, COMMON::tagSStationLogoScaleFactor{}) << "the scale factors are set on their own";
    EXPECT_EQ(station->GetStationLogoBitWidthMark(), 8);

    // The font size is given in hundredths unless custom-display bit 1 says it is direct.
    const std::vector<SFontSizeCase> cases = {
        {8000, false, 80, false}, {8000, true, 80, true}, {900, true, 900, false}};
    // 8000 in hundredths is 80. The same 8000 given directly is too large and ends at 80 with a
    // warning, while 900 is accepted as it is.
    for (const SFontSizeCase& c : cases) {
        SCOPED_TRACE(c.given);
        tagSStationLogoTextInfo sized = stored;
        sized.textParam.fontSize = c.given;
        sized.textParam.customDisplay = c.direct ? 0x02 : 0x00;
        // A new capture for each case starts the count at zero, so a warning of one case is not
        // counted in the next.
        LogCapture log;
        station->SetStationLogoInfo(sized);
        EXPECT_EQ(text().textParam.fontSize, c.stored);
        EXPECT_EQ(log.count(spdlog::level::warn, "qmd_logo fontSize error..."), c.warned ? 1u : 0u);
    }

    // Not drawable: a display outside 1..512, or text parameters all empty.
    tagSStationLogoTextInfo flat = stored;
    // The width of 0 is stored, not corrected; it is the later read that refuses the logo. The
    // upper end of the range is handled the other way, by cutting to 512.
    flat.display.w = 0;
    station->SetStationLogoInfo(flat);
    tagSStationLogoTextInfo out;
    EXPECT_FALSE(station->GetStationLogoInfo(out));
    flat.display.w = 100;
    flat.textParam = tagSStationLogoTextParam{};
    station->SetStationLogoInfo(flat);
    EXPECT_FALSE(station->GetStationLogoInfo(out));
    // The emptied parameters are replaced, which is a change and returns true. The same call again
    // returns false. The display is valid by now, so the logo can be drawn once more.
    EXPECT_TRUE(station->SetStationLogoTextParam(stored.textParam));
    EXPECT_FALSE(station->SetStationLogoTextParam(stored.textParam));
    EXPECT_TRUE(station->GetStationLogoInfo(out));
}

TEST_F(StationLogo, SizePositionOpacityStatusAndScaleReportChanges)
{
    EXPECT_TRUE(station->SetStationLogoSize(StationLogo_Text, {600, 30}));
    // The comparison comes after the limit is applied: 600 was stored as 512, and 700 also becomes
    // 512, so nothing changes.
    EXPECT_FALSE(station->SetStationLogoSize(StationLogo_Text, {700, 30})) << "both held at 512";
    EXPECT_TRUE(station->SetStationLogoSize(StationLogo_Picture, {600, 30}));
    EXPECT_EQ(picture().display.w, 600) << "the picture logo has no limit of its own";
    EXPECT_TRUE(station->SetStationLogoPos(StationLogo_Picture, {5, 6}));
    EXPECT_FALSE(station->SetStationLogoPos(StationLogo_Picture, {5, 6}));
    EXPECT_TRUE(station->SetStationLogoPicOpacity(40));
    EXPECT_FALSE(station->SetStationLogoPicOpacity(40));
    EXPECT_EQ(station->GetStationLogoStatus(), StationLogoStatus_Idle);
    EXPECT_TRUE(station->SetStationLogoStatus(StationLogoStatus_Running));
    EXPECT_FALSE(station->SetStationLogoStatus(StationLogoStatus_Running));

    EXPECT_TRUE(station->SetStationLogoScaleFactor(StationLogo_Picture, {0.5F, 0.5F, 1.0F, 1.0F}));
    // Factors are compared with a tolerance. A difference of about 0.0000001 counts as equal,
    // while 0.0001 in the next line is a change. Rounding alone therefore does not report one.
    EXPECT_FALSE(station->SetStationLogoScaleFactor(StationLogo_Picture, {0.5000001F, 0.5F, 1.0F, 1.0F}));
    EXPECT_TRUE(station->SetStationLogoScaleFactor(StationLogo_Picture, {0.5F, 0.5001F, 1.0F, 1.0F}));

    // Init must also undo the Running status set above, or the source would look busy from the
    // start.
    station->Init();
    EXPECT_EQ(station->GetStationLogoStatus(), StationLogoStatus_Idle);
    EXPECT_EQ(picture(), tagSStationLogoPicInfo{});
}

TEST_F(StationLogo, TheLogoFilesLieInTheFoldersOfTheSource)
{
    auto* slot3 = putInService<CInputBoardSimulator>(3, Board_DVIx4In, BoardSet_Input);
    ASSERT_NE(slot3, nullptr);
    // The folder names contain the port's index, so three ports are needed to get videoIdx2.
    for (uint16_t i = 0; i < 3; ++i) {
        slot3->CreateInputPortSimulator(17, SAllChipIdx(0), SFpgaChipPort(i));
    }
    slot3->updateAllPortIdx();
    CVideoSourceStation* third = slot3->getPortSimulator<CInputPortSimulator*>(2)->getVideoSource()->getStation();
    // The path is made of slot 3, board type 16, port index 2 and the logo type, where 1 is the
    // picture and 0 the text. Changing one of these parts would lose the files already stored.
    EXPECT_EQ(third->getWebStationParamDir(StationLogo_Picture),
              CPlatformPaths::rootPath("/data/local/masterControl/stationLogo/slot3board16/station/videoIdx2/1"));
    EXPECT_EQ(third->getStationParamDir(StationLogo_Text), slot3->getStorePath() + "AllParam/station/videoIdx2/0");
    EXPECT_EQ(slot3->getStorePath(), slot3->getStoreDir() + "/s3b16param");
}

TEST_F(StationLogo, FontAndFileNamesMustBeOnePathComponent)
{
    // The last name has a zero byte inside, and the length 3 keeps it there. Without the length
    // the string would end after the first letter and be an acceptable name.
    const std::vector<std::string> refused = {"../../etc/passwd",    "fonts/a.otf", "a\\b.otf", ".", "..",
                                              std::string("a\0b", 3)};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        LogCapture log;
        tagSStationLogoTextInfo info = text();
        info.textParam.font = name;
        station->SetStationLogoInfo(info);
        EXPECT_EQ(text().textParam.font, "SourceHanSansCN-Regular.otf");
        tagSStationLogoTextParam param = info.textParam;
        // Changes one harmless field along with the refused font, so a true result shows that a
        // bad name does not discard the whole parameter set.
        param.fontEffect = 1;
        EXPECT_TRUE(station->SetStationLogoTextParam(param)) << "the rest is taken";
        EXPECT_EQ(text().textParam.font, "SourceHanSansCN-Regular.otf");
        EXPECT_EQ(text().textParam.fontEffect, 1);
        // Puts the effect back to 0, so that setting it to 1 is a change again for the next name.
        param.fontEffect = 0;
        param.font = "SourceHanSansCN-Regular.otf";
        station->SetStationLogoTextParam(param);

        tagSStationLogoPicInfo pic;
        pic.fileName = "logo.png";
        station->SetStationLogoInfo(pic);
        // The good name stored just before must survive. A refused name is dropped and the former
        // one kept, not replaced by an empty one.
        pic.fileName = name;
        station->SetStationLogoInfo(pic);
        EXPECT_EQ(picture().fileName, "logo.png");
        // One warning for each of the three refused calls: the text setting, the text parameters
        // and the picture setting.
        EXPECT_EQ(log.count(spdlog::level::warn, "not one path component"), 3u);
    }
    tagSStationLogoTextInfo info = text();
    info.textParam.font = "Other-Regular.ttf";
    station->SetStationLogoInfo(info);
    EXPECT_EQ(text().textParam.font, "Other-Regular.ttf");
}

TEST_F(StationLogo, AThumbnailPathIsHandedOutOnlyInsideTheStationFoldersOfTheSource)
{
    const std::string folder = station->getStationParamDir(StationLogo_Picture);
    const std::string web = station->getWebStationParamDir(StationLogo_Picture);
    // The folders must exist on disk, because the link is created inside one of them and has to
    // lead somewhere real.
    fs::create_directories(folder);
    fs::create_directories(web);
    // A link inside the folder that leads out of it.
    const fs::path outside = fs::path(card->getStoreDir()) / "elsewhere";
    fs::create_directories(outside);
    std::error_code ec;
    // Takes away a link left by an aborted run, since creating it again would throw. The error
    // code keeps a missing link from being an error, and removing a link leaves its target alone.
    fs::remove(fs::path(folder) / "link", ec);
    fs::create_directory_symlink(outside, fs::path(folder) / "link");

    struct SCase {
        std::string rk;
        std::string toWeb;
        bool handedOut;
    };
    // The second case has no slash: behind a folder ending in /1 the name becomes 1a.png, which
    // lies beside that folder. The permitted area is therefore the level above the type folders.
    // In the link case the text of the path looks harmless, so it has to be resolved before it is
    // judged.
    const std::vector<SCase> cases = {
        {folder + "/a.png", web + "/a.png", true},
        // The picture importer puts the name straight behind the folder of its type.
        {folder + "a.png", web + "a.png", true},
        {folder + "/../../../../s4096b17param", web + "/a.png", false},
        {folder + "/link/a.png", web + "/a.png", false},
        {"/etc/passwd", web + "/a.png", false},
        {folder + "/a.png", web + "/../../../../../../../tmp/a.png", false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.rk + " " + c.toWeb);
        tagSStationLogoPicInfo pic;
        pic.display = {0, 0, 100, 100};
        pic.thumbnailPathRk = c.rk;
        pic.thumbnailPathToWeb = c.toWeb;
        station->SetStationLogoInfo(pic);
        // Starts after the setting is stored, so the counted warnings come from reading. Several
        // reads follow and each may warn, which is why at least one is asked for.
        LogCapture log;
        tagSStationLogoPicInfo out;
        // One refused path makes the whole read return false, but the other path is still handed
        // out, as the two comparisons below check.
        EXPECT_EQ(station->GetStationLogoInfo(out), c.handedOut);
        // Works out the expected result from the wording of this table's paths. A new case that
        // leaves the folders in another way needs its own condition here.
        const bool rkInside =
            c.rk.find("..") == std::string::npos && c.rk.find("link") == std::string::npos && c.rk != "/etc/passwd";
        const bool webInside = c.toWeb.find("..") == std::string::npos;
        EXPECT_EQ(out.thumbnailPathRk, rkInside ? c.rk : "");
        EXPECT_EQ(out.thumbnailPathToWeb, webInside ? c.toWeb : "");
        EXPECT_EQ(station->GetStationLogoThumbnailPath(StationLogo_Picture), out.thumbnailPathRk);
        EXPECT_EQ(station->GetStationLogoThumbnailPathToWeb(StationLogo_Picture), out.thumbnailPathToWeb);
        if (!c.handedOut) {
            EXPECT_GE(log.count(spdlog::level::warn, "not handed out"), 1u);
        }
    }
    fs::remove(fs::path(folder) / "link", ec);
}

TEST_F(StationLogo, TheShownLogoMovesWithTheSourceSize)
{
    ASSERT_TRUE(source->SetSignalInfo(signal(1920, 1080)));
    tagSStationLogoTextInfo info = text();
    info.isShow = 1;
    station->SetStationLogoInfo(info);
    // The factors are x, y, width and height as parts of the source size. They are set in a
    // separate call because storing the whole setting ignores them.
    station->SetStationLogoScaleFactor(StationLogo_Text, {0.9F, 0.5F, 0.5F, 0.125F});
    clearRecorded();

    ASSERT_TRUE(source->SetSignalInfo(signal(1280, 720)));
    // 0.5 of 1280 is 640 wide, held at 512; at 0.9 x 1280 it would run out: it ends at the edge.
    const tagSStationLogoTextInfo moved = text();
    // With y = 0.5 x 720 = 360 and height = 0.125 x 720 = 90, these two follow the factors
    // directly. The x of 640 is 1280 less the width of 640 before it is held at 512; counting back
    // from 512 would give 768.
    EXPECT_EQ((std::vector<int>{moved.display.x, moved.display.y, moved.display.w, moved.display.h}),
              (std::vector<int>{640, 360, 512, 90}));
    std::vector<SRecord> events = recorded();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].op, redrawText);
    EXPECT_EQ(events[0].source.slot, card->GetSlotToFPGA());
    EXPECT_EQ(events[0].source.boardType, 0x11);
    EXPECT_EQ(events[0].source.videoType, 17);
    EXPECT_EQ(events[0].source.videoIdx, 2);
    EXPECT_EQ(events[0].source.logoType, StationLogo_Text);

    // The same size again moves nothing: no event.
    clearRecorded();
    source->SetSignalInfo(signal(1280, 720));
    tagSVibEachSignalInfo format = signal(1280, 720);
    // A new video format is a real change of the signal, and SetSignalInfo returns true, but the
    // size is the same and the logo has no reason to move.
    format.videoFormat = 9;
    ASSERT_TRUE(source->SetSignalInfo(format));
    EXPECT_TRUE(recorded().empty());

    // The picture logo only moves; it keeps its size.
    tagSStationLogoPicInfo pic;
    // Showing the picture switches the text off, so just one event is expected at the next size
    // change.
    pic.isShow = 1;
    pic.display = {0, 0, 200, 100};
    station->SetStationLogoInfo(pic);
    station->SetStationLogoScaleFactor(StationLogo_Picture, {0.95F, 0.25F, 1.0F, 1.0F});
    ASSERT_TRUE(source->SetSignalInfo(signal(1920, 1080)));
    // 0.95 x 1920 is 1824, and 200 more would pass the edge, so x becomes 1920 - 200 = 1720. The y
    // is 0.25 x 1080 = 270. The width factor of 1.0 is not applied, or the width would be 1920.
    EXPECT_EQ((std::vector<int>{picture().display.x, picture().display.y, picture().display.w}),
              (std::vector<int>{1720, 270, 200}));
    events = recorded();
    ASSERT_EQ(events.size(), 1u);
    // The pixels of a picture do not change with its position, so new parameters are enough. A
    // text changes its size and has to be drawn again.
    EXPECT_EQ(events[0].op, setPicParam);
    EXPECT_EQ(events[0].source.logoType, StationLogo_Picture);
}

TEST_F(StationLogo, ALostSignalPutsTheShownLogoWhereTheEdidSizeWouldHaveIt)
{
    const uint16_t edidWidth = source->getVideoEDID().width;
    const uint16_t edidHeight = source->getVideoEDID().height;
    // The EDID size is read from the source and not assumed. It must be wider than 1280, or the
    // two positions compared below could be the same.
    ASSERT_GT(edidWidth, 1280u);
    tagSStationLogoTextInfo info = text();
    info.isShow = 1;
    station->SetStationLogoInfo(info);
    station->SetStationLogoScaleFactor(StationLogo_Text, {0.25F, 0.5F, 0.25F, 0.125F});

    // Where the logo sits on a picture of the EDID's size, then on a smaller one.
    ASSERT_TRUE(source->SetSignalInfo(signal(edidWidth, edidHeight)));
    const tagSStationLogoTextInfo atEdidSize = text();
    ASSERT_TRUE(source->SetSignalInfo(signal(1280, 720)));
    // Makes sure the logo has really moved away before the signal is lost. Otherwise the last
    // comparison would pass even if the loss did nothing.
    ASSERT_NE(text().display.x, atEdidSize.display.x);
    clearRecorded();

    tagSVibEachSignalInfo lost = signal(1280, 720);
    // The lost signal still carries 1280 x 720. The logo must nevertheless go by the EDID's size,
    // so the flags decide and not the width and height sent along.
    lost.flags = 0x02;
    ASSERT_TRUE(source->SetSignalInfo(lost));
    const tagSStationLogoTextInfo afterLoss = text();
    EXPECT_EQ(
        (std::vector<int>{afterLoss.display.x, afterLoss.display.y, afterLoss.display.w, afterLoss.display.h}),
        (std::vector<int>{atEdidSize.display.x, atEdidSize.display.y, atEdidSize.display.w, atEdidSize.display.h}));
    const std::vector<SRecord> events = recorded();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].op, redrawText);
}

TEST_F(StationLogo, ATextLogoComesBackFromTheCardFileAsItWasStored)
{
    tagSStationLogoTextInfo info = text();
    info.isShow = 1;
    // With custom-display bit 1 clear, 6400 is stored as 64. The file holds the 64, and dividing
    // that again while loading would leave 0.
    info.textParam.fontSize = 6400;  // in hundredths
    info.textParam.customDisplay = 0;
    info.textParam.textContent = "LIVE";
    station->SetStationLogoInfo(info);
    station->SetStationLogoScaleFactor(StationLogo_Text, {0.25F, 0.5F, 0.125F, 0.0625F});
    const tagSStationLogoTextInfo stored = text();
    ASSERT_EQ(stored.textParam.fontSize, 64);

    nlohmann::json object = nlohmann::json::object();
    card->getPortSimulator<CInputPortSimulator*>(2)->paramToJson(object);
    CVideoSourceStation* other = card->getPortSimulator<CInputPortSimulator*>(1)->getVideoSource()->getStation();
    // Port 1 loads what port 2 wrote. Its own text logo was never set, so matching values must
    // come from the JSON object and not from settings already in memory.
    ASSERT_TRUE(card->getPortSimulator<CInputPortSimulator*>(1)->loadParamFromJson(object));
    tagSStationLogoTextInfo loaded;
    other->GetStationLogoInfo(loaded);
    EXPECT_EQ(loaded.textParam, stored.textParam) << "the font size is not divided a second time";
    EXPECT_EQ(loaded.scale, stored.scale);
    EXPECT_EQ(loaded.display, stored.display);
    EXPECT_EQ(loaded.isShow, 1);
}
