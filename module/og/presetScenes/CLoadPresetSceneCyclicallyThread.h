#pragma once

#include "runtime/message/SMsgObj.h"
#include "runtime/message/Upgarede.h"
#include "runtime/thread/IBaseThread.h"

#include <cstdint>
#include <memory>
#include <shared_mutex>

class COutputGroup;
class COgPresetScenesGroup;

// The playback state of a screen's scene groups: whether playback is on, the group, the preset at
// the current position, the position and the dwell time of the current scene in seconds.
struct tagSOGPresetSceneGroupLoadCyclically {
    uint8_t enable = 0;
    uint16_t groupId = 0xFFFF;
    uint16_t presetId = 0xFFFF;
    uint16_t offset = 0;
    uint16_t interval = 0;
};

// The cyclic scene playback of one screen: while a scene group of the screen is flagged, steps
// through its scenes, loading each scene's preset after the dwell time of the one before. Ticks
// every 100 ms; paused while no group plays and while a firmware upgrade runs ("upgarede").
//
// Lock order: the scene-group store's mutex before this object's record lock; nothing of the
// stores is called while the record lock is held.
class CLoadPresetSceneCyclicallyThread : public IBaseThread {
public:
    static constexpr uint32_t kTickMs = 100;
    static constexpr uint32_t kAfterStepMs = 150;

    // `groups` is the scene-group store that owns this thread.
    CLoadPresetSceneCyclicallyThread(COutputGroup* screen, COgPresetScenesGroup* groups);
    ~CLoadPresetSceneCyclicallyThread() override;

    tagSOGPresetSceneGroupLoadCyclically getNowOptSceneGroup() const;
    // Completes the record from the group's scene list (interval and preset of the position; a
    // position past the list becomes 0) and stores it; the tick counter stays.
    void setNowOptSceneGroup(const tagSOGPresetSceneGroupLoadCyclically& record);
    // Clears the enable flag of the record (the pause paths do this before pausing).
    void clearEnable();
    // Decides which group plays and whether the thread runs; waits for a step in progress.
    void DealLoadPresetSceneCyclicallyThreadState();

    // One tick: counts, and steps once the current scene's dwell time is over.
    void WaitTimeToLoadPresetScene();
    // Moves to the next scene of the group (after the last back to the first) and loads it.
    void LoadPresetSceneCyclically();
    // Loads the group's current scene without moving.
    void LoadPreset_NotSwitchScence();

    uint32_t getTickCountForTesting() const;

protected:
    void preRun() override;
    void ThreadRun() override;
    void pauseThread_callBack() override;
    void resumeThread_callBack() override;
    // The screen: a step pushes objects that share it, so without this hold the end of a push could
    // destroy the screen, and with it this thread, halfway through the step.
    std::shared_ptr<void> keepOwnerForPass() override;

private:
    void onUpgrade(Message::Upgarede::MsgData& data);
    uint8_t screenId() const;

    COutputGroup* m_screen;
    COgPresetScenesGroup* m_groups;
    mutable std::shared_mutex m_lock;
    tagSOGPresetSceneGroupLoadCyclically m_record;
    uint32_t m_tickCount = 0;
    SMsgObj<Message::Upgarede::MsgData> m_upgradeSubscription;
};
