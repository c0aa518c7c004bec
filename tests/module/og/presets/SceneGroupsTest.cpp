// The scene groups of a screen: their file, the choice of a new group's id, the list of presets to
// read first, dropping deleted presets, the setters' results, and which group playback follows.
#include "core/interface/IDataToHost.h"
#include "module/og/presetScenes/CLoadPresetSceneCyclicallyThread.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "tests/module/og/presets/PresetTestKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace presettest;
using nlohmann::json;
using Scenes = std::vector<tagSOGPresetSceneGroupSceneInfo>;

// Fixture of these tests. The store, the screen and its manager come from PresetScreen; this class
// adds the store's groups object and small readers that turn the groups into plain vectors for
// comparison.
class SceneGroups : public PresetScreen {
protected:
    void SetUp() override
    {
        // Must run first: the next line already reads the store that the base class prepares.
        PresetScreen::SetUp();
        groups = store->getOgPresetScenesGroup();
    }
    // A failed ASSERT_TRUE leaves only this helper, not the calling test, so the checks after a
    // failed load still run and may fail too.
    void load(const std::string& text) { ASSERT_TRUE(groups->loadSceneGroup(json::parse(text))); }
    // Keeps the order in which the groups are held, so the comparisons check the position of a
    // group as well as its presence.
    std::vector<uint16_t> groupIds()
    {
        std::vector<uint16_t> ids;
        for (const tagSOGPresetSceneGroup& group : groups->GetOGPresetSceneGroups()) {
            ids.push_back(group.id);
        }
        return ids;
    }
    std::vector<uint8_t> flags()
    {
        std::vector<uint8_t> all;
        for (const tagSOGPresetSceneGroup& group : groups->GetOGPresetSceneGroups()) {
            all.push_back(group.cyclicFlag);
        }
        return all;
    }

    // Borrowed from the store and fetched anew for each test. The last test clears it before it
    // lets go of the screen.
    COgPresetScenesGroup* groups = nullptr;
};

TEST_F(SceneGroups, TheFileRoundTripsWithTheDefaultsOfMissingValues)
{
    // Saving without groups still writes the key with an empty array, even into a JSON value that
    // starts as null.
    json empty;
    groups->saveSceneGroup(empty);
    EXPECT_EQ(empty.dump(), R"({"og_scene_group":[]})");

    // The second entry has no id and the third repeats id 4, so both are dropped and the first
    // group 4 stays. The id 1.9 is cut to 1, and a name or list of the wrong type becomes empty.
    load(R"({"og_scene_group":[
        {"og_scene_group_id":4,"og_scene_group_flag":0,"og_scene_group_name":"night",
         "og_scene_group_id_list":[{"og_scene_group_scene_id":5},
                                   {"og_scene_group_scene_id":6,"og_scene_group_scene_list_id":2,
                                    "og_scene_group_scene_interval":30},
                                   {"og_scene_group_scene_list_id":9}]},
        {"og_scene_group_name":"no id"},
        {"og_scene_group_id":4,"og_scene_group_name":"repeated"},
        {"og_scene_group_id":1.9,"og_scene_group_name":3,"og_scene_group_id_list":{}}]})");
    ASSERT_EQ(groupIds(), (std::vector<uint16_t>{4, 1}));
    const std::vector<tagSOGPresetSceneGroup> read = groups->GetOGPresetSceneGroups();
    EXPECT_EQ(read[0].name.name, "night");
    // Scene 5 gets list id 0 and interval 10 as defaults, scene 6 keeps its own 2 and 30, and the
    // entry without a scene id is dropped.
    EXPECT_EQ(read[0].scenes, (Scenes{{5, 0, 10}, {6, 2, 30}}));
    // The file names no current scene, so the first one of the list is taken.
    EXPECT_EQ(read[0].curPresetSceneId, 5);
    EXPECT_EQ(read[1].name.name, "");
    EXPECT_TRUE(read[1].scenes.empty());

    json saved;
    groups->saveSceneGroup(saved);
    // The JSON library keeps object keys sorted by name, so the text can be compared whole
    // although the input had another key order.
    EXPECT_EQ(saved.dump(),
              R"({"og_scene_group":[{"og_scene_group_flag":0,"og_scene_group_id":4,"og_scene_group_id_list":[)"
              R"({"og_scene_group_scene_id":5,"og_scene_group_scene_interval":10,"og_scene_group_scene_list_id":0},)"
              R"({"og_scene_group_scene_id":6,"og_scene_group_scene_interval":30,"og_scene_group_scene_list_id":2}],)"
              R"("og_scene_group_name":"night"},{"og_scene_group_flag":0,"og_scene_group_id":1,)"
              R"("og_scene_group_id_list":[],"og_scene_group_name":""}]})");

    // Through the file and a fresh store of the screen.
    ASSERT_FALSE(store->saveParam().empty());
    const auto fresh = reloaded();
    json again;
    fresh->getOgPresetScenesGroup()->saveSceneGroup(again);
    EXPECT_EQ(again, saved);

    // A root without the list leaves no groups.
    load(R"({"og_scene_group":{}})");
    // Loading replaces the groups instead of adding to them: 4 and 1 from the first load are gone.
    EXPECT_TRUE(groupIds().empty());
    EXPECT_TRUE(groups->getNeedLoadIDsFormFile().empty());
}

TEST_F(SceneGroups, ANewGroupTakesTheSmallestFreeIdFromOne)
{
    // Starts at a value that the call must overwrite, so the 1 below can only come from the call.
    uint16_t id = 0;
    EXPECT_TRUE(groups->NewPresetSceneGroup(id, true));
    EXPECT_EQ(id, 1);
    // Replaces the group made above. Id 0 is accepted from a file, but the search for a free id
    // starts at 1: 1 and 2 are taken, so 3 is next, although 4 is in use.
    load(R"({"og_scene_group":[{"og_scene_group_id":1},{"og_scene_group_id":2},{"og_scene_group_id":4},
                               {"og_scene_group_id":0}]})");
    EXPECT_TRUE(groups->NewPresetSceneGroup(id, true));
    EXPECT_EQ(id, 3);
    // An id in use is refused and the list stays as it was. The next check also shows that the new
    // group 3 went to the end and was not sorted in.
    EXPECT_FALSE(groups->NewPresetSceneGroupById(4));
    EXPECT_EQ(groupIds(), (std::vector<uint16_t>{1, 2, 4, 0, 3}));
}

TEST_F(SceneGroups, PresetsOfEnabledGroupsAreReadFirstAndDeletedOnesAreDropped)
{
    load(R"({"og_scene_group":[
        {"og_scene_group_id":1,"og_scene_group_flag":0,"og_scene_group_id_list":[
            {"og_scene_group_scene_id":6},{"og_scene_group_scene_id":7},{"og_scene_group_scene_id":6}]},
        {"og_scene_group_id":2,"og_scene_group_flag":1,"og_scene_group_id_list":[
            {"og_scene_group_scene_id":5},{"og_scene_group_scene_id":6}]}]})");
    // Group 2 is flagged, so its 5 and 6 come before the 6 and 7 of group 1. Group 1 names 6 twice
    // but adds it once, while the 6 that both groups share stays in twice.
    EXPECT_EQ(groups->getNeedLoadIDsFormFile(), (Ids{5, 6, 6, 7}));
    // One call removes both entries of 6.
    groups->removeOneNeedLoadId(6);
    EXPECT_EQ(groups->getNeedLoadIDsFormFile(), (Ids{5, 7}));
    // Deleting presets in the store takes them off the list too.
    store->deletePresetParam({7});
    EXPECT_EQ(groups->getNeedLoadIDsFormFile(), (Ids{5}));

    // Scene 5 is in the list twice, to show that the check below drops each occurrence and keeps
    // the order of the rest.
    groups->SetOGPresetSceneGroupPresetScenes(1, {{5, 0, 1}, {6, 0, 1}, {5, 0, 1}, {7, 0, 1}}, true);
    // The argument is a list of deleted presets, not of those that remain. It is typed out to tell
    // this call from the one below that takes a single number.
    groups->checkOGSceneGroupValid(std::vector<uint16_t>{5});
    tagSOGPresetSceneGroup group;
    ASSERT_TRUE(groups->GetOGPresetSceneGroup(1, group));
    EXPECT_EQ(group.scenes, (Scenes{{6, 0, 1}, {7, 0, 1}}));

    // 0xFFFF matches no scene here, yet empties the scene list of both groups. The groups
    // themselves stay.
    groups->checkOGSceneGroupValid(uint16_t{0xFFFF});
    EXPECT_EQ(groupIds(), (std::vector<uint16_t>{1, 2}));
    for (const tagSOGPresetSceneGroup& g : groups->GetOGPresetSceneGroups()) {
        EXPECT_TRUE(g.scenes.empty());
    }
}

TEST_F(SceneGroups, SettersReportWhetherAnythingChanged)
{
    load(R"({"og_scene_group":[{"og_scene_group_id":1,"og_scene_group_name":"a"},{"og_scene_group_id":2}]})");
    const Scenes two = {{8, 1, 5}, {9, 2, 6}};
    struct SCase {
        const char* what;
        // Held as a function so that the setter runs inside the loop, in table order and under its
        // own trace.
        std::function<bool()> call;
        bool result;
    };
    // The order matters, since each call works on what the earlier ones left. The same scenes
    // report no change only because the row before has set them, and the positions and times need
    // those two scenes in group 2.
    const std::vector<SCase> cases = {
        {"empty list on a group without scenes", [&] { return groups->SetOGPresetSceneGroupPresetScenes(2, {}, true); },
         false},
        {"new scenes", [&] { return groups->SetOGPresetSceneGroupPresetScenes(2, two, true); }, true},
        {"the same scenes", [&] { return groups->SetOGPresetSceneGroupPresetScenes(2, two, true); }, false},
        {"scenes of an unknown group", [&] { return groups->SetOGPresetSceneGroupPresetScenes(3, two, true); }, false},
        {"same name", [&] { return groups->SetOGPresetSceneGroupName(1, "a", true); }, false},
        {"new name", [&] { return groups->SetOGPresetSceneGroupName(1, "b", true); }, true},
        {"name of an unknown group", [&] { return groups->SetOGPresetSceneGroupName(3, "b", true); }, false},
        {"position past the list", [&] { return groups->SetOGCyclicallyLoadPresetSceneCurrentId(2, 2, true); }, true},
        {"position in the list", [&] { return groups->SetOGCyclicallyLoadPresetSceneCurrentId(2, 1, true); }, true},
        {"times of a group without scenes",
         [&] {
             return groups->setPersetSceneTime(1, {{0, {1, 1, 1}}}, true);
         },
         false},
        {"times",
         [&] {
             // The key is a position in the list. Position 1 goes from interval 6 to 60, and that
             // one change is enough for true although position 5 does not exist.
             return groups->setPersetSceneTime(2, {{1, {9, 2, 60}}, {5, {1, 1, 1}}}, true);
         },
         true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.result);
    }
    tagSOGPresetSceneGroup group;
    ASSERT_TRUE(groups->GetOGPresetSceneGroup(2, group));
    // The earlier position 2 was accepted with only two scenes; the later call put it back to 1,
    // which is scene 9.
    EXPECT_EQ(group.curPosition, 1);
    EXPECT_EQ(group.curPresetSceneId, 9);
    // A time for a position the list does not have adds nothing.
    EXPECT_EQ(group.scenes, (Scenes{{8, 1, 5}, {9, 2, 60}}));
}

TEST_F(SceneGroups, PlaybackFollowsTheFlaggedGroupAndOnlyOneStaysFlagged)
{
    CLoadPresetSceneCyclicallyThread* playback = groups->getCyclicallyThread();
    load(R"({"og_scene_group":[
        {"og_scene_group_id":1,"og_scene_group_flag":1,"og_scene_group_id_list":[{"og_scene_group_scene_id":3}]},
        {"og_scene_group_id":2,"og_scene_group_id_list":[{"og_scene_group_scene_id":4}]},
        {"og_scene_group_id":5}]})");
    // Loading hands the flagged group over without a decision (its scenes are read after the flag).
    tagSOGPresetSceneGroupLoadCyclically record = playback->getNowOptSceneGroup();
    EXPECT_EQ(record.enable, 1);
    EXPECT_EQ(record.groupId, 1);
    EXPECT_TRUE(playback->threadIsPause());

    // Enabling another group moves playback there, clears the first group's flag and plays.
    EXPECT_TRUE(groups->EnableLoadOGPresetSceneGroupCyclically(2, 1, false));
    EXPECT_EQ(flags(), (std::vector<uint8_t>{0, 1, 0}));
    // The record is a copy and has to be fetched again after each switch. Preset 4 is the first
    // scene of group 2, and 10 is the default interval, as the file gives none.
    record = playback->getNowOptSceneGroup();
    EXPECT_EQ(record.groupId, 2);
    EXPECT_EQ(record.presetId, 4);
    EXPECT_EQ(record.interval, 10);
    EXPECT_FALSE(playback->threadIsPause());
    tagSOGPresetSceneGroup playing;
    ASSERT_TRUE(groups->GetOGCyclicallyLoadCurrentPresetSceneGroup(playing));
    EXPECT_EQ(playing.id, 2);

    // Disabling any group, even an unknown one, clears every flag and pauses.
    EXPECT_FALSE(groups->EnableLoadOGPresetSceneGroupCyclically(9, 0, false));
    EXPECT_EQ(flags(), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_TRUE(playback->threadIsPause());

    // Deleting a group that is not played leaves playback alone; deleting the played one pauses it.
    EXPECT_TRUE(groups->EnableLoadOGPresetSceneGroupCyclically(1, 1, false));
    EXPECT_FALSE(playback->threadIsPause());
    groups->DeletePresetSceneGroup(5);
    EXPECT_FALSE(playback->threadIsPause());
    groups->DeletePresetSceneGroup(1);
    EXPECT_TRUE(playback->threadIsPause());
    EXPECT_EQ(playback->getNowOptSceneGroup().enable, 0);

    groups->init();
    EXPECT_TRUE(groupIds().empty());
    EXPECT_TRUE(playback->threadIsPause());
}

// Takes the place of the upload thread: holds the playback thread's first scene-load push until the
// test has let go of the screen, so that the push is all that still refers to the screen.
namespace heldpush {
// Guards pushed and released. The one condition variable serves both directions: the hook reports
// that it holds a push, and the test reports that it may go on.
std::mutex mutex;
std::condition_variable changed;
std::thread::id tester;
bool pushed = false;
bool released = false;

void handOff(const IDataToHost::PushList& objects, EUploadMethod /*method*/)
{
    // The empty check has to come first, because front() needs an element. Pushes from the test's
    // own thread pass, or the test would block itself.
    if (objects.empty() || objects.front()->getClassName() != "CUploadOgPresetLoad" ||
        std::this_thread::get_id() == tester) {
        return;
    }
    std::unique_lock lock(mutex);
    // Only the first matching push is held; later ones return at once, so the playback thread can
    // finish its step.
    if (pushed) {
        return;
    }
    pushed = true;
    changed.notify_all();
    // Waiting gives up the mutex, so release() can take it. The predicate covers an early release
    // and spurious wake-ups, and the limit of 10 seconds keeps a failed test from hanging.
    changed.wait_for(lock, std::chrono::seconds(10), [] { return released; });
}

void release()
{
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
}

struct Installed {
    Installed()
    {
        // The thread id and the flags are set before the hook goes in, so the hook cannot see
        // values left by an earlier use.
        tester = std::this_thread::get_id();
        pushed = false;
        released = false;
        IDataToHost::setUploadHandOffForTesting(&handOff);
    }
    ~Installed()
    {
        // Also runs when an assertion ends the test early, so the playback thread is not left
        // waiting for its timeout.
        release();
        IDataToHost::setUploadHandOffForTesting(nullptr);
    }
};
}  // namespace heldpush

TEST_F(SceneGroups, AScreenLetGoDuringAStepGoesWithItsPlaybackAfterTheStep)
{
    // Installed before playback is switched on, otherwise the first push could slip by.
    heldpush::Installed held;
    groups->NewPresetSceneGroupById(1, true);
    groups->SetOGPresetSceneGroupPresetScenes(1, Scenes{{5, 0, 0}}, true);
    // Switching the group on resumes the thread, which loads the current scene at once and pushes it.
    ASSERT_TRUE(groups->EnableLoadOGPresetSceneGroupCyclically(1, 1, false));
    {
        // The block ends the lock before release() below, which takes the same mutex on this
        // thread.
        std::unique_lock lock(heldpush::mutex);
        ASSERT_TRUE(heldpush::changed.wait_for(lock, std::chrono::seconds(10), [] { return heldpush::pushed; }));
    }

    // Watches the screen without keeping it alive.
    const std::weak_ptr<COutputGroup> watch = screen;
    store = nullptr;
    groups = nullptr;
    screen.reset();
    manager.reset();
    // The test has given up its own references, so a living screen here shows that the held push
    // still refers to it.
    ASSERT_FALSE(watch.expired());
    heldpush::release();

    // The playback thread ends its step and then takes the screen, its presets and itself down.
    bool gone = false;
    // The screen goes on another thread, so the test polls: up to 1000 rounds of 10 ms, about 10
    // seconds.
    for (int i = 0; i < 1000 && !gone; ++i) {
        gone = watch.expired();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

}  // namespace
