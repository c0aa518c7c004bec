// One screen and its base parameters: the folder og<id>, ogParam.json with its keys and defaults,
// what loading takes and keeps, the setters' change reports, the features saved and loaded with the
// screen, and the parameter kinds fitted to the screen type.
#include "module/og/fade/COutputGroupFade.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "module/toFpgaFrame/EFpgaParam.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <set>
#include <string>

namespace {

using namespace paramtest;
using nlohmann::json;
using Params = std::set<EFpgaParam>;

// Each test gets a manager of its own over the directory testDir() names, so screens listed by one
// test are unknown to the next. The base parameter tests further down use plain TEST, since they
// work on one object in memory and touch no files.
class OutputGroupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testDir();
        manager = std::make_unique<COutputGroupManger>(nullptr, dir);
    }
    // The expected path is put together here by hand and not asked of the screen, so a change to
    // the folder layout shows up as a failed comparison.
    std::string screenDir(int id) const { return dir + "/outputGroup/og" + std::to_string(id); }
    // json::parse throws on text that is not JSON, so a damaged file ends the test with an
    // exception before any value is compared.
    json ogParam(int id) const { return json::parse(readFile(screenDir(id) + "/ogParam.json")); }

    std::string dir;
    std::unique_ptr<COutputGroupManger> manager;
};

// The whole document is compared with this one, so a key too many fails the test just as a missing
// key or a changed default does. Only the screen type depends on the caller.
json defaultOgParam(int type)
{
    // The JSON library turns a brace list into an object when its elements are all pairs starting
    // with a string. The 256 zeros are passed as a vector so that they stay an array.
    return json{{"outputGroupInfo",
                 {{"OGName", {{"OGName_name", ""}}},
                  {"OGScreenType", {{"OGScreenType_screenType", type}, {"OGScreenType_layoutMode", 0}}},
                  {"OGEDIDInfo",
                   {{"OGEDIDInfo_freq", 6000},
                    {"OGEDIDInfo_width", 1920},
                    {"OGEDIDInfo_height", 1080},
                    {"OGEDIDInfo_flag", 256},
                    {"OGEDIDInfo_data", std::vector<int>(256, 0)}}},
                  {"og_misc", {{"layoutEnable", 0}}},
                  {"og_vector_position", 0}}}};
}

TEST_F(OutputGroupTest, ANewScreenWritesItsFolderWithTheDefaultsOfEveryFeature)
{
    // The type is given as the bare number 3, the same number the file must hold under
    // OGScreenType_screenType.
    const auto screen = manager->NewOutputGroup(SScreenGroupId(12), static_cast<EOgScreenType>(3));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->getSaveDir(), screenDir(12));
    EXPECT_EQ(screen->saveParam(), screenDir(12) + "/ogParam.json");

    EXPECT_EQ(ogParam(12), defaultOgParam(3));
    // The listing is compared as an ordered sequence in byte order, where capitals come before
    // small letters; that is why ogVsync.json stands before oglayer.json. A feature that gains,
    // loses or renames a file has to be updated here.
    EXPECT_EQ(namesIn(screenDir(12)),
              (std::vector<std::string>{"layer", "og3D.json", "ogBackGroudImg.json", "ogColor.json", "ogFade.json",
                                        "ogFreqMult.json", "ogOsdPIc.json", "ogOsdSubtitle.json", "ogOutPort.json",
                                        "ogParam.json", "ogPreset.json", "ogSplitLine.json", "ogVirtualPixel.json",
                                        "ogVsync.json", "oglayer.json", "ognetportgroup.json", "osdSubtitle",
                                        "presetScene"}));
    // The raw text is compared, not the parsed value. This also fixes the alphabetical key order,
    // the absence of spaces, and the frame interval being written as a floating-point 60.0 instead
    // of 60.
    EXPECT_EQ(readFile(screenDir(12) + "/ogVsync.json"),
              R"({"og_sync":{"og_sync_board_idx":0,"og_sync_board_type":0,"og_sync_frame_interval":60.0,)"
              R"("og_sync_phase":0,"og_sync_slot":0,"og_sync_src":2,"og_sync_video_idx":0,"og_sync_video_type":0}})");
    EXPECT_EQ(readFile(screenDir(12) + "/ogFade.json"), R"({"og_fadeInfo":{"fade_enable":0,"fade_time":0}})");
    // Every file has its backup copy in the mirror tree.
    const std::string backup = saveRoot() + "Backup" + screenDir(12).substr(saveRoot().size());
    // The backup path inserts "Backup" directly after the save root: with a root of /r, the folder
    // /r/x/og12 is mirrored as /rBackup/x/og12. The substr only works because the screen's folder
    // lies below that root.
    EXPECT_EQ(readFile(backup + "/ogParam.json_backup1"), readFile(screenDir(12) + "/ogParam.json"));
    EXPECT_EQ(readFile(backup + "/ogPreset.json_backup1"), R"({"presetSceneInfoIds":[]})");
}

// A screen's settings come back after a save and a load into a fresh screen of the same id; the
// files of features whose subsystems have not landed come back as they were written.
TEST_F(OutputGroupTest, SaveAndLoadRoundTripEveryStoredFeature)
{
    const auto screen = manager->NewOutputGroup(SScreenGroupId(4), OgScreenType_VideoPort);
    ASSERT_NE(screen, nullptr);
    COutputGroupBasePara* base = screen->getBasePara();
    // The umlaut takes two bytes in UTF-8, so the round trip also covers names beyond plain ASCII.
    base->SetOGName("Bühne links");
    base->SetOGScreenType(static_cast<EOgScreenType>(2));
    base->SetLayoutMode(1);
    base->EnableLayout(1);
    tagSOGEDID edid;
    edid.freq = 5994;
    edid.width = 3840;
    edid.height = 2160;
    // The bytes are chosen for their edges: a zero at the front would end the data early if it
    // were handled as text, 0xFF would come back negative if it passed through a signed byte, and
    // index 255 is the last place of the array.
    edid.data[0] = 0x00;
    edid.data[1] = 0xFF;
    edid.data[255] = 0x7E;
    base->SetOGEDID(edid);
    // Apart from the board index, these values differ from the defaults a new screen writes to
    // ogVsync.json. A key that was not stored or not loaded would therefore come back as its
    // default and fail the comparison.
    const json vsync = json::parse(R"({"og_sync":{"og_sync_board_idx":0,"og_sync_board_type":1,)"
                                   R"("og_sync_frame_interval":59.94,"og_sync_phase":250,"og_sync_slot":4096,)"
                                   R"("og_sync_src":0,"og_sync_video_idx":3,"og_sync_video_type":2}})");
    ASSERT_TRUE(screen->getVsync()->loadParamFromJson(vsync));
    ASSERT_FALSE(screen->saveParam().empty());

    COutputGroupManger other(nullptr, dir);
    // The screen is built directly with the type OgScreenType_Saved and a second manager over the
    // same directory. The type 2 expected below was never given to this object, so it has to come
    // from the file.
    const auto loaded = std::make_shared<COutputGroup>(SScreenGroupId(4), OgScreenType_Saved, &other);
    EXPECT_TRUE(loaded->loadParam());
    EXPECT_EQ(loaded->getBasePara()->GetOGName(), "Bühne links");
    EXPECT_EQ(loaded->GetOGScreenType(), 2);
    EXPECT_EQ(loaded->getBasePara()->GetLayoutMode(), 1);
    EXPECT_EQ(loaded->getBasePara()->GetEnableLayout(), 1);
    EXPECT_EQ(loaded->getBasePara()->GetOGEDID(), edid);
    json kept;
    loaded->getVsync()->paramToJson(kept);
    // JSON numbers are compared exactly, so 59.94 has to survive the way through the file as the
    // very same double.
    EXPECT_EQ(kept, vsync);

    // A reset forgets them; the id and the type stay.
    loaded->init();
    EXPECT_EQ(loaded->getBasePara()->GetOGName(), "");
    EXPECT_EQ(loaded->getBasePara()->GetOGEDID(), tagSOGEDID{});
    EXPECT_EQ(loaded->GetOGScreenType(), 2);
    EXPECT_EQ(loaded->getOutputGroupIdx(), SScreenGroupId(4));
    json reset;
    loaded->getVsync()->paramToJson(reset);
    // The default source is 2 while the loaded one was 0. A reset that merely zeroed the fields
    // would leave 0 here and be caught.
    EXPECT_EQ(reset["og_sync"]["og_sync_src"], 2);
    EXPECT_EQ(reset["og_sync"]["og_sync_phase"], 0);
    EXPECT_EQ(reset["og_sync"]["og_sync_slot"], 0);
}

// The screen's own file missing: the load reports it, the other features load all the same.
TEST_F(OutputGroupTest, WithoutItsOwnFileTheOtherFeaturesStillLoad)
{
    // Both values differ from the defaults of 0, so finding 1 and 300 afterwards proves that the
    // fade file was read although ogParam.json is absent.
    writeFile(screenDir(6) + "/ogFade.json", R"({"og_fadeInfo":{"fade_enable":1,"fade_time":300}})");
    const auto screen = std::make_shared<COutputGroup>(SScreenGroupId(6), OgScreenType_Saved, manager.get());
    EXPECT_FALSE(screen->loadParam());
    EXPECT_EQ(screen->getFade()->GetFadeinFadeoutEnable(), 1);
    EXPECT_EQ(screen->getFade()->GetFadeinFadeoutTime(), 300);
    // With no file to take a type from, the one given to the constructor stays.
    EXPECT_EQ(screen->GetOGScreenType(), OgScreenType_Saved);
}

// What loading ogParam.json takes and what it keeps.
TEST(OutputGroupBasePara, LoadingTakesPresentKeysOfTheRightTypeOnly)
{
    // Only the first 100 places are filled, with 1 to 100; the other 156 keep the zeros of a fresh
    // tagSOGEDID.
    tagSOGEDID first100;
    for (int i = 0; i < 100; ++i) {
        first100.data[i] = static_cast<uint8_t>(i + 1);
    }
    tagSOGEDID first256;
    for (int i = 0; i < 256; ++i) {
        // At i = 255 the sum is 256, which becomes 0 in a byte. The JSON number 256 has the same
        // low 8 bits, so the last place is expected to be 0 in both.
        first256.data[i] = static_cast<uint8_t>(i + 1);
    }
    // In the expected columns "keep", 7 and 1 are the values set before the load; seeing them
    // again means that the key was not taken. A true result only says that outputGroupInfo was
    // found, not that a key inside it was accepted.
    struct Case {
        const char* name;
        const char* file;
        bool result;
        std::string expectedName;
        int expectedType;
        uint8_t expectedLayoutMode;
        tagSOGEDID expectedEdid;
    };
    // Builds the array text, for example "[1,2,3]" for a count of 3. The count must be at least 1,
    // because the closing bracket is written together with the last number.
    const auto numbers = [](int count) {
        std::string text = "[";
        for (int i = 1; i <= count; ++i) {
            text += std::to_string(i) + (i < count ? "," : "]");
        }
        return text;
    };
    const std::string data100 = numbers(100);
    const std::string data300 = numbers(300);  // each taken as its low 8 bits
    // The file of this case names only the frequency, so width, height, flag and data must keep
    // their defaults.
    tagSOGEDID shortFreq;
    shortFreq.freq = 5000;
    // The table stores only the c_str() pointers of these two strings, so they have to stay alive
    // and unchanged until the loop is done.
    const std::string with100 = R"({"outputGroupInfo":{"OGEDIDInfo":{"OGEDIDInfo_data":)" + data100 + "}}}";
    const std::string with300 = R"({"outputGroupInfo":{"OGEDIDInfo":{"OGEDIDInfo_data":)" + data300 + "}}}";
    const Case cases[] = {
        {"no outputGroupInfo: refused, nothing changes", R"({"OGName":{"OGName_name":"x"}})", false, "keep", 7, 1,
         tagSOGEDID{}},
        {"a name that is a number is not taken", R"({"outputGroupInfo":{"OGName":{"OGName_name":12}}})", true, "keep",
         7, 1, tagSOGEDID{}},
        {"a type that is text is not taken, a layout mode of 5 is 1",
         R"({"outputGroupInfo":{"OGScreenType":{"OGScreenType_screenType":"2","OGScreenType_layoutMode":5}}})", true,
         "keep", 7, 1, tagSOGEDID{}},
        {"present keys are taken",
         R"({"outputGroupInfo":{"OGName":{"OGName_name":"Left"},"OGScreenType":{"OGScreenType_screenType":0,)"
         R"("OGScreenType_layoutMode":0},"OGEDIDInfo":{"OGEDIDInfo_freq":5000},"og_add_time":17}})",
         true, "Left", 0, 0, shortFreq},
        {"100 EDID bytes are followed by zeros", with100.c_str(), true, "keep", 7, 1, first100},
        {"only the first 256 EDID bytes are used", with300.c_str(), true, "keep", 7, 1, first256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object per case keeps values loaded by one case out of the next.
        COutputGroupBasePara base(nullptr);
        base.SetOGName("keep");
        base.SetOGScreenType(static_cast<EOgScreenType>(7));
        base.SetLayoutMode(1);
        tagSOGEDID noise;
        noise.data.fill(0xAA);
        // The noise is set only where the file brings data bytes. With 100 bytes given, places 100
        // to 255 would still read 0xAA if the old data were not cleared. In the other cases the
        // noise would rightly stay and break the comparison with the default EDID.
        if (std::string(c.file).find("OGEDIDInfo_data") != std::string::npos) {
            base.SetOGEDID(noise);  // the data bytes are cleared before the copy
        }
        EXPECT_EQ(base.loadParamFromJson(json::parse(c.file)), c.result);
        EXPECT_EQ(base.GetOGName(), c.expectedName);
        EXPECT_EQ(base.GetOGScreenType(), c.expectedType);
        EXPECT_EQ(base.GetLayoutMode(), c.expectedLayoutMode);
        EXPECT_EQ(base.GetOGEDID(), c.expectedEdid);
    }
}

// The vector position is not set by anybody here: it is kept from the file and written back.
TEST(OutputGroupBasePara, TheVectorPositionIsWrittenBackAsRead)
{
    COutputGroupBasePara base(nullptr);
    // The number is 2^53 + 1, the smallest positive integer a double cannot hold. Passing through
    // a floating-point value on the way would turn it into 9007199254740992.
    ASSERT_TRUE(base.loadParamFromJson(json::parse(R"({"outputGroupInfo":{"og_vector_position":9007199254740993}})")));
    json written;
    base.paramToJson(written);
    EXPECT_EQ(written["outputGroupInfo"]["og_vector_position"].get<uint64_t>(), 9007199254740993ULL);
}

TEST(OutputGroupBasePara, SettersReportAChangeOfTheValueGiven)
{
    COutputGroupBasePara base(nullptr);
    // A fresh object already holds 0, so giving 0 is no change.
    EXPECT_FALSE(base.SetLayoutMode(0));
    EXPECT_TRUE(base.SetLayoutMode(5));
    EXPECT_EQ(base.GetLayoutMode(), 1);
    EXPECT_TRUE(base.SetLayoutMode(5));  // judged on the byte given, stored as 1
    EXPECT_FALSE(base.SetLayoutMode(1));
    // The layout switch is normalised like the mode: 2 is reported as a change and read back as 1.
    EXPECT_TRUE(base.EnableLayout(2));
    EXPECT_EQ(base.GetEnableLayout(), 1);
    EXPECT_TRUE(base.SetOGName("a"));
    EXPECT_FALSE(base.SetOGName("a"));
    EXPECT_TRUE(base.SetOG0DelayStaute(3));
    EXPECT_FALSE(base.SetOG0DelayStaute(3));
    EXPECT_EQ(base.GetOG0Delay(), 3);

    tagSOGEDID edid;
    EXPECT_FALSE(base.SetOGEDID(edid));
    // Only the very last data byte differs, so the comparison behind the result has to reach the
    // end of the array.
    edid.data[255] = 1;
    EXPECT_TRUE(base.SetOGEDID(edid));
    EXPECT_EQ(base.GetOGEDID().data[255], 1);
}

// A batch holds the kinds of all its commands (their union) until they are taken once; a reset
// closes the batch and keeps what is held.
TEST(OutputGroupBasePara, ABatchHoldsTheUnionOfItsCommandsKinds)
{
    COutputGroupBasePara base(nullptr);
    EXPECT_TRUE(base.GetBatchEnd());
    base.SetBatchFlag(1);
    EXPECT_FALSE(base.GetBatchEnd());
    // ogOutputPortPos is given in two of the three commands and must still be held once. The later
    // calls add to the held kinds and do not replace them.
    base.SetSendParamFlag({ogOutputPortPos});
    base.SetSendParamFlag({ogLayer, ogOutputPortPos});
    base.SetSendParamFlag({ogBrightness});
    base.init();
    EXPECT_TRUE(base.GetBatchEnd());
    EXPECT_EQ(base.FlushSendParamFlag(), (Params{ogOutputPortPos, ogLayer, ogBrightness}));
    // The first flush handed the kinds over and emptied the store; otherwise they would be sent a
    // second time.
    EXPECT_TRUE(base.FlushSendParamFlag().empty());
}

TEST(OutputGroup, ParameterKindsAreFittedToTheScreenType)
{
    struct Case {
        int type;
        Params given;
        Params expected;
    };
    // Type 0 turns the net port area into the video output area and type 1 does the reverse; where
    // both are given they merge into one. pllConfig survives for type 0 only. The row for type 2
    // shows just the loss of pllConfig, it says nothing about the area kinds.
    const Case cases[] = {
        {0, {ogVideoOutputArea, ogNetPortArea, pllConfig}, {ogVideoOutputArea, pllConfig}},
        {0, {ogNetPortArea, ogLayer}, {ogVideoOutputArea, ogLayer}},
        {1, {ogVideoOutputArea, ogNetPortArea, pllConfig}, {ogNetPortArea}},
        {1, {ogVideoOutputArea}, {ogNetPortArea}},
        {1, {ogLayer}, {ogLayer}},
        {2, {pllConfig, ogLayer}, {ogLayer}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        COutputGroup screen(SScreenGroupId(1), static_cast<EOgScreenType>(c.type));
        // The set is fitted in place, so a copy is passed and the table row stays as written.
        Params params = c.given;
        screen.fitlerOutPosByScreenType(params);
        EXPECT_EQ(params, c.expected);
    }
}

}  // namespace
