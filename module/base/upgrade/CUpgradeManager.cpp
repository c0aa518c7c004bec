/*
 * Runs a firmware upgrade from the chosen chips to the closing notice. upgradeFw has the boards
 * create events, sorts them by priority into m_waiting and moves those that addUpgradeEvent admits
 * to m_running, from where the worker pool executes them. ThreadRun fills free places and reports
 * progress about once a second, and eventDone takes finished events out. Once both lists are
 * empty, a separate thread pauses, tells the boards and then frees m_upgradeStarted and the
 * device's work status. m_lock guards the lists and is recursive because these methods call each
 * other while holding it.
 */
#include "module/base/upgrade/CUpgradeManager.h"

#include "module/base/detectAnswer/CDetect0060.h"
#include "module/base/simulator/CChipSimulator.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/upgrade/CFwUpgradeBase.h"
#include "module/base/upgrade/CUpgradeFileProcess.h"
#include "module/base/upgrade/detectAnswer/CDetect006d.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/message/SelfMessager.h"
#include "runtime/message/Upgarede.h"
#include "runtime/worker/CWorkerManager.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <deque>
#include <exception>
#include <optional>
#include <thread>

namespace {
constexpr ESubBoardID kMainBoard = static_cast<ESubBoardID>(0xF0);
constexpr ESubBoardID kBackBoard = static_cast<ESubBoardID>(0xF1);
constexpr ESubBoardID kFanBoard = static_cast<ESubBoardID>(0xFB);

// The main board's chip that runs alone.
bool isExclusiveChip(const SRkUpgradeProcessor& chip)
{
    return chip.boardType == kMainBoard && chip.chipType == BoardChipType_ARM && chip.sameTypeChipIdx.value == 2;
}

// The first chip stands for the whole event when it is scheduled or sorted. Empty when the event
// is no firmware upgrade or names no chip.
std::optional<SRkUpgradeProcessor> firstChip(const std::shared_ptr<CBaseEvent>& event)
{
    const auto upgrade = std::dynamic_pointer_cast<CFwUpgradeBase>(event);
    if (upgrade == nullptr) {
        return std::nullopt;
    }
    const std::vector<SRkUpgradeProcessor> chips = upgrade->GetUpgradeProcessor();
    if (chips.empty()) {
        return std::nullopt;
    }
    return chips.front();
}

CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

// Gives back the status that CUpgradeFileProcess::setSelectItems claimed and left to the manager.
void clearUpgradeWorkStatus()
{
    if (CDeviceSimulatorHelper* helper = hub()) {
        helper->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, false);
    }
}

// State 1 is published when an upgrade starts and 2 when its last event is done, which is before
// the boards have been told.
void publishUpgradeState(int32_t state)
{
    Message::Upgarede::MsgData data{state};
    SelfMessager::publish_sync(Message::Upgarede::UPGRADE_KEY, data);
}

// Null when the slot has no such board; callers skip the chip in that case.
CSubBoardSimulator* liveBoard(const SRkUpgradeProcessor& chip)
{
    return CDeviceSimulator::getInstance()->getSubBoardSimulator<CSubBoardSimulator*>(static_cast<uint16_t>(chip.slot),
                                                                                      chip.boardType, 1);
}
}  // namespace

CUpgradeManager::CUpgradeManager()
{
    // The loop has nothing to report yet; upgradeFw starts it and eventDone pauses it again.
    pauseThread(ThreadOpt_NoWait);
}

CUpgradeManager::~CUpgradeManager()
{
    // Comes first because the notice thread uses `this` and its locks, so it must be over before
    // the members are destroyed.
    stopEndNotices();
    deleteThread();
}

// Sets the stop flag and takes the thread handle under m_noticeMutex, so upgradeDone either sees
// the flag or has already stored its thread here. The join happens outside that mutex.
void CUpgradeManager::stopEndNotices()
{
    std::thread notice;
    {
        std::lock_guard<std::mutex> lock(m_noticeMutex);
        m_noticesStopped.store(true);
        notice = std::move(m_noticeThread);
    }
    // A thread cannot join itself, so if the notice thread is the caller its handle is detached
    // instead; destroying a joinable handle would end the program.
    if (notice.joinable() && notice.get_id() != std::this_thread::get_id()) {
        notice.join();
    } else if (notice.joinable()) {
        notice.detach();
    }
    // Covers an upgrade whose end was still pending; it does nothing when the notice thread has
    // already finished the job.
    endAfterNotice();
}

CSleepSeam& CUpgradeManager::sleepSeam()
{
    // One object shared by the report loop and the notice thread, created on first use.
    static CSleepSeam seam;
    return seam;
}

void CUpgradeManager::setCmdSouce(uint16_t cmdId, const tagSInterface& iface)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_cmdId = cmdId;
    m_interface = iface;
}

// The value is the key in m_waiting and in tellBoards. ARM chips get 255 on the main board with
// index 0 or 1 and 254 elsewhere, other chips of kBackBoard get 253, and the rest 10 minus their
// overall index, so index 3 gives 7.
CUpgradeManager::EUpgradePriority CUpgradeManager::priorityOf(const SRkUpgradeProcessor& chip)
{
    if (chip.chipType == BoardChipType_ARM) {
        if (chip.boardType == kMainBoard && chip.sameTypeChipIdx.value <= 1) {
            return 255;
        }
        return 254;
    }
    if (chip.boardType == kBackBoard) {
        return 253;
    }
    return 10 - static_cast<int>(chip.allChipIdx.value);
}

bool CUpgradeManager::isFontPanelUpgrading()
{
    // Answers without the lock while no upgrade runs.
    if (!m_upgradeStarted.load()) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (const std::shared_ptr<CBaseEvent>& event : m_running) {
        if (static_cast<int>(event->getType()) == 7) {
            continue;
        }
        if (const auto upgrade = std::dynamic_pointer_cast<CFwUpgradeBase>(event);
            upgrade != nullptr && upgrade->isFrontPanelUpgrading()) {
            return true;
        }
    }
    return false;
}

void CUpgradeManager::upgrade(const std::string& path, const std::vector<SRkUpgradeProcessor>& chips,
                              std::shared_ptr<SFrameWrapper> /*frame*/)
{
    upgradeFw(path, chips);
}

// The caller must have stored the command source already. The steps depend on their order: claim
// the flag, clear old state, create the events, start the first batch, then start the report loop.
void CUpgradeManager::upgradeFw(const std::string& path, const std::vector<SRkUpgradeProcessor>& chips)
{
    bool expected = false;
    // Test and set in one step, so of two simultaneous calls only one goes on.
    if (!m_upgradeStarted.compare_exchange_strong(expected, true)) {
        spdlog::error("CUpgradeManager upgrading is under going");
        return;
    }
    for (const SRkUpgradeProcessor& chip : chips) {
        spdlog::info("CUpgradeManager::upgrade slot={}, boardType={}, chipType={}, chipIdx={}", int32_t{chip.slot},
                     static_cast<int>(chip.boardType), static_cast<int>(chip.chipType), chip.sameTypeChipIdx.value);
    }
    publishUpgradeState(1);
    if (CDeviceSimulatorHelper* helper = hub()) {
        helper->getUpgradeFileProcess().clearUpgradeStatus();
    }
    tagSInterface iface;
    {
        // Leftovers are dropped and the interface is copied out, so the events are created without
        // holding the lock throughout.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_waiting.clear();
        m_running.clear();
        iface = m_interface;
    }
    // Must be set before the events are created and added: it decides whether they report their
    // status and whether addUpgradeEvent hands them to the pool.
    m_run.store(true);
    createFwUpgrade(chips, iface);
    bool empty = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // Noted now, because preAddUpgradeEvent moves events out of m_waiting and an empty list
        // would then no longer mean that none were created.
        empty = m_waiting.empty();
    }
    if (empty) {
        clearUpgradeWorkStatus();
    }
    m_cycles.store(0);
    // Needed even with no events: startAUpgradeThread then finds both lists empty and resets
    // m_upgradeStarted.
    preAddUpgradeEvent();
    if (!empty) {
        startThread(true, ThreadOpt_NoWait);
        spdlog::info("CUpgradeManager upgrade {}", path);
    } else {
        // The upgrade has already ended: no thread keeps reporting it.
        spdlog::error("CUpgradeManager create upgrade all failed");
    }
}

// Works in three passes: each board creates its events, each event's chip list is matched to the
// boards that can take it, and the events are queued by priority. Boards that are not present are
// left out.
void CUpgradeManager::createFwUpgrade(const std::vector<SRkUpgradeProcessor>& chips, tagSInterface& iface)
{
    uint16_t cmdId = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_UpgradeDones.clear();
        m_waiting.clear();
        m_boardEvents.clear();
        cmdId = m_cmdId;
    }
    // One entry per slot and board type, since a board creates the events for all its chips in one
    // call. Three chips on one board give one entry.
    std::vector<SRkUpgradeProcessor> boards;
    for (const SRkUpgradeProcessor& chip : chips) {
        const bool seen = std::any_of(boards.begin(), boards.end(), [&](const SRkUpgradeProcessor& kept) {
            return kept.slot == chip.slot && kept.boardType == chip.boardType;
        });
        if (!seen) {
            boards.push_back(chip);
        }
    }
    std::vector<CSubBoardSimulator::SUpgradeItem> items;
    for (const SRkUpgradeProcessor& chip : boards) {
        CSubBoardSimulator* board = liveBoard(chip);
        if (board == nullptr) {
            continue;
        }
        // The board receives the items collected from earlier boards as well as the full chip
        // list, not just its own chips.
        std::vector<CSubBoardSimulator::SUpgradeItem> created =
            board->creatChipUpgradeEvent(items, chips, cmdId, iface, this);
        std::vector<std::shared_ptr<CFwUpgradeBase>>* boardEvents = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            // A copy of the packed slot: a reference to it could be misaligned.
            boardEvents = &m_boardEvents[{int32_t{chip.slot}, static_cast<int>(chip.boardType)}];
            // The board's old events go, so boardSeconds sums this upgrade's alone.
            boardEvents->clear();
        }
        for (CSubBoardSimulator::SUpgradeItem& item : created) {
            if (item.event == nullptr) {
                continue;
            }
            {
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                boardEvents->push_back(item.event);
            }
            // A forecast (run flag cleared) leaves the hosts' status table alone.
            if (m_run.load()) {
                item.event->uploadUpgradeStatus();
            }
            // Sets the time estimate before the event is queued, so that the first remaining-time
            // calculation can use it.
            item.event->updateUpgradeTime(0);
            items.push_back(std::move(item));
        }
    }
    for (CSubBoardSimulator::SUpgradeItem& item : items) {
        // An event may cover one chip on several boards of a type, written in one broadcast, only
        // when it covers exactly the boards whose chip holds a fitting block.
        std::size_t holders = 0;
        for (CSubBoardSimulator* board :
             CDeviceSimulator::getInstance()->getSubBoardSimulators<CSubBoardSimulator*>(item.chip.boardType, 1)) {
            CChipSimulator* chip = board->GetChipSimluator(item.chip.chipType, item.chip.sameTypeChipIdx);
            if (chip == nullptr) {
                continue;
            }
            for (const auto& [status, pack] : chip->GetFirmwareStatus()) {
                if (status == E_UnpackSuccess) {
                    ++holders;
                    // A board counts once, however many of its blocks were unpacked.
                    break;
                }
            }
        }
        // An event naming three chips when only two boards hold a block is cut down to the item's
        // own chip.
        if (item.event->GetUpgradeProcessor().size() != holders) {
            item.event->SetUpgradeProcessor({item.chip});
        }
    }
    spdlog::info("tarvik upgrade debug upgradeEvetList size{}", items.size());
    for (const CSubBoardSimulator::SUpgradeItem& item : items) {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // Within one priority, events keep the order of creation.
        m_waiting[priorityOf(item.chip)].push_back(item.event);
    }
}

// Each call starts at most one event, hence one round per place. The lock is held across the
// rounds, so an event that finishes quickly waits in eventDone until the first batch is placed.
void CUpgradeManager::preAddUpgradeEvent()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (std::size_t i = 0; i < kMaxRunning; ++i) {
        startAUpgradeThread();
    }
}

// The caller holds m_lock. `line` only tells the log which place ended the upgrade.
void CUpgradeManager::endUpgradeLocked(int line)
{
    spdlog::info("tarvik m_upgradeStarted.store(false) line {}", line);
    m_upgradeStarted.store(false);
}

// Offers the waiting events in key order to addUpgradeEvent and stops at the first one accepted. A
// refused event stays queued for a later pass, so one that is blocked does not hold up those
// behind it. With nothing running or waiting, it ends the upgrade.
void CUpgradeManager::startAUpgradeThread()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    bool started = false;
    for (auto key = m_waiting.begin(); key != m_waiting.end() && !started;) {
        std::list<std::shared_ptr<CBaseEvent>>& events = key->second;
        for (auto it = events.begin(); it != events.end(); ++it) {
            if (addUpgradeEvent(*it)) {
                // Erasing invalidates `it`, so the loop has to be left right after.
                events.erase(it);
                started = true;
                break;
            }
        }
        // Emptied keys are removed, because m_waiting.empty() is the test for no work left.
        key = events.empty() ? m_waiting.erase(key) : std::next(key);
    }
    if (!m_running.empty() || !m_waiting.empty()) {
        ++m_cycles;
        return;
    }
    if (m_boardsPending) {
        // Ended already: the end notice frees the upgrade once the boards were told.
        return;
    }
    clearUpgradeWorkStatus();
    endUpgradeLocked(__LINE__);
}

// Decides whether an event may run beside those in m_running, and books it there if so. False
// changes nothing, and the event can be offered again.
bool CUpgradeManager::addUpgradeEvent(std::shared_ptr<CBaseEvent> event)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (std::dynamic_pointer_cast<CFwUpgradeBase>(event) == nullptr) {
        return false;
    }
    const std::optional<SRkUpgradeProcessor> first = firstChip(event);
    // The exclusive chip waits until nothing else runs; the loop below applies the same rule the
    // other way round and admits nothing beside it.
    if (!m_running.empty() && first && isExclusiveChip(*first)) {
        return false;
    }
    std::vector<SRkUpgradeProcessor> runningFirsts;
    for (const std::shared_ptr<CBaseEvent>& running : m_running) {
        if (const std::optional<SRkUpgradeProcessor> chip = firstChip(running)) {
            if (isExclusiveChip(*chip)) {
                return false;
            }
            runningFirsts.push_back(*chip);
        }
    }
    if (m_running.size() >= kMaxRunning) {
        return false;
    }
    if (!m_running.empty()) {
        if (first) {
            for (const SRkUpgradeProcessor& chip : runningFirsts) {
                // One event per slot at a time: with slot 2 busy, another event for slot 2 waits
                // while one for slot 3 may pass.
                if (chip.slot == first->slot) {
                    return false;
                }
                if (chip.boardType == first->boardType && first->boardType == kFanBoard) {
                    return false;
                }
            }
            // A kFanBoard event starts only when nothing is running, whichever slots are taken.
            // Once it runs, events of other board types in other slots may join it.
            if (first->boardType == kFanBoard) {
                return false;
            }
        }
    }
    m_upgradeStarted.store(true);
    // Booked before the pool gets it, so that eventDone finds it in the list however soon it
    // finishes.
    m_running.push_back(event);
    const bool run = m_run.load();
    spdlog::info("tarvik CUpgradeManager::addUpgradeEvent {}", run);
    // With the flag cleared, a forecast goes through the same rules but nothing is executed.
    if (run) {
        if (CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager()) {
            try {
                workers->run(event, EventRunMode_Pool);
            } catch (const std::exception& e) {
                // The pool is stopping: the event never runs, so it is done as it stands.
                spdlog::error("CUpgradeManager could not queue an upgrade event: {}", e.what());
            }
        }
        spdlog::info("tarvik CCenterManager::getInstance()->getWorkerManager()->run(tobeStartThread);");
    }
    return true;
}

// One pass of the report loop. The start comes first because eventDone does not start a successor
// itself; a freed place is filled here, on the next pass.
void CUpgradeManager::ThreadRun()
{
    spdlog::info("CUpgradeManager::ThreadRun start");
    startAUpgradeThread();
    const uint32_t seconds = CalculateActualRemainTime();
    if (CDeviceSimulatorHelper* helper = hub()) {
        CUpgradeFileProcess& selection = helper->getUpgradeFileProcess();
        selection.setRemainSeconds(seconds);
        // The pushes answer the command source kept by the file selection, not the manager's own
        // copy.
        const auto [cmdId, from] = selection.getCmdSouce();
        auto basic = std::make_shared<CUpload0060>("CUpload0060");
        auto status = std::make_shared<CUpload006d>();
        basic->setCmdIDAndInterface(cmdId, from);
        status->setCmdIDAndInterface(cmdId, from);
        IDataToHost::pushSharedPtrToHost({basic, status}, UploadMethod_Active);
    }
    // Sets the pace of the loop: waiting events and hosts are served about once a second.
    sleepSeam()(std::chrono::milliseconds(1000));
}

std::list<std::shared_ptr<CFwUpgradeBase>> CUpgradeManager::getTobeUpgradeList()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::list<std::shared_ptr<CFwUpgradeBase>> events;
    for (const auto& [key, list] : m_waiting) {
        for (const std::shared_ptr<CBaseEvent>& event : list) {
            const auto upgrade = std::dynamic_pointer_cast<CFwUpgradeBase>(event);
            // The same event may be queued more than once; it is listed once so that its time is
            // not counted twice.
            if (upgrade != nullptr && std::find(events.begin(), events.end(), upgrade) == events.end()) {
                events.push_back(upgrade);
            }
        }
    }
    return events;
}

std::list<std::shared_ptr<CFwUpgradeBase>> CUpgradeManager::getUpgradeingList()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::list<std::shared_ptr<CFwUpgradeBase>> events;
    for (const std::shared_ptr<CBaseEvent>& event : m_running) {
        const auto upgrade = std::dynamic_pointer_cast<CFwUpgradeBase>(event);
        if (upgrade != nullptr && std::find(events.begin(), events.end(), upgrade) == events.end()) {
            events.push_back(upgrade);
        }
    }
    return events;
}

// Turns events into one figure per slot, in order of first appearance. The event only identifies
// its board; the figure is the sum over all events held for that board, so several events of one
// board lead to the same sum.
std::vector<uint32_t> CUpgradeManager::boardSeconds(const std::list<std::shared_ptr<CFwUpgradeBase>>& events)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::vector<std::pair<int32_t, int64_t>> perSlot;
    for (const std::shared_ptr<CFwUpgradeBase>& event : events) {
        const std::vector<SRkUpgradeProcessor> chips = event->GetUpgradeProcessor();
        if (chips.empty()) {
            continue;
        }
        CSubBoardSimulator* board = liveBoard(chips.front());
        if (board == nullptr) {
            continue;
        }
        // The events this upgrade made for the board: a forecast's are not the board's own.
        int64_t sum = 0;
        const auto held = m_boardEvents.find({int32_t{chips.front().slot}, static_cast<int>(chips.front().boardType)});
        if (held != m_boardEvents.end()) {
            for (const std::shared_ptr<CFwUpgradeBase>& pending : held->second) {
                sum += pending->getUpgradeTime().remainTime;
            }
        }
        const int32_t slot = chips.front().slot;
        const auto entry = std::find_if(perSlot.begin(), perSlot.end(), [&](const auto& e) { return e.first == slot; });
        if (entry == perSlot.end()) {
            perSlot.emplace_back(slot, sum);
        } else {
            // Replaces instead of adding: the sum already covers the whole board, and adding it
            // for a second event would double it.
            entry->second = sum;
        }
    }
    std::vector<uint32_t> seconds;
    seconds.reserve(perSlot.size());
    for (const auto& [slot, ms] : perSlot) {
        // Milliseconds are cut to whole seconds, so 1999 gives 1; zero and negative sums give 0.
        seconds.push_back(ms <= 0 ? 0 : static_cast<uint32_t>(ms / 1000));
    }
    return seconds;
}

// Plays the schedule forward in steps on kMaxRunning lanes and counts them. One running board of 3
// seconds with nothing waiting counts down 3, 2, 1 and gives 3. With nothing running and one board
// of 5 seconds waiting, a step goes on taking it and five on counting down, which gives 6.
uint32_t CUpgradeManager::simulateRemainSeconds(const std::vector<uint32_t>& running,
                                                const std::vector<uint32_t>& waiting)
{
    std::array<uint32_t, kMaxRunning> lanes{};
    for (std::size_t i = 0; i < running.size() && i < lanes.size(); ++i) {
        // Lanes without a running board stay 0 and are free for waiting ones from the start.
        lanes[i] = running[i];
    }
    std::deque<uint32_t> pending(waiting.begin(), waiting.end());
    uint32_t steps = 0;
    for (;;) {
        std::size_t idle = 0;
        bool took = false;
        for (uint32_t& lane : lanes) {
            if (lane > 0) {
                --lane;
            } else if (!pending.empty()) {
                lane = pending.front();
                pending.pop_front();
                took = true;
                break;
            } else {
                ++idle;
            }
        }
        // Ends when no lane counted down or took work in this round; that round itself is not
        // counted.
        if (!took && idle == lanes.size()) {
            break;
        }
        ++steps;
    }
    return steps;
}

uint32_t CUpgradeManager::CalculateActualRemainTime()
{
    // The waiting list is read first: an event that starts between the two reads appears in both
    // lists instead of in neither.
    const std::vector<uint32_t> waiting = boardSeconds(getTobeUpgradeList());
    const std::vector<uint32_t> running = boardSeconds(getUpgradeingList());
    const uint32_t seconds = simulateRemainSeconds(running, waiting);
    spdlog::info("tarvik preCalculateRemainTime time{}", seconds);
    return seconds;
}

// Moves a finished event from m_running to m_UpgradeDones; an event that is not running is not
// recorded, so a repeated report adds nothing. The last one starts the closing phase, and
// m_boardsPending keeps that from happening twice.
void CUpgradeManager::eventDone(const std::shared_ptr<CBaseEvent>& event)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const auto found = std::find(m_running.begin(), m_running.end(), event);
    if (found != m_running.end()) {
        m_UpgradeDones.push_back(event);
        spdlog::info("tarvik CUpgradeManager::eventDone m_UpgradeDones size{}", m_UpgradeDones.size());
        m_running.erase(found);
    }
    if (m_upgradeStarted.load() && !m_boardsPending && m_running.empty() && m_waiting.empty()) {
        // The upgrade stays marked as running, the device's work status with it, until the boards
        // have been told its end: a new upgrade or a forecast in the meantime would take over the
        // boards' pending events, and their follow-up (the main program's installation) would
        // never come.
        m_boardsPending = true;
        upgradeDone();
        // No event is left to start or report, so the loop rests until the next upgradeFw.
        pauseThread(ThreadOpt_NoWait);
        publishUpgradeState(2);
    }
}

// Called from eventDone with m_boardsPending set. The boards are told on a separate thread, so the
// caller is not kept waiting and m_lock is not held during the pause.
void CUpgradeManager::upgradeDone()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    spdlog::info("CUpgradeManager upgrade done {}", m_cycles.load());
    // The thread gets its own list, independent of what the next upgrade does to m_UpgradeDones.
    std::vector<std::shared_ptr<CBaseEvent>> finished = std::move(m_UpgradeDones);
    m_UpgradeDones.clear();
    {
        std::lock_guard<std::mutex> notices(m_noticeMutex);
        if (m_noticesStopped.load()) {
            // The program is stopping, so no thread is started and the upgrade is released at
            // once.
            endAfterNotice();
        } else {
            std::thread previous = std::move(m_noticeThread);
            m_noticeThread =
                std::thread([this, finished = std::move(finished), previous = std::move(previous)]() mutable {
                    // The new thread waits for the one before, which keeps the notices in order
                    // and leaves a single handle for stopEndNotices to join.
                    if (previous.joinable()) {
                        previous.join();
                    }
                    // The pause before the notice, in steps, cut short when the program stops: the
                    // boards may be gone by then, so they are not told.
                    for (int step = 0; step < 20 && !m_noticesStopped.load(); ++step) {
                        sleepSeam()(std::chrono::milliseconds(100));
                    }
                    if (!m_noticesStopped.load()) {
                        // An exception leaving a thread function would end the program, and
                        // endAfterNotice below would not run.
                        try {
                            tellBoards(finished);
                        } catch (const std::exception& e) {
                            spdlog::error("CUpgradeManager end notice failed: {}", e.what());
                        }
                    }
                    // Runs whether the boards were told, the notice failed or the program stops;
                    // otherwise m_upgradeStarted would stay set and later upgrades would be
                    // refused.
                    endAfterNotice();
                });
        }
    }
    if (CDeviceSimulatorHelper* helper = hub()) {
        // The report loop is being paused, so the last remaining time is put to 0 here before the
        // closing status goes out.
        helper->getUpgradeFileProcess().setRemainSeconds(0);
    }
    auto status = std::make_shared<CUpload006d>();
    status->setCmdIDAndInterface(m_cmdId, m_interface);
    IDataToHost::pushSharedPtrToHost({status}, UploadMethod_Active);
}

// Can be called from the notice thread, upgradeDone and stopEndNotices; the first call to find
// m_boardsPending set ends the upgrade and the others return.
void CUpgradeManager::endAfterNotice()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_boardsPending) {
        return;
    }
    m_boardsPending = false;
    endUpgradeLocked(__LINE__);
    clearUpgradeWorkStatus();
}

// Passes each finished event to the boards of its chips in ascending priority, so the main board's
// ARM chips with 255 come after ordinary chips. An event that covers chips on several boards goes
// to each of them.
void CUpgradeManager::tellBoards(const std::vector<std::shared_ptr<CBaseEvent>>& finished)
{
    spdlog::info("CUpgradeManager upgrade done upgradeEventItems size{}", finished.size());
    std::map<EUpgradePriority, std::vector<std::shared_ptr<CFwUpgradeBase>>> groups;
    for (const std::shared_ptr<CBaseEvent>& event : finished) {
        const auto upgrade = std::dynamic_pointer_cast<CFwUpgradeBase>(event);
        if (upgrade == nullptr) {
            continue;
        }
        const std::vector<SRkUpgradeProcessor> chips = upgrade->GetUpgradeProcessor();
        if (!chips.empty()) {
            groups[priorityOf(chips.front())].push_back(upgrade);
        }
    }
    CSubBoardSimulator* backBoard = nullptr;
    std::vector<std::shared_ptr<CFwUpgradeBase>> putAside;
    for (const auto& [priority, events] : groups) {
        for (const std::shared_ptr<CFwUpgradeBase>& event : events) {
            for (const SRkUpgradeProcessor& chip : event->GetUpgradeProcessor()) {
                CSubBoardSimulator* board = liveBoard(chip);
                if (board == nullptr) {
                    continue;
                }
                // Events of kBackBoard are held back whatever their priority, and the loop at the
                // end delivers them after those of the other boards.
                if (board->GetBoardType() == kBackBoard) {
                    backBoard = board;
                    putAside.push_back(event);
                    continue;
                }
                spdlog::info("tarvik CUpgradeManager::eventDone slot{} board{} allChipIdx{}", int32_t{chip.slot},
                             static_cast<int>(chip.boardType), chip.allChipIdx.value);
                board->eventDone(event);
            }
        }
    }
    if (backBoard != nullptr) {
        for (const std::shared_ptr<CFwUpgradeBase>& event : putAside) {
            spdlog::info("tarvik CUpgradeManager::eventDone slot{} board{}", backBoard->GetSlot(),
                         static_cast<int>(backBoard->GetBoardType()));
            backBoard->eventDone(event);
        }
    }
}
