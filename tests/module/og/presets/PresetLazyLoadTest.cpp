// Lazy loading of a screen's presets: placeholders from the index, at most ten files a batch and a
// hundred at start-up, the scene groups' presets first, a missing file, reading on demand, and the
// upload window that the batches announce.
#include "module/og/presetScenes/CUploadPresetScene.h"
#include "support/CapturedPushes.h"
#include "tests/module/og/presets/PresetTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace presettest;
using paramtest::writeFile;

class PresetLazyLoad : public PresetScreen {
protected:
    // An index of ids first..first+count-1 and a file for each (except `missing`).
    void seed(uint32_t count, int missing = -1)
    {
        std::string index = R"({"presetSceneInfoIds":[)";
        for (uint32_t id = 0; id < count; ++id) {
            index += (id == 0 ? "" : ",") + std::to_string(id);
            if (static_cast<int>(id) != missing) {
                writeFile(presetFile(id), R"({"presetSceneHeader":{"presetScene_name":"p)" + std::to_string(id) +
                                              R"("},"outputGroupInfo":{}})");
            }
        }
        writeFile(screenDir() + "/ogPreset.json", index + "]}");
    }
    static Ids validIds(const COutputGroupPreset& presets) { return idsOf(presets.getVaildPresetSceneInfos()); }
    static Ids range(uint32_t from, uint32_t to)
    {
        Ids ids;
        for (uint32_t id = from; id < to; ++id) {
            ids.push_back(id);
        }
        return ids;
    }
    // The preset id of each preset-add push of one push call.
    static Ids announced(const IDataToHost::PushList& call)
    {
        Ids ids;
        for (const auto& object : call) {
            const auto* push = dynamic_cast<const CUploadPresetScene_add*>(object.get());
            if (push == nullptr || push->m_entries.size() != 1 || push->m_entries[0].ids.size() != 1) {
                ADD_FAILURE() << "not a one-preset add push: " << object->getClassName();
                continue;
            }
            ids.push_back(push->m_entries[0].ids[0]);
        }
        return ids;
    }
};

TEST_F(PresetLazyLoad, TwentyFivePresetsAreReadInThreeBatchesAndAnnouncedThroughTheWindow)
{
    seed(25);
    CapturedPushes pushes;
    const auto fresh = reloaded();
    EXPECT_EQ(validIds(*fresh), range(0, 25));
    EXPECT_EQ(fresh->getPresetSceneName(24), "p24");

    // Ten batches, each announcing what it read, then the new window.
    const auto calls = pushes.objects();
    ASSERT_EQ(calls.size(), 20u);
    const std::vector<Ids> expected = {range(0, 10),  range(0, 10), range(10, 20), range(9, 19), range(20, 25),
                                       range(18, 25), {},           range(24, 25), {},           range(24, 25)};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(announced(calls[i]), expected[i]);
    }
    const auto* first = dynamic_cast<const CUploadPresetScene_add*>(calls[0].at(0).get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_entries[0].screen, screen);
    for (const EUploadMethod method : pushes.methods()) {
        EXPECT_EQ(method, UploadMethod_Active);
    }
    EXPECT_EQ(idsOf(fresh->getUploadPresetSceneInfos()), range(24, 25));
}

TEST_F(PresetLazyLoad, OfOneHundredFiftyTheFirstHundredAreReadAndTheRestOnDemand)
{
    seed(150);
    const auto fresh = reloaded();
    EXPECT_EQ(validIds(*fresh), range(0, 100));
    EXPECT_EQ(fresh->getPresetSceneInfos().size(), 150u);
    EXPECT_EQ(fresh->getNeedLoadIdsForTesting(), range(100, 150));

    // Renaming a placeholder reads its file first.
    EXPECT_FALSE(fresh->setPresetSceneName(120, "p120"));
    EXPECT_TRUE(fresh->setPresetSceneName(130, "renamed"));
    EXPECT_EQ(fresh->getPresetSceneName(130), "renamed");
    const Ids pending = fresh->getNeedLoadIdsForTesting();
    EXPECT_EQ(pending.size(), 48u);
    EXPECT_EQ(std::count(pending.begin(), pending.end(), 120u), 0);
    // The list order never changes through loading.
    EXPECT_EQ(idsOf(fresh->getPresetSceneInfos()), range(0, 150));

    // A later batch reads the next ten pending ones.
    EXPECT_EQ(fresh->update10PresetInfoFormFile({}), range(100, 110));
}

TEST_F(PresetLazyLoad, AMissingFileLeavesAPlaceholderThatIsNotReadAgain)
{
    seed(3, 1);
    const auto fresh = reloaded();
    EXPECT_EQ(validIds(*fresh), (Ids{0, 2}));
    EXPECT_EQ(idsOf(fresh->getPresetSceneInfos()), (Ids{0, 1, 2}));
    EXPECT_TRUE(fresh->getNeedLoadIdsForTesting().empty());

    // Tried once: the file appearing later is not read until the next start.
    writeFile(presetFile(1), R"({"presetSceneHeader":{"presetScene_name":"late"},"outputGroupInfo":{}})");
    EXPECT_TRUE(fresh->isNeedReloadParamFormFile(1));
    EXPECT_EQ(fresh->getPresetSceneName(1), "");
    EXPECT_FALSE(fresh->isNeedReloadParamFormFile(0));
    EXPECT_FALSE(fresh->isNeedReloadParamFormFile(9));
    EXPECT_EQ(reloaded()->getPresetSceneName(1), "late");
}

TEST_F(PresetLazyLoad, TheScenesOfGroupsAreReadBeforeTheRest)
{
    seed(30);
    writeFile(screenDir() + "/presetScene/sceneGroup/sceneGroup.json",
              R"({"og_scene_group":[{"og_scene_group_id":1,"og_scene_group_id_list":[)"
              R"({"og_scene_group_scene_id":27},{"og_scene_group_scene_id":99}]},)"
              R"({"og_scene_group_id":2,"og_scene_group_flag":1,"og_scene_group_id_list":[)"
              R"({"og_scene_group_scene_id":25}]}]})");
    auto fresh = std::make_unique<COutputGroupPreset>(screen.get());
    ASSERT_TRUE(fresh->IBaseStoreParam::loadParam());
    // Only the index and the groups, without the start-up batches.
    const auto groups = fresh->getOgPresetScenesGroup();
    ASSERT_TRUE(groups->loadParam());
    EXPECT_EQ(groups->getNeedLoadIDsFormFile(), (Ids{25, 27, 99}));

    // 99 is no pending preset: dropped without a read, and it still takes a place in the batch.
    EXPECT_EQ(fresh->update10PresetInfoFormFile({}), (Ids{25, 27, 0, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(groups->getNeedLoadIDsFormFile().empty());
}

}  // namespace
