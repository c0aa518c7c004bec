/*
 * These tests cover how the upgrade manager ranks chips, admits events side by side, forecasts the
 * remaining time and tells the boards that an upgrade ended. Ranking and forecast are static
 * functions checked by tables; the rest uses events whose upgrade() does nothing. The end runs
 * from addUpgradeEvent and setUpgradeStarted(true) through eventDone and a pause to the eventDone
 * of each card concerned, which notes the call in two globals. During that pause the manager still
 * counts as upgrading. The pause goes through a static sleep seam, so a test that replaces it must
 * put nullptr back.
 */
#include "core/interface/SDetect.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/upgrade/CFwUpgradeBase.h"
#include "module/base/upgrade/CUpgradeManager.h"
#include "module/base/upgrade/detectAnswer/CDetect00d6.h"
#include "module/progress/CExportFileNotify.h"
#include "module/progress/CImportFileNotify.h"
#include "support/BoardTestKit.h"
#include "support/HostAnswers.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using boardkit::CTestCard;
using boardkit::kTestBoardType;
using hostframe_test::LogCapture;
using namespace std::chrono_literals;

namespace {

// Takes the board as a raw byte so that the tables can use codes directly. Fields not set here
// keep the defaults of SRkUpgradeProcessor.
SRkUpgradeProcessor chipAt(int32_t slot, uint8_t board, EBoardChipType type, uint8_t sameType, uint8_t allIdx = 0)
{
    SRkUpgradeProcessor chip;
    chip.slot = slot;
    chip.boardType = static_cast<ESubBoardID>(board);
    chip.chipType = type;
    chip.sameTypeChipIdx = SSameTypeChipIdx(sameType);
    chip.allChipIdx = SAllChipIdx(allIdx);
    return chip;
}

// An event that never does work or finishes by itself, so a test decides when it is done by
// calling eventDone on the manager.
class CIdleEvent : public CFwUpgradeBase {
public:
    using CFwUpgradeBase::CFwUpgradeBase;
    void upgrade() override {}
};

// Wraps exactly one chip, which is why CNotingCard may take front() of the chip list.
std::shared_ptr<CBaseEvent> eventFor(const SRkUpgradeProcessor& chip)
{
    tagSInterface from;
    return std::make_shared<CIdleEvent>(std::vector<SRkUpgradeProcessor>{chip}, nullptr, 1, from, nullptr);
}

TEST(UpgradeManager, PrioritiesPutTheMainBoardsProgramChipsLast)
{
    struct Case {
        SRkUpgradeProcessor chip;
        int priority;
    };
    // A smaller value goes first. An ordinary FPGA gets 10 minus its all-chip index: index 3 gives
    // 7 and index 200 gives -190, so the result must stay signed. ARM chips and the FPGA of board
    // 0xF1 sit at 253 to 255, behind all of those.
    const std::vector<Case> cases{
        {chipAt(0, 0xF0, BoardChipType_ARM, 0), 255},        {chipAt(0, 0xF0, BoardChipType_ARM, 1), 255},
        {chipAt(0, 0xF0, BoardChipType_ARM, 2), 254},        {chipAt(3, 0x82, BoardChipType_ARM, 0), 254},
        {chipAt(3, 0xF1, BoardChipType_FPGA, 0), 253},       {chipAt(3, 0x82, BoardChipType_FPGA, 0, 3), 7},
        {chipAt(3, 0x82, BoardChipType_FPGA, 0, 200), -190},
    };
    for (const Case& c : cases) {
        // The casts make the one-byte fields print as numbers rather than characters.
        EXPECT_EQ(CUpgradeManager::priorityOf(c.chip), c.priority)
            << int(c.chip.boardType) << "/" << int(c.chip.chipType) << "/" << int(c.chip.allChipIdx.value);
    }
}

TEST(UpgradeManager, AdmissionKeepsSlotsApartTheExclusiveChipAloneAndTheFanBoardAlone)
{
    struct Case {
        std::string name;
        std::vector<SRkUpgradeProcessor> running;
        SRkUpgradeProcessor offered;
        bool accepted;
    };
    // Board 0xF0 with ARM index 2 is the chip that tolerates no neighbour, in either order of
    // arrival.
    const SRkUpgradeProcessor exclusive = chipAt(0, 0xF0, BoardChipType_ARM, 2);
    const SRkUpgradeProcessor fan = chipAt(9, 0xFB, BoardChipType_FPGA, 0);
    std::vector<SRkUpgradeProcessor> full;
    // Slots 100 to 131 make 32 events on distinct slots. Slot 1, offered later, is not among them,
    // so only the number of running events can refuse it.
    for (int slot = 100; slot < 132; ++slot) {
        full.push_back(chipAt(slot, 0x82, BoardChipType_FPGA, 0));
    }
    // The same-slot case offers a different same-type index and is still refused: the slot alone
    // decides. The last two cases mark the limit, 31 running leaves room for one more and 32 does
    // not.
    const std::vector<Case> cases{
        {"first event", {}, chipAt(1, 0x82, BoardChipType_FPGA, 0), true},
        {"another slot", {chipAt(1, 0x82, BoardChipType_FPGA, 0)}, chipAt(2, 0x82, BoardChipType_FPGA, 0), true},
        {"the same slot", {chipAt(1, 0x82, BoardChipType_FPGA, 0)}, chipAt(1, 0x82, BoardChipType_FPGA, 1), false},
        {"exclusive alone", {}, exclusive, true},
        {"exclusive beside another", {chipAt(1, 0x82, BoardChipType_FPGA, 0)}, exclusive, false},
        {"nothing beside the exclusive", {exclusive}, chipAt(1, 0x82, BoardChipType_FPGA, 0), false},
        {"fan board alone", {}, fan, true},
        {"fan board beside another", {chipAt(1, 0x82, BoardChipType_FPGA, 0)}, fan, false},
        {"32 running", full, chipAt(1, 0x82, BoardChipType_FPGA, 0), false},
        {"31 running", std::vector<SRkUpgradeProcessor>(full.begin(), full.end() - 1),
         chipAt(1, 0x82, BoardChipType_FPGA, 0), true},
    };
    for (const Case& c : cases) {
        CUpgradeManager manager;
        manager.setRunUpgrade(false);
        for (const SRkUpgradeProcessor& chip : c.running) {
            // An assertion, because the offered event proves nothing unless all the events before
            // it were really admitted.
            ASSERT_TRUE(manager.addUpgradeEvent(eventFor(chip))) << c.name;
        }
        EXPECT_EQ(manager.addUpgradeEvent(eventFor(c.offered)), c.accepted) << c.name;
        manager.setUpgradeStarted(false);
    }
    // Only upgrade events are taken.
    CUpgradeManager manager;
    manager.setRunUpgrade(false);
    // The event type says upgrade but the object is a plain CBaseEvent, so the class of the event
    // decides, not its type value.
    EXPECT_FALSE(manager.addUpgradeEvent(std::make_shared<CBaseEvent>(EVENT_TYPE_UPGRADE, nullptr)));
}

TEST(UpgradeManager, TheRemainingTimeRunsThe32LanesStepByStep)
{
    struct Case {
        std::string name;
        std::vector<uint32_t> running;
        std::vector<uint32_t> waiting;
        uint32_t seconds;
    };
    // Each waiting event takes a one-second step to start. A single one of 10 s ends at 1 + 10 =
    // 11; a second one starts a step later and ends at 2 + 10 = 12. Beside a running event of 65 s
    // both end earlier, so 65 stands.
    const std::vector<Case> cases{
        {"one running of 65 s and two waiting of 10 s", {65}, {10, 10}, 65},
        {"one waiting of 10 s, nothing running", {}, {10}, 11},
        {"nothing at all", {}, {}, 0},
        {"two waiting of 10 s, taken one step apart", {}, {10, 10}, 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CUpgradeManager::simulateRemainSeconds(c.running, c.waiting), c.seconds) << c.name;
    }
}

// A card that notes the order in which the boards hear of the end.
std::vector<std::string>* g_endOrder = nullptr;
// Atomic because the manager delivers the notice on another thread while the test polls this
// counter.
std::atomic<int> g_endNotices{0};
// Adds "slot/all-chip index" to the list, such as 4001/1, when a test has set one, and counts each
// notice whether or not a list is set.
class CNotingCard : public CTestCard {
public:
    using CTestCard::CTestCard;
    void eventDone(const std::shared_ptr<CBaseEvent>& event) override
    {
        const auto upgrade = std::dynamic_pointer_cast<CFwUpgradeBase>(event);
        if (g_endOrder != nullptr && upgrade != nullptr) {
            g_endOrder->push_back(std::to_string(GetSlot()) + "/" +
                                  std::to_string(upgrade->GetUpgradeProcessor().front().allChipIdx.value));
        }
        // Raised after the list entry is written, so a test that has seen the new count can also
        // rely on the entry.
        ++g_endNotices;
    }
};

class UpgradeManagerBoards : public boardkit::BoardModelTest {};

TEST_F(UpgradeManagerBoards, TheBackBoardHearsTheEndLastAndPrioritiesOrderTheRest)
{
    constexpr auto kBack = static_cast<ESubBoardID>(0xF1);
    ASSERT_NE(putInService<CNotingCard>(4001, kTestBoardType, BoardSet_Input), nullptr);
    ASSERT_NE(putInService<CNotingCard>(4002, kBack, BoardSet_Back), nullptr);
    std::vector<std::string> order;
    g_endOrder = &order;
    // Listed with the back board first, so that keeping the given order would fail. By priority
    // alone its FPGA, 253, would come before the ARM at 254; that it is expected last shows the
    // back board has a rule of its own.
    const std::vector<std::shared_ptr<CBaseEvent>> finished{
        eventFor(chipAt(4002, 0xF1, BoardChipType_FPGA, 0, 0)),
        eventFor(chipAt(4001, static_cast<uint8_t>(kTestBoardType), BoardChipType_FPGA, 0, 0)),
        eventFor(chipAt(4001, static_cast<uint8_t>(kTestBoardType), BoardChipType_FPGA, 1, 1)),
        eventFor(chipAt(4001, static_cast<uint8_t>(kTestBoardType), BoardChipType_ARM, 0, 2)),
    };
    // Called directly, without a manager or a pause, so the order is complete when it returns.
    CUpgradeManager::tellBoards(finished);
    // The list is a local variable; the global must not point to it after this test.
    g_endOrder = nullptr;
    // Priority 9 (all-chip index 1), then 10, then the ARM (254), the back board after everything.
    EXPECT_EQ(order, (std::vector<std::string>{"4001/1", "4001/0", "4001/2", "4002/0"}));
}

TEST_F(UpgradeManagerBoards, TheEndNoticeReachesTheBoardsUnlessTheProgramStopsFirst)
{
    ASSERT_NE(putInService<CNotingCard>(4001, kTestBoardType, BoardSet_Input), nullptr);
    // Ignores the requested time and sleeps 50 ms: short enough for a quick test, long enough for
    // the checks right after eventDone to run before the boards are told.
    CUpgradeManager::sleepSeam().set([](std::chrono::milliseconds) { std::this_thread::sleep_for(50ms); });
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping ? "stopping" : "running on");
        std::vector<std::string> order;
        g_endOrder = &order;
        g_endNotices = 0;
        {
            // Lives in an inner scope so that the manager is gone before the list is detached and
            // compared.
            CUpgradeManager manager;
            manager.setRunUpgrade(false);
            const auto event = eventFor(chipAt(4001, static_cast<uint8_t>(kTestBoardType), BoardChipType_FPGA, 0, 0));
            ASSERT_TRUE(manager.addUpgradeEvent(event));
            manager.setUpgradeStarted(true);
            manager.eventDone(event);
            // Until the boards were told, a new upgrade or a forecast would take their events over.
            EXPECT_TRUE(manager.isUpgrading());
            if (stopping) {
                // The program stops within the notice's pause: no board is told, now or later.
                manager.stopEndNotices();
                // Stopping ends the upgrading state at once, although no board has heard of the
                // end.
                EXPECT_FALSE(manager.isUpgrading());
                // Thirty times the 50 ms pause, so a notice that outlived the stop would have
                // shown up by now.
                std::this_thread::sleep_for(1500ms);
                EXPECT_EQ(g_endNotices.load(), 0);
            } else {
                EXPECT_TRUE(waitFor([] { return g_endNotices.load() == 1; }, 10s));
                // Polled rather than checked once, because the counter rises inside the notice,
                // before the manager has finished with it.
                EXPECT_TRUE(waitFor([&manager] { return !manager.isUpgrading(); }, 10s));
            }
        }
        g_endOrder = nullptr;
        EXPECT_EQ(order, stopping ? std::vector<std::string>{} : std::vector<std::string>{"4001/0"});
    }
    CUpgradeManager::sleepSeam().set(nullptr);
}

// The upgrade's end is told to the boards after a pause; until they were told, the device stays
// marked as upgrading: a forecast (0x00D6), a file import or an export in that window would take the
// boards' pending events over or write beside them. The notice is held here until the test lets it go.
TEST_F(UpgradeManagerBoards, ForecastsImportsAndExportsWaitUntilTheBoardsHeardTheEnd)
{
    ASSERT_NE(putInService<CNotingCard>(4001, kTestBoardType, BoardSet_Input), nullptr);
    CDeviceSimulatorHelper* hub = device()->getDeviceSimulatorHelper();
    std::atomic<bool> release{false};
    // Holds the notice until release is set. The 10 s limit keeps a failing test from hanging. The
    // lambda refers to a local variable, so the seam has to be reset before this test returns.
    CUpgradeManager::sleepSeam().set([&release](std::chrono::milliseconds) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!release.load() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(1ms);
        }
    });
    // A zeroed request is enough here, since only the log tells whether the forecast was refused.
    // The answer works on pointers to these local buffers, so doDetect() must run while they
    // exist.
    const auto forecast = [] {
        std::vector<uint8_t> request(64, 0);
        std::vector<uint8_t> bytes(64, 0);
        SDetect detect(request.data(), request.size());
        CDetect00d6 answer;
        answer.setDetectData(&detect);
        answer.setAnswerData(bytes.data(), static_cast<uint32_t>(bytes.size()));
        answer.doDetect();
    };
    const tagSInterface from{};
    // A kind the import does not know ends right after it took the status.
    const auto import = [&from] {
        CImportFileNotify(static_cast<EFileImportExportType>(0xEE), 1, from, nullptr).updateProcessInfo();
    };
    const auto exportLog = [&from] {
        CExportFileNotify(FileImportExportType_ParameterBackup, 1, from, nullptr).updateProcessInfo();
    };
    g_endNotices = 0;
    {
        CUpgradeManager manager;
        manager.setRunUpgrade(false);
        // Set by hand because this test does not go through upgradeFw; the manager is expected to
        // clear it once the boards were told.
        hub->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, true);
        const auto event = eventFor(chipAt(4001, static_cast<uint8_t>(kTestBoardType), BoardChipType_FPGA, 0, 0));
        ASSERT_TRUE(manager.addUpgradeEvent(event));
        manager.setUpgradeStarted(true);
        manager.eventDone(event);
        {
            // Limited to the inner block so that these counts cover just the time the notice is
            // held back.
            LogCapture log;
            forecast();
            import();
            exportLog();
            EXPECT_EQ(log.count(spdlog::level::warn, "no forecast"), 1u);
            // One refusal from the import and one from the export.
            EXPECT_EQ(log.count(spdlog::level::err, "some chips is upgrading!!!"), 2u);
            EXPECT_EQ(g_endNotices.load(), 0);
            EXPECT_TRUE(hub->getDevicesWorkStatus(DeviceWorkStatus_FirmwareUpgrade));
            // A refused import or export must not leave its own status behind, which would block
            // the ones that follow.
            EXPECT_FALSE(hub->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport));
        }
        release = true;
        EXPECT_TRUE(waitFor([] { return g_endNotices.load() == 1; }, 10s));
        // The hub's status is checked only after this wait, since the counter alone does not show
        // that the manager has finished.
        EXPECT_TRUE(waitFor([&manager] { return !manager.isUpgrading(); }, 10s));
        EXPECT_FALSE(hub->getDevicesWorkStatus(DeviceWorkStatus_FirmwareUpgrade));
        LogCapture log;
        forecast();
        import();
        EXPECT_EQ(log.count(spdlog::level::warn, "no forecast"), 0u);
        EXPECT_EQ(log.count(spdlog::level::err, "some chips is upgrading!!!"), 0u);
        // Reaching the complaint about the kind proves that the import got past the upgrade check
        // this time.
        EXPECT_EQ(log.count(spdlog::level::err, "unknow import type!"), 1u);
    }
    CUpgradeManager::sleepSeam().set(nullptr);
    // A failed expectation does not end the test, so the shared hub is cleared here in either
    // case.
    hub->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, false);
}

// No card is put in service, so slot 4050 is empty and no event can be created. The manager then
// has to clear the upgrade status itself before upgradeFw returns, because no event will ever
// report its end.
TEST_F(UpgradeManagerBoards, ChipsOfAbsentBoardsCreateNoEventsAndTheUpgradeEndsAtOnce)
{
    CDeviceSimulatorHelper* hub = device()->getDeviceSimulatorHelper();
    hub->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, true);
    CUpgradeManager manager;
    LogCapture log;
    manager.upgradeFw("/x/Halden.upgrade.fw", {chipAt(4050, 0x82, BoardChipType_FPGA, 0)});
    EXPECT_EQ(log.count(spdlog::level::err, "CUpgradeManager create upgrade all failed"), 1u);
    EXPECT_FALSE(manager.isUpgrading());
    EXPECT_FALSE(hub->getDevicesWorkStatus(DeviceWorkStatus_FirmwareUpgrade));
}

}  // namespace
