// The preset record and its snapshot: what counts in a comparison (with the float tolerance of the
// colour coordinates) and what does not, and the setters' change reports.
#include "module/og/presetScenes/CPresetSceneInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Baseline for the comparison and self-assignment tests. Each call builds an independent record,
// so one copy can be edited and compared with an untouched one.
CPresetSceneInfo fullRecord()
{
    CPresetSceneInfo record;
    record.setID(7);
    record.setValidFlag(1);
    record.setName("stage");
    tagSPresetSceneOGInfo info;
    SOGLayerInfoData layer;
    layer.OGLayerVideo.boardSlot = 4096;
    layer.width = 1920;
    // One layer must be present, because a case below edits layers[0] directly.
    info.layers = {layer};
    info.bright = 80;
    info.splitLine.horizontal = {100, 200};
    // Both coordinates start at 0.3, the value the tolerance and NaN cases move away from.
    info.preciseColor.customOutputColorSpace.redX = 0.3F;
    info.preciseColor.afterCaliScreen.whiteY = 0.3F;
    record.saveOutputGroupInfo(info);
    // A single key with a single entry, so that begin()->second[0] in the cases below reaches an
    // existing element.
    record.inputPortColorTable()[tagSBoardKey{4096, 17}] = {tagSInputBoardPortColorAndBrightData{}};
    return record;
}

// One edit applied to one of two equal records; equal is the result == must then give.
struct SCase {
    const char* what;
    std::function<void(CPresetSceneInfo&)> change;
    bool equal;
};

// Changes the snapshot of `record` through `edit`.
std::function<void(CPresetSceneInfo&)> snapshot(std::function<void(tagSPresetSceneOGInfo&)> edit)
{
    // The edit is captured by value because the returned function runs after the parameter is
    // gone. The snapshot is copied out, edited and saved back whole, so the edit never touches the
    // record directly.
    return [edit](CPresetSceneInfo& record) {
        tagSPresetSceneOGInfo info = record.getOutputGroupInfo();
        edit(info);
        record.saveOutputGroupInfo(info);
    };
}

TEST(PresetSceneInfo, ComparisonCountsWhatASnapshotShowsAndNothingElse)
{
    // The load-colour flag, vsync and HDR are stored but not compared, so two equal records may
    // still differ in them. The tolerance lies between the two redX cases: 0.30009 is 0.00009 away
    // from 0.3 and still equal, 0.3002 is 0.0002 away and different.
    const std::vector<SCase> cases = {
        {"unchanged", [](CPresetSceneInfo&) {}, true},
        {"load-colour flag", [](CPresetSceneInfo& r) { r.setLoadColorAndBrightParam(1); }, true},
        {"vsync", snapshot([](tagSPresetSceneOGInfo& i) { i.vsync.frameInterval = 50.0F; }), true},
        {"hdr", snapshot([](tagSPresetSceneOGInfo& i) { i.hdr.mode = 3; }), true},
        {"within tolerance",
         snapshot([](tagSPresetSceneOGInfo& i) { i.preciseColor.customOutputColorSpace.redX = 0.30009F; }), true},
        {"beyond tolerance",
         snapshot([](tagSPresetSceneOGInfo& i) { i.preciseColor.customOutputColorSpace.redX = 0.3002F; }), false},
        {"nan in an Lxy value", snapshot([](tagSPresetSceneOGInfo& i) {
             // Ordered comparisons with NaN are false, so a check that only asks whether the
             // difference exceeds the tolerance would take NaN for equal. The result must be
             // unequal.
             i.preciseColor.afterCaliScreen.whiteY = std::numeric_limits<float>::quiet_NaN();
         }),
         false},
        {"trailing coordinate", snapshot([](tagSPresetSceneOGInfo& i) { i.preciseColor.target.blueY = 0.5F; }), false},
        {"spare byte", snapshot([](tagSPresetSceneOGInfo& i) { i.preciseColor.rcvFrame = 1; }), false},
        {"id", [](CPresetSceneInfo& r) { r.setID(8); }, false},
        {"valid flag", [](CPresetSceneInfo& r) { r.setValidFlag(0); }, false},
        {"name", [](CPresetSceneInfo& r) { r.setName("stage2"); }, false},
        {"layer field", snapshot([](tagSPresetSceneOGInfo& i) { i.layers[0].height = 1; }), false},
        {"layer count", snapshot([](tagSPresetSceneOGInfo& i) { i.layers.emplace_back(); }), false},
        {"bright companion", snapshot([](tagSPresetSceneOGInfo& i) { i.brightCompanion = 1; }), false},
        {"colour adjust fifth value", snapshot([](tagSPresetSceneOGInfo& i) { i.colorAdjust.reserved = 1; }), false},
        {"split-line positions", snapshot([](tagSPresetSceneOGInfo& i) { i.splitLine.horizontal = {100}; }), false},
        {"picture mode", snapshot([](tagSPresetSceneOGInfo& i) { i.imageQualityMode = 2; }), false},
        {"input-port entry skipped byte",
         [](CPresetSceneInfo& r) { r.inputPortColorTable().begin()->second[0].reserved = 9; }, true},
        {"input-port entry value", [](CPresetSceneInfo& r) { r.inputPortColorTable().begin()->second[0].flag = 1; },
         false},
        {"input-port key",
         [](CPresetSceneInfo& r) {
             // Adds a second key with an empty list, leaving the first entry as it was.
             r.inputPortColorTable()[tagSBoardKey{1, 2}] = {};
         },
         false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CPresetSceneInfo original = fullRecord();
        CPresetSceneInfo changed = fullRecord();
        c.change(changed);
        // Checked in both directions, since the result must not depend on which operand was
        // changed.
        EXPECT_EQ(changed == original, c.equal);
        EXPECT_EQ(original == changed, c.equal);
    }
}

TEST(PresetSceneInfo, SettersReportChangesAndSaveKeepsNameAndFlag)
{
    CPresetSceneInfo record;
    EXPECT_FALSE(record.setName(""));  // two empty names are equal
    EXPECT_TRUE(record.setName("a"));
    EXPECT_FALSE(record.setName("a"));
    EXPECT_TRUE(record.setLoadColorAndBrightParam(1));
    EXPECT_FALSE(record.setLoadColorAndBrightParam(1));
    // A new record already has valid flag 0, so setting 0 is no change.
    EXPECT_FALSE(record.setValidFlag(0));

    // A placeholder made valid by a save keeps its name and flag.
    tagSPresetSceneOGInfo info;
    info.bright = 5;
    // save sets the id and the snapshot and raises the valid flag from 0 to 1.
    record.save(12, info);
    EXPECT_EQ(record.getID(), 12u);
    EXPECT_EQ(record.getValidFlag(), 1);
    EXPECT_EQ(record.getName(), "a");
    EXPECT_EQ(record.getLoadColorAndBrightParam(), 1u);
    EXPECT_EQ(record.getOutputGroupInfo().bright, 5);
}

TEST(PresetSceneInfo, ANewSnapshotHasPreciseColourOnAndSelfAssignmentKeepsEverything)
{
    EXPECT_EQ(tagSPresetSceneOGInfo{}.preciseColor.enable, 1);
    EXPECT_EQ(CPresetSceneInfo{}.getOutputGroupInfo().preciseColor.enable, 1);

    CPresetSceneInfo record = fullRecord();
    // Going through a reference gives a real self-assignment without the literal record = record
    // that compilers may warn about.
    const CPresetSceneInfo& alias = record;
    record = alias;
    EXPECT_TRUE(record == fullRecord());
    EXPECT_EQ(record.getInputPortColorTable().size(), 1u);
}

}  // namespace
