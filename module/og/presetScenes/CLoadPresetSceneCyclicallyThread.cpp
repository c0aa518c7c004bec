/*
 * Plays the scenes of one group on a screen in a loop, each for its own interval. ThreadRun counts
 * ticks, and when the interval is over the next scene is recorded, loaded and pushed to the host.
 * DealLoadPresetSceneCyclicallyThreadState picks the group and starts or pauses the thread;
 * upgrade messages pause it and later bring it back through the same choice. m_record and
 * m_tickCount are shared between threads under m_lock, so the methods work on a copy of the record
 * and call the group store without that lock.
 */
#include "module/og/presetScenes/CLoadPresetSceneCyclicallyThread.h"

#include "module/og/fade/COutputGroupFade.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/og/presetScenes/CUploadPresetScene.h"
#include "module/og/presetScenes/PresetClock.h"
#include "runtime/message/SGroupFadeStart.h"
#include "runtime/message/SelfMessager.h"

#include <spdlog/spdlog.h>

#include <mutex>

CLoadPresetSceneCyclicallyThread::CLoadPresetSceneCyclicallyThread(COutputGroup* screen, COgPresetScenesGroup* groups)
    : m_screen(screen), m_groups(groups)
{
    m_upgradeSubscription.owner = this;
    // The callback holds a raw this, so the subscription must not outlive the object; the
    // destructor ends it.
    m_upgradeSubscription.callback = [this](Message::Upgarede::MsgData& data) { onUpgrade(data); };
    SelfMessager::subcribeObj<Message::Upgarede::MsgData>(Message::Upgarede::UPGRADE_KEY, m_upgradeSubscription);
    spdlog::info("CLoadPresetSceneCyclicallyThread subcribeObj<Message::Upgarede::MsgData&> {}",
                 Message::Upgarede::UPGRADE_KEY);
}

CLoadPresetSceneCyclicallyThread::~CLoadPresetSceneCyclicallyThread()
{
    // Unsubscribing comes first, so that an upgrade message cannot start the thread again during
    // teardown. The thread is then ended while the members it uses still exist.
    SelfMessager::unSubscribe<Message::Upgarede::MsgData>(Message::Upgarede::UPGRADE_KEY, m_upgradeSubscription);
    deleteThread();
}

uint8_t CLoadPresetSceneCyclicallyThread::screenId() const
{
    return m_screen != nullptr ? m_screen->getOutputGroupIdx().getValue() : 0;
}

tagSOGPresetSceneGroupLoadCyclically CLoadPresetSceneCyclicallyThread::getNowOptSceneGroup() const
{
    std::shared_lock lock(m_lock);
    return m_record;
}

uint32_t CLoadPresetSceneCyclicallyThread::getTickCountForTesting() const
{
    std::shared_lock lock(m_lock);
    return m_tickCount;
}

// Clears only the flag; group, offset and interval stay for a later look at the record.
void CLoadPresetSceneCyclicallyThread::clearEnable()
{
    std::unique_lock lock(m_lock);
    m_record.enable = 0;
}

// Brings a state in line with the group's current scene list before storing it. The interval and
// preset passed in are replaced by those of the scene at the offset; they stay as given only if
// the group is unknown or has no scenes.
void CLoadPresetSceneCyclicallyThread::setNowOptSceneGroup(const tagSOGPresetSceneGroupLoadCyclically& state)
{
    tagSOGPresetSceneGroupLoadCyclically record = state;
    tagSOGPresetSceneGroup group;
    if (m_groups != nullptr && m_groups->GetOGPresetSceneGroup(record.groupId, group)) {
        const std::size_t count = group.scenes.size();
        // The list may have become shorter: offset 4 with 3 scenes starts again at 0. With an
        // empty list the next check still fails, so no scene is read.
        if (record.offset >= count) {
            record.offset = 0;
        }
        if (record.offset < count) {
            record.interval = group.scenes[record.offset].interval;
            record.presetId = group.scenes[record.offset].presetSceneId;
        }
        if (count != 0) {
            // The position follows playback and is not kept in the file: no save.
            m_groups->SetOGCyclicallyLoadPresetSceneCurrentId(record.groupId, record.offset, true);
        }
    }
    spdlog::info("CLoadPresetSceneCyclicallyThread::setNowOptSceneGroup groupId{} preseID{}  nowInterVal {}",
                 record.groupId, record.presetId, record.interval);
    // Locked only for the assignment, after the calls into the group store are done.
    std::unique_lock lock(m_lock);
    m_record = record;
}

void CLoadPresetSceneCyclicallyThread::preRun()
{
    spdlog::info("CLoadPresetSceneCyclicallyThread preRun running: {} pause: {}", threadIsRunning(), threadIsPause());
}

// Turns the raw screen pointer into a shared one; while the caller holds the result, the screen
// cannot be destroyed.
std::shared_ptr<void> CLoadPresetSceneCyclicallyThread::keepOwnerForPass()
{
    // Null while the screen is being destroyed elsewhere: its destructor joins this thread first.
    return m_screen != nullptr ? m_screen->weak_from_this().lock() : nullptr;
}

void CLoadPresetSceneCyclicallyThread::ThreadRun()
{
    WaitTimeToLoadPresetScene();
    presetclock::sleepMs(kTickMs);
}

void CLoadPresetSceneCyclicallyThread::WaitTimeToLoadPresetScene()
{
    uint16_t groupId = 0;
    {
        // The lock must end with this block: the load below takes m_lock again through
        // getNowOptSceneGroup, and a thread may not lock it twice.
        std::unique_lock lock(m_lock);
        // Ten ticks per unit of interval: an interval of 5 waits for 50 counted passes. An
        // interval of 0 loads a scene on every pass.
        if (m_tickCount < static_cast<uint32_t>(m_record.interval) * 10) {
            ++m_tickCount;
            return;
        }
        m_tickCount = 0;
        groupId = m_record.groupId;
        spdlog::info(
            "CLoadPresetSceneCyclicallyThread::WaitTimeToLoadPresetScene, LoadPresetSceneCyclically, "
            "groupId={}, curSceneGroupId={}",
            screenId(), groupId);
        // Starts at 1 because this pass also ends with a tick sleep in ThreadRun and so counts
        // towards the next interval.
        m_tickCount = 1;
    }
    LoadPresetSceneCyclically();
}

void CLoadPresetSceneCyclicallyThread::LoadPresetSceneCyclically()
{
    tagSOGPresetSceneGroupLoadCyclically record = getNowOptSceneGroup();
    tagSOGPresetSceneGroup group;
    if (m_groups == nullptr || !m_groups->GetOGPresetSceneGroup(record.groupId, group)) {
        spdlog::error("CLoadPresetSceneCyclicallyThread::LoadPresetSceneCyclically 1111");
        return;
    }
    // A group without scenes has nothing to move to: the step waits until the list is filled.
    if (group.scenes.empty()) {
        spdlog::info("CLoadPresetSceneCyclicallyThread::LoadPresetSceneCyclically group{} has no scene",
                     record.groupId);
        return;
    }
    const std::size_t count = group.scenes.size();
    // With 3 scenes the offset runs 0, 1, 2, 0. A single scene is loaded again each time, and an
    // offset beyond a shortened list returns to 0.
    record.offset = static_cast<std::size_t>(record.offset) + 1 < count ? static_cast<uint16_t>(record.offset + 1) : 0;
    record.presetId = group.scenes[record.offset].presetSceneId;
    spdlog::info("Last Load Preset: {}", record.presetId);
    // Must come before the load, which takes the preset from the group in the store and not from
    // this record. It also sets the interval of the new scene as the next wait.
    setNowOptSceneGroup(record);
    LoadPreset_NotSwitchScence();
    presetclock::sleepMs(kAfterStepMs);
    spdlog::info("CLoadPresetSceneCyclicallyThread::LoadPresetSceneCyclically end next interval {}",
                 getNowOptSceneGroup().interval);
}

void CLoadPresetSceneCyclicallyThread::LoadPreset_NotSwitchScence()
{
    const tagSOGPresetSceneGroupLoadCyclically record = getNowOptSceneGroup();
    spdlog::info(
        "CLoadPresetSceneCyclicallyThread::LoadPresetSceneCyclically start ogIdx={}, curSceneGroupId={} "
        "offset{} ",
        screenId(), record.groupId, record.offset);
    tagSOGPresetSceneGroup group;
    if (m_groups == nullptr || !m_groups->GetOGPresetSceneGroup(record.groupId, group)) {
        spdlog::error("CLoadPresetSceneCyclicallyThread::LoadPresetSceneCyclically 1111");
        return;
    }
    if (COutputGroupPreset* store = m_groups->getOwner()) {
        // Uses the position kept by the group, so callers have to report a new position to the
        // store beforehand.
        store->loadPresetScene(group.curPresetSceneId, LoadPresetMethod_Cyclically);
    }
    if (m_screen == nullptr) {
        return;
    }
    SelfMessager::publish("MSG_Fade_Startup", Msg::SGroupFadeStart{m_screen->getOutputGroupIdx()});
    if (COutputGroupFade* fade = m_screen->getFade()) {
        const uint16_t time = fade->GetFadeinFadeoutTime();
        // Waits out the fade, so the host is told of the load only afterwards. Without a fade, or
        // with time 0, the push follows at once.
        if ((fade->GetFadeinFadeoutEnable() & 0xFF) != 0 && time != 0) {
            presetclock::sleepMs(time);
        }
    }
    auto push = std::make_shared<CUploadOgPresetLoad>("CUploadOgPresetLoad");
    push->m_outputGroups = {m_screen->weak_from_this().lock()};
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
}

void CLoadPresetSceneCyclicallyThread::pauseThread_callBack()
{
    std::unique_lock lock(m_lock);
    spdlog::info("CLoadPresetSceneCyclicallyThread::pauseThread_callBack ogID{} offset{} intval{}", screenId(),
                 m_record.offset, m_record.interval);
    // Offset and ticks are dropped as well, so playback does not continue in the middle of the
    // list after a pause.
    m_record.enable = 0;
    m_record.offset = 0;
    m_tickCount = 0;
}

void CLoadPresetSceneCyclicallyThread::resumeThread_callBack()
{
    {
        // Released before the load below, which locks m_lock itself.
        std::unique_lock lock(m_lock);
        spdlog::info("CLoadPresetSceneCyclicallyThread::resumeThread_callBack ogID{} offset{} intval{}", screenId(),
                     m_record.offset, m_record.interval);
        m_record.offset = 0;
        m_record.enable = 1;
        m_tickCount = 0;
    }
    // Woken to stop: a stopping thread loads nothing.
    if (threadIsRunning()) {
        LoadPreset_NotSwitchScence();
    }
}

void CLoadPresetSceneCyclicallyThread::DealLoadPresetSceneCyclicallyThreadState()
{
    const tagSOGPresetSceneGroupLoadCyclically record = getNowOptSceneGroup();
    bool recordGroupValid = false;
    bool flaggedFound = false;
    tagSOGPresetSceneGroup group;
    // The recorded group has priority, even when its flag is off: it then pauses the thread, and
    // no other group is looked for.
    if (m_groups != nullptr && m_groups->GetOGCyclicallyLoadCurrentPresetSceneGroup(record.groupId, group)) {
        recordGroupValid = true;
        // Offset 0 makes playback begin with the first scene, whose interval is filled in by the
        // call. The record is set before startThread, so the thread finds the new group when it
        // wakes.
        setNowOptSceneGroup({group.cyclicFlag, group.id, record.presetId, 0, 0});
        if (group.cyclicFlag != 0) {
            startThread(true, ThreadOpt_Wait);
        } else {
            pauseThread(ThreadOpt_Wait);
        }
    } else if (m_groups != nullptr && m_groups->GetOGCyclicallyLoadCurrentPresetSceneGroup(group)) {
        flaggedFound = true;
        // The recorded group is not usable, so the thread changes over to the group that the store
        // names as current.
        setNowOptSceneGroup({1, group.id, group.curPresetSceneId, 0, 0});
        startThread(true, ThreadOpt_Wait);
    } else {
        // Nothing is left to play: the record is switched off before the thread is paused.
        clearEnable();
        pauseThread(ThreadOpt_Wait);
    }
    spdlog::info(
        "CLoadPresetSceneCyclicallyThread::DealLoadPresetSceneCyclicallyThreadState enable {} "
        "nowScenecInfoVaild{}",
        flaggedFound, recordGroupValid);
}

void CLoadPresetSceneCyclicallyThread::onUpgrade(Message::Upgarede::MsgData& data)
{
    // State 1 pauses playback and state 2 chooses the group anew, which starts again at its first
    // scene. Other states are ignored.
    if (data.state == 1) {
        if (threadIsRunning() && !threadIsPause()) {
            pauseThread(ThreadOpt_Wait);
        }
        spdlog::info("CLoadPresetSceneCyclicallyThread pause callBack");
    } else if (data.state == 2) {
        DealLoadPresetSceneCyclicallyThreadState();
        spdlog::info("CLoadPresetSceneCyclicallyThread start callBack");
    }
}
