// The fade of a screen: its settings file, the running-fade mark with its 10-second limit, and the
// fade start after a preset load, all against an injected clock and wait.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/fade/CFadeProcess.h"
#include "module/og/fade/COutputGroupFade.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "runtime/message/CMessageCenter.h"
#include "runtime/message/CMesssgBase.h"
#include "runtime/message/SGroupFadeStart.h"
#include "runtime/message/SelfMessager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

TEST(OutputGroupFade, LoadingResetsFirstAndTakesOnlyNumbers)
{
    // The settings, their loading and their saving need no owning screen, so a null one is enough
    // here.
    COutputGroupFade fade(nullptr);
    // A setter reports whether the value changed: the first call stores 1, the second finds 1
    // already there and returns false.
    EXPECT_TRUE(fade.SetFadeinFadeoutEnable(1));
    EXPECT_FALSE(fade.SetFadeinFadeoutEnable(1));
    EXPECT_TRUE(fade.SetFadeinFadeoutTime(500));
    fade.SetUnderLoad(1);
    fade.setIsExistMutexLayer(1);

    // Without the block everything is back at its reset value.
    EXPECT_FALSE(fade.loadParamFromJson(json::parse(R"({"fadeTime":300})")));
    // The load above returned false because fadeTime stands outside an og_fadeInfo block, yet all
    // four values set before are back at 0. The reset happens even when nothing is read.
    EXPECT_EQ(fade.GetFadeinFadeoutEnable(), 0);
    EXPECT_EQ(fade.GetFadeinFadeoutTime(), 0);
    EXPECT_EQ(fade.GetUnderLoad(), 0);
    EXPECT_EQ(fade.getIsExistMutexLayer(), 0);

    // A null time counts as 0 and does not make the load fail.
    EXPECT_TRUE(fade.loadParamFromJson(json::parse(R"({"og_fadeInfo":{"fade_enable":1,"fade_time":null}})")));
    EXPECT_EQ(fade.GetFadeinFadeoutEnable(), 1);
    EXPECT_EQ(fade.GetFadeinFadeoutTime(), 0);
    EXPECT_TRUE(fade.loadParamFromJson(json::parse(R"({"og_fadeInfo":{"fade_enable":"on","fade_time":1500}})")));
    // The text "on" is not a number, so the flag falls back to 0 and does not keep the 1 from the
    // load before. The valid time next to it is still taken.
    EXPECT_EQ(fade.GetFadeinFadeoutEnable(), 0);
    EXPECT_EQ(fade.GetFadeinFadeoutTime(), 1500);

    json saved;
    EXPECT_TRUE(fade.paramToJson(saved));
    // The comparison covers the whole object, so it also shows that the under-load and mutex-layer
    // flags are not saved.
    EXPECT_EQ(saved, json::parse(R"({"og_fadeInfo":{"fade_enable":0,"fade_time":1500}})"));
}

// Replaces the clock and the sender of CFadeProcess, so a test can move time by hand and read what
// was sent as a list of events. The wait is replaced by each test that needs it.
class FadeProcess : public ::testing::Test {
protected:
    static constexpr uint64_t kStart = 1'700'000'000'000;

    void SetUp() override
    {
        CFadeProcess::setClockForTesting([this] { return m_now.load(); });
        CFadeProcess::setSenderForTesting(
            [this](std::set<EFpgaParam>& params, const std::shared_ptr<COutputGroup>& screen, bool fade) {
                record("send " + std::to_string(screen->getOutputGroupIdx().getValue()) + (fade ? " fade" : " direct"));
                m_lastParams = params;
            });
        // The manager belongs to the shared simulator, so screens left by other tests have to go
        // before this one creates its own.
        manager()->ClearOutputGroupVector();
    }
    void TearDown() override
    {
        // The installed functions hold a pointer to this fixture, and the wait function may refer
        // to a test's local variables, so none of them may stay installed after the test.
        CFadeProcess::setClockForTesting(nullptr);
        CFadeProcess::setSenderForTesting(nullptr);
        CFadeProcess::setWaitForTesting(nullptr);
        manager()->ClearOutputGroupVector();
    }

    static COutputGroupManger* manager()
    {
        return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    }
    std::shared_ptr<COutputGroup> screenWithFade(uint8_t id, uint8_t enable, uint16_t ms)
    {
        auto screen = manager()->NewOutputGroup(SScreenGroupId(id), OgScreenType_VideoPort);
        screen->getFade()->SetFadeinFadeoutEnable(enable);
        screen->getFade()->SetFadeinFadeoutTime(ms);
        return screen;
    }
    void record(const std::string& event)
    {
        // Events may be recorded on a message thread while the test thread reads them, so both
        // sides take the mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
    }
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    bool waitForEvents(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is checked before sleeping and after each wake-up, so events recorded
        // before the call are counted too. The result is false if the count is not reached within
        // 10 seconds.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_events.size() >= count; });
    }

    std::atomic<uint64_t> m_now{kStart};
    std::set<EFpgaParam> m_lastParams;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

TEST_F(FadeProcess, AMarkLastsUntilClearedOrAtMost10001Milliseconds)
{
    EXPECT_FALSE(CFadeProcess::isWorking(SScreenGroupId(42)));  // never faded
    CFadeProcess::setWorking(SScreenGroupId(6), true);
    // The limit is inclusive: at exactly 10000 ms the mark still holds, and one millisecond later
    // it has run out.
    m_now += 10000;
    EXPECT_TRUE(CFadeProcess::isWorking(SScreenGroupId(6)));
    m_now += 1;
    EXPECT_FALSE(CFadeProcess::isWorking(SScreenGroupId(6)));

    // A mark that ran out can be set again and counts from the current time. It belongs to one
    // screen, so screen 7 stays unmarked.
    CFadeProcess::setWorking(SScreenGroupId(6), true);
    EXPECT_TRUE(CFadeProcess::isWorking(SScreenGroupId(6)));
    EXPECT_FALSE(CFadeProcess::isWorking(SScreenGroupId(7)));
    CFadeProcess::setWorking(SScreenGroupId(6), false);
    EXPECT_FALSE(CFadeProcess::isWorking(SScreenGroupId(6)));
}

TEST_F(FadeProcess, AnEnabledFadeIsSentAsAFadeMarkedForItsTimeThenFinished)
{
    screenWithFade(3, 1, 500);
    // Static because the subscription below is not removed: the handler may run after this test
    // has returned, when a local vector would be gone.
    static std::vector<uint8_t> finished;
    finished.clear();
    CMessageCenter* center = CMessageCenter::instance();
    center->subscribe("MSG_Fade_Finish", [](std::shared_ptr<CMesssgBase> message) {
        finished.push_back(std::static_pointer_cast<CMesssgGroup>(message)->groupId.getValue());
    });
    // Both flags start with the value opposite to the expected one, so the checks fail if the wait
    // function is not called.
    bool workingDuringWait = false;
    bool workingAfterStall = true;
    // Takes the place of the real wait and looks at the mark from inside it, which proves that the
    // mark is set before the wait begins.
    CFadeProcess::setWaitForTesting([&](uint16_t ms) {
        record("wait " + std::to_string(ms));
        workingDuringWait = CFadeProcess::isWorking(SScreenGroupId(3));
        // A stalled thread: the mark runs out by itself.
        m_now += 10001;
        workingAfterStall = CFadeProcess::isWorking(SScreenGroupId(3));
    });

    Msg::SGroupFadeStart start{SScreenGroupId(3)};
    CFadeProcess::msgFadeStartup(start);
    EXPECT_EQ(events(), (std::vector<std::string>{"send 3 fade", "wait 500"}));
    EXPECT_TRUE(m_lastParams.count(fadeStartup) != 0);
    EXPECT_TRUE(m_lastParams.count(ogLayer) != 0);
    EXPECT_TRUE(workingDuringWait);
    EXPECT_FALSE(workingAfterStall);
    EXPECT_FALSE(CFadeProcess::isWorking(SScreenGroupId(3)));
    // The finish message goes through the queue of the message center, where others may stand
    // before it. The loop ends at the first finish and gives up after 64 rounds.
    for (int i = 0; i < 64 && finished.empty(); ++i) {
        center->processMessage();
    }
    EXPECT_EQ(finished, std::vector<uint8_t>{3});

    // A fade time of 0 still marks, sends as a fade and finishes, without waiting.
    manager()->getOutputGroup(SScreenGroupId(3))->getFade()->SetFadeinFadeoutTime(0);
    // Drops the events of the first fade, so the comparison below sees only what the second start
    // did.
    m_events.clear();
    CFadeProcess::msgFadeStartup(start);
    EXPECT_EQ(events(), (std::vector<std::string>{"send 3 fade"}));
}

TEST_F(FadeProcess, ADisabledFadeIsSentDirectlyAndAMissingScreenIsIgnored)
{
    screenWithFade(4, 0, 700);
    // Would record a wait if there were one. Its absence from the events shows that the 700 ms of
    // a disabled fade are not used.
    CFadeProcess::setWaitForTesting([&](uint16_t ms) { record("wait " + std::to_string(ms)); });
    Msg::SGroupFadeStart start{SScreenGroupId(4)};
    CFadeProcess::msgFadeStartup(start);
    // Screen 9 was not created, so this start must add no event.
    Msg::SGroupFadeStart missing{SScreenGroupId(9)};
    CFadeProcess::msgFadeStartup(missing);
    EXPECT_EQ(events(), (std::vector<std::string>{"send 4 direct"}));
    EXPECT_FALSE(CFadeProcess::isWorking(SScreenGroupId(4)));
}

TEST_F(FadeProcess, FadesPublishedTogetherRunOneAfterTheOther)
{
    screenWithFade(1, 1, 200);
    screenWithFade(2, 1, 300);
    CFadeProcess::setWaitForTesting([&](uint16_t ms) { record("wait " + std::to_string(ms)); });
    // Only the address matters: it names the subscriber, so that the same subscription can be
    // removed below.
    int owner = 0;
    SelfMessager::subcribeObj<Msg::SGroupFadeStart>(
        "MSG_Fade_Startup", SMsgObj<Msg::SGroupFadeStart>{SMsgObjPriority{2, 2}, &owner, CFadeProcess::msgFadeStartup});
    SelfMessager::publish("MSG_Fade_Startup", Msg::SGroupFadeStart{SScreenGroupId(1)});
    SelfMessager::publish("MSG_Fade_Startup", Msg::SGroupFadeStart{SScreenGroupId(2)});
    const bool done = waitForEvents(4);
    // Unsubscribing comes before the ASSERT, because a failed ASSERT leaves the test at once and
    // would keep a subscription that points to the local owner.
    SelfMessager::unSubscribe<Msg::SGroupFadeStart>("MSG_Fade_Startup", {{}, &owner, {}});
    ASSERT_TRUE(done);
    // If the two fades overlapped, "send 2 fade" could stand before "wait 200".
    EXPECT_EQ(events(), (std::vector<std::string>{"send 1 fade", "wait 200", "send 2 fade", "wait 300"}));
}

}  // namespace
