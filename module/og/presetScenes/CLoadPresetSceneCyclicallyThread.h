#pragma once

#include "runtime/thread/IBaseThread.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

class COutputGroup;

// The playback state of a screen's scene groups: whether playback is on, the group, the preset at
// the current position, the position and the dwell time of the current scene in seconds.
struct tagSOGPresetSceneGroupLoadCyclically {
    uint8_t enable = 0;
    uint16_t groupId = 0xFFFF;
    uint16_t presetId = 0xFFFF;
    uint16_t offset = 0;
    uint16_t interval = 0;
};

// STAND-IN until cyclic scene playback lands: the screen's playback thread, reduced to the state
// the scene groups hand it and the requests they make. No thread runs and no preset is loaded;
// every request is logged ("CLoadPresetSceneCyclicallyThread og<id> ...") and kept in a short
// journal of the object, so that the log and the tests see what playback was told. Replaced in place by the playback
// thread of this name, which keeps these operations.
class CLoadPresetSceneCyclicallyThread {
public:
    explicit CLoadPresetSceneCyclicallyThread(COutputGroup* screen);

    void startThread(bool runNow, EThreadOpt opt);
    void pauseThread(EThreadOpt opt);
    bool threadIsPause() const;

    tagSOGPresetSceneGroupLoadCyclically getNowOptSceneGroup() const;
    void setNowOptSceneGroup(const tagSOGPresetSceneGroupLoadCyclically& record);
    // Clears the enable flag of the playback state (the pause paths do this before pausing).
    void clearEnable();
    // Asks playback to decide again which group plays and whether it runs.
    void DealLoadPresetSceneCyclicallyThreadState();

    // The requests since the last call, oldest first.
    std::vector<std::string> takeRequestsForTesting();

private:
    // The oldest requests are dropped beyond this many.
    static constexpr std::size_t kMaxRequests = 64;

    void record(const std::string& what);

    COutputGroup* m_screen;
    mutable std::shared_mutex m_lock;
    tagSOGPresetSceneGroupLoadCyclically m_record;
    bool m_paused = true;
    std::mutex m_requestMutex;
    std::deque<std::string> m_requests;
};
