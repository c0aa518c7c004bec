// The preset store of a screen: the id of a new preset, the snapshot it takes, many copies at once,
// renaming, flagging, moving and deleting, and the save queue.
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/splitLine/COutputGroupSplitLine.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "tests/module/og/presets/PresetTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using namespace presettest;

using PresetStore = PresetScreen;

// Presets in the store before a save, and the id the save must hand out; id means nothing when
// found is false.
struct SIdCase {
    const char* what;
    std::vector<CPresetSceneInfo> presets;
    bool found;
    uint16_t id;
};

// Fills ids 0 to 1999, the whole range. The default 0xFFFF matches none of them, so all records
// are valid; fullStore(5) gives id 5 the valid flag 0 and the others 1.
std::vector<CPresetSceneInfo> fullStore(uint16_t placeholderId = 0xFFFF)
{
    std::vector<CPresetSceneInfo> all;
    for (uint16_t id = 0; id < 2000; ++id) {
        all.push_back(record(id, id == placeholderId ? 0 : 1));
    }
    return all;
}

TEST_F(PresetStore, ANewPresetTakesTheSmallestIdNoValidPresetHolds)
{
    // Order in the store does not matter: {2, 0} gives 1. In these cases a placeholder's id is
    // passed over while an unused id is left, so placeholder 0 with valid 1 gives 2. Only when all
    // 2000 ids are present is placeholder 5's id handed out again.
    const std::vector<SIdCase> cases = {
        {"empty store", {}, true, 0},
        {"a gap", {record(0), record(1), record(3)}, true, 2},
        {"unordered", {record(2), record(0)}, true, 1},
        {"a placeholder before the first free id", {record(0, 0), record(1)}, true, 2},
        {"all 2000 used", fullStore(), false, 0},
        {"all 2000 used, 5 only a placeholder", fullStore(5), true, 5},
    };
    for (const SIdCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an empty save queue, because the checks below expect nothing in it but
        // the new id.
        store->init();
        store->setPresetSceneInfos(c.presets);
        // A marker outside the id range, which shows that a failed save leaves the output argument
        // alone.
        uint16_t id = 0xABCD;
        EXPECT_EQ(store->savePresetScene("new", 1, id), c.found);
        if (!c.found) {
            EXPECT_EQ(id, 0xABCD);
            EXPECT_EQ(store->getPresetSceneInfos().size(), c.presets.size());
            EXPECT_TRUE(store->getSaveIdsForTesting().empty());
            continue;
        }
        EXPECT_EQ(id, c.id);
        const std::vector<CPresetSceneInfo> after = store->getPresetSceneInfos();
        // The new preset is appended and nothing is removed, even when it takes a placeholder's
        // id. The list then holds two records with id 5, so ids are unique only among valid
        // presets here.
        ASSERT_EQ(after.size(), c.presets.size() + 1);
        EXPECT_EQ(after.back().getID(), c.id);
        EXPECT_EQ(after.back().getName(), "new");
        EXPECT_EQ(after.back().getValidFlag(), 1);
        EXPECT_EQ(after.back().getLoadColorAndBrightParam(), 1u);
        EXPECT_EQ(store->getSaveIdsForTesting(), Ids{c.id});
    }
}

TEST_F(PresetStore, APresetHoldsWhatTheScreenShowsNow)
{
    COutputGroupColor* color = screen->getColor();
    // The values set here differ from one another where they could be mixed up, so a swapped field
    // in the snapshot shows.
    color->SetOGBright(77);
    color->SetOGColorTemperatureInfo({1, 10000, 0x20, 0x30, 0x40});
    color->SetOGColorAdjustInfo({-1, 2, -2, 4, 5});
    tagSOGPreciseColorManagement precise;
    // A new snapshot has enable at 1, so 0 proves that the value was taken from the screen.
    precise.enable = 0;
    precise.afterCaliScreen.redX = 0.64F;
    color->SetOGPreciseColorManagement(precise);
    tagSOGHDR hdr;
    hdr.mode = 2;
    color->SetOGHDR(hdr);
    ASSERT_TRUE(color->SetOGImageQualityMode(3));
    SOGLayerInfoData layer;
    layer.width = 640;
    ASSERT_TRUE(screen->getLayer()->AddLayer(4, layer));
    screen->getSplitLine()->SetSplitLineInfo({1, {10, 20}, {30}});
    // Read first and changed in one field, so the rest of the vsync settings stay as the screen
    // has them.
    tagSOGVsyncInfo vsync = screen->getVsync()->GetVsyncInfo();
    vsync.frameInterval = 48.0F;
    screen->getVsync()->setVsyncInfoForTesting(vsync);

    uint16_t id = 0;
    ASSERT_TRUE(store->savePresetScene("now", 0, id));
    const tagSPresetSceneOGInfo info = store->getPresetSceneOGInfo(id);
    EXPECT_EQ(info.bright, 77);
    EXPECT_EQ(info.colorTemperature.flag, 1);
    EXPECT_EQ(info.colorTemperature.colorTemp, 10000);
    EXPECT_EQ(info.colorTemperature.blue, 0x40);
    EXPECT_EQ(info.colorAdjust.hue, -1);
    EXPECT_EQ(info.colorAdjust.saturation, 2);
    EXPECT_EQ(info.colorAdjust.brightCompensation, -2);
    EXPECT_EQ(info.colorAdjust.reserved, 5);
    EXPECT_TRUE(info.preciseColor == precise);
    EXPECT_EQ(info.hdr.mode, 2);
    EXPECT_EQ(info.imageQualityMode, 3);
    ASSERT_EQ(info.layers.size(), 1u);
    EXPECT_EQ(info.layers[0].width, 640u);
    EXPECT_EQ(info.splitLine.horizontal, (std::vector<uint16_t>{10, 20}));
    EXPECT_EQ(info.vsync.frameInterval, 48.0F);

    // Overwriting takes the screen again and keeps name and flag.
    color->SetOGBright(12);
    // Takes only the id: the new content comes from the screen, here the brightness that went from
    // 77 to 12.
    store->replacePresetScene(id);
    EXPECT_EQ(store->getPresetSceneOGInfo(id).bright, 12);
    EXPECT_EQ(store->getPresetSceneName(id), "now");
}

TEST_F(PresetStore, ManyCopiesReplaceTheStoreWithNumberedNames)
{
    store->setPresetSceneInfos({record(9)});
    struct SCase {
        uint32_t count;
        std::size_t made;
    };
    // The copies replace what was stored, so preset 9 is gone afterwards. A count of 0 empties the
    // store and still succeeds, and 2500 is cut to 2000, the number of ids there are.
    for (const SCase& c : {SCase{3, 3}, SCase{0, 0}, SCase{2500, 2000}}) {
        SCOPED_TRACE(c.count);
        store->init();
        store->setPresetSceneInfos({record(9)});
        // This overload takes the load-colour flag and the number of copies; names and ids both
        // count up from 0.
        EXPECT_TRUE(store->savePresetScene(1, c.count));
        const std::vector<CPresetSceneInfo> presets = store->getPresetSceneInfos();
        ASSERT_EQ(presets.size(), c.made);
        Ids expected;
        for (uint32_t i = 0; i < c.made; ++i) {
            expected.push_back(i);
            EXPECT_EQ(presets[i].getName(), "预置" + std::to_string(i));
            EXPECT_EQ(presets[i].getValidFlag(), 1);
            EXPECT_EQ(presets[i].getLoadColorAndBrightParam(), 1u);
        }
        EXPECT_EQ(idsOf(presets), expected);
        EXPECT_EQ(store->getSaveIdsForTesting(), expected);
    }
}

TEST_F(PresetStore, RenameAndFlagQueueTheirPresetWhenItExists)
{
    store->setPresetSceneInfos({record(4, 1, "old")});
    struct SCase {
        const char* what;
        std::function<bool()> change;
        bool result;
        Ids queued;
    };
    // The cases run in order on the same preset: "same name" is only the same because the case
    // before it set it. The return value reports a change, not the queueing: an unchanged value
    // gives false yet still queues preset 4, while an unknown id queues nothing.
    const std::vector<SCase> cases = {
        {"new name", [this] { return store->setPresetSceneName(4, "new"); }, true, {4}},
        {"same name", [this] { return store->setPresetSceneName(4, "new"); }, false, {4}},
        {"unknown id", [this] { return store->setPresetSceneName(5, "x"); }, false, {}},
        {"new flag", [this] { return store->setLoadColorAndBrightParam(4, 1); }, true, {4}},
        {"same flag", [this] { return store->setLoadColorAndBrightParam(4, 1); }, false, {4}},
        {"flag of unknown id", [this] { return store->setLoadColorAndBrightParam(5, 1); }, false, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        store->deletePresetParam({4, 5});  // empties the queue, keeps the preset
        EXPECT_EQ(c.change(), c.result);
        EXPECT_EQ(store->getSaveIdsForTesting(), c.queued);
    }
    EXPECT_EQ(store->getPresetSceneName(4), "new");
    EXPECT_EQ(store->getPresetLoadColorAndBrightParam(4), 1u);
    // Queries of an unknown id give neutral values.
    EXPECT_EQ(store->getPresetSceneName(5), "");
    EXPECT_EQ(store->getPresetLoadColorAndBrightParam(5), 0u);
    // Compared with ==, which does not look at vsync or HDR.
    EXPECT_TRUE(store->getPresetSceneOGInfo(5) == tagSPresetSceneOGInfo{});
}

TEST_F(PresetStore, MovingPutsThePresetBeforeOrAfterItsTarget)
{
    struct SCase {
        const char* what;
        Ids before;
        uint32_t moved;
        uint32_t target;
        uint8_t flag;
        bool result;
        Ids after;
    };
    // The results are those of taking the preset out first and then looking for the target. Moving
    // 1 behind 3 in {1, 2, 3, 4} leaves {2, 3, 4} and then gives {2, 3, 1, 4}. A preset moved onto
    // itself is no longer there to be found, so it lands at the end like one with an unknown
    // target.
    const std::vector<SCase> cases = {
        {"after", {1, 2, 3, 4}, 1, 3, 1, true, {2, 3, 1, 4}},
        {"before", {1, 2, 3, 4}, 4, 2, 0, true, {1, 4, 2, 3}},
        {"any other flag is before", {1, 2, 3, 4}, 4, 2, 7, true, {1, 4, 2, 3}},
        {"onto itself goes to the end", {1, 2, 3, 4}, 2, 2, 1, true, {1, 3, 4, 2}},
        {"unknown target goes to the end", {1, 2, 3, 4}, 1, 9, 0, true, {2, 3, 4, 1}},
        {"unknown moved preset", {1, 2, 3, 4}, 9, 1, 1, false, {1, 2, 3, 4}},
        {"the only preset", {5}, 5, 5, 1, true, {5}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CPresetSceneInfo> presets;
        for (const uint32_t id : c.before) {
            presets.push_back(record(static_cast<uint16_t>(id)));
        }
        store->init();
        store->setPresetSceneInfos(presets);
        EXPECT_EQ(store->insertPresetScene(c.moved, c.target, c.flag), c.result);
        EXPECT_EQ(idsOf(store->getPresetSceneInfos()), c.after);
        // Only the order changes: no preset file is queued.
        EXPECT_TRUE(store->getSaveIdsForTesting().empty());
    }
}

TEST_F(PresetStore, DeletingDropsRecordsAndQueuesButNotFiles)
{
    uint16_t id = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(store->savePresetScene("p", 0, id));
    }
    // Saving now puts the files on disk and empties the queue, so that the rename below leaves
    // only id 2 in it.
    ASSERT_FALSE(screen->saveParam().empty());
    ASSERT_TRUE(std::filesystem::exists(presetFile(1)));
    // A placeholder with a repeated id goes with the preset of that id.
    std::vector<CPresetSceneInfo> presets = store->getPresetSceneInfos();
    // The list is now 0, 1, 2, 1, the last being the placeholder.
    presets.push_back(record(1, 0));
    store->setPresetSceneInfos(presets);
    store->setPresetSceneName(2, "renamed");
    ASSERT_EQ(store->getSaveIdsForTesting(), Ids{2});

    EXPECT_TRUE(store->deletePresetScene(1));
    EXPECT_EQ(idsOf(store->getPresetSceneInfos()), (Ids{0, 2}));
    // Both records with id 1 went in the first call, so a second one finds nothing and returns
    // false.
    EXPECT_FALSE(store->deletePresetScene(1));

    // The special value removes every record and also clears the queue, which still held id 2 from
    // the rename.
    EXPECT_TRUE(store->deletePresetScene(COutputGroupPreset::kAllPresets));
    EXPECT_TRUE(store->getPresetSceneInfos().empty());
    EXPECT_TRUE(store->getSaveIdsForTesting().empty());
    EXPECT_FALSE(store->deletePresetScene(COutputGroupPreset::kAllPresets));
    EXPECT_TRUE(std::filesystem::exists(presetFile(1)));
    // A position without a preset gives 0, which is also a real id; presetSceneIdxExist tells the
    // two apart.
    EXPECT_EQ(store->transPresetSceneIdxToId(0), 0u);
}

TEST_F(PresetStore, TheSaveQueueHoldsAnIdOnceAndASaveEmptiesWhatItWrote)
{
    // Queueing does not check that a preset with this id exists, and a false result means the id
    // was already waiting.
    EXPECT_TRUE(store->addSaveId(7));
    EXPECT_FALSE(store->addSaveId(7));
    store->setPresetSceneInfos({record(1, 1, "one")});
    EXPECT_TRUE(store->addSaveId(1));
    EXPECT_EQ(store->getSaveIdsForTesting(), (Ids{7, 1}));

    // Ids with a preset are written and leave the queue.
    ASSERT_FALSE(store->saveParam().empty());
    // 7 belongs to no preset and stays queued.
    EXPECT_EQ(store->getSaveIdsForTesting(), Ids{7});
    EXPECT_TRUE(std::filesystem::exists(presetFile(1)));
    EXPECT_FALSE(std::filesystem::exists(presetFile(7)));
    // Position and id are different things: position 0 holds the preset with id 1.
    EXPECT_EQ(store->transPresetSceneIdxToId(0), 1u);
    EXPECT_TRUE(store->presetSceneIdxExist(0));
    EXPECT_FALSE(store->presetSceneIdxExist(1));
}

}  // namespace
