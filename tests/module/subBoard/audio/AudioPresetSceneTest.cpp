/*
 * Exercises the store of audio preset scenes, first in memory and then through files. The
 * in-memory tests check how ids are given out, how scenes are ordered and which ids wait in the
 * save queue. The file tests drive a manager on the simulator's audio folder: changes queue scene
 * ids, saveParam writes the queued scenes and a list holding their order, and a second manager
 * loads the result. These tests share one folder on disk and its backup mirror, so both are
 * emptied before and after each test.
 */
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/audio/CAudioFunctionManger.h"
#include "module/subBoard/audio/CAudioPresetScene.h"
#include "module/subBoard/audio/CAudioSwitchConn.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Keeps the store's own order instead of sorting, so one comparison checks both which scenes exist
// and where they stand.
std::vector<uint16_t> idsOf(const CAudioPresetScene& scenes)
{
    std::vector<uint16_t> ids;
    for (const tagSAudioPresetSceneInfo& scene : scenes.getAudioPresetSceneInfos()) {
        ids.push_back(scene.id);
    }
    return ids;
}

// A store of its own (no files).
class AudioPresetStore : public ::testing::Test {
protected:
    // The null argument is enough here because the tests on this fixture touch only the scenes and
    // the queue in memory.
    CAudioPresetScene scenes{nullptr};

    // On a fresh store this yields the ids 1 to count. The returned ids are dropped, so a refused
    // one shows only in later checks.
    void create(int count)
    {
        for (int i = 0; i < count; ++i) {
            scenes.generateID();
        }
    }
};

TEST_F(AudioPresetStore, IdsRiseAboveTheCursorAndSkipIdsInUse)
{
    // Adding a scene by its id leaves the cursor at the bottom: 3 and 4 come next, 5 is skipped as
    // taken, and 6 follows. New scenes go to the end, hence the unsorted order expected below.
    for (uint16_t id : {1, 2, 5}) {
        scenes.addAudioPresetScene(id);
    }
    EXPECT_EQ(scenes.generateID(), 3);
    EXPECT_EQ(scenes.generateID(), 4);
    EXPECT_EQ(scenes.generateID(), 6);
    EXPECT_EQ(idsOf(scenes), (std::vector<uint16_t>{1, 2, 5, 3, 4, 6}));
}

TEST_F(AudioPresetStore, AFreedIdWaitsUntilTheCursorWraps)
{
    create(10);
    EXPECT_TRUE(scenes.clearAudioPresetScene(3));
    EXPECT_FALSE(scenes.clearAudioPresetScene(3));
    EXPECT_EQ(scenes.generateID(), 11);
    // 11 is already out, so 1989 more calls take the cursor to 2000. Ids 1 to 2000 without the
    // freed 3 make 1999 scenes.
    create(2000 - 11);
    EXPECT_EQ(scenes.getAudioPresetSceneInfos().size(), 1999u);
    // Past 2000: refused once, then the lowest free id.
    EXPECT_EQ(scenes.generateID(), 0);
    EXPECT_EQ(scenes.generateID(), 3);
    // 3 was the last gap. With all 2000 ids in use the search finds nothing and returns 0 again.
    EXPECT_EQ(scenes.generateID(), 0);
}

TEST_F(AudioPresetStore, SettersFindTheSceneOrDropItsId)
{
    create(2);
    // The same connection id is not needed in a routing table here; the scene stores the
    // connection as its own data.
    tagSAudioPresetSceneConnsInfo conn;
    conn.connId = 0x0405;
    EXPECT_TRUE(scenes.setAudioPresetSceneName(2, "two"));
    EXPECT_TRUE(scenes.setAudioPresetSceneConns(2, {conn}));
    EXPECT_TRUE(scenes.setAudioPresetScenePortParam(2, {tagSAnsAudioPresetSceneBoardParamInfo{4101, 0xD0, 5, {}}}));
    EXPECT_TRUE(scenes.setAudioPresetSceneOneClickMute(2, 1));
    const tagSAudioPresetSceneInfo two = scenes.getAudioPresetSceneInfo(2);
    EXPECT_EQ(two.name, "two");
    EXPECT_EQ(two.conns.size(), 1u);
    EXPECT_EQ(two.boards.size(), 1u);
    EXPECT_EQ(two.oneClickMute, 1);

    // Queues an id that has no scene. The failing setter takes 9 out again, so a later save is not
    // asked for a scene that does not exist; 1 stays queued from its creation alone.
    scenes.addSaveId({9});
    EXPECT_FALSE(scenes.setAudioPresetSceneName(9, "nine"));
    EXPECT_EQ(scenes.getSaveIds(), (std::set<uint16_t>{1, 2}));
    // An unknown id gives a default record whose id is 0, the same value generateID returns when
    // it refuses.
    EXPECT_EQ(scenes.getAudioPresetSceneInfo(9).id, 0);

    // The first argument is a position counted from 0, not an id: position 1 holds scene 2. The 77
    // proves that success writes the output, and position 2, past the end, leaves it alone.
    uint16_t id = 77;
    EXPECT_TRUE(scenes.getAudioPresetSceneID(1, id));
    EXPECT_EQ(id, 2);
    EXPECT_FALSE(scenes.getAudioPresetSceneID(2, id));
    EXPECT_EQ(id, 2);
    CAudioPresetScene empty(nullptr);
    EXPECT_FALSE(empty.getAudioPresetSceneID(0, id));
}

TEST_F(AudioPresetStore, AddSaveIdTellsWhetherEveryIdWasNew)
{
    // An empty set holds no id that was queued before, so the answer is true.
    EXPECT_TRUE(scenes.addSaveId({}));
    EXPECT_TRUE(scenes.addSaveId({4, 5}));
    // 5 is already queued, which makes the answer false, yet 6 is still added. A false result
    // therefore does not mean that the queue is unchanged.
    EXPECT_FALSE(scenes.addSaveId({6, 5}));
    EXPECT_EQ(scenes.getSaveIds(), (std::set<uint16_t>{4, 5, 6}));
}

// One move applied to the starting order 7, 3, 9, with the expected return value and the order
// afterwards. The name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
struct SMoveCase {
    const char* name;
    uint16_t moved;
    uint16_t target;
    tagEAudioInserFlag flag;
    bool result;
    std::vector<uint16_t> order;
};

class AudioPresetMove : public AudioPresetStore, public ::testing::WithParamInterface<SMoveCase> {};

TEST_P(AudioPresetMove, MovesBesideItsTarget)
{
    for (uint16_t id : {7, 3, 9}) {
        scenes.addAudioPresetScene(id);
    }
    EXPECT_EQ(scenes.insertAudioPresetScene(GetParam().moved, GetParam().target, GetParam().flag), GetParam().result);
    EXPECT_EQ(idsOf(scenes), GetParam().order);
}

// A missing target is no failure: the scene goes to the end, so 3 aimed at 42 gives 7, 9, 3. Only
// a missing scene to move returns false, and then the order stays as it was.
INSTANTIATE_TEST_SUITE_P(Cases, AudioPresetMove,
                         ::testing::Values(SMoveCase{"Behind", 3, 7, AudioInser_Behind, true, {7, 3, 9}},
                                           SMoveCase{"InFront", 3, 7, AudioInser_Front, true, {3, 7, 9}},
                                           SMoveCase{"BehindLast", 7, 9, AudioInser_Behind, true, {3, 9, 7}},
                                           SMoveCase{"NoTarget", 3, 42, AudioInser_Front, true, {7, 9, 3}},
                                           SMoveCase{"OntoItself", 3, 3, AudioInser_Behind, true, {7, 3, 9}},
                                           SMoveCase{"NoScene", 4, 7, AudioInser_Front, false, {7, 3, 9}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The files, through the hub's audio folder.

class AudioPresetFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
        ASSERT_NE(m_hub, nullptr);
        m_dir = m_hub->getStoreDir() + "/audio";
        std::error_code ec;
        // The backup must go as well, because loading falls back to it and a scene left by an
        // earlier test would come back. The error_code overload reports a failed removal without
        // throwing.
        fs::remove_all(m_dir, ec);
        fs::remove_all(backupOf(m_dir), ec);
        m_manager = std::make_unique<CAudioFunctionManger>(m_hub);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
        fs::remove_all(backupOf(m_dir), ec);
    }
    // The backups of the parameter tree live in its mirror, ".../saveParamBackup/...".
    static std::string backupOf(const std::string& dir)
    {
        std::string mirror = dir;
        const std::string root = "/saveParam/";
        // For example, "/x/saveParam/audio" becomes "/x/saveParamBackup/audio". A path without
        // that folder is returned unchanged.
        if (const auto at = mirror.find(root); at != std::string::npos) {
            mirror.replace(at, root.size(), "/saveParamBackup/");
        }
        return mirror;
    }
    CAudioPresetScene& scenes() { return *m_manager->getAudioPresetScene(); }
    std::string sceneFile(uint16_t id) { return scenes().getAudioPresetSceneSaveFilePath(id); }
    static nlohmann::json read(const std::string& path)
    {
        std::ifstream in(path);
        // With exceptions turned off, a missing or damaged file gives a discarded value, so the
        // comparison in the test fails instead of the parser throwing.
        return nlohmann::json::parse(in, nullptr, false);
    }
    std::unique_ptr<CAudioFunctionManger> reloaded()
    {
        // A fresh manager shares no scenes with m_manager, so what it holds after loadParam comes
        // from disk.
        auto manager = std::make_unique<CAudioFunctionManger>(m_hub);
        manager->loadParam();
        return manager;
    }

    CDeviceSimulatorHelper* m_hub = nullptr;
    std::string m_dir;
    std::unique_ptr<CAudioFunctionManger> m_manager;
};

TEST_F(AudioPresetFiles, ScenesRoundTripAndOnlyQueuedOnesAreRewritten)
{
    EXPECT_EQ(sceneFile(12), m_dir + "/audioScenes/scene_id-12.json");
    const uint16_t first = scenes().generateID();
    const uint16_t second = scenes().generateID();
    tagSAudioPresetSceneConnsInfo conn;
    conn.connId = 0x0505;
    conn.outPort = {4101, 0xD0, 5, 1, 5};
    tagSSetAudioInInterface input;
    input.slot = 4098;
    input.boardType = 0x11;
    input.srcIdx = 2;
    input.pageNum = 1;
    input.inputBoardMode = 3;
    input.isMerge = 1;
    conn.inPorts = {input};
    scenes().setAudioPresetSceneName(second, "second");
    scenes().setAudioPresetSceneConns(second, {conn});
    // In the port record 70 is the volume and 250 the delay, the two values checked after the
    // reload.
    scenes().setAudioPresetScenePortParam(
        second, {tagSAnsAudioPresetSceneBoardParamInfo{4101, 0xD0, 5, {{0x51, 5, 1, 0, 70, 250, 1}}}});
    scenes().setAudioPresetSceneOneClickMute(second, 1);
    // Puts scene 2 before scene 1, so that the saved order differs from the id order and a sorted
    // list would be noticed.
    scenes().insertAudioPresetScene(second, first, AudioInser_Front);
    // Port 5 of slot 4101 gives the connection id 0x0505, which the reload must find in the
    // routing table.
    m_manager->getAudioSwitchConn()->generateID(4101, 5);
    m_manager->setAudioSignalSwitch(true);
    // One call saves the switch, the scene list and the queued scenes; the path it returns is that
    // of the switch file.
    EXPECT_EQ(m_manager->saveParam(), m_dir + "/audioSignalSwitch.json");
    EXPECT_TRUE(scenes().getSaveIds().empty());
    EXPECT_EQ(read(m_dir + "/sceneList.json"), (nlohmann::json{{"idList", {2, 1}}}));
    EXPECT_EQ(read(m_dir + "/audioSignalSwitch.json"), (nlohmann::json{{"audioSignalSwitch", true}}));
    EXPECT_EQ(read(sceneFile(1)), nlohmann::json::parse(R"({"audioPresetSceneInfo":{"id":1,"name":"",
        "connsInfo":[],"boardParamInfos":[],"oneClickMute":0}})"));

    // The second save writes no scene file: nothing changed.
    fs::remove(sceneFile(1));
    // The queue was emptied by the first save, so the deleted file of scene 1 must stay absent.
    // That also forces the reload below to use the backup.
    m_manager->saveParam();
    EXPECT_FALSE(fs::exists(sceneFile(1)));
    ASSERT_TRUE(fs::exists(m_dir + "/sceneList.json"));

    auto again = reloaded();
    CAudioPresetScene& loaded = *again->getAudioPresetScene();
    EXPECT_TRUE(again->getAudioSignalSwitch());
    EXPECT_EQ(again->getAudioSwitchConn()->getConnIDs(), std::set<uint16_t>{0x0505});
    // Scene 1's file (and its backups) were read from the backup copy.
    EXPECT_EQ(idsOf(loaded), (std::vector<uint16_t>{2, 1}));
    const tagSAudioPresetSceneInfo two = loaded.getAudioPresetSceneInfo(2);
    EXPECT_EQ(two.name, "second");
    EXPECT_EQ(two.oneClickMute, 1);
    ASSERT_EQ(two.conns.size(), 1u);
    EXPECT_EQ(two.conns[0].connId, 0x0505);
    EXPECT_EQ(two.conns[0].outPort, (COMMON::tagSSetAudioInOutInterface{4101, 0xD0, 5, 1, 5}));
    ASSERT_EQ(two.conns[0].inPorts.size(), 1u);
    EXPECT_EQ(two.conns[0].inPorts[0], input);
    ASSERT_EQ(two.boards.size(), 1u);
    ASSERT_EQ(two.boards[0].ports.size(), 1u);
    EXPECT_EQ(two.boards[0].ports[0].delay, 250u);
    EXPECT_EQ(two.boards[0].ports[0].volume, 70);
    // Every loaded scene is written at the next save; the cursor starts at the bottom.
    EXPECT_EQ(loaded.getSaveIds(), (std::set<uint16_t>{1, 2}));
    // Starting from the bottom, the cursor passes 1 and 2, which are in use, and stops at 3.
    EXPECT_EQ(loaded.generateID(), 3);
}

TEST_F(AudioPresetFiles, ASceneWhoseFileCannotBeWrittenStaysQueued)
{
    const uint16_t id = scenes().generateID();
    // A folder where the file should go: the write cannot replace it.
    fs::create_directories(sceneFile(id));
    m_manager->saveParam();
    // An id leaves the queue only once its file is written, so the next save tries again without a
    // new change to the scene.
    EXPECT_EQ(scenes().getSaveIds(), std::set<uint16_t>{id});
    fs::remove_all(sceneFile(id));
    m_manager->saveParam();
    EXPECT_TRUE(scenes().getSaveIds().empty());
    EXPECT_TRUE(fs::exists(sceneFile(id)));
}

TEST_F(AudioPresetFiles, TheListOrderHoldsAndUnreadableScenesAreSkipped)
{
    fs::create_directories(m_dir + "/audioScenes");
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before reloaded() reads them.
    std::ofstream(m_dir + "/sceneList.json") << R"({"idList":[4,2,6,8]})";
    // Scene 2 has no "connsInfo" and neither scene has "boardParamInfos"; both still load, with
    // empty lists for what is absent.
    std::ofstream(sceneFile(2)) << R"({"audioPresetSceneInfo":{"id":2,"name":"b","oneClickMute":0}})";
    std::ofstream(sceneFile(4)) << R"({"audioPresetSceneInfo":{"id":4,"name":"d","oneClickMute":0,"connsInfo":[]}})";
    // Damaged, and without its required name.
    std::ofstream(sceneFile(6)) << R"({"audioPresetSceneInfo":{"id":6,)";
    std::ofstream(sceneFile(8)) << R"({"audioPresetSceneInfo":{"id":8,"oneClickMute":0}})";
    auto manager = reloaded();
    CAudioPresetScene& loaded = *manager->getAudioPresetScene();
    EXPECT_EQ(idsOf(loaded), (std::vector<uint16_t>{4, 2}));
    EXPECT_TRUE(loaded.getAudioPresetSceneInfo(2).conns.empty());
    EXPECT_EQ(loaded.getAudioPresetSceneInfo(4).name, "d");

    // A list file without its array loads nothing.
    CAudioPresetScene other(nullptr);
    EXPECT_FALSE(other.loadParamFromJson(nlohmann::json{{"idList", 4}}));
    EXPECT_TRUE(idsOf(other).empty());
}

TEST_F(AudioPresetFiles, ASwitchFileOfAnotherTypeLeavesTheSwitch)
{
    m_manager->setAudioSignalSwitch(true);
    // The number 1 is not a JSON boolean, so it is ignored while the call still returns true.
    // Starting from true makes a reset to false visible.
    EXPECT_TRUE(m_manager->loadParamFromJson(nlohmann::json{{"audioSignalSwitch", 1}}));
    EXPECT_TRUE(m_manager->getAudioSignalSwitch());
    EXPECT_TRUE(m_manager->loadParamFromJson(nlohmann::json{{"audioSignalSwitch", false}}));
    EXPECT_FALSE(m_manager->getAudioSignalSwitch());
}

}  // namespace
