// Loading a preset onto its screen (directly, by the load event and by the load commands), the
// process-wide load window, and cyclic scene playback, all on a clock and waits of the test's own.
#include "core/interface/CObjectFactory.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/color/COutputGroupColor.h"
#include "module/og/fade/COutputGroupFade.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/presetScenes/CLoadPresetSceneCyclicallyThread.h"
#include "module/og/presetScenes/CLoadPresetSceneEvent.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/og/presetScenes/CUploadPresetScene.h"
#include "module/og/presetScenes/PresetClock.h"
#include "module/og/splitLine/COutputGroupSplitLine.h"
#include "runtime/message/SGroupFadeStart.h"
#include "runtime/message/SelfMessager.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/paramStore/CapturedSaves.h"
#include "tests/support/CapturedPushes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Scenes = std::vector<tagSOGPresetSceneGroupSceneInfo>;

constexpr uint8_t kScreen = 2;
constexpr int64_t kStart = 1'000'000'000;

// The test's clock: its time moves only by the waits the code asks for (and by the test).
std::atomic<int64_t> s_now{kStart};
std::mutex s_waitMutex;
std::vector<uint32_t> s_waits;
int64_t fakeNow()
{
    return s_now.load();
}
void fakeSleep(uint32_t ms)
{
    {
        std::lock_guard<std::mutex> lock(s_waitMutex);
        s_waits.push_back(ms);
    }
    s_now += ms;
    // A running playback thread must not spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

SOGLayerInfoData layer(uint32_t width)
{
    SOGLayerInfoData data;
    data.width = width;
    data.height = 100;
    return data;
}

CPresetSceneInfo preset(uint16_t id, uint8_t flag, std::vector<SOGLayerInfoData> layers, uint16_t bright)
{
    CPresetSceneInfo p;
    p.setID(id);
    p.setValidFlag(1);
    p.setLoadColorAndBrightParam(flag);
    tagSPresetSceneOGInfo info;
    info.layers = std::move(layers);
    info.bright = bright;
    info.splitLine.show = 1;
    info.splitLine.horizontal = {id};
    p.saveOutputGroupInfo(info);
    return p;
}

template <class Condition>
bool waitFor(Condition condition)
{
    for (int i = 0; i < 500; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

class PresetLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        presetclock::setForTesting(&fakeNow, &fakeSleep);
        s_now = kStart;
        CLoadPresetSceneEvent::setWorking(false);
        manager()->ClearOutputGroupVector();
        screen = manager()->NewOutputGroup(SScreenGroupId(kScreen), OgScreenType_VideoPort);
        ASSERT_NE(screen, nullptr);
        store = screen->getPreset();
        groups = store->getOgPresetScenesGroup();
        playback = groups->getCyclicallyThread();
        store->setPresetSceneInfos(
            {preset(5, 0, {layer(10), layer(20)}, 70), preset(6, 1, {layer(30)}, 80), preset(7, 1, {}, 90)});
        screen->getColor()->SetOGBright(10);
        forget();
    }
    void TearDown() override
    {
        manager()->ClearOutputGroupVector();
        presetclock::setForTesting(nullptr, nullptr);
        CLoadPresetSceneEvent::setWorking(false);
    }
    void forget()
    {
        pushes.clear();
        saves.clear();
        std::lock_guard<std::mutex> lock(s_waitMutex);
        s_waits.clear();
    }
    static std::vector<uint32_t> waits()
    {
        std::lock_guard<std::mutex> lock(s_waitMutex);
        return s_waits;
    }

    static COutputGroupManger* manager()
    {
        return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    }
    std::vector<uint32_t> layerWidths() const
    {
        std::vector<uint32_t> widths;
        for (const SOGLayerInfoData& data : screen->getLayer()->GetOGLayersInfo()) {
            widths.push_back(data.width);
        }
        return widths;
    }
    // How many pushes of CUploadOgPresetLoad were made.
    std::size_t loadPushes() const
    {
        std::size_t count = 0;
        for (const auto& call : pushes.names()) {
            count += static_cast<std::size_t>(std::count(call.begin(), call.end(), "CUploadOgPresetLoad"));
        }
        return count;
    }
    std::set<IBaseStoreParam*> saved() const
    {
        std::set<IBaseStoreParam*> all;
        for (const SStoreParamItem& request : saves.all()) {
            all.insert(request.m_params.begin(), request.m_params.end());
        }
        return all;
    }
    void run(uint32_t command, const Bytes& body)
    {
        char name[40];
        std::snprintf(name, sizeof(name), "CHostToArmFrame%06x", command);
        auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>(name);
        ASSERT_NE(handler, nullptr);
        hostframe_test::SHostFrame request;
        request.cmd = static_cast<uint16_t>(command >> 8);
        request.sub = static_cast<uint8_t>(command);
        request.sn = 0x0101;
        request.payload = body;
        handler->setFrameWrapper(hostframe_test::makeFrame(request.bytes()));
        EXPECT_TRUE(handler->process().empty());
    }

    std::shared_ptr<COutputGroup> screen;
    COutputGroupPreset* store = nullptr;
    COgPresetScenesGroup* groups = nullptr;
    CLoadPresetSceneCyclicallyThread* playback = nullptr;
    CapturedPushes pushes;
    savekit::CapturedSaves saves;
};

TEST_F(PresetLoad, LayersAndSplitLinesAlwaysColourOnlyWithTheFlag)
{
    struct Case {
        uint16_t id;
        bool result;
        std::vector<uint32_t> widths;
        uint16_t bright;
    };
    for (const Case& c : {Case{5, false, {10, 20}, 10}, Case{6, true, {30}, 80}}) {
        SCOPED_TRACE(c.id);
        SetUp();
        EXPECT_EQ(store->loadPresetScene(c.id, LoadPresetMethod_Host), c.result);
        EXPECT_EQ(layerWidths(), c.widths);
        EXPECT_EQ(screen->getSplitLine()->GetSplitLineInfo().horizontal, (std::vector<uint16_t>{c.id}));
        EXPECT_EQ(screen->getColor()->GetOGBright(), c.bright);
        // The colour object is saved whether or not its values were applied.
        EXPECT_EQ(saved(),
                  (std::set<IBaseStoreParam*>{screen->getLayer(), screen->getColor(), screen->getSplitLine()}));
    }
    // A preset the store does not hold changes nothing.
    forget();
    EXPECT_FALSE(store->loadPresetScene(77, LoadPresetMethod_Host));
    EXPECT_EQ(layerWidths(), (std::vector<uint32_t>{30}));
    EXPECT_TRUE(saved().empty());

    // A playback load shows the preset the same way but queues no save: the files keep what the
    // host set, and playback does not rewrite them at every step.
    EXPECT_TRUE(store->loadPresetScene(6, LoadPresetMethod_Cyclically));
    EXPECT_EQ(layerWidths(), (std::vector<uint32_t>{30}));
    EXPECT_EQ(screen->getColor()->GetOGBright(), 80);
    EXPECT_FALSE(store->loadPresetScene(5, LoadPresetMethod_Cyclically));
    EXPECT_EQ(layerWidths(), (std::vector<uint32_t>{10, 20}));
    EXPECT_TRUE(saved().empty());
}

TEST_F(PresetLoad, OneWindowOf5001MsForTheWholeProcess)
{
    const tagSInterface from;
    CLoadPresetSceneEvent never(SScreenGroupId(kScreen), 5, 1, from, nullptr);
    EXPECT_TRUE(CLoadPresetSceneEvent::isWorking());
    s_now = kStart + 5000;
    EXPECT_TRUE(CLoadPresetSceneEvent::isWorking());
    s_now = kStart + 5001;
    EXPECT_FALSE(CLoadPresetSceneEvent::isWorking());

    // A load for a screen that does not exist pushes nothing and still closes its window.
    CLoadPresetSceneEvent lost(SScreenGroupId(99), 5, 1, from, nullptr);
    EXPECT_TRUE(CLoadPresetSceneEvent::isWorking());
    lost.run();
    EXPECT_FALSE(CLoadPresetSceneEvent::isWorking());
    EXPECT_TRUE(pushes.names().empty());
}

TEST_F(PresetLoad, TheEventPushesStartsTheFadeAndWaitsItsTime)
{
    std::atomic<int> fadeStarts{0};
    SMsgObj<Msg::SGroupFadeStart> watcher;
    watcher.owner = &fadeStarts;
    watcher.callback = [&fadeStarts](Msg::SGroupFadeStart& start) {
        if (start.groupId.getValue() == kScreen) {
            ++fadeStarts;
        }
    };
    SelfMessager::subcribeObj<Msg::SGroupFadeStart>("MSG_Fade_Startup", watcher);

    struct Case {
        uint8_t fadeOn;
        uint16_t fadeTime;
        std::vector<uint32_t> waited;
    };
    int expectedStarts = 0;
    for (const Case& c : {Case{0, 500, {150}}, Case{1, 300, {300}}, Case{1, 0, {}}}) {
        SCOPED_TRACE(c.fadeTime);
        screen->getFade()->SetFadeinFadeoutEnable(c.fadeOn);
        screen->getFade()->SetFadeinFadeoutTime(c.fadeTime);
        forget();
        tagSInterface from;
        from.source = 3;
        CLoadPresetSceneEvent event(SScreenGroupId(kScreen), 6, 0x0707, from, nullptr);
        event.run();
        EXPECT_FALSE(CLoadPresetSceneEvent::isWorking());
        EXPECT_EQ(waits(), c.waited);
        EXPECT_EQ(layerWidths(), (std::vector<uint32_t>{30}));
        // Last call: the load push, stamped with the request and naming the screen.
        const auto objects = pushes.objects();
        ASSERT_FALSE(objects.empty());
        auto* loaded = dynamic_cast<CUploadOgPresetLoad*>(objects.back().at(0).get());
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->getCmdID(), 0x0707);
        ASSERT_EQ(loaded->m_outputGroups.size(), 1u);
        EXPECT_EQ(loaded->m_outputGroups[0], screen);
        ++expectedStarts;
        EXPECT_TRUE(waitFor([&] { return fadeStarts.load() == expectedStarts; }));
    }
    SelfMessager::unSubscribe<Msg::SGroupFadeStart>("MSG_Fade_Startup", watcher);
}

TEST_F(PresetLoad, LoadCommandsQueueTheEventAndAreDroppedInsideTheWindow)
{
    // By position: index 1 is preset 6.
    run(0x100703, Bytes{kScreen, 1, 0});
    ASSERT_TRUE(waitFor([&] { return loadPushes() == 1 && !CLoadPresetSceneEvent::isWorking(); }));
    EXPECT_EQ(layerWidths(), (std::vector<uint32_t>{30}));

    // An index equal to the number of presets does nothing.
    forget();
    run(0x100703, Bytes{kScreen, 3, 0});
    EXPECT_FALSE(CLoadPresetSceneEvent::isWorking());

    // Inside a window that another load opened the command is dropped: it opens no window of its
    // own, so the window still ends 5001 ms after the first.
    s_now = kStart;
    CLoadPresetSceneEvent::setWorking(true);
    s_now = kStart + 3000;
    run(0x100200, Bytes{kScreen, 5, 0});
    run(0x100703, Bytes{kScreen, 0, 0});
    s_now = kStart + 5001;
    EXPECT_FALSE(CLoadPresetSceneEvent::isWorking());

    // By id, outside a window.
    run(0x100200, Bytes{kScreen, 5, 0});
    ASSERT_TRUE(waitFor([&] { return loadPushes() == 1 && !CLoadPresetSceneEvent::isWorking(); }));
    EXPECT_EQ(layerWidths(), (std::vector<uint32_t>{10, 20}));
}

class CyclicPlayback : public PresetLoad {
protected:
    void SetUp() override
    {
        PresetLoad::SetUp();
        // The screen may be one an earlier test left behind (removed screens are revived), with the
        // count its hand-made ticks left; and a thread just made clears the record in its first
        // pause, whenever it gets there. A restarted thread that has settled in its pause leaves the
        // counter at 0 and the record to the test.
        playback->deleteThread();
        playback->setNowOptSceneGroup({1, 0xFFFF, 0xFFFF, 0, 0});
        playback->startThread(false, ThreadOpt_NoWait);
        ASSERT_TRUE(waitFor([&] { return playback->getNowOptSceneGroup().enable == 0; }));
        ASSERT_EQ(playback->getTickCountForTesting(), 0u);
        groups->NewPresetSceneGroupById(1, true);
        // Scenes: preset 5 for 2 s, preset 6 for 1 s, preset 7 for 0 s.
        groups->SetOGPresetSceneGroupPresetScenes(1, {{5, 0, 2}, {6, 0, 1}, {7, 0, 0}}, true);
        groups->NewPresetSceneGroupById(2, true);
        groups->SetOGPresetSceneGroupPresetScenes(2, {{7, 0, 3}, {6, 0, 3}}, true);
        groups->NewPresetSceneGroupById(3, true);
        forget();
    }
    // The thread the test started ends with it.
    void TearDown() override
    {
        playback->deleteThread();
        PresetLoad::TearDown();
    }
    // Plays `group` from its first scene with the thread left paused: the test ticks by hand.
    void point(uint16_t group) { playback->setNowOptSceneGroup({1, group, 0xFFFF, 0, 0}); }
    // Ticks until a step happens; the number of ticks it took.
    int ticksToStep()
    {
        const std::size_t before = loadPushes();
        for (int tick = 1; tick <= 1000; ++tick) {
            playback->WaitTimeToLoadPresetScene();
            if (loadPushes() != before) {
                return tick;
            }
        }
        return -1;
    }
};

TEST_F(CyclicPlayback, StepsFollowTheDwellTimesAndWrapAfterTheLastScene)
{
    point(1);
    EXPECT_EQ(playback->getNowOptSceneGroup().interval, 2);
    // From a fresh counter the first step comes on tick interval * 10 + 1, later ones after
    // interval * 10 ticks of the scene just shown.
    EXPECT_EQ(ticksToStep(), 21);
    tagSOGPresetSceneGroupLoadCyclically record = playback->getNowOptSceneGroup();
    EXPECT_EQ(record.offset, 1);
    EXPECT_EQ(record.presetId, 6);
    EXPECT_EQ(layerWidths(), (std::vector<uint32_t>{30}));
    EXPECT_EQ(waits().back(), CLoadPresetSceneCyclicallyThread::kAfterStepMs);
    EXPECT_EQ(ticksToStep(), 10);
    EXPECT_EQ(playback->getNowOptSceneGroup().presetId, 7);
    // Interval 0: a step on every tick; after the last scene back to the first.
    EXPECT_EQ(ticksToStep(), 1);
    EXPECT_EQ(playback->getNowOptSceneGroup().offset, 0);
    EXPECT_EQ(layerWidths(), (std::vector<uint32_t>{10, 20}));

    tagSOGPresetSceneGroup group;
    ASSERT_TRUE(groups->GetOGPresetSceneGroup(1, group));
    EXPECT_EQ(group.curPosition, 0);
    EXPECT_EQ(group.curPresetSceneId, 5);
    // The position follows playback only, and the scenes shown are the stored ones: the steps
    // queue no save at all.
    EXPECT_TRUE(saved().empty());
}

TEST_F(CyclicPlayback, ShrunkListsSwitchedGroupsAndEmptyListsAreStepsOfTheirOwn)
{
    // The list shrinks below the position: the next step restarts at 0.
    point(1);
    ticksToStep();
    ticksToStep();
    EXPECT_EQ(playback->getNowOptSceneGroup().offset, 2);
    groups->SetOGPresetSceneGroupPresetScenes(1, Scenes{{6, 0, 1}, {5, 0, 1}}, true);
    ticksToStep();
    EXPECT_EQ(playback->getNowOptSceneGroup().offset, 0);
    EXPECT_EQ(playback->getNowOptSceneGroup().presetId, 6);

    // Switching the played group loads nothing at once; the next step shows its second scene.
    forget();
    playback->setNowOptSceneGroup({1, 2, 0xFFFF, 0, 0});
    EXPECT_EQ(loadPushes(), 0u);
    ticksToStep();
    EXPECT_EQ(playback->getNowOptSceneGroup().presetId, 6);

    // A group without scenes: a step does nothing.
    forget();
    point(3);
    for (int tick = 0; tick < 5; ++tick) {
        playback->WaitTimeToLoadPresetScene();
    }
    EXPECT_EQ(loadPushes(), 0u);
    EXPECT_TRUE(waits().empty());

    // A group that is gone: nothing is loaded and the record stays.
    groups->DeletePresetSceneGroup(3);
    playback->LoadPresetSceneCyclically();
    EXPECT_EQ(loadPushes(), 0u);
    EXPECT_EQ(playback->getNowOptSceneGroup().groupId, 3);
}

TEST_F(CyclicPlayback, AnUpgradePausesPlaybackAndItsEndRestartsAFlaggedGroup)
{
    Message::Upgarede::MsgData start{1};
    Message::Upgarede::MsgData end{2};
    // Nothing flagged: the end of an upgrade starts nothing.
    SelfMessager::publish_sync(Message::Upgarede::UPGRADE_KEY, end);
    EXPECT_TRUE(playback->threadIsPause());

    // Switching a group on resumes the thread, which loads the group's current scene at once.
    groups->EnableLoadOGPresetSceneGroupCyclically(2, 1, false);
    EXPECT_FALSE(playback->threadIsPause());
    ASSERT_TRUE(waitFor([&] { return loadPushes() >= 1; }));
    EXPECT_EQ(layerWidths(), std::vector<uint32_t>{});

    SelfMessager::publish_sync(Message::Upgarede::UPGRADE_KEY, start);
    EXPECT_TRUE(playback->threadIsPause());
    EXPECT_TRUE(waitFor([&] { return playback->getNowOptSceneGroup().enable == 0; }));
    // Again while paused: nothing changes.
    SelfMessager::publish_sync(Message::Upgarede::UPGRADE_KEY, start);
    EXPECT_TRUE(playback->threadIsPause());

    forget();
    SelfMessager::publish_sync(Message::Upgarede::UPGRADE_KEY, end);
    EXPECT_FALSE(playback->threadIsPause());
    const tagSOGPresetSceneGroupLoadCyclically record = playback->getNowOptSceneGroup();
    EXPECT_EQ(record.groupId, 2);
    EXPECT_EQ(record.presetId, 7);
    ASSERT_TRUE(waitFor([&] { return loadPushes() >= 1; }));

    // Switched off: paused again.
    groups->EnableLoadOGPresetSceneGroupCyclically(2, 0, false);
    EXPECT_TRUE(playback->threadIsPause());
}

}  // namespace
