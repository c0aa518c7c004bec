/*
 * Checks how an input card's settings travel between its ports and a JSON file, and what a load
 * does with files that are foreign, incomplete or out of range. The fixture clears the card and
 * logo folders, puts a simulated HDMI card in service and feeds it a record that names its ports.
 * Tests then save or build JSON, load it through the card or one port, and read the settings back
 * from that port's video source. Ports have to be reported before their sources can be read, and
 * log captures open just before the step whose messages are counted.
 */
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI1_3x4.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CVideoPortSelect.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "platform/CPlatformPaths.h"
#include "runtime/configure/CConfigure.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/subBoard/input/InputCardKit.h"
#include "tests/support/FileText.h"
#include "tests/support/FlushWatch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

using hostframe_test::LogCapture;
using inputkit::chipRecord;
using inputkit::CRecord;
using inputkit::kSlot;
using inputkit::SPort;
using inputkit::videoData;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Appears as 17 in the saved header and in the file name, so JSON written by hand in these tests
// has to say 17 to be accepted.
constexpr ESubBoardID kType = Board_HDMIx4In;

// Starts a test with neither the card folder nor the logo folder present, so files left by an
// earlier test cannot be loaded or make an existence check pass.
class InputCardFile : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        // The base goes first, before cardFolder() reaches through device() for the store
        // directory.
        InputCardTest::SetUp();
        // With an error_code, remove_all reports trouble instead of throwing, and a folder that
        // does not exist counts as nothing removed.
        std::error_code ec;
        fs::remove_all(cardFolder(), ec);
        fs::remove_all(webRoot(), ec);
    }
    static std::string cardFolder() { return device()->getDeviceSimulatorHelper()->getStoreDir() + "/inputBoard"; }
    static std::string webRoot() { return CPlatformPaths::rootPath("/data/local/masterControl/stationLogo"); }

    // A card at `slot` whose board information has named `ports` ports.
    CInputBoardSimulator* cardWithPorts(std::size_t ports, uint16_t slot = kSlot)
    {
        // A null card is handed back to the caller, which is why tests assert on the result before
        // they use it.
        auto* card = putInService<CInputBoardSimulatorHDMI1_3x4>(slot, kType, BoardSet_Input);
        if (card != nullptr) {
            // The length of the SPort vector decides how many ports the card gets. The record
            // comes first and updateAllPortIdx() second, since the indexes belong to the ports the
            // record has just named.
            card->updateVideoInfo(
                CRecord(chipRecord(kType, 0, videoData(560, std::vector<SPort>(ports)), slot)).view());
            card->updateAllPortIdx();
        }
        return card;
    }
    static CVideoSource& source(CInputBoardSimulator& card, uint8_t idx)
    {
        // The port lookup is dereferenced directly, so idx has to name a port that the card has
        // already been told about.
        return *card.getPortSimulator<CInputPortSimulator*>(idx)->getVideoSource();
    }
    static json fileOf(CInputBoardSimulator& card)
    {
        // Goes through memory only, which lets a test alter a genuine card's JSON, such as its
        // header, before loading it elsewhere.
        json j = json::object();
        card.paramToJson(j);
        return j;
    }
};

// Gives a source recognisable values: the round trip looks for them again after loading, and the
// missing-key test needs them in place to see which ones fall back to defaults.
void fillSettings(CVideoSource& s)
{
    s.setVideoName("studio 1");
    // Read back as one number with the first value in the high byte: 10 and 2 become 0x0A02.
    s.SetVibVideoColorDepth(10, 2);
    s.setVideoBright(80);
    s.setVideoColorTemp({1, 6500, 10, 20, 30});
    s.SetVideoHue(-5);
    s.SetVideoSaturation(60);
    s.SetVideoBrightCompensation(-3);
    s.SetVideoConstrast(70);
    s.setVideoLowDelay(1);
    s.setVideoGrayRangeExtend(1);
    s.SetVideoBalance({1, 2, 3});
    tagSVibVideoEDID edid;
    edid.freq = 5994;
    edid.width = 1280;
    edid.height = 720;
    edid.flag = 0x0102;
    // Runs from 255 at index 0 down to 0 at index 255. No two bytes are equal, so a shifted,
    // shortened or reordered array cannot compare equal.
    for (std::size_t i = 0; i < 256; ++i) {
        edid.data[i] = static_cast<uint8_t>(255 - i);
    }
    s.setVideoEDID(edid);
    // Ids 7 and 9 differ from the clips' places in the list, so an id rebuilt from the position
    // would be noticed. The fractions are sums of powers of two, which a float holds exactly.
    s.getClipObj()->AddVibVideoMultiClip({7, "left", 1, -10, 20, 640, 360, 0.25F, 0.5F, 0.5F, 0.75F});
    s.getClipObj()->AddVibVideoMultiClip({9, "right", 0, 640, 0, 640, 720, 0.5F, 0.0F, 0.5F, 1.0F});
    tagSStationLogoTextInfo text;
    text.isShow = 1;
    text.picFeature = {100, 50, 24};
    text.display = {10, 20, 100, 50};
    text.textParam.font = "Sans";
    text.textParam.customDisplay = 0x02;
    text.textParam.fontSize = 32;
    text.textParam.textContent = "LIVE";
    text.textParam.fontColor = {24, 0, 255, 128, 0};
    text.textParam.bgColor = {24, 1, 0, 0, 255};
    text.textParam.characterSpacing = 2;
    text.textParam.align = 1;
    text.textParam.stationLogo_Opacity = 90;
    // The argument's type picks the text or the picture logo. The scale factor is set by a
    // separate call that names the kind.
    s.getStation()->SetStationLogoInfo(text);
    s.getStation()->SetStationLogoScaleFactor(StationLogo_Text, {0.5F, 0.25F, 2.0F, 1.5F});
    tagSStationLogoPicInfo picture;
    picture.isShow = 1;
    picture.picFeature = {64, 64, 32};
    picture.display = {5, 6, 64, 64};
    picture.picOpacity = 70;
    picture.fileName = "logo.png";
    picture.isDefault = 0;
    s.getStation()->SetStationLogoInfo(picture);
    s.getStation()->SetStationLogoScaleFactor(StationLogo_Picture, {0.75F, 0.5F, 1.0F, 1.0F});
}

}  // namespace

// Older releases kept the card files under the parameter root: a card moves them into the
// product's folder, and the old folder goes only once its copy is complete and on the disk.
TEST_F(InputCardFile, TheOldCardFolderGoesOnlyOnceItsCopyIsOnTheDisk)
{
    // Old and new folder share the name inputBoard but hang under different roots.
    const fs::path oldFolder = fs::path(CConfigure().getSaveProcessorParamPath()) / "inputBoard";
    const fs::path newFolder = cardFolder();
    struct Case {
        const char* what;
        bool copyFails;
        bool flushFails;
    };
    // Expected outcomes: after a plain move only the new folder has the file, after a failed copy
    // only the old one has it, and after a failed flush both do.
    const Case cases[] = {{"moved", false, false}, {"the copy fails", true, false}, {"the flush fails", false, true}};
    // Counts up so that a case puts its card in a slot of its own: 4096, 4097, then 4098.
    uint16_t slot = kSlot;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(newFolder, ec);
        fs::remove_all(oldFolder, ec);
        // The name is that of slot 9, which none of these cards occupies, so the move has to take
        // the folder's whole content and not just the card's own file.
        filetext::writeFile(oldFolder / "s9b17param", "old card");
        if (c.copyFails) {
            // A file where the card's folder would go.
            filetext::writeFile(newFolder, "in the way");
        }
        // Opened anew in the loop, so the count below covers this case's messages and not those of
        // the case before.
        LogCapture log;
        {
            // The last argument names the folder whose flush is to fail, and an empty path stands
            // for no failure. The inner block ends the watch before the folders are inspected.
            CScopedFlushWatch flushes(newFolder / "s9b17param", oldFolder, c.flushFails ? newFolder : fs::path());
            ASSERT_NE(cardWithPorts(1, slot++), nullptr);
            // True for the flush failure too: there the copied file itself reaches the disk and it
            // is the folder's flush that fails. Only the failed copy leaves nothing to flush.
            EXPECT_EQ(flushes.copyFlushedWhileOldThere(), !c.copyFails);
        }
        // Either failure has to leave the old file in place and log one error, because the old
        // folder may then be the only complete copy.
        const bool kept = c.copyFails || c.flushFails;
        EXPECT_EQ(fs::exists(oldFolder / "s9b17param"), kept);
        EXPECT_EQ(log.count(spdlog::level::err, "the old folder is kept"), kept ? 1u : 0u);
        if (!c.copyFails) {
            EXPECT_TRUE(fs::exists(newFolder / "s9b17param"));
        }
    }
    // The fixture's SetUp does not remove the old folder, and one left behind would be moved by a
    // card in a later test.
    std::error_code ec;
    fs::remove_all(oldFolder, ec);
    fs::remove_all(newFolder, ec);
}

// Only port 1 is changed, so the check that port 0 still has its default shows that elements are
// not mixed up between ports.
TEST_F(InputCardFile, APortKeepsEverySettingThroughTheFile)
{
    CInputBoardSimulator* saved = cardWithPorts(2);
    ASSERT_NE(saved, nullptr);
    fillSettings(source(*saved, 1));
    // This flag belongs to the port and not to its video source, so fillSettings() does not reach
    // it.
    saved->getPortSimulator<CInputPortSimulator*>(1)->getVideoSelectActive()->setSelectActiveFlag(false, false);

    // The file lies where the card's slot and type say, one element per port in port order.
    const std::string path = saved->saveParam();
    // The name is built from slot 4096 and type 17.
    EXPECT_EQ(path, cardFolder() + "/s4096b17param");
    std::ifstream in(path);
    const json onDisk = json::parse(in);
    ASSERT_EQ(onDisk["videoInputBoardInfo"]["videoInfo"].size(), 2u);
    EXPECT_EQ(onDisk["videoInputBoardInfo"]["videoInfo"][1]["videoIdx"], 1);
    EXPECT_EQ(onDisk["videoInputBoardInfo"]["boardHeader"]["boardType"], 17);

    CInputBoardSimulator* loaded = cardWithPorts(2);
    ASSERT_NE(loaded, nullptr);
    // Loads what was parsed from the disk, so the written text is tested along with the conversion
    // to and from JSON.
    ASSERT_TRUE(loaded->loadParamFromJson(onDisk));
    CVideoSource& a = source(*saved, 1);
    CVideoSource& b = source(*loaded, 1);
    EXPECT_EQ(b.GetVideoName(), a.GetVideoName());
    EXPECT_EQ(b.getVideoColorDepth(), 0x0A02);
    EXPECT_EQ(b.getVideoBright(), 80);
    EXPECT_EQ(b.getVideoColorTemp(), a.getVideoColorTemp());
    EXPECT_EQ(b.getVideoColorAdjust(), a.getVideoColorAdjust());
    EXPECT_EQ(b.getVideoLowDelay(), 1);
    EXPECT_EQ(b.getVideoGrayRangeExtend(), 1);
    EXPECT_EQ(b.getVideoBlance(), a.getVideoBlance());
    EXPECT_EQ(b.getVideoEDID().freq, 5994);
    EXPECT_EQ(b.getVideoEDID().flag, 0x0102);
    // Named copies keep std::begin and std::end on one and the same array, as std::equal requires.
    const tagSVibVideoEDID edidA = a.getVideoEDID();
    const tagSVibVideoEDID edidB = b.getVideoEDID();
    EXPECT_TRUE(std::equal(std::begin(edidA.data), std::end(edidA.data), std::begin(edidB.data)));
    EXPECT_EQ(b.getClipObj()->GetVideoMultiClips(), a.getClipObj()->GetVideoMultiClips());
    tagSStationLogoTextInfo textA;
    tagSStationLogoTextInfo textB;
    a.getStation()->GetStationLogoInfo(textA);
    b.getStation()->GetStationLogoInfo(textB);
    EXPECT_EQ(textB, textA);
    tagSStationLogoPicInfo pictureA;
    tagSStationLogoPicInfo pictureB;
    a.getStation()->GetStationLogoInfo(pictureA);
    b.getStation()->GetStationLogoInfo(pictureB);
    EXPECT_EQ(pictureB, pictureA);
    EXPECT_FALSE(loaded->getPortSimulator<CInputPortSimulator*>(1)->getVideoSelectActive()->getSelectActiveFlag());
    // Port 0 kept its own (default) settings.
    EXPECT_EQ(source(*loaded, 0).getVideoBright(), 10000);
}

// A load that finds a header for another card returns true and does nothing. False is kept for a
// file without a header.
TEST_F(InputCardFile, AFileOfAnotherSlotOrTypeChangesNothing)
{
    CInputBoardSimulator* other = cardWithPorts(1, kSlot + 1);
    ASSERT_NE(other, nullptr);
    // A marker value: if the foreign file were applied, the card would show 55 instead of the
    // default 10000.
    source(*other, 0).setVideoBright(55);
    json file = fileOf(*other);
    CInputBoardSimulator* card = cardWithPorts(1);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->loadParamFromJson(file));
    EXPECT_EQ(source(*card, 0).getVideoBright(), 10000);

    // The slot now matches and only the type differs, 22 against 17, so the type check is tested
    // on its own.
    file["videoInputBoardInfo"]["boardHeader"]["boardSlot"] = kSlot;
    file["videoInputBoardInfo"]["boardHeader"]["boardType"] = 0x16;
    EXPECT_TRUE(card->loadParamFromJson(file));
    EXPECT_EQ(source(*card, 0).getVideoBright(), 10000);

    LogCapture log;
    file["videoInputBoardInfo"].erase("boardHeader");
    EXPECT_FALSE(card->loadParamFromJson(file));
    EXPECT_EQ(log.count(spdlog::level::warn, "loadParamFromJson jsRootData is not exist!!!"), 1u);
}

TEST_F(InputCardFile, ElementsFindTheirPortByIndexAndType)
{
    CInputBoardSimulator* card = cardWithPorts(2);
    ASSERT_NE(card, nullptr);
    // Matches the card in slot and type, otherwise the elements below would not be looked at.
    const json header = {{"boardSlot", kSlot}, {"boardType", 17}};
    const json file = {{"videoInputBoardInfo",
                        {{"boardHeader", header},
                         {"videoInfo",
                          {{{"videoBrightColor", {{"videoBC_bright", 33}}}},
                           {{"videoIdx", 1}, {"videoType", 17}, {"videoBrightColor", {{"videoBC_bright", 11}}}},
                           {{"videoIdx", 0}, {"videoType", 18}, {"videoBrightColor", {{"videoBC_bright", 22}}}}}}}}};
    // The three elements end up so: 33 goes to port 0 for want of an index, 11 goes to port 1, and
    // 22 goes nowhere because its type is 18. Had the last one been accepted, it would have
    // replaced 33 on port 0.
    EXPECT_TRUE(card->loadParamFromJson(file));
    EXPECT_EQ(source(*card, 1).getVideoBright(), 11);
    // A first element without index goes to port 0; the element of another port type is skipped.
    EXPECT_EQ(source(*card, 0).getVideoBright(), 33);
}

TEST_F(InputCardFile, MissingKeysOfAPresentGroupTakeTheirDefaults)
{
    CInputBoardSimulator* card = cardWithPorts(1);
    ASSERT_NE(card, nullptr);
    CVideoSource& s = source(*card, 0);
    fillSettings(s);
    CInputPortSimulator* port = card->getPortSimulator<CInputPortSimulator*>(0);
    // Taken before the load, as the clip expected to survive it at the front of the list.
    const SVibVideoMultiClip whole = s.getClipObj()->GetVideoMultiClips().front();
    json edidData = json::array();
    // Entries 0 and 256 are 9 and the others 1, in a list 44 longer than the EDID array. Keeping
    // the last 256 entries would put 1 in data[0], and starting one entry late would put 9 in
    // data[255].
    for (int i = 0; i < 300; ++i) {
        edidData.push_back(i % 256 == 0 ? 9 : 1);
    }
    const json object = {{"videoBrightColor", {{"videoBC_bright", 12}}},
                         {"videoEDID", {{"videoEDID_width", 800}, {"videoEDID_data", edidData}}},
                         {"videoMultiClip", {{"videoAutoMCVector", {{{"MCID", 4}}}}}}};
    // Loading through the port takes a single element directly, with no board header or index to
    // match.
    EXPECT_TRUE(port->loadParamFromJson(object));
    EXPECT_EQ(s.getVideoBright(), 12);
    EXPECT_EQ(s.getVideoColorTemp(), tagSVibVideoColorTemp{});
    // The carried fourth word of the adjustment is no key of the file: it keeps its default.
    EXPECT_EQ(s.getVideoColorAdjust(), (tagSVibVideoColorAdjust{0, 0, 0, 0, 10000}));
    // Was 0x0A02 before the load: the group is present without this key, so the old value does not
    // survive.
    EXPECT_EQ(s.getVideoColorDepth(), 0);
    EXPECT_EQ(s.getVideoEDID().width, 800);
    EXPECT_EQ(s.getVideoEDID().freq, 0);
    EXPECT_EQ(s.getVideoEDID().data[0], 9);
    EXPECT_EQ(s.getVideoEDID().data[255], 1);
    // A clip given by id alone has default values in its other fields. Clips 7 and 9 from
    // fillSettings() are gone.
    SVibVideoMultiClip onlyId;
    onlyId.id = 4;
    // The list is cleared down to clip 0, the whole picture, which no file removes.
    EXPECT_EQ(s.getClipObj()->GetVideoMultiClips(), (std::vector<SVibVideoMultiClip>{whole, onlyId}));
    // Groups the object does not hold stay as they were.
    EXPECT_EQ(s.getVideoBlance(), (tagSVibVideoBalance{1, 2, 3}));
    EXPECT_EQ(s.GetVideoName(), "studio 1");
}

TEST_F(InputCardFile, AFileWithMoreClipsThanAPortHoldsKeepsTheFirstNine)
{
    CInputBoardSimulator* card = cardWithPorts(1);
    ASSERT_NE(card, nullptr);
    CInputPortSimulator* port = card->getPortSimulator<CInputPortSimulator*>(0);
    json clips = json::array();
    // Yields ids 1 to 299, and the repeated id 3 below makes 300 saved clips.
    for (int id = 1; id < 300; ++id) {
        clips.push_back({{"MCID", id}, {"MCX", id}});
    }
    // A clip the port already holds is still taken once the list is full.
    clips.push_back({{"MCID", 3}, {"MCX", 77}});
    LogCapture log;
    EXPECT_TRUE(port->loadParamFromJson({{"videoMultiClip", {{"videoAutoMCVector", clips}}}}));

    const std::vector<SVibVideoMultiClip> held = source(*card, 0).getClipObj()->GetVideoMultiClips();
    std::vector<uint32_t> ids;
    for (const SVibVideoMultiClip& clip : held) {
        ids.push_back(clip.id);
    }
    // Clip 0 takes one of the nine places, so eight ids from the file fit.
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // The repeated clip overwrote the x of 3 from its first entry, although the list was full by
    // then.
    EXPECT_EQ(held.at(3).x, 77);
    // Of 300 saved clips, eight were added and one updated an existing clip, which leaves 291.
    // They are reported in one warning, not one each.
    EXPECT_EQ(log.count(spdlog::level::warn, "291 saved clips"), 1u);
}

TEST_F(InputCardFile, NumbersBeyondTheirFieldsAreBroughtIntoThem)
{
    CInputBoardSimulator* card = cardWithPorts(1);
    ASSERT_NE(card, nullptr);
    CInputPortSimulator* port = card->getPortSimulator<CInputPortSimulator*>(0);
    // A backup's file may hold any number: none may reach a field by an undefined conversion.
    const json object = {
        {"videoBrightColor", {{"videoBC_bright", 1e300}, {"videoBC_hue", -1e300}, {"videoBC_contrast", 2.9}}},
        {"videoStationLogoInfo",
         {{"videoStationLogoPicInfo",
           {{"videoStationLogoScale", {{"videoStationLogoScale_x", 1e300}, {"videoStationLogoScale_y", -1e300}}}}}}}};
    EXPECT_TRUE(port->loadParamFromJson(object));
    CVideoSource& s = source(*card, 0);
    // 1e300 stops at the top of the 16-bit range, -1e300 ends at 0 for the hue, and 2.9 loses its
    // fraction instead of being rounded to 3.
    EXPECT_EQ(s.getVideoBright(), 0xFFFF);
    EXPECT_EQ(s.getVideoColorAdjust().hue, 0);
    EXPECT_EQ(s.getVideoColorAdjust().contrast, 2);
    const COMMON::tagSStationLogoScaleFactor scale = s.getStation()->GetStationLogoScaleFactor(StationLogo_Picture);
    // The limit is the largest finite float and not infinity, which JSON cannot express and
    // nlohmann would write as null.
    EXPECT_EQ(scale.x, std::numeric_limits<float>::max());
    EXPECT_EQ(scale.y, -std::numeric_limits<float>::max());
}

// The name also becomes the suffix of the test's name, so it has to be unique and made of
// characters GoogleTest accepts there.
struct SLogoCase {
    const char* name;
    // Paths relative to the card folder (from) and to the web folder (to).
    const char* from;
    const char* to;
    bool copied;
};

// Deriving from the fixture keeps its SetUp, so the two folders are cleared before each path pair.
class LogoCopy : public InputCardFile, public ::testing::WithParamInterface<SLogoCase> {};

TEST_P(LogoCopy, APictureIsCopiedOnlyFromTheCardFolderIntoTheWebFolder)
{
    CInputBoardSimulator* card = cardWithPorts(1);
    ASSERT_NE(card, nullptr);
    const SLogoCase& c = GetParam();
    const std::string from = cardFolder() + "/" + c.from;
    const std::string to = webRoot() + "/" + c.to;
    // Only the source's folder is made here. The destination's folder is left for the load to
    // create.
    fs::create_directories(fs::path(from).parent_path());
    // The temporary stream closes at the end of the statement, so the content is written out
    // before the card copies it.
    std::ofstream(from) << "picture";
    // Text and picture logo share these paths, which is why a refused pair is logged twice.
    const json logo = {{"videoStationLogoPath", from}, {"videoStationLogoPathToHost", to}};
    const json object = {
        {"videoStationLogoInfo", {{"videoStationLogoTextInfo", logo}, {"videoStationLogoPicInfo", logo}}}};
    LogCapture log;
    card->getPortSimulator<CInputPortSimulator*>(0)->loadParamFromJson(object);
    EXPECT_EQ(fs::exists(to), c.copied);
    if (!c.copied) {
        EXPECT_EQ(log.count(spdlog::level::err, "station logo copy refused"), 2u);
    }
    // The logo setting is kept either way; a path outside the source's folders is not handed out.
    tagSStationLogoPicInfo picture;
    source(*card, 0).getStation()->GetStationLogoInfo(picture);
    // A refused copy leaves the path empty, so nobody is pointed to a file that was not put there.
    EXPECT_EQ(picture.thumbnailPathToWeb, c.copied ? to : std::string());
}

// Both refused cases break one side only. Their full paths still begin with the permitted folder
// as text, so a plain prefix comparison would let them through: the ".." steps have to be resolved
// first.
INSTANTIATE_TEST_SUITE_P(
    Paths, LogoCopy,
    ::testing::Values(SLogoCase{"InsideBoth", "s4096b17paramAllParam/station/videoIdx0/1/a.png",
                                "slot4096board17/station/videoIdx0/1/a.png", true},
                      SLogoCase{"SourceOutsideTheCardFolder", "../../outside.png", "slot4096board17/a.png", false},
                      SLogoCase{"DestinationLeavesTheWebFolder", "a.png", "../../elsewhere/overwritten", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A card whose links come up a frame after its start loads its file before it has ports: each
// port that appears later takes its element then, once; ports already there are not offered it
// again.
TEST_F(InputCardFile, PortsReportedAfterTheFileWasLoadedTakeTheirElementsOnce)
{
    // Lives in another slot and merely supplies a file with two distinct brightness values, 21 and
    // 42.
    CInputBoardSimulator* donor = cardWithPorts(2, kSlot + 1);
    ASSERT_NE(donor, nullptr);
    source(*donor, 0).setVideoBright(21);
    source(*donor, 1).setVideoBright(42);
    json file = fileOf(*donor);
    // Without the new slot the file would count as another card's and be ignored.
    file["videoInputBoardInfo"]["boardHeader"]["boardSlot"] = kSlot;

    // Not cardWithPorts(), because the card has to be without ports when its file is loaded.
    auto* card = putInService<CInputBoardSimulatorHDMI1_3x4>(kSlot, kType, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->loadParamFromJson(file));
    card->markStartedForTesting();
    EXPECT_TRUE(card->getPortSimulators<CInputPortSimulator*>().empty());

    // Names a single port, so the element for port 1 has to wait for the next record.
    card->updateSingle(CRecord(chipRecord(kType, 0, videoData(560, std::vector<SPort>(1)), kSlot)).view());
    EXPECT_EQ(source(*card, 0).getVideoBright(), 21);
    source(*card, 0).setVideoBright(7);  // a host's change after the port came
    // Names port 0 again along with the new port 1. Offering port 0 its element a second time
    // would turn the host's 7 back into 21.
    card->updateSingle(CRecord(chipRecord(kType, 0, videoData(560, std::vector<SPort>(2)), kSlot)).view());
    EXPECT_EQ(source(*card, 0).getVideoBright(), 7);
    EXPECT_EQ(source(*card, 1).getVideoBright(), 42);
}
