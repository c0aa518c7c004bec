// The hub's one-second housekeeping and its start-up checks, driven tick by tick and burst by
// burst on a device root of the test's own: the FPGA link, the board-information bursts, the back
// board and the cards are the test's fakes, and the parameter initialisation runs on the program's
// worker pool.
#include "core/libevent/CLibevent.h"
#include "core/udp/UdpTestPeer.h"
#include "module/base/network/CNetworkUtils.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/boot/CDeviceBootManger.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/worker/CWorkerManager.h"
#include "runtime/worker/ThreadPool.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/network/NetworkTestSupport.h"
#include "tests/support/BoardTestKit.h"
#include "tests/support/CapturedPushes.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedSysRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using boardkit::CScopedBoardRegistration;
using boardkit::CTestCard;
using boardkit::kTestBoardType;
using hostframe_test::LogCapture;
using testing::ElementsAre;

namespace {

using Step = std::pair<int, int>;
constexpr int kRunning = ReturnStatus_Running;
constexpr int kDone = ReturnStatus_Success;
constexpr int kFailed = ReturnStatus_Failed;

// Cards whose readiness the test sets.
std::atomic<bool> g_backBoardReady{false};
std::atomic<bool> g_cardReady{false};
class CFakeBackBoard : public CBackBoardSimulator {
public:
    using CBackBoardSimulator::CBackBoardSimulator;
    bool isReady() override { return g_backBoardReady; }
};
class CFakeCard : public CTestCard {
public:
    using CTestCard::CTestCard;
    bool isReady() override { return g_cardReady; }
};

// Waits for `done` with a generous time-out; true when it came.
bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The event loop's FPGA link for the scope: a loopback datagram link, which counts as up while
// it is open. Without it the test process has no FPGA link at all.
class ScopedFpgaLink {
public:
    ScopedFpgaLink() : m_link("VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(m_peer.port()))
    {
        EXPECT_GE(CLibevent::getInstance()->createRawSocket("eth2"), 0);
    }
    ~ScopedFpgaLink() { CLibevent::getInstance()->releaseDeviceChannels(); }
    ScopedFpgaLink(const ScopedFpgaLink&) = delete;
    ScopedFpgaLink& operator=(const ScopedFpgaLink&) = delete;

private:
    UdpTestPeer m_peer;
    ScopedEnv m_link;
};

// Occupies every thread of the program's worker pool until released, so that a queued event
// waits for as long as the test wants.
class PoolBlocker {
public:
    PoolBlocker()
    {
        ThreadPool& pool = CCenterManager::getInstance()->getWorkerManager()->getThreadPool();
        for (std::size_t i = 0; i < CWorkerManager::kPoolThreads; ++i) {
            pool.enqueue([this] {
                std::unique_lock lock(m_mutex);
                ++m_busy;
                m_cond.notify_all();
                m_cond.wait(lock, [this] { return m_released; });
                --m_busy;
                m_cond.notify_all();
            });
        }
        std::unique_lock lock(m_mutex);
        EXPECT_TRUE(
            m_cond.wait_for(lock, std::chrono::seconds(30), [this] { return m_busy == CWorkerManager::kPoolThreads; }));
    }
    // Returns once every blocking task has let go of the blocker.
    ~PoolBlocker()
    {
        release();
        std::unique_lock lock(m_mutex);
        m_cond.wait(lock, [this] { return m_busy == 0; });
    }
    PoolBlocker(const PoolBlocker&) = delete;
    PoolBlocker& operator=(const PoolBlocker&) = delete;
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cond.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::size_t m_busy = 0;
    bool m_released = false;
};

class StartupChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_backBoardReady = false;
        g_cardReady = false;
        m_root = std::make_unique<CDeviceSimulator>();
    }
    void TearDown() override
    {
        // A queued parameter initialisation must end before its hub goes.
        if (m_initQueued) {
            EXPECT_TRUE(waitFor([this] { return hub()->getInitThreadFlag(); }));
        }
        m_root.reset();
        m_initQueued = false;
    }

    // A fresh device root with fresh start-up checks.
    void restart()
    {
        TearDown();
        SetUp();
    }
    CDeviceSimulatorHelper* hub() { return m_root->getDeviceSimulatorHelper(); }
    CDeviceBootManger* boot() { return hub()->getDeviceBootManger(); }
    Step step() { return {boot()->getDeviceStartupStep(), boot()->getDeviceStartupStepStatus()}; }

    // What the event loop does before the tick starts.
    void parametersLoaded() { boot()->setDeviceStartupStepInfo(DeviceStartupStep_LoadParam, ReturnStatus_Success); }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            hub()->Timer1SEvent();
        }
    }
    void burst(std::size_t frames)
    {
        std::list<std::shared_ptr<SFrameWrapper>> group;
        for (std::size_t i = 0; i < frames; ++i) {
            group.push_back(std::make_shared<SFrameWrapper>());
        }
        hub()->Frame0AUpdateData(group);
    }
    void bursts(int n)
    {
        for (int i = 0; i < n; ++i) {
            burst(10);
        }
    }
    // Steps 2 and 3 passed: the link is up and one full burst came (the first of the four that
    // only count).
    void passSteps2And3()
    {
        parametersLoaded();
        ticks(3);
        ASSERT_EQ(step(), Step(DeviceStartupStep_FpgaBoardInfo, kRunning));
        burst(10);
        ticks(1);
        ASSERT_EQ(step(), Step(DeviceStartupStep_FpgaBoardInfo, kDone));
        bursts(3);
    }
    template <class Board>
    Board* fit(uint16_t slot, ESubBoardID type, EBoardSET set)
    {
        CScopedBoardRegistration registration(type, set, CScopedBoardRegistration::creatorOf<Board>());
        return dynamic_cast<Board*>(m_root->createSubBoardSimulator(slot, type, set, 1));
    }
    static std::size_t handedToTheDevice(const LogCapture& log) { return log.count("Frame0AUpdateData durTime="); }

    std::unique_ptr<CDeviceSimulator> m_root;
    bool m_initQueued = false;
};

}  // namespace

TEST_F(StartupChecks, TheFirstFourBurstsOnlyCountAndOnlyFullBurstsPassTheBoardInformationStep)
{
    ScopedFpgaLink link;
    parametersLoaded();
    ticks(1);
    EXPECT_EQ(step(), Step(DeviceStartupStep_FpgaInterface, kRunning));
    ticks(1);
    EXPECT_EQ(step(), Step(DeviceStartupStep_FpgaInterface, kDone));
    ticks(1);
    EXPECT_EQ(step(), Step(DeviceStartupStep_FpgaBoardInfo, kRunning));

    LogCapture log;
    for (int i = 0; i < 4; ++i) {
        burst(9);
        ticks(1);
        EXPECT_EQ(step(), Step(DeviceStartupStep_FpgaBoardInfo, kRunning)) << "after short burst " << i;
    }
    EXPECT_EQ(handedToTheDevice(log), 0u);
    // The fifth burst is the first the device model gets; short, it still does not count.
    burst(9);
    EXPECT_EQ(handedToTheDevice(log), 1u);
    ticks(1);
    EXPECT_EQ(step(), Step(DeviceStartupStep_FpgaBoardInfo, kRunning));
    burst(10);
    ticks(1);
    EXPECT_EQ(step(), Step(DeviceStartupStep_FpgaBoardInfo, kDone));
    // No back-board step without the device starting mark.
    hub()->setDeviceWorkStatus(DeviceWorkStatus_Starting, false);
    bursts(3);
    EXPECT_EQ(step(), Step(DeviceStartupStep_FpgaBoardInfo, kDone));
}

TEST_F(StartupChecks, AFullBurstAmongTheFirstFourCountsForTheBoardInformationStep)
{
    ScopedFpgaLink link;
    LogCapture log;
    parametersLoaded();
    ticks(3);
    burst(3);
    burst(10);
    ticks(1);
    EXPECT_EQ(step(), Step(DeviceStartupStep_FpgaBoardInfo, kDone));
    EXPECT_EQ(handedToTheDevice(log), 0u);
}

TEST_F(StartupChecks, AFailedLinkOrBoardInformationStepIsFinal)
{
    struct Case {
        bool link;
        EDeviceStartupStep failing;
    };
    for (const Case c : {Case{false, DeviceStartupStep_FpgaInterface}, Case{true, DeviceStartupStep_FpgaBoardInfo}}) {
        SCOPED_TRACE(c.link ? "link, no board information" : "no link");
        restart();
        std::unique_ptr<ScopedFpgaLink> link = c.link ? std::make_unique<ScopedFpgaLink>() : nullptr;
        LogCapture log;
        parametersLoaded();
        ticks(c.link ? 3 : 1);
        ASSERT_EQ(step(), Step(c.failing, kRunning));
        // Sixty tries, then the next failing tick gives up.
        ticks(60);
        EXPECT_EQ(step(), Step(c.failing, kRunning));
        ticks(1);
        EXPECT_EQ(step(), Step(c.failing, kFailed));

        // Nothing later starts, even when cards answer now.
        g_backBoardReady = true;
        ASSERT_NE(fit<CFakeBackBoard>(0x00F1, Board_Back, BoardSet_Back), nullptr);
        for (int i = 0; i < 10; ++i) {
            burst(10);
            ticks(1);
        }
        EXPECT_EQ(step(), Step(c.failing, kFailed));
        EXPECT_EQ(log.count("paramInited=true"), 0u);
        EXPECT_FALSE(hub()->getInitThreadFlag());
    }
}

TEST_F(StartupChecks, WithoutBackBoardStep4FailsAfterSixtyChecksAndTheParametersStillBecomeReady)
{
    ScopedFpgaLink link;
    passSteps2And3();
    LogCapture log;
    // Checks 1 to 60: the back board is missing, logged from the 31st on.
    bursts(60);
    EXPECT_EQ(step(), Step(DeviceStartupStep_BackBoard, kRunning));
    EXPECT_EQ(log.count(spdlog::level::err, "CheckBackBoardInfo, bbs is nullptr"), 30u);
    EXPECT_EQ(log.count("paramInited=true"), 0u);

    // The next check gives up; step 5 starts at once and, with no cards, passes.
    burst(10);
    m_initQueued = true;
    EXPECT_EQ(log.count("setDevicesStartUpStepStatus, step:4, status:258"), 1u);
    EXPECT_EQ(log.count("setDevicesStartUpStepStatus, step:5, status:255"), 1u);
    EXPECT_EQ(log.count("setDevicesStartUpStepStatus, step:5, status:0"), 1u);
    EXPECT_EQ(log.count("paramInited=true"), 1u);

    // The initialisation records the address step and, a while after its work, the parameters
    // are ready.
    ASSERT_TRUE(waitFor([this] { return hub()->getInitThreadFlag(); }));
    EXPECT_EQ(log.count("setDevicesStartUpStepStatus, step:6, status:0"), 1u);
    EXPECT_TRUE(waitFor([this] { return hub()->GetDeviceParamReady(); }));
    // Once per process: later bursts start nothing again.
    bursts(5);
    EXPECT_EQ(log.count("paramInited=true"), 1u);
}

TEST_F(StartupChecks, CardsThatNeverGetReadyFailStep5AfterSixtyChecks)
{
    ScopedFpgaLink link;
    g_backBoardReady = true;
    ASSERT_NE(fit<CFakeBackBoard>(0x00F1, Board_Back, BoardSet_Back), nullptr);
    ASSERT_NE(fit<CFakeCard>(3, kTestBoardType, BoardSet_Input), nullptr);
    passSteps2And3();
    LogCapture log;
    burst(10);
    EXPECT_EQ(log.count("setDevicesStartUpStepStatus, step:4, status:0"), 1u);
    EXPECT_EQ(step(), Step(DeviceStartupStep_SubBoard, kRunning));
    bursts(59);
    EXPECT_EQ(step(), Step(DeviceStartupStep_SubBoard, kRunning));
    burst(10);
    m_initQueued = true;
    EXPECT_EQ(log.count("setDevicesStartUpStepStatus, step:5, status:258"), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, "CheckSubBoardInfo, linkBoardCnt=1, ioBoards.size=2"), 1u);
    EXPECT_EQ(log.count("paramInited=true"), 1u);
}

TEST_F(StartupChecks, BurstsAreDroppedWhileTheParameterInitialisationRuns)
{
    ScopedFpgaLink link;
    g_backBoardReady = true;
    g_cardReady = true;
    ASSERT_NE(fit<CFakeBackBoard>(0x00F1, Board_Back, BoardSet_Back), nullptr);
    ASSERT_NE(fit<CFakeCard>(3, kTestBoardType, BoardSet_Input), nullptr);
    passSteps2And3();
    LogCapture log;
    {
        PoolBlocker pool;
        burst(10);
        m_initQueued = true;
        EXPECT_EQ(log.count("setDevicesStartUpStepStatus, step:4, status:0"), 1u);
        EXPECT_EQ(log.count("setDevicesStartUpStepStatus, step:5, status:0"), 1u);
        EXPECT_EQ(log.count("paramInited=true"), 1u);
        EXPECT_EQ(handedToTheDevice(log), 1u);

        burst(10);
        burst(10);
        EXPECT_EQ(log.count(spdlog::level::info, "Frame0AUpdateData, dont handle 0a frame"), 2u);
        EXPECT_EQ(handedToTheDevice(log), 1u);
    }
    // The worker logs the end of its event just after it raises the flag.
    ASSERT_TRUE(waitFor([this] { return hub()->getInitThreadFlag(); }));
    EXPECT_TRUE(waitFor([&log] { return log.count("eventDone EVENT_TYPE_PARAM_INIT") == 1u; }));
    burst(10);
    EXPECT_EQ(handedToTheDevice(log), 2u);
    EXPECT_EQ(log.count("dont handle 0a frame"), 2u);
}

namespace {
// The live state of eth0 the test shows the housekeeping.
tagSNetworkState g_eth0;
bool readEth0(tagSNetworkState& state, const std::string& iface)
{
    if (iface != "eth0") {
        return false;
    }
    state = g_eth0;
    return true;
}
}  // namespace

TEST_F(StartupChecks, TheLanWatchPushesTheInformationAndTheNetworkSettingsWhenTheLinkChanges)
{
    ScopedSysRoot sys;
    std::filesystem::create_directories(sys.path() / "proc/net");
    const auto route = sys.path() / "proc/net/route";
    CNetworkUtils::setStateReaderForTesting(&readEth0);
    g_eth0 = tagSNetworkState{};
    g_eth0.running = 1;
    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(g_eth0.mac, mac, sizeof(mac));
    auto& states = CNetworkUtils::getSNetworkStateMap();
    states.erase("eth0");
    CapturedPushes pushes;

    // eth0 never seen, then seen without a default route: nothing is pushed.
    ticks(1);
    states["eth0"] = tagSNetworkState{};
    ticks(1);
    EXPECT_TRUE(pushes.names().empty());

    std::ofstream(route) << "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
                         << "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\n";
    using Names = std::vector<std::string>;
    const std::vector<Names> upThenSteady = {{"CUpload0060", "CUpload0061"}, {"CUpload0061"}};
    for (int second = 0; second < 3; ++second) {
        ticks(1);
    }
    EXPECT_EQ(pushes.names(), upThenSteady);
    EXPECT_THAT(pushes.methods(), ElementsAre(UploadMethod_Active, UploadMethod_Active));
    EXPECT_EQ(std::memcmp(hub()->getBasicData()->GetDeviceNetWork().mac, mac, sizeof(mac)), 0);

    pushes.clear();
    g_eth0.running = 0;
    for (int second = 0; second < 3; ++second) {
        ticks(1);
    }
    EXPECT_EQ(pushes.names(), upThenSteady);

    // A changed address with the link as it was: the settings alone.
    pushes.clear();
    g_eth0.ip[3] = 7;
    ticks(2);
    EXPECT_EQ(pushes.names(), std::vector<Names>{{"CUpload0061"}});

    CNetworkUtils::setStateReaderForTesting(nullptr);
    states.erase("eth0");
}

namespace {
// The network app's wait inside an apply, held until the test lets it go; later waits pass.
// Its state outlives the object: the pool thread may still be leaving the wait.
class HeldAppWait {
public:
    HeldAppWait()
    {
        CNetworkUtils::setSleepForTesting([state = m_state](std::chrono::milliseconds) {
            std::unique_lock lock(state->mutex);
            ++state->entered;
            state->cond.notify_all();
            state->cond.wait(lock, [&] { return state->released; });
        });
    }
    ~HeldAppWait() { release(); }
    HeldAppWait(const HeldAppWait&) = delete;
    HeldAppWait& operator=(const HeldAppWait&) = delete;

    bool waitEntered(int count)
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->cond.wait_for(lock, std::chrono::seconds(30), [&] { return m_state->entered >= count; });
    }
    void release()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->released = true;
        m_state->cond.notify_all();
    }

private:
    struct SState {
        std::mutex mutex;
        std::condition_variable cond;
        int entered = 0;
        bool released = false;
    };
    std::shared_ptr<SState> m_state = std::make_shared<SState>();
};

// The addresses of the intents sent so far, and how many default routes were added.
std::vector<std::string> intentAddresses(const CCommandRecorder& recorder)
{
    std::vector<std::string> addresses;
    for (const auto& argv : recorder.recorded()) {
        const auto key = std::find(argv.begin(), argv.end(), "lan.static.ip");
        if (!argv.empty() && argv[0] == "am" && key != argv.end() && key + 1 != argv.end()) {
            addresses.push_back(*(key + 1));
        }
    }
    return addresses;
}
std::size_t routesAdded(const CCommandRecorder& recorder)
{
    const auto all = recorder.recorded();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const auto& argv) {
        return argv.size() > 2 && argv[0] == "ip" && argv[2] == "add";
    }));
}
}  // namespace

TEST_F(StartupChecks, TheTickGoesOnWhileTheLanSettingsAreAppliedAndOnlyTheNewestWaitingOneFollows)
{
    network_test::CFakeInterfaces interfaces;
    network_test::CScopedNetworkSeams seams(interfaces);
    HeldAppWait appWait;
    {
        // eth0 never seen: every tick asks for the stored settings to be applied again.
        std::lock_guard lock(CNetworkUtils::getSNetworkStateMapMutex());
        CNetworkUtils::getSNetworkStateMap().erase("eth0");
    }
    auto storeAddress = [this](uint8_t last) {
        tagSNetworkSetting setting = hub()->getBasicData()->GetDeviceNetWork();
        setting.dhcp = 0;
        const uint8_t ip[4] = {10, 9, 8, last};
        std::memcpy(setting.ip, ip, sizeof(ip));
        hub()->getBasicData()->SetDeviceNetwork(setting);
    };
    // One tick on a thread of its own, so that a tick stuck in the apply fails the test instead
    // of hanging it.
    auto tickReturns = [&] {
        std::promise<void> done;
        std::future<void> returned = done.get_future();
        std::thread tick([&] {
            ticks(1);
            done.set_value();
        });
        const bool ok = returned.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!ok) {
            appWait.release();
        }
        tick.join();
        return ok;
    };

    storeAddress(10);
    ASSERT_TRUE(tickReturns());
    ASSERT_TRUE(appWait.waitEntered(1));
    // The first apply is held in its wait; the next ticks come back, and their requests wait.
    storeAddress(20);
    ASSERT_TRUE(tickReturns());
    storeAddress(30);
    ASSERT_TRUE(tickReturns());
    EXPECT_EQ(intentAddresses(seams.recorder()), std::vector<std::string>{"10.9.8.10"});

    appWait.release();
    ASSERT_TRUE(waitFor([&] { return routesAdded(seams.recorder()) >= 2; }));
    // The waiting requests were one: the newest setting, after the one that was held.
    EXPECT_EQ(intentAddresses(seams.recorder()), (std::vector<std::string>{"10.9.8.10", "10.9.8.30"}));
}

TEST(StartupGpio, OnlyTheTwoRevisionPatternsAskForTheArmChipDetection)
{
    struct Case {
        std::vector<uint8_t> reading;
        bool wanted;
    };
    for (const Case& c : {Case{{0, 0, 1}, true}, Case{{0, 1, 1}, true}, Case{{1, 1, 1}, false}, Case{{0, 0, 0}, false},
                          Case{{}, false}, Case{{0, 0, 1, 0}, false}, Case{{0, 1}, false}}) {
        EXPECT_EQ(CDeviceSimulatorHelper::armChipDetectWanted([&c] { return c.reading; }), c.wanted)
            << testing::PrintToString(c.reading);
    }
    // {0, 1, 1} counts only in the second reading.
    std::vector<std::vector<uint8_t>> readings = {{0, 1, 1}, {1, 0, 0}};
    std::size_t next = 0;
    EXPECT_FALSE(CDeviceSimulatorHelper::armChipDetectWanted([&] { return readings[next++ % 2]; }));
}
