// The split lines of a screen: the seven commands run by class name, the custom set ids, the file
// ogSplitLine.json and answer 0x004d.
#include "module/og/splitLine/CDetect004d.h"
#include "module/og/splitLine/COutputGroupSplitLine.h"
#include "tests/module/og/FeatureCommandKit.h"
#include "tests/module/og/ScreenPushKit.h"
#include "tests/support/LittleEndianBytes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace featurecmd;
using Positions = std::vector<uint16_t>;

// Drives one screen's split-line object in two ways: run() sends a command with a raw payload, and
// lines() gives direct access for setup and checks. A case then compares the stored positions, the
// names of the pushed answers and the count of saves. Pushes and saves pile up from one command to
// the next, so forget() has to come before a step whose own effects are to be counted. Lines of
// the screen, lines of the output port and custom sets live in the same object but follow
// different rules for pushing, saving and the file.
constexpr uint8_t kScreen = 5;

// The payload of 0x100a / 0x100d02: count, direction, then the positions.
Bytes positionsPayload(uint8_t count, uint8_t direction, const Positions& positions)
{
    // The count byte is written as passed and is not checked against the list, so callers must
    // keep the two in step.
    Bytes p{kScreen, count, direction};
    for (uint16_t v : positions) {
        // Writing at p.size() appends two bytes, low byte first; 40 positions give 3 + 40 * 2 = 83
        // bytes.
        lebytes::put(p, p.size(), v, 2);
    }
    return p;
}

// Makes consecutive positions: range(100, 3) is 100, 101, 102. The cast wraps past 65535.
Positions range(uint16_t first, std::size_t count)
{
    Positions all;
    for (std::size_t i = 0; i < count; ++i) {
        all.push_back(static_cast<uint16_t>(first + i));
    }
    return all;
}

class SplitLines : public FeatureCommandTest {
protected:
    void SetUp() override
    {
        FeatureCommandTest::SetUp();
        screen = newScreen(kScreen, 1);
        // A fatal failure in SetUp keeps the test body from running, so lines() can dereference
        // the screen unchecked.
        ASSERT_NE(screen, nullptr);
        // Drops whatever creating the screen recorded, so the counts in the tests start at zero.
        forget();
    }
    COutputGroupSplitLine& lines() const { return *screen->getSplitLine(); }
    // Keeps the stored order, which the replacement test relies on: the oldest set is first, the
    // newest last.
    std::vector<uint8_t> ids() const
    {
        std::vector<uint8_t> all;
        for (const auto& set : lines().GetCustomLayerSplitLines()) {
            all.push_back(set.id);
        }
        return all;
    }
    // Counts the saves made of this object alone. A save that names a further object beside it
    // does not match the one-element set and is not counted.
    std::size_t savesOfLines() const
    {
        std::size_t count = 0;
        for (const auto& objects : saved()) {
            count += objects == std::set<IBaseStoreParam*>{&lines()} ? 1 : 0;
        }
        return count;
    }

    std::shared_ptr<COutputGroup> screen;
};

TEST_F(SplitLines, ScreenLinesTakeAtMost32PositionsAndPushBothAnswersEvenUnchanged)
{
    // Sends 100 to 139; the first 32, which are 100 to 131, are kept.
    run(0x100a, 0, positionsPayload(40, 0, range(100, 40)));
    EXPECT_EQ(lines().GetSplitLineInfo().horizontal, range(100, 32));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload004d", "CUpload0049"}}));
    EXPECT_EQ(pushes.objects()[0][0]->getCmdID(), kSequence);
    EXPECT_EQ(savesOfLines(), 1u);
    EXPECT_TRUE(sends().empty());

    // The same list again, and a direction that names no list: pushed and saved all the same.
    for (const Bytes& payload : {positionsPayload(40, 0, range(100, 40)), positionsPayload(1, 2, {7})}) {
        // Without this the second payload would see two pushes and two saves instead of one.
        forget();
        run(0x100a, 0, payload);
        EXPECT_EQ(pushes.names(), (Names{{"CUpload004d", "CUpload0049"}}));
        EXPECT_EQ(savesOfLines(), 1u);
    }
    // Count 0 clears the direction.
    run(0x100a, 0, positionsPayload(0, 0, {}));
    EXPECT_TRUE(lines().GetSplitLineInfo().horizontal.empty());

    // The show flag pushes only on a change.
    forget();
    run(0x1009, 0, {kScreen, 1});
    EXPECT_EQ(pushes.names(), (Names{{"CUpload004d", "CUpload0049"}}));
    forget();
    run(0x1009, 0, {kScreen, 1});
    run(0x1009, 0, {9, 0});  // no such screen
    EXPECT_TRUE(pushes.names().empty());
    // Covers both commands since the last forget(): the repeated flag and the unknown screen.
    EXPECT_EQ(savesOfLines(), 0u);
}

TEST_F(SplitLines, PortLinesPushOnAChangeAndAnswerAsRecords)
{
    // Direction 1 is the vertical list. The positions are kept in the order sent, not sorted.
    run(0x100d, 2, positionsPayload(3, 1, {9, 8, 7}));
    EXPECT_EQ(lines().GetOutputPortSplitLineInfo().vertical, (Positions{9, 8, 7}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload004d", "CUpload0049"}}));
    EXPECT_EQ(savesOfLines(), 1u);
    forget();
    run(0x100d, 2, positionsPayload(3, 1, {9, 8, 7}));
    // Direction 4 names no list. Unlike the screen's lines, port lines stay silent here and for
    // the repeated list above.
    run(0x100d, 2, positionsPayload(3, 4, {9, 8, 7}));
    EXPECT_TRUE(pushes.names().empty());
    // Turning the port lines' show flag on pushes the one answer, without CUpload0049.
    run(0x100d, 1, {kScreen, 1});
    EXPECT_EQ(pushes.names(), (Names{{"CUpload004d"}}));

    // Stores 40 positions by the setter, so the answer below has more than its 32 places can hold.
    lines().SetOutputPortSplitLinePos(COutputGroupSplitLine::kHorizontal, range(1, 40));
    newScreen(6, 1);
    // Screen 7 does not exist and is left out, so three ids asked for give two records.
    const Bytes answer = screenpush::pushed<CUpload004d>("CUpload004d", {kScreen, 7, 6});
    ASSERT_EQ(answer.size(), 32u + 2 * 136);
    EXPECT_EQ(answer[12], 2);
    const std::size_t r = 32;
    // The record opens with the screen id, the show flag and the two counts. The horizontal places
    // start at 8 and take 32 * 2 bytes, so the vertical ones start at 72 and the record ends at
    // 136.
    EXPECT_EQ(Bytes(answer.begin() + r, answer.begin() + r + 4), (Bytes{kScreen, 1, 40, 3}));
    EXPECT_EQ(screenpush::le(answer, r + 8 + 2 * 31, 2), 32u);  // the first 32 positions
    EXPECT_EQ(screenpush::le(answer, r + 72, 2), 9u);
    EXPECT_EQ(screenpush::le(answer, r + 76, 2), 7u);
    // The vertical list has three positions, at 72, 74 and 76; the unused place after them is
    // zero.
    EXPECT_EQ(screenpush::le(answer, r + 78, 2), 0u);
    EXPECT_EQ(answer[r + 136], 6);
}

TEST_F(SplitLines, CustomSetsTakeIdsFromOneWrappingAt255AndReplaceTheOldest)
{
    lines().SetSplitLineInfo({1, {10, 20}, {30}});
    run(0x100b, 1, {kScreen});
    EXPECT_EQ(ids(), (std::vector<uint8_t>{1}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0044"}}));
    EXPECT_EQ(savesOfLines(), 1u);

    // Sets 1, 2 and 4 from the file: the first save after a start takes 3, the next 5.
    const nlohmann::json file = {
        {"OGSplitLine",
         {{"OGSplitLine_bshow", 1}, {"OGSplitLine_hLineCnt", 2}, {"OGSplitLine_hPosition", {10, 20, 30}}}},
        {"OGCustomLayerSplitLine",
         {{{"OGCustomLayerSplitLine_id", 1}},
          {{"OGCustomLayerSplitLine_id", 2}},
          {{"OGCustomLayerSplitLine_id", 4}},
          {{"OGCustomLayerSplitLine_id", 2}, {"OGCustomLayerSplitLine_bshow", 1}}}}};
    // Clears the set saved above, so that the ids checked next come from the file alone.
    lines().init();
    ASSERT_TRUE(lines().loadParamFromJson(file));
    // The file lists three positions but gives a count of 2, and the count decides.
    EXPECT_EQ(lines().GetSplitLineInfo().horizontal, (Positions{10, 20}));
    // The second entry with id 2 adds no set; its show flag lands in the one already there.
    EXPECT_EQ(ids(), (std::vector<uint8_t>{1, 2, 4}));
    EXPECT_EQ(lines().GetCustomLayerSplitLines()[1].show, 1);
    lines().SaveCurrentLayerSplitLine();
    lines().SaveCurrentLayerSplitLine();
    EXPECT_EQ(ids(), (std::vector<uint8_t>{1, 2, 4, 3, 5}));

    // All 255 in use: the oldest set (id 2 here) goes and its id is taken, the new set last.
    lines().init();
    for (int id = 1; id <= 255; ++id) {
        // Makes the ids 2 to 255 and then 1, so the oldest set differs from the lowest id and a
        // mix-up of the two would show.
        lines().NewCustomLayerSplitLineById(static_cast<uint8_t>(id == 255 ? 1 : id + 1));
    }
    const std::vector<uint8_t> before = ids();
    ASSERT_EQ(before.size(), 255u);
    lines().SaveCurrentLayerSplitLine();
    const std::vector<uint8_t> after = ids();
    ASSERT_EQ(after.size(), 255u);
    EXPECT_EQ(after.back(), before.front());
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.end() - 1),
              std::vector<uint8_t>(before.begin() + 1, before.end()));

    // The last id 255: the next save wraps to 1 when free.
    lines().init();
    lines().NewCustomLayerSplitLineById(255);
    // The 254 saves take the ids that 255 leaves free, ending with 254.
    for (int i = 0; i < 254; ++i) {
        lines().SaveCurrentLayerSplitLine();
    }
    lines().DeleteCustomLayerSplitLine(1);
    lines().DeleteCustomLayerSplitLine(200);
    lines().SaveCurrentLayerSplitLine();  // after 254: 255 is in use, then 1
    EXPECT_EQ(ids().back(), 1);
}

TEST_F(SplitLines, RecallAndDeleteOfCustomSets)
{
    lines().NewCustomLayerSplitLineById(7);
    lines().EnableCustomLayerSplitLine(7, 1);
    lines().SetCustomLayerSplitLinePos(7, 0, {1, 2});
    // Sub-command 3 copies the set's show flag and positions into the screen's own lines.
    run(0x100b, 3, {kScreen, 7});
    EXPECT_EQ(lines().GetSplitLineInfo().show, 1);
    EXPECT_EQ(lines().GetSplitLineInfo().horizontal, (Positions{1, 2}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0044"}}));
    forget();
    // Id 8 does not exist, so neither its recall nor its delete pushes anything.
    run(0x100b, 3, {kScreen, 8});
    run(0x100b, 2, {kScreen, 8});
    EXPECT_TRUE(pushes.names().empty());
    run(0x100b, 2, {kScreen, 7});
    EXPECT_TRUE(lines().GetCustomLayerSplitLines().empty());
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0044"}}));
    EXPECT_EQ(savesOfLines(), 1u);
}

TEST_F(SplitLines, TheFileKeepsScreenLinesAndSetsButNotPortLines)
{
    lines().SetSplitLineInfo({1, {10, 20}, {30}});
    lines().SetOutputPortSplitLinePos(0, {5});
    lines().SaveCurrentLayerSplitLine();
    nlohmann::json file;
    ASSERT_TRUE(lines().paramToJson(file));
    EXPECT_EQ(file["OGSplitLine"]["OGSplitLine_vLIneCnt"], 1);
    // The port list [5] would end in "5]" in the dump, while the other lists end in 20 or 30.
    EXPECT_EQ(file.dump().find("5]"), std::string::npos);

    COutputGroup other;
    ASSERT_TRUE(other.getSplitLine()->loadParamFromJson(file));
    EXPECT_EQ(other.getSplitLine()->GetSplitLineInfo().vertical, (Positions{30}));
    EXPECT_EQ(other.getSplitLine()->GetCustomLayerSplitLines().size(), 1u);
    EXPECT_TRUE(other.getSplitLine()->GetOutputPortSplitLineInfo().horizontal.empty());

    // No screen lines: nothing read, the sets neither; an empty set list is an empty array.
    COutputGroup empty;
    EXPECT_FALSE(empty.getSplitLine()->loadParamFromJson({{"OGCustomLayerSplitLine", file["OGCustomLayerSplitLine"]}}));
    EXPECT_TRUE(empty.getSplitLine()->GetCustomLayerSplitLines().empty());
    nlohmann::json none;
    empty.getSplitLine()->paramToJson(none);
    EXPECT_EQ(none["OGCustomLayerSplitLine"], nlohmann::json::array());
}

}  // namespace
