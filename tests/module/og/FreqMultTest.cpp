// A screen's frequency multiplication: its file ogFreqMult.json, the setters' change reports and
// the table bounds, the automatic state the back board reports, and answer 0x0056 with its push.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/freqMult/CMessageHanlder.h"
#include "module/og/freqMult/COutputGroupFreqMult.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/outputGroup/CUpload0056.h"
#include "runtime/message/CMesssgBase.h"
#include "support/CapturedPushes.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"
#include "tests/module/og/ScreenPushKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace paramtest;
using nlohmann::json;
using screenpush::fill;
using screenpush::le;
using Bytes = std::vector<uint8_t>;

// The content expected from a screen without any settings: every value 0 and each of the three
// tables with its full ten entries. The test for saving starts from this and changes single
// values.
json defaultFile()
{
    json rgb = json::array();
    json coordinate = json::array();
    for (int i = 0; i < 10; ++i) {
        rgb.push_back({{"og_frame_muti_r", 0}, {"og_frame_muti_g", 0}, {"og_frame_muti_b", 0}});
        coordinate.push_back({{"og_frame_muti_x", 0}, {"og_frame_muti_y", 0}});
    }
    // Nested pairs with a text first become JSON objects. The keys must be spelled exactly as
    // here: og_frame_mutiple holds the multiple, and og_frame_muti_muutiple the separate multiple
    // of the frame remapping.
    return {{"og_frame_muti",
             {{"og_frame_muti_enable", 0},
              {"og_frame_muti_mode", 0},
              {"og_frame_mutiple", 0},
              {"og_frame_muti_enable_frame", 0},
              {"og_frame_muti_muutiple", 0},
              {"og_frame_muti_content", std::vector<int>(10, 0)},
              {"og_frame_muti_rgb", rgb},
              {"og_frame_muti_coordinate", coordinate}}}};
}

// Gives each test its own manager on a test directory, so that files can be read, damaged and
// loaded again without touching the shared simulator.
class FreqMultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testDir();
        manager = std::make_unique<COutputGroupManger>(nullptr, dir);
    }
    // The screen id is part of the path: for id 3 it ends in /outputGroup/og3/ogFreqMult.json.
    std::string fileOf(int id) const { return dir + "/outputGroup/og" + std::to_string(id) + "/ogFreqMult.json"; }

    std::string dir;
    std::unique_ptr<COutputGroupManger> manager;
};

TEST_F(FreqMultTest, ANewScreenWritesZerosAndSettingsComeBackAfterASaveAndALoad)
{
    const auto screen = manager->NewOutputGroup(SScreenGroupId(3), OgScreenType_VideoPort);
    ASSERT_NE(screen, nullptr);
    COutputGroupFreqMult* model = screen->getFreqMult();
    // The first save runs before any setter, so the file shows the values a new screen starts
    // with.
    ASSERT_FALSE(model->saveParam().empty());
    EXPECT_EQ(json::parse(readFile(fileOf(3))), defaultFile());

    // The values sit at the edges: 10 is the largest multiple accepted, 9 the last index of a
    // table, and 0xFFFF and 0xFFFFFFFF fill a colour and a coordinate completely.
    model->EnableFreqMult(1);
    model->SetFreqMultMode(0x13);
    model->SetFreqMultMultiple(10);
    model->EnableFrameRemapping(1);
    model->SetFrameRemappingMultiple(4);
    model->SetFreqMultContent(9, 0xEE);
    model->SetFreqMultRGB(0, {0xFFFF, 2, 3});
    model->SetFreqMultCoordinate(9, {0xFFFFFFFF, 7});
    const tagUAutoFreqMultInfo automatic = 5;
    model->UpdateAutoFreqMultInfo(&automatic);
    ASSERT_FALSE(model->saveParam().empty());
    // The automatic state follows the back board and is never written.
    json written = defaultFile();
    // A reference into written, so the changes below end up in the object that is compared with
    // the file.
    json& object = written["og_frame_muti"];
    object["og_frame_muti_enable"] = 1;
    object["og_frame_muti_mode"] = 0x13;
    object["og_frame_mutiple"] = 10;
    object["og_frame_muti_enable_frame"] = 1;
    object["og_frame_muti_muutiple"] = 4;
    object["og_frame_muti_content"][9] = 0xEE;
    object["og_frame_muti_rgb"][0] = {{"og_frame_muti_r", 0xFFFF}, {"og_frame_muti_g", 2}, {"og_frame_muti_b", 3}};
    object["og_frame_muti_coordinate"][9] = {{"og_frame_muti_x", 0xFFFFFFFFu}, {"og_frame_muti_y", 7}};
    EXPECT_EQ(json::parse(readFile(fileOf(3))), written);

    // A second manager on the same directory. Its screen shares no memory with the first one, so
    // the values checked below must come from the file.
    COutputGroupManger other(nullptr, dir);
    const auto loaded = std::make_shared<COutputGroup>(SScreenGroupId(3), OgScreenType_Saved, &other);
    loaded->loadParam();
    const tagSOGFreqMultInfo info = loaded->getFreqMult()->GetFreqMultInfo();
    EXPECT_EQ(info.enable, 1);
    EXPECT_EQ(info.mode, 0x13);
    EXPECT_EQ(info.multiple, 10);
    EXPECT_EQ(info.enableFrame, 1);
    EXPECT_EQ(info.frameMultiple, 4);
    EXPECT_EQ(info.content[9], 0xEE);
    // The neighbour of the changed entry, to show that the value was not stored one place off.
    EXPECT_EQ(info.content[8], 0);
    EXPECT_EQ(info.rgb[0], (tagSOGFreqMultRGB{0xFFFF, 2, 3}));
    EXPECT_EQ(info.coordinate[9], (tagSOGFreqMultCoordinate{0xFFFFFFFF, 7}));
    // The first model holds 5, but the file does not carry it, so a loaded screen starts with 0
    // until a report arrives.
    EXPECT_EQ(loaded->getFreqMult()->GetAutoFreqMultInfo(), 0);

    // A reset zeroes the settings but not the automatic state.
    model->init();
    EXPECT_EQ(model->GetFreqMultInfo().multiple, 0);
    EXPECT_EQ(model->GetFreqMultInfo().rgb[0], tagSOGFreqMultRGB{});
    // init clears what the user can set. The automatic state describes the back board and stays
    // until the next update.
    EXPECT_EQ(model->GetAutoFreqMultInfo(), 5);

    // A damaged file: a screen made then keeps zeros.
    writeFile(fileOf(3), R"({"og_frame_muti":{"og_frame_mutiple":3,)");
    // Built on the loaded screen, which has id 3, so it reads the file that was just cut off in
    // the middle.
    COutputGroupFreqMult fresh(loaded.get());
    // The broken JSON makes the load return false, and the 3 that stands before the break must not
    // get through.
    EXPECT_FALSE(fresh.loadParam());
    EXPECT_EQ(fresh.GetFreqMultInfo().multiple, 0);
}

TEST(FreqMultModel, SettersReportChangesAndKeepToTheTenEntries)
{
    // One model serves all cases. This works because each case ends by setting its value back to
    // 0.
    COutputGroupFreqMult model(nullptr);
    struct Case {
        const char* name;
        // The common signature lets one loop drive setters with different arguments. Each wrapper
        // puts v into one field and leaves the others of that entry at 0.
        std::function<bool(uint8_t)> set;  // stores a value derived from its argument
    };
    const std::vector<Case> cases{
        {"enable", [&](uint8_t v) { return model.EnableFreqMult(v); }},
        {"mode", [&](uint8_t v) { return model.SetFreqMultMode(v); }},
        {"multiple", [&](uint8_t v) { return model.SetFreqMultMultiple(v); }},
        {"remap enable", [&](uint8_t v) { return model.EnableFrameRemapping(v); }},
        {"remap multiple", [&](uint8_t v) { return model.SetFrameRemappingMultiple(v); }},
        {"content 9", [&](uint8_t v) { return model.SetFreqMultContent(9, v); }},
        {"rgb 9",
         [&](uint8_t v) {
             // The value goes into green only, so a comparison that looked at red alone would miss
             // the change.
             return model.SetFreqMultRGB(9, {0, v, 0});
         }},
        {"coordinate 9",
         [&](uint8_t v) {
             // Changes y and leaves x at 0, so the change report has to take both coordinates into
             // account.
             return model.SetFreqMultCoordinate(9, {0, v});
         }},
        {"automatic", [&](uint8_t v) { return model.UpdateAutoFreqMultInfo(&v); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 3 differs from the initial 0 and is reported as a change, the same 3 again is not, and
        // going back to 0 is a change once more.
        EXPECT_TRUE(c.set(3));
        EXPECT_FALSE(c.set(3));
        EXPECT_TRUE(c.set(0));
    }

    // Index 10 and beyond: nothing stored anywhere.
    const tagSOGFreqMultInfo before = model.GetFreqMultInfo();
    // 10 is the first index past the ten entries. The setters answer false for it, the same answer
    // as for an unchanged value.
    EXPECT_FALSE(model.SetFreqMultContent(10, 1));
    EXPECT_FALSE(model.SetFreqMultRGB(10, {1, 1, 1}));
    EXPECT_FALSE(model.SetFreqMultCoordinate(255, {1, 1}));
    // More sub-frames than the tables hold is refused.
    EXPECT_TRUE(model.SetFreqMultMultiple(10));
    // 11 is refused and not cut down to 10. The stored value stays at the 10 accepted just before.
    EXPECT_FALSE(model.SetFreqMultMultiple(11));
    EXPECT_FALSE(model.SetFreqMultMultiple(255));
    tagSOGFreqMultInfo expected = before;
    expected.multiple = 10;
    const tagSOGFreqMultInfo after = model.GetFreqMultInfo();
    EXPECT_EQ(after.multiple, 10);
    EXPECT_EQ(after.content, expected.content);
    EXPECT_EQ(after.rgb, expected.rgb);
    EXPECT_EQ(after.coordinate, expected.coordinate);
}

TEST(FreqMultModel, LoadingTakesWhatIsThereAndZeroesTheRest)
{
    // A file given as text, the result expected from the load, and a check of the settings after
    // it.
    struct Case {
        const char* name;
        std::string file;
        bool result;
        std::function<void(const tagSOGFreqMultInfo&)> check;
    };
    // Adjacent raw strings form one text, so a file may span several lines. Each row damages one
    // part and checks that the values around it are still read.
    const std::vector<Case> cases{
        {"no root object", R"({"other":{"og_frame_mutiple":2}})", false,
         [](const tagSOGFreqMultInfo& i) { EXPECT_EQ(i.multiple, 0); }},
        {"a colour without green",
         R"({"og_frame_muti":{"og_frame_muti_rgb":[{},{},)"
         R"({"og_frame_muti_r":1,"og_frame_muti_g":2,"og_frame_muti_b":3},)"
         R"({"og_frame_muti_r":4,"og_frame_muti_b":6}]}})",
         true,
         [](const tagSOGFreqMultInfo& i) {
             // The two empty objects before it keep their places, so the first full colour belongs
             // to index 2.
             EXPECT_EQ(i.rgb[2], (tagSOGFreqMultRGB{1, 2, 3}));
             // The missing green becomes 0 and does not take the 2 of the entry before. Blue is
             // still read.
             EXPECT_EQ(i.rgb[3], (tagSOGFreqMultRGB{4, 0, 6}));
             EXPECT_EQ(i.rgb[4], tagSOGFreqMultRGB{});
         }},
        {"short arrays and nulls",
         R"({"og_frame_muti":{"og_frame_muti_enable":null,"og_frame_muti_mode":2,)"
         R"("og_frame_muti_content":[7,null,9],)"
         R"("og_frame_muti_coordinate":[null,{"og_frame_muti_y":5}]}})",
         true,
         [](const tagSOGFreqMultInfo& i) {
             EXPECT_EQ(i.enable, 0);
             EXPECT_EQ(i.mode, 2);
             EXPECT_EQ(i.content[0], 7);
             // A null keeps its place in the array: the entry becomes 0, and the 9 after it stays
             // at index 2.
             EXPECT_EQ(i.content[1], 0);
             EXPECT_EQ(i.content[2], 9);
             EXPECT_EQ(i.coordinate[1], (tagSOGFreqMultCoordinate{0, 5}));
         }},
        {"values of the wrong type",
         R"({"og_frame_muti":{"og_frame_muti_enable":"1","og_frame_muti_mode":3,)"
         R"("og_frame_muti_rgb":"red","og_frame_muti_content":[{"a":1},4]}})",
         true,
         [](const tagSOGFreqMultInfo& i) {
             // The text "1" is not converted to a number. It counts as 0, and the load still
             // succeeds.
             EXPECT_EQ(i.enable, 0);
             EXPECT_EQ(i.mode, 3);
             EXPECT_EQ(i.content[0], 0);
             // The object at index 0 gives 0, but reading goes on, so the 4 behind it arrives at
             // index 1.
             EXPECT_EQ(i.content[1], 4);
         }},
        {"a multiple past the tables", R"({"og_frame_muti":{"og_frame_mutiple":11,"og_frame_muti_mode":1}})", true,
         [](const tagSOGFreqMultInfo& i) {
             // A multiple of 11 becomes 0. It is neither cut down to 10 nor left at the 4 set
             // before the load.
             EXPECT_EQ(i.multiple, 0);
             EXPECT_EQ(i.mode, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COutputGroupFreqMult model(nullptr);
        // Values other than 0 are set first, so a load that left old values standing would be
        // noticed. In the case without the root object, the multiple must drop from 4 to 0
        // although the load returns false.
        model.SetFreqMultMultiple(4);
        model.SetFreqMultContent(1, 99);
        EXPECT_EQ(model.loadParamFromJson(json::parse(c.file)), c.result);
        c.check(model.GetFreqMultInfo());
    }
}

// ---- Answer 0x0056 and its push

class FreqMultAnswer : public ::testing::Test {
protected:
    // The screens live in the shared simulator, so they are cleared before and after each test.
    // Otherwise a screen with the same id could be left over from elsewhere.
    void SetUp() override { screens()->ClearOutputGroupVector(); }
    void TearDown() override { screens()->ClearOutputGroupVector(); }
    static COutputGroupManger* screens()
    {
        return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    }
    // Builds the answer for the given ids into a buffer of the given capacity. The default leaves
    // ample room, and the tests for cutting pass a smaller one.
    static Bytes answer(const std::vector<uint8_t>& ids, uint32_t capacity = 65000)
    {
        return screenpush::pushed<CUpload0056>("CUpload0056", ids, capacity);
    }
};

TEST_F(FreqMultAnswer, OneScreenWithTwoSubFrames)
{
    auto screen = screens()->NewOutputGroup(SScreenGroupId(6), OgScreenType_VideoPort);
    COutputGroupFreqMult* model = screen->getFreqMult();
    model->EnableFreqMult(1);
    model->SetFreqMultMode(2);
    model->SetFreqMultMultiple(2);
    model->EnableFrameRemapping(1);  // not part of the answer
    model->SetFreqMultContent(1, 0x5A);
    model->SetFreqMultRGB(1, {0x0102, 0x0304, 0x0506});
    model->SetFreqMultCoordinate(1, {0x0A0B0C0D, 0x11223344});
    model->SetFreqMultContent(2, 0x77);  // beyond the multiple: not listed
    const tagUAutoFreqMultInfo automatic = 9;
    model->UpdateAutoFreqMultInfo(&automatic);

    const Bytes bytes = answer({6});
    // 32 bytes of frame head, 16 bytes of screen head and two entries of 20 bytes make 88.
    ASSERT_EQ(bytes.size(), 88u);
    EXPECT_EQ(le(bytes, 0, 4), 0xABABABABu);
    EXPECT_EQ(le(bytes, 4, 2), 0x0056u);
    EXPECT_EQ(le(bytes, 6, 2), 88u);
    // The screen's block has 16 + 2 * 20 = 56 bytes, and this field holds 4 more than that.
    EXPECT_EQ(le(bytes, 8, 4), 60u);
    EXPECT_EQ(bytes[12], 1);
    // The screen head in order: id 6, enable 1, mode 2, multiple 2, automatic state 9, then eleven
    // zero bytes.
    EXPECT_EQ(Bytes(bytes.begin() + 32, bytes.begin() + 48), (Bytes{6, 1, 2, 2, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Entry 0 has index 0 and nothing was set in it, so all of its 20 bytes are zero.
    EXPECT_EQ(Bytes(bytes.begin() + 48, bytes.begin() + 68), Bytes(20, 0));
    // Entry 1: its index, the content 0x5A and two zero bytes, then three colours of two bytes
    // each, two more zero bytes and two coordinates of four bytes. The numbers have their low byte
    // first, so 0x0102 appears as 02 01.
    EXPECT_EQ(Bytes(bytes.begin() + 68, bytes.end()), (Bytes{1, 0x5A, 0,    0,    0x02, 0x01, 0x04, 0x03, 0x06, 0x05,
                                                             0, 0,    0x0D, 0x0C, 0x0B, 0x0A, 0x44, 0x33, 0x22, 0x11}));
}

TEST_F(FreqMultAnswer, ScreensInTheOrderAskedWithoutMissingOnesAndCutWhereTheBufferEnds)
{
    // When none of the screens asked for exists, the answer is the 32-byte frame head alone, with
    // its own length and a screen count of 0.
    Bytes empty(32, 0);
    empty[0] = empty[1] = empty[2] = empty[3] = 0xAB;
    empty[4] = 0x56;
    empty[6] = 32;
    EXPECT_EQ(answer({1, 2}), empty);

    // Screen 4 is created before screen 2, so the order checked below can only come from the
    // request.
    screens()->NewOutputGroup(SScreenGroupId(4), OgScreenType_VideoPort)->getFreqMult()->SetFreqMultMultiple(3);
    screens()->NewOutputGroup(SScreenGroupId(2), OgScreenType_VideoPort)->getFreqMult()->SetFreqMultMultiple(1);
    const Bytes both = answer({2, 9, 4});
    // The frame head, then screen 2 with one entry and screen 4 with three. Screen 9 does not
    // exist and takes no space.
    ASSERT_EQ(both.size(), 32u + 16 + 20 + 16 + 60);
    EXPECT_EQ(both[12], 2);
    EXPECT_EQ(le(both, 8, 4), 80u);  // the last screen's block
    EXPECT_EQ(both[32], 2);
    // Screen 2 takes 16 + 20 = 36 bytes, so the head of screen 4 begins at byte 68.
    EXPECT_EQ(both[32 + 36], 4);
    // Past the 16-byte head and two entries of 20 bytes, byte 124 opens the third entry. Its index
    // counts from 0.
    EXPECT_EQ(both[32 + 36 + 16 + 40], 2);  // index of screen 4's third entry

    // Room for screen 4's head but not its entries: the head counts in the length, not the count.
    const Bytes cut = answer({2, 4}, 32 + 36 + 16 + 59);
    // The buffer of 143 bytes is one short of the full 144. Two of the three entries would fit,
    // but none is counted: the length stops after the head at 84.
    EXPECT_EQ(cut.size(), 32u + 36 + 16);
    EXPECT_EQ(cut[12], 1);
    EXPECT_EQ(le(cut, 6, 2), 32u + 36 + 16);
    // No room for screen 4's head.
    const Bytes headless = answer({2, 4}, 32 + 36 + 15);
    // 83 bytes are one too few for the second head, so the answer ends after screen 2, and the
    // field at byte 8 holds that screen's value, 36 + 4 = 40.
    EXPECT_EQ(headless.size(), 32u + 36);
    EXPECT_EQ(le(headless, 8, 4), 40u);
}

// The back board's report reaches the hosts: a changed automatic state, the message about the
// screen, and the push of answer 0x0056 that carries the new state.
TEST_F(FreqMultAnswer, AChangedAutomaticStateIsPushedForItsScreen)
{
    auto screen = screens()->NewOutputGroup(SScreenGroupId(5), OgScreenType_VideoPort);
    const tagUAutoFreqMultInfo automatic = 0x0C;
    ASSERT_TRUE(screen->getFreqMult()->UpdateAutoFreqMultInfo(&automatic));

    // Must exist before the handler runs, so that the push is caught here.
    CapturedPushes pushes;
    // The handler is called directly. The message names the screen but does not carry the state,
    // so the bytes checked below have to get it from the screen's model.
    CMessageHanlder::msgEXTBPAutoFreqMultInfoChange(
        std::make_shared<CMesssgGroup>("MSG_EXTBP_AutoFreqMultInfo_Change", SScreenGroupId(5)));
    ASSERT_EQ(pushes.objects().size(), 1u);
    ASSERT_EQ(pushes.objects()[0].size(), 1u);
    // The cast gives null for an object of another class, so this also checks which answer was
    // pushed.
    auto* push = dynamic_cast<CUpload0056*>(pushes.objects()[0][0].get());
    ASSERT_NE(push, nullptr);
    const Bytes bytes = fill(*push);
    // The multiple of this screen is still 0, so the answer has no entries: 32 + 16 = 48 bytes.
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(bytes[32], 5);
    // The automatic state is the fifth byte of the screen head, at 32 + 4.
    EXPECT_EQ(bytes[36], 0x0C);
}

}  // namespace
