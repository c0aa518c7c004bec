// The screen manager: ids (smallest free first), revival with defaults, the limit of each product,
// outputGroupIds.json and the og<n> folders, reload in the file's order, the folder scan without a
// readable ids file, stale folders removed only after a good load, reordering, the size-change
// message, and saves cut by a power cut at any write.
#include "module/base/paramStore/CSaveProcessorParamThread.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/3D/COutputGroup3D.h"
#include "module/og/basePara/COutputGroupBasePara.h"
#include "module/og/color/COutputGroupColor.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/outputGroup/SOgSizeChangeInfo.h"
#include "module/og/virtualPixel/OutputGroupVirtualPixel.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/message/SelfMessager.h"
#include "runtime/paramStore/CParamFile.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"
#include "tests/support/FlushWatch.h"
#include "tests/support/ScreenFeatureKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace paramtest;
using nlohmann::json;
using Ids = std::vector<int>;

Ids idsOf(const std::vector<std::shared_ptr<COutputGroup>>& screens)
{
    Ids ids;
    for (const auto& screen : screens) {
        ids.push_back(screen->getOutputGroupIdx().getValue());
    }
    return ids;
}

// A backup copy's path without its "_backup" or "_backup1".
std::string withoutBackupSuffix(std::string path)
{
    for (const std::string suffix : {"_backup1", "_backup"}) {
        if (path.ends_with(suffix)) {
            return path.substr(0, path.size() - suffix.size());
        }
    }
    return path;
}

class OutputGroupManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = CDifferenceTypeFactory::getNowDeviceIDByJson();
        setDevice(EDeviceID::Moraine);
        dir = testDir();
    }
    void TearDown() override
    {
        CParamFile::setFaultHookForTesting(nullptr);
        setDevice(device);
    }
    static void setDevice(EDeviceID id) { CDifferenceTypeFactory::updateConfigJson(id, false); }

    std::unique_ptr<COutputGroupManger> makeManager() const
    {
        return std::make_unique<COutputGroupManger>(nullptr, dir);
    }
    std::string groupDir() const { return dir + "/outputGroup"; }
    std::string folder(int id) const { return groupDir() + "/og" + std::to_string(id); }
    void seedScreen(int id, const std::string& name) const
    {
        writeFile(folder(id) + "/ogParam.json", R"({"outputGroupInfo":{"OGName":{"OGName_name":")" + name +
                                                    R"("},"OGScreenType":{"OGScreenType_screenType":2}}})");
    }
    // The folders of the manager's folder.
    std::vector<std::string> folders() const
    {
        std::vector<std::string> names;
        for (const std::string& name : namesIn(groupDir())) {
            if (fs::is_directory(groupDir() + "/" + name)) {
                names.push_back(name);
            }
        }
        return names;
    }

    EDeviceID device = EDeviceID::Moraine;
    std::string dir;
};

TEST_F(OutputGroupManagerTest, IdsAreTheSmallestFreeAndADeletedIdComesBackWithDefaults)
{
    auto manager = makeManager();
    for (int expected = 0; expected < 10; ++expected) {
        const auto screen = manager->NewOutputGroup(OgScreenType_VideoPort);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->getOutputGroupIdx().getValue(), expected);
    }
    // The list is full: no screen is made at all.
    EXPECT_EQ(manager->NewOutputGroup(OgScreenType_VideoPort), nullptr);
    EXPECT_EQ(manager->getOutputGroupCnt(), 10u);
    EXPECT_EQ(manager->getOutputGroup(SScreenGroupId(10)), nullptr);

    const auto three = manager->getOutputGroup(SScreenGroupId(3));
    ASSERT_NE(three, nullptr);
    three->getBasePara()->SetOGName("three");
    featurekit::set3D(*three, 1, 0, 1);
    // Settings kept only in memory go as well: frames built for the revived screen read them.
    COutputGroupColor& color = *three->getColor();
    color.SetOGBright(5000);
    color.SetOGColorTemperatureInfo({2, 0x0201, 0x0403, 0x0605, 0x0807});
    tagSOGPreciseColorManagement precise;
    precise.enable = 1;
    precise.outputColorSpaceMode = 6;
    color.SetOGPreciseColorManagement(precise);
    color.SetOGColorAdjustInfo({1, 2, 3, 4, 5});
    tagSOGHDR hdr;
    hdr.mode = 5;
    hdr.sourceSlot = 4096;
    color.SetOGHDR(hdr);
    color.SetOGAutoBright(1, 80);
    featurekit::setVirtualPixel(*three, 2, tagSOGVirtualPixelInfo::kTraceMode);
    manager->DeleteOutputGroup(SScreenGroupId(3));
    EXPECT_EQ(manager->getOutputGroup(SScreenGroupId(3)), nullptr);
    EXPECT_FALSE(three->isSaveEnabled());
    EXPECT_EQ(idsOf(manager->getRemovedOutputGroups()), Ids{3});

    const auto revived = manager->NewOutputGroup(static_cast<EOgScreenType>(2));
    EXPECT_EQ(revived, three);  // the same object: pointers handed out stay valid
    EXPECT_EQ(revived->getBasePara()->GetOGName(), "");
    EXPECT_EQ(revived->GetOGScreenType(), 2);
    EXPECT_FALSE(revived->get3D()->getOG3DEnable());
    EXPECT_EQ(revived->get3D()->getCanvasToFpga(), (std::pair<uint32_t, uint32_t>{0, 0}));
    COutputGroupColor& revivedColor = *revived->getColor();
    EXPECT_EQ(revivedColor.GetOGBright(), 10000);
    EXPECT_EQ(revivedColor.GetOGColorTemperature().colorTemp, 6500);
    EXPECT_EQ(revivedColor.GetOGpreciseColorManagement().enable, 0);
    EXPECT_EQ(revivedColor.GetOGpreciseColorManagement().outputColorSpaceMode, 0);
    EXPECT_EQ(revivedColor.GetOGColorAdjust().saturation, 10000);
    EXPECT_EQ(revivedColor.GetOGHdr().mode, 0);
    EXPECT_EQ(revivedColor.GetOGAutoBright(), (tagSOGAutoBright{0, 255}));
    EXPECT_EQ(revived->getVirtualPixel()->GetVirtualPixelInfo().status, 0);
    EXPECT_EQ(revived->getVirtualPixel()->GetVirtualPixelInfo().flags, 0);
    EXPECT_TRUE(revived->isSaveEnabled());
    EXPECT_TRUE(manager->getRemovedOutputGroups().empty());
    EXPECT_EQ(idsOf(manager->getVectorOutputGroup()), (Ids{0, 1, 2, 4, 5, 6, 7, 8, 9, 3}));
}

TEST_F(OutputGroupManagerTest, EachProductHasItsScreenLimit)
{
    const std::pair<EDeviceID, std::size_t> cases[] = {
        {EDeviceID::Moraine, 10}, {EDeviceID::Tessel, 10}, {EDeviceID::Quillon, 20}, {EDeviceID::Larkin, 5}};
    for (const auto& [id, limit] : cases) {
        SCOPED_TRACE(static_cast<int>(id));
        setDevice(id);
        dir = testDir();
        auto manager = makeManager();
        EXPECT_EQ(manager->getMaxOutputGroupCnt(), static_cast<int>(limit));
        while (manager->NewOutputGroup(OgScreenType_VideoPort) != nullptr) {
            ASSERT_LE(manager->getOutputGroupCnt(), limit);
        }
        EXPECT_EQ(manager->getOutputGroupCnt(), limit);
    }
}

TEST_F(OutputGroupManagerTest, SaveWritesTheIdsInListOrderAndAFolderPerScreen)
{
    auto manager = makeManager();
    ASSERT_TRUE(manager->loadParam());
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(manager->NewOutputGroup(OgScreenType_VideoPort), nullptr);
    }
    manager->MoveOutputGroup(SScreenGroupId(0), SScreenGroupId(2));
    EXPECT_EQ(manager->saveParam(), groupDir() + "/outputGroupIds.json");
    EXPECT_EQ(readFile(groupDir() + "/outputGroupIds.json"), R"({"ids":[1,2,0,3]})");
    EXPECT_EQ(folders(), (std::vector<std::string>{"og0", "og1", "og2", "og3"}));
    const std::string backup = saveRoot() + "Backup" + groupDir().substr(saveRoot().size());
    EXPECT_EQ(readFile(backup + "/outputGroupIds.json_backup1"), R"({"ids":[1,2,0,3]})");
    EXPECT_TRUE(json::accept(readFile(folder(2) + "/ogParam.json")));
}

TEST_F(OutputGroupManagerTest, ReloadFollowsTheIdsFileOrder)
{
    for (int id : {0, 4, 7}) {
        seedScreen(id, "screen" + std::to_string(id));
    }
    writeFile(groupDir() + "/outputGroupIds.json", R"({"ids":[4,"x",0,7.0]})");
    auto manager = makeManager();
    ASSERT_TRUE(manager->loadParam());
    const auto screens = manager->getVectorOutputGroup();
    EXPECT_EQ(idsOf(screens), (Ids{4, 0, 7}));
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens[0]->getBasePara()->GetOGName(), "screen4");
    EXPECT_EQ(screens[0]->GetOGScreenType(), 2);
    EXPECT_EQ(manager->getCurrentOutputGroup(), screens[0]);
}

// Screens beyond the product's limit are pooled, and their folders go with the next save.
TEST_F(OutputGroupManagerTest, AFileBeyondTheLimitFillsTheListAndPoolsTheRest)
{
    setDevice(EDeviceID::Larkin);
    writeFile(groupDir() + "/outputGroupIds.json", R"({"ids":[6,5,4,3,2,1,0]})");
    auto manager = makeManager();
    ASSERT_TRUE(manager->loadParam());
    EXPECT_EQ(idsOf(manager->getVectorOutputGroup()), (Ids{6, 5, 4, 3, 2}));
    EXPECT_EQ(idsOf(manager->getRemovedOutputGroups()), (Ids{1, 0}));
    manager->saveParam();
    EXPECT_EQ(folders(), (std::vector<std::string>{"og2", "og3", "og4", "og5", "og6"}));
}

// Without an ids file the og<n> folders are the screens, in id order; the folders are matched by
// their own names, so a product folder whose name holds "og" followed by a digit changes nothing.
TEST_F(OutputGroupManagerTest, WithoutAnIdsFileTheFoldersAreTheScreens)
{
    dir += "/prog5";
    for (int id : {12, 2}) {
        seedScreen(id, "s" + std::to_string(id));
    }
    writeFile(groupDir() + "/ogx/keep", "");
    writeFile(groupDir() + "/og300/keep", "");
    auto manager = makeManager();
    ASSERT_TRUE(manager->loadParam());
    EXPECT_EQ(idsOf(manager->getVectorOutputGroup()), (Ids{2, 12}));
    EXPECT_EQ(manager->getOutputGroup(SScreenGroupId(12))->getBasePara()->GetOGName(), "s12");

    writeFile(folder(9) + "/ogParam.json", "{}");
    manager->saveParam();
    // og9 and og300 belong to no live screen; ogx is no screen's folder at all.
    EXPECT_EQ(folders(), (std::vector<std::string>{"og12", "og2", "ogx"}));
}

// The screens of the older layout, directly under the parameter root, move into the product's
// folder; their old folder goes only once the copy is on the disk.
TEST_F(OutputGroupManagerTest, OldLayoutScreensGoOnlyOnceTheirCopyIsOnTheDisk)
{
    const fs::path oldDir = fs::path(saveRoot()) / "outputGroup";
    const fs::path newDir = groupDir();
    ASSERT_NE(oldDir, newDir);
    for (const bool flushFails : {false, true}) {
        SCOPED_TRACE(flushFails ? "the flush fails" : "the flush succeeds");
        fs::remove_all(newDir);
        writeFile(oldDir / "outputGroupIds.json", R"({"ids":[4]})");
        hostframe_test::LogCapture log;
        {
            CScopedFlushWatch flushes(newDir / "outputGroupIds.json", oldDir, flushFails ? newDir : fs::path());
            const auto manager = makeManager();
            EXPECT_TRUE(flushes.copyFlushedWhileOldThere());
        }
        EXPECT_EQ(readFile(newDir / "outputGroupIds.json"), R"({"ids":[4]})");
        EXPECT_EQ(fs::exists(oldDir), flushFails);
        EXPECT_EQ(log.count(spdlog::level::err, "the old folder is kept"), flushFails ? 1u : 0u);
    }
    fs::remove_all(oldDir);
}

TEST_F(OutputGroupManagerTest, ADeletedScreensFolderGoesWithTheNextSave)
{
    for (int id : {0, 3}) {
        seedScreen(id, "s");
    }
    writeFile(groupDir() + "/outputGroupIds.json", R"({"ids":[0,3]})");
    auto manager = makeManager();
    ASSERT_TRUE(manager->loadParam());
    manager->DeleteOutputGroup(SScreenGroupId(3));
    manager->saveParam();
    EXPECT_EQ(folders(), (std::vector<std::string>{"og0"}));
    EXPECT_EQ(readFile(groupDir() + "/outputGroupIds.json"), R"({"ids":[0]})");
}

// What was queued for a screen before its delete is not written after it: its folder, removed
// with the next save of the list, stays away. Revived, the screen is written again.
TEST_F(OutputGroupManagerTest, ADeletedScreensQueuedFeaturesAreNotWritten)
{
    auto manager = makeManager();
    ASSERT_TRUE(manager->loadParam());
    ASSERT_NE(manager->NewOutputGroup(OgScreenType_VideoPort), nullptr);
    const auto one = manager->NewOutputGroup(OgScreenType_VideoPort);
    ASSERT_NE(one, nullptr);
    manager->saveParam();
    CSaveProcessorParamThread saver;
    saver.setParamReadyCheck([] { return true; });
    const std::set<IBaseStoreParam*> features{one->getBasePara(), one->getColor(), one->getLayer()};
    saver.setParamItemNew(SStoreParamItem(features, {one}, false), true);

    manager->DeleteOutputGroup(SScreenGroupId(1));
    manager->saveParam();
    saver.setParamItemNew(SStoreParamItem({}, {}, false), false);
    EXPECT_EQ(folders(), (std::vector<std::string>{"og0"}));

    ASSERT_EQ(manager->NewOutputGroup(OgScreenType_VideoPort), one);
    one->getBasePara()->SetOGName("again");
    saver.setParamItemNew(SStoreParamItem({one->getBasePara()}, {}, false), false);
    EXPECT_NE(readFile(folder(1) + "/ogParam.json").find("again"), std::string::npos);
}

// An ids file that no copy can load: the screens are taken from their folders, and no folder is
// removed until a later load has read a good list.
TEST_F(OutputGroupManagerTest, AnUnloadableIdsFileLosesNoScreen)
{
    for (int id : {1, 5}) {
        seedScreen(id, "s" + std::to_string(id));
    }
    const std::string backup = saveRoot() + "Backup" + groupDir().substr(saveRoot().size());
    const char* const damaged[] = {"{\"ids\":[1,", R"({"other":[1]})"};
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        writeFile(groupDir() + "/outputGroupIds.json", text);
        writeFile(backup + "/outputGroupIds.json_backup", "garbage");
        auto manager = makeManager();
        ASSERT_TRUE(manager->loadParam());
        EXPECT_EQ(idsOf(manager->getVectorOutputGroup()), (Ids{1, 5}));
        // Over the limit the pooled ones would lose their folders after a good load; not now.
        manager->DeleteOutputGroup(SScreenGroupId(5));
        manager->saveParam();
        EXPECT_EQ(folders(), (std::vector<std::string>{"og1", "og5"}));
        EXPECT_EQ(readFile(groupDir() + "/outputGroupIds.json"), R"({"ids":[1]})");
        // Put screen 5 back into the list for the next case.
        writeFile(groupDir() + "/outputGroupIds.json", R"({"ids":[1,5]})");
    }

    // The next start reads a good list: from then on stale folders go.
    writeFile(groupDir() + "/outputGroupIds.json", R"({"ids":[1]})");
    auto restarted = makeManager();
    ASSERT_TRUE(restarted->loadParam());
    restarted->saveParam();
    EXPECT_EQ(folders(), (std::vector<std::string>{"og1"}));
}

TEST_F(OutputGroupManagerTest, AnIdListedTwiceMakesOneScreen)
{
    seedScreen(2, "two");
    writeFile(groupDir() + "/outputGroupIds.json", R"({"ids":[2,2]})");
    auto manager = makeManager();
    ASSERT_TRUE(manager->loadParam());
    EXPECT_EQ(idsOf(manager->getVectorOutputGroup()), Ids{2});
}

TEST_F(OutputGroupManagerTest, MovingPutsTheScreenAtTheTargetsIndex)
{
    struct Case {
        int source;
        int target;
        Ids expected;
    };
    const Case cases[] = {
        {0, 2, {1, 2, 0, 3}}, {3, 1, {0, 3, 1, 2}}, {0, 9, {0, 1, 2, 3}}, {9, 0, {0, 1, 2, 3}}, {2, 2, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " onto " << c.target);
        auto manager = makeManager();
        for (int i = 0; i < 4; ++i) {
            manager->NewOutputGroup(OgScreenType_VideoPort);
        }
        manager->MoveOutputGroup(SScreenGroupId(c.source), SScreenGroupId(c.target));
        EXPECT_EQ(idsOf(manager->getVectorOutputGroup()), c.expected);
    }
}

TEST_F(OutputGroupManagerTest, LookupsByIdsAndByType)
{
    auto manager = makeManager();
    manager->NewOutputGroup(SScreenGroupId(0), OgScreenType_VideoPort);
    manager->NewOutputGroup(SScreenGroupId(1), static_cast<EOgScreenType>(2));
    manager->NewOutputGroup(SScreenGroupId(2), OgScreenType_VideoPort);
    EXPECT_EQ(idsOf(manager->getVectorOutputGroup({SScreenGroupId(2), SScreenGroupId(7), SScreenGroupId(2)})),
              (Ids{2, 2}));
    EXPECT_EQ(idsOf(manager->getOutputGroupsByScreenType(OgScreenType_VideoPort)), (Ids{0, 2}));
    EXPECT_TRUE(manager->getOutputGroupsByInputPort(nullptr).empty());
    manager->ClearOutputGroupVector();
    EXPECT_EQ(manager->getCurrentOutputGroup(), nullptr);
    EXPECT_EQ(manager->getOutputGroup(SScreenGroupId(0)), nullptr);
    EXPECT_EQ(idsOf(manager->getRemovedOutputGroups()), (Ids{0, 1, 2}));
}

TEST_F(OutputGroupManagerTest, DeletionsAnnounceTheNewScreenCount)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> seen;  // 0xFF: the manager's message; 1: the test's marker
    SMsgObj<Msg::OG::SizeChange::SChangeInfo> subscription;
    subscription.owner = &seen;
    subscription.callback = [&](Msg::OG::SizeChange::SChangeInfo& info) {
        std::lock_guard lock(mutex);
        seen.push_back(info.first);
        changed.notify_all();
    };
    SelfMessager::subcribeObj("MSG_OgSizeChange", subscription);
    // Deliveries of one payload type come in publication order: once the marker is seen, every
    // message published before it has been seen as well.
    const auto deliveredUpToMarker = [&]() {
        SelfMessager::publish("MSG_OgSizeChange", Msg::OG::SizeChange::SChangeInfo{1, 1});
        std::unique_lock lock(mutex);
        const bool marked =
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return !seen.empty() && seen.back() == 1; });
        std::vector<int> got = seen;
        seen.clear();
        return marked ? got : std::vector<int>{-1};
    };

    auto manager = makeManager();
    for (int i = 0; i < 3; ++i) {
        manager->NewOutputGroup(SScreenGroupId(i), OgScreenType_VideoPort);  // loading announces nothing
    }
    EXPECT_EQ(deliveredUpToMarker(), (std::vector<int>{1}));
    manager->DeleteOutputGroup(SScreenGroupId(9));
    EXPECT_EQ(deliveredUpToMarker(), (std::vector<int>{1}));
    manager->DeleteOutputGroup(SScreenGroupId(1));
    EXPECT_EQ(deliveredUpToMarker(), (std::vector<int>{0xFF, 1}));
    manager->DeleteAllOutputGroup();
    EXPECT_EQ(deliveredUpToMarker(), (std::vector<int>{0xFF, 1}));
    EXPECT_EQ(manager->getOutputGroupCnt(), 0u);
    SelfMessager::unSubscribe("MSG_OgSizeChange", subscription);
}

// A power cut at any write of a save (the temporary file half written, or complete but not yet
// renamed; nothing after it happens) loses no screen: the next start finds every screen that was
// saved before, each with its old or its new name.
TEST_F(OutputGroupManagerTest, APowerCutDuringASaveLosesNoScreen)
{
    // The writes of one save, in order.
    std::vector<std::pair<CParamFile::EStep, std::string>> writes;
    {
        auto manager = makeManager();
        ASSERT_TRUE(manager->loadParam());
        for (int i = 0; i < 2; ++i) {
            manager->NewOutputGroup(OgScreenType_VideoPort)->getBasePara()->SetOGName("old");
        }
        manager->saveParam();
        CParamFile::setFaultHookForTesting([&](CParamFile::EStep step, const std::string& path) {
            writes.emplace_back(step, path);
            return false;
        });
        manager->saveParam();
        CParamFile::setFaultHookForTesting(nullptr);
    }
    ASSERT_FALSE(writes.empty());
    // Each cut runs on a copy of the saved state, in a folder beside it.
    const std::string name = fs::path(dir).filename().string();
    const std::string stateDir = dir;
    const std::string stateBackup = saveRoot() + "Backup/" + name;
    dir = stateDir + "_cut";
    const std::string cutBackup = stateBackup + "_cut";
    for (const auto& [cutStep, cutPath] : writes) {
        // Only the files that hold the list and the screens' identity; the other features' files
        // are written the same way.
        if (cutPath.find("outputGroupIds.json") == std::string::npos &&
            cutPath.find("ogParam.json") == std::string::npos) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << cutPath << " step " << static_cast<int>(cutStep));
        for (const auto& [from, to] : {std::pair{stateDir, dir}, std::pair{stateBackup, cutBackup}}) {
            fs::remove_all(to);
            fs::copy(from, to, fs::copy_options::recursive);
        }
        std::string target = cutPath;
        target.replace(target.find("/" + name + "/"), name.size() + 2, "/" + name + "_cut/");
        {
            auto manager = makeManager();
            ASSERT_TRUE(manager->loadParam());
            for (const auto& screen : manager->getVectorOutputGroup()) {
                screen->getBasePara()->SetOGName("new");
            }
            bool cut = false;
            CParamFile::setFaultHookForTesting([&, step = cutStep](CParamFile::EStep s, const std::string& path) {
                // Nothing is written after the cut. Each save refreshes the older backup copy, so
                // a copy is cut whichever of its two files this save writes.
                cut = cut || (s == step && withoutBackupSuffix(path) == withoutBackupSuffix(target));
                return cut;
            });
            manager->saveParam();
            CParamFile::setFaultHookForTesting(nullptr);
            EXPECT_TRUE(cut);
        }
        auto restarted = makeManager();
        ASSERT_TRUE(restarted->loadParam());
        const auto screens = restarted->getVectorOutputGroup();
        EXPECT_EQ(idsOf(screens), (Ids{0, 1}));
        for (const auto& screen : screens) {
            const std::string name = screen->getBasePara()->GetOGName();
            EXPECT_TRUE(name == "old" || name == "new") << name;
        }
    }
}

}  // namespace
