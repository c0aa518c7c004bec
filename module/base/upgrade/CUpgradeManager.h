#pragma once

#include "core/interface/SFrameWrapper.h"
#include "module/base/upgrade/SRkUpgradeProcessor.h"
#include "runtime/thread/CSleepSeam.h"
#include "runtime/thread/IBaseThread.h"
#include "runtime/worker/CBaseEvent.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CFwUpgradeBase;

// Schedules every firmware upgrade of the device: turns the host's chip selection into upgrade
// events, orders them by priority, runs as many side by side on the worker pool as may run
// together, reports progress and the remaining time to the hosts once a second, and tells every
// board in a fixed order when the last event has finished.
class CUpgradeManager : public CEventCreator, public IBaseThread {
public:
    using EUpgradePriority = int;
    static constexpr std::size_t kMaxRunning = 32;

    CUpgradeManager();
    ~CUpgradeManager() override;

    void eventDone(const std::shared_ptr<CBaseEvent>& event) override;

    void setCmdSouce(uint16_t cmdId, const tagSInterface& iface);
    void setRunUpgrade(bool run) { m_run.store(run); }
    // False for a time forecast: its events are never run.
    bool getRunUpgrade() const { return m_run.load(); }
    void setUpgradeStarted(bool started) { m_upgradeStarted.store(started); }
    bool isUpgrading() const { return m_upgradeStarted.load(); }
    // True while a running event upgrades the front panel.
    bool isFontPanelUpgrading();

    // The firmware upgrade of `path` for the chips; the frame is not used.
    void upgrade(const std::string& path, const std::vector<SRkUpgradeProcessor>& chips,
                 std::shared_ptr<SFrameWrapper> frame);
    void upgradeFw(const std::string& path, const std::vector<SRkUpgradeProcessor>& chips);
    // Builds the events of the boards of the chips into the waiting map.
    void createFwUpgrade(const std::vector<SRkUpgradeProcessor>& chips, tagSInterface& iface);
    // Offers waiting events 32 times in a row.
    void preAddUpgradeEvent();
    // Starts at most one waiting event; ends the upgrade when nothing is left.
    void startAUpgradeThread();
    // The admission rules; true when the event was accepted and (with the run flag) queued.
    bool addUpgradeEvent(std::shared_ptr<CBaseEvent> event);
    void upgradeDone();
    // Seconds left, from the boards' pending events of the running and waiting lists.
    uint32_t CalculateActualRemainTime();

    // The waiting events in priority order, without repeats; the running ones likewise.
    std::list<std::shared_ptr<CFwUpgradeBase>> getTobeUpgradeList();
    std::list<std::shared_ptr<CFwUpgradeBase>> getUpgradeingList();

    // The priority of a chip: 255 the main board's type-2 chips 0 and 1, 254 other type-2 chips,
    // 253 the back board, else 10 minus the all-chip index.
    static EUpgradePriority priorityOf(const SRkUpgradeProcessor& chip);
    // The lane simulation of the remaining time: 32 lanes start with the running seconds, the
    // waiting seconds queue in order; returns the counted steps.
    static uint32_t simulateRemainSeconds(const std::vector<uint32_t>& running, const std::vector<uint32_t>& waiting);

    // Tells the boards the end of the finished events by priority, the back board last.
    static void tellBoards(const std::vector<std::shared_ptr<CBaseEvent>>& finished);
    // Ends the end-notice thread of a finished upgrade, which then tells no board: called while the
    // program stops, before the device model goes. Later upgrades tell nobody either.
    void stopEndNotices();

    // The manager's one-second pace and the completion thread's wait; tests put fast ones in.
    static CSleepSeam& sleepSeam();
    uint32_t getCycleCount() const { return m_cycles.load(); }

protected:
    void ThreadRun() override;

private:
    // Per-slot remaining seconds of the events' boards, in first-seen slot order.
    std::vector<uint32_t> boardSeconds(const std::list<std::shared_ptr<CFwUpgradeBase>>& events);
    void endUpgradeLocked(int line);
    // Frees the upgrade (started flag and work status) once the boards were told of its end, or
    // will not be because the program stops.
    void endAfterNotice();

    std::recursive_mutex m_lock;
    std::atomic<bool> m_upgradeStarted{false};
    std::map<EUpgradePriority, std::list<std::shared_ptr<CBaseEvent>>> m_waiting;
    std::list<std::shared_ptr<CBaseEvent>> m_running;
    std::vector<std::shared_ptr<CBaseEvent>> m_UpgradeDones;
    // The events each board (slot, board type) was given by the last createFwUpgrade, for the
    // remaining time.
    std::map<std::pair<int32_t, int>, std::vector<std::shared_ptr<CFwUpgradeBase>>> m_boardEvents;
    std::atomic<uint32_t> m_cycles{0};
    uint16_t m_cmdId = 0;
    tagSInterface m_interface{};
    std::atomic<bool> m_run{true};
    // The last event has finished and the boards have not yet been told: guarded by m_lock.
    bool m_boardsPending = false;
    // The end notice of the last finished upgrade: 2 s after the end it tells the boards, unless
    // the program stops first. Each new notice thread first joins the one before it.
    std::thread m_noticeThread;
    std::mutex m_noticeMutex;
    std::atomic<bool> m_noticesStopped{false};
};
