/*
 * Runs the LAN, SPI and IIC output threads against a fake environment and checks which frames
 * leave, in what order and at what time. A test builds wrappers, queues them through
 * setOutputFrame, lets the worker hand them to the environment, then compares the recorded keys,
 * bytes or log lines. Two clocks are involved: the environment's clock drives the pacing of
 * frames, while the clock inside Controlled drives the timer that restores detection mode. Where
 * several frames must be queued together, a test first holds one frame in the link, queues the
 * others and then releases it. To show that a frame stays back, a test lets the worker poll many
 * times before it looks at the record.
 */
#include "core/output/CArmIICOutputThread.h"
#include "core/output/CFpgaLanOutputThread.h"
#include "core/output/CFpgaSpiOutputThread.h"
#include "core/output/COutputBaseFrame.h"
#include "core/output/OutputTestSupport.h"
#include "module/base/simulator/CDeviceSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace outputtest;

namespace {

// The FPGA LAN thread with a device model and a timer clock of the test's own.
template <typename Base>
class Controlled : public Base {
public:
    explicit Controlled(IOutputEnvironment& environment) : Base(environment) {}
    // The worker and the timer thread call the overrides below: both stop
    // before this class goes.
    ~Controlled() override
    {
        this->exitTimerThread();
        this->releaseThread();
    }

    // Gives a board type the family value that getBoardSetOfType later reports. It takes the lock
    // because a running worker may look the map up while the test fills it.
    void setBoardSet(uint8_t boardType, int boardSet)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_boardSets[boardType] = boardSet;
    }

    // Moves only the timer clock. The pacing clock is set separately through the environment, so
    // advancing one has no effect on the other.
    void setTimerNow(int64_t us) { m_timerNow = us; }

    // Waits until the timer service has read its clock `ticks` more times: the
    // tick that read it `ticks` - 1 times after the call has run completely.
    bool waitForTimerTicks(uint64_t ticks)
    {
        const uint64_t since = m_timerReads;
        return spinUntil([&] { return m_timerReads >= since + ticks; });
    }

protected:
    // Answers from the test's own map. A type that was not registered yields 0, which is what the
    // gate board gets in the broadcast test.
    int getBoardSetOfType(uint8_t boardType) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_boardSets.find(boardType);
        return it != m_boardSets.end() ? it->second : 0;
    }

    int64_t nowUs() const override
    {
        // The time is read before the read is counted, so the first read counted after setTimerNow
        // may still carry the old time. That is why the tests wait for three ticks: the first may
        // be stale, the second sees the new time, and the third shows that the second has
        // finished.
        const int64_t now = m_timerNow;
        ++m_timerReads;
        return now;
    }

private:
    // Guards m_boardSets only; the two timer values are atomics and are used without it.
    std::mutex m_mutex;
    std::map<uint8_t, int> m_boardSets;
    std::atomic<int64_t> m_timerNow{0};
    // Mutable because nowUs is const yet has to count its calls.
    mutable std::atomic<uint64_t> m_timerReads{0};
};

using LanThread = Controlled<CFpgaLanOutputThread>;
using SpiThread = Controlled<CFpgaSpiOutputThread>;
using IicThread = Controlled<CArmIICOutputThread>;

// A frame that reports its send progress.
class ProgressFrame : public COutputSerialFrame {
public:
    using COutputSerialFrame::COutputSerialFrame;
    // Switches on progress counting for a serial frame, which getSendProgress then reports as a
    // percentage of the frame's own wrappers.
    bool IsNeedCalProgress() const override { return true; }
};

// Board type and chip of a destination. Together with the slot passed to wrapper(), they decide
// which frames share a queue and wait for each other.
struct Target {
    uint8_t boardType;
    uint8_t chip;
};

constexpr Target kInput{Board_HDMIx4In, 0};
constexpr Target kOutput{Board_RJ45x8Netport, 0};
constexpr Target kBack{Board_Back, 0};
// Keeps the worker busy while a test queues frames that must leave together.
constexpr Target kGate{Board_Audio, 0};

// The threads are locals of the test bodies, so they are destroyed before the fixture's
// environment and logs, which they use until they stop. Keep it so when adding a thread.
class FpgaOutputThreadTest : public ::testing::Test {
protected:
    // Builds a 64-byte frame for the target and slot. Both intervals are in microseconds: interval
    // is the time a frame reserves for itself, previousInterval an extra wait before it. The
    // rising timeStamp comes from a plain counter, so call this from the test thread only.
    std::shared_ptr<SFrameWrapper> wrapper(Target target, uint16_t slot, uint32_t interval = 0,
                                           uint32_t previousInterval = 0,
                                           EFrameChannelType channel = FrameChannelType_ATF_LAN)
    {
        auto w = makeWrapper(channel, 64);
        w->timeStamp = ++m_sequence;
        w->boardType = static_cast<ESubBoardID>(target.boardType);
        w->unsharedBandwithChipIdx = target.chip;
        w->slot = slot;
        w->interval = CframeIntervalUs(interval);
        w->previousInterval = CframeIntervalUs(previousInterval);
        return w;
    }

    // Changes the given wrapper and returns the same pointer, so the caller can nest it around
    // wrapper() and still use the key afterwards.
    std::shared_ptr<SFrameWrapper> withControl(std::shared_ptr<SFrameWrapper> w, EFrameControlType type)
    {
        w->ctlType = type;
        return w;
    }

    // Puts a single wrapper into a queueable frame. The wrapper stays shared, so the test can keep
    // it and compare its key later.
    static std::shared_ptr<COutputRawFrame> raw(const std::shared_ptr<SFrameWrapper>& w)
    {
        return std::make_shared<COutputRawFrame>(w);
    }

    // Holds a frame in the link, queues it and waits until the worker sits in
    // its send.
    void holdInFlight(CBaseOutputThread& thread, const std::shared_ptr<SFrameWrapper>& w)
    {
        // The hold must be in place before the frame is queued, or a running worker could send it
        // straight through. The environment records a send when it begins, so the count rises
        // while the frame is still held.
        environment.hold(w->frameKey);
        const std::size_t before = environment.sent().size();
        thread.setOutputFrame(raw(w));
        // A fatal assertion returns only from this helper; the calling test body carries on after
        // a failure here.
        ASSERT_TRUE(environment.waitForSent(before + 1));
    }

    // Lets the worker poll its pacing many times at the current clock.
    void settle() { ASSERT_TRUE(environment.waitForClockReads(environment.clockReads(), 200)); }

    std::vector<uint64_t> keys(std::initializer_list<std::shared_ptr<SFrameWrapper>> wrappers)
    {
        std::vector<uint64_t> result;
        for (const auto& w : wrappers) {
            result.push_back(w->frameKey);
        }
        return result;
    }

    // Builds the text waitFrameSent logs for one check: true when the frame is gone, false while
    // it is still queued or in flight.
    static std::string waitLine(bool gone, uint64_t key)
    {
        return "CFpgaLanOutputThread::waitFrameSent " + std::string(gone ? "true " : "false ") + std::to_string(key);
    }

    // Declared first: outlives the threads that log into it.
    LogCapture logs;
    FakeOutputEnvironment environment;
    uint64_t m_sequence = 0;
};

}  // namespace

// Checks that a wait belongs to one slot of one target. With the clock at 1000, c has no interval
// and leaves at once, e is due at 1000 + 2000 + 1000 = 4000, and a at 1000 + 10000 = 11000. Frame
// b shares a's slot and follows at 11000 + 10000 + 500 = 21500.
TEST_F(FpgaOutputThreadTest, FramesArePacedPerTargetAndSlot)
{
    LanThread thread(environment);
    environment.setNow(1000);

    // The first frame of a target waits its own interval; a frame for another
    // slot of that target, and frames of other targets, go meanwhile.
    auto a = wrapper(kInput, 3, 10000);
    auto b = wrapper(kInput, 3, 0, 500);
    auto c = wrapper(kInput, 4);
    auto e = wrapper(kOutput, 1, 2000, 1000);
    // All four are queued before the worker starts, so it first sees them together at clock 1000
    // and the due times do not depend on thread timing.
    for (const auto& w : {a, b, c, e}) {
        thread.setOutputFrame(raw(w));
    }
    thread.initThread();
    ASSERT_TRUE(environment.waitForSent(1));
    settle();
    EXPECT_EQ(environment.sentKeys(), keys({c}));

    // Each due time is tried one microsecond early and then exactly, so a wait that is off by one
    // in either direction fails.
    const struct {
        uint64_t now;
        std::vector<uint64_t> sent;
    } steps[] = {
        {3999, keys({c})},
        {4000, keys({c, e})},
        {10999, keys({c, e})},
        {11000, keys({c, e, a})},
        // b waits for a's interval from the moment a left, plus its own extra.
        {21499, keys({c, e, a})},
        {21500, keys({c, e, a, b})},
    };
    for (const auto& step : steps) {
        environment.setNow(step.now);
        ASSERT_TRUE(environment.waitForSent(step.sent.size())) << step.now;
        // After the fourth frame nothing is left to pace, so there is no polling of the clock for
        // settle to wait on.
        if (step.sent.size() < 4) {
            settle();
        }
        EXPECT_EQ(environment.sentKeys(), step.sent) << step.now;
    }
}

// Slot 0xFFFF addresses all slots. Such a frame has to wait until the busiest slot of its own
// target is free, and afterwards its interval blocks the slots of the input and output cards,
// including those of targets it was not sent to.
TEST_F(FpgaOutputThreadTest, AllSlotsFrameWaitsForItsTargetAndKeepsCardsBusy)
{
    LanThread thread(environment);
    thread.setBoardSet(kInput.boardType, BoardSet_Input);
    thread.setBoardSet(kOutput.boardType, BoardSet_Output);
    thread.setBoardSet(kBack.boardType, BoardSet_Back);
    environment.setNow(0);

    auto x1 = wrapper(kInput, 1, 5000);
    auto x2 = wrapper(kInput, 2, 8000);
    auto y1 = wrapper(kOutput, 1);
    auto z1 = wrapper(kBack, 1);
    for (const auto& w : {x1, x2, y1, z1}) {
        thread.setOutputFrame(raw(w));
    }
    thread.initThread();
    // Frame x1 is the first of its target and waits its 5000. Frame x2 goes at once despite its
    // 8000 because it is for another slot; its interval only keeps slot 2 busy afterwards.
    ASSERT_TRUE(environment.waitForSent(3));
    // Their reports read the clock after they left: let them finish first.
    settle();
    environment.setNow(5000);
    ASSERT_TRUE(environment.waitForSent(4));
    EXPECT_EQ(environment.sentKeys(), keys({x2, y1, z1, x1}));

    // Slot 1 of the input card is busy until 10000, slot 2 until 8000.
    auto all = wrapper(kInput, 0xFFFF, 3000);
    thread.setOutputFrame(raw(all));
    settle();
    environment.setNow(9999);
    settle();
    EXPECT_EQ(environment.sent().size(), 4u);
    // Slot 1 frees at 5000 + 5000 = 10000, later than slot 2 at 8000, so the broadcast leaves now
    // and its 3000 keeps the cards busy until 13000.
    environment.setNow(10000);
    ASSERT_TRUE(environment.waitForSent(5));

    // Every slot of the input and output cards now waits the broadcast's
    // interval; the back board is no card of those families.
    auto gate = wrapper(kGate, 1);
    holdInFlight(thread, gate);
    auto x3 = wrapper(kInput, 2);
    auto y2 = wrapper(kOutput, 1);
    auto z2 = wrapper(kBack, 1);
    for (const auto& w : {x3, y2, z2}) {
        thread.setOutputFrame(raw(w));
    }
    environment.release(gate->frameKey);
    // Five frames had left, the gate is the sixth, and z2 the seventh because the back board is
    // not blocked. Frames x3 and y2 have no interval of their own, so only the broadcast can be
    // holding them.
    ASSERT_TRUE(environment.waitForSent(7));
    environment.setNow(12999);
    settle();
    EXPECT_EQ(environment.sentKeys(), keys({x2, y1, z1, x1, all, gate, z2}));
    environment.setNow(13000);
    ASSERT_TRUE(environment.waitForSent(9));
    // Both are due at once; the clock may move between their checks.
    auto sent = environment.sentKeys();
    // Only the last two entries are sorted; the first seven must match in order. The expected list
    // names x3 before y2, so this relies on x3 having the smaller key.
    std::sort(sent.begin() + 7, sent.end());
    EXPECT_EQ(sent, keys({x2, y1, z1, x1, all, gate, z2, x3, y2}));
}

// A frame with priority 4, queued last, leaves before two ordinary frames of the same slot, which
// keep their order. The frame already in flight is not interrupted.
TEST_F(FpgaOutputThreadTest, PriorityFramesOvertakeTheirSlotQueue)
{
    LanThread thread(environment);
    thread.initThread();
    auto busy = wrapper(kInput, 1);
    holdInFlight(thread, busy);

    auto p1 = wrapper(kOutput, 1);
    auto p2 = wrapper(kOutput, 1);
    auto urgent = wrapper(kOutput, 1);
    urgent->priority = 4;
    for (const auto& w : {p1, p2, urgent}) {
        thread.setOutputFrame(raw(w));
    }
    environment.release(busy->frameKey);
    ASSERT_TRUE(environment.waitForSent(4));
    EXPECT_EQ(environment.sentKeys(), keys({busy, urgent, p1, p2}));
}

// Detection frames are checked twice: when they are queued and again when their turn comes. The
// number ending the refusal text tells whether a transparent frame was present, which separates
// that refusal from one caused by the mode.
TEST_F(FpgaOutputThreadTest, DetectionFramesStayAwayFromTransparentTraffic)
{
    LanThread thread(environment);
    thread.initThread();
    const std::string refusedAtQueue = "discard cd frame  incompatibleWithAutoDetectRcvFrames exists: ";

    // Refused while a transparent frame is in flight, queued again once it
    // has been reported sent.
    auto transparent = withControl(wrapper(kOutput, 1), FrameControlType_TRANSPARENT_RCV);
    holdInFlight(thread, transparent);
    thread.setOutputFrame(raw(withControl(wrapper(kInput, 1), FrameControlType_DETECTRCV_AUTOMATIC)));
    // The refusal is logged inside setOutputFrame on the calling thread, so it can be counted
    // without waiting.
    EXPECT_EQ(logs.count(spdlog::level::debug, refusedAtQueue + "1"), 1u);
    environment.release(transparent->frameKey);
    // Releasing the link is not enough. The transparent frame counts until the worker has reported
    // it sent, and a detection frame queued before that would be refused again.
    ASSERT_TRUE(logs.waitFor(spdlog::level::debug, "CFpgaLanOutputThread/outputFrameSent ccFrames: 0"));
    auto detect = withControl(wrapper(kInput, 1), FrameControlType_DETECTRCV_AUTOMATIC);
    thread.setOutputFrame(raw(detect));
    ASSERT_TRUE(environment.waitForSent(2));
    EXPECT_EQ(environment.sentKeys(), keys({transparent, detect}));

    // Admitted, but a transparent frame queued behind it drops it at its turn.
    auto busy = wrapper(kInput, 2);
    holdInFlight(thread, busy);
    auto early = withControl(wrapper(kOutput, 2), FrameControlType_DETECTRCV_AUTOMATIC);
    auto later = withControl(wrapper(kOutput, 3), FrameControlType_TRANSPARENT_RCV);
    thread.setOutputFrame(raw(early));
    thread.setOutputFrame(raw(later));
    environment.release(busy->frameKey);
    ASSERT_TRUE(environment.waitForSent(4));
    EXPECT_EQ(environment.sentKeys(), keys({transparent, detect, busy, later}));
    EXPECT_EQ(logs.count(spdlog::level::debug, "CFpgaLanOutputThread isToDiscard discard: "), 1u);

    // In the incompatible mode every detection frame is refused.
    thread.waitFrameSent(later->frameKey, 1, 5000);
    thread.setOthToRcvMode(OTH_INCOMPATIBLE_AUTODETECT_RCV);
    thread.setOutputFrame(raw(withControl(wrapper(kInput, 1), FrameControlType_DETECTRCV_AUTOMATIC)));
    // The 0 shows that no transparent frame was left, so the mode alone caused this refusal. The
    // waitFrameSent call above makes sure of that; otherwise the text could end in 1.
    EXPECT_EQ(logs.count(spdlog::level::debug, refusedAtQueue + "0"), 1u);
}

// Uses the timer clock only. The worker is not started, because queueing a transparent frame is
// enough to start the timer.
TEST_F(FpgaOutputThreadTest, DetectionModeReturnsSixSecondsAfterTheLastTransparentFrame)
{
    LanThread thread(environment);
    const std::string timeOut = "CFpgaLanOutputThread/timerEvent CC TIME OUT: enter auto detect mode";
    const std::string backToAuto =
        "CFpgaLanOutputThread setOthToRcvMode: from OTH_INCOMPATIBLE_AUTODETECT_RCV to OTH_AUTODETECT_RCV";

    // The awaited log line names both modes, so the thread must be in the incompatible mode before
    // the timer fires. The second round sets it again for the same reason.
    thread.setOthToRcvMode(OTH_INCOMPATIBLE_AUTODETECT_RCV);
    thread.setOutputFrame(raw(withControl(wrapper(kOutput, 1), FrameControlType_TRANSPARENT_RCV)));
    EXPECT_EQ(logs.count(spdlog::level::debug, "CFpgaLanOutputThread/setDelayToAutoDetectTimer startTimer"), 1u);

    thread.setTimerNow(5'999'000);
    ASSERT_TRUE(thread.waitForTimerTicks(3));
    EXPECT_EQ(logs.count(spdlog::level::debug, timeOut), 0u);
    thread.setTimerNow(6'000'000);
    ASSERT_TRUE(logs.waitFor(spdlog::level::debug, backToAuto));
    EXPECT_EQ(logs.count(spdlog::level::debug, timeOut), 1u);

    // The timer fires once; the next transparent frame restarts it from now.
    thread.setTimerNow(12'500'000);
    ASSERT_TRUE(thread.waitForTimerTicks(3));
    // At 12.5 seconds a repeating timer would have fired again at 12, so a count of 1 proves that
    // it stopped after the first time.
    EXPECT_EQ(logs.count(spdlog::level::debug, timeOut), 1u);
    thread.setOthToRcvMode(OTH_INCOMPATIBLE_AUTODETECT_RCV);
    thread.setOutputFrame(raw(withControl(wrapper(kOutput, 1), FrameControlType_TRANSPARENT_RCV)));
    EXPECT_EQ(logs.count(spdlog::level::debug, "CFpgaLanOutputThread/setDelayToAutoDetectTimer restartTimer"), 1u);
    thread.setTimerNow(18'499'000);
    ASSERT_TRUE(thread.waitForTimerTicks(3));
    EXPECT_EQ(logs.count(spdlog::level::debug, timeOut), 1u);
    // The restart happened at 12.5 seconds, so the next return is due at 12.5 + 6 = 18.5 seconds.
    thread.setTimerNow(18'500'000);
    // The line was already logged in the first round, so waiting for its mere presence would
    // return at once; the count has to reach 2.
    ASSERT_TRUE(spinUntil([&] { return logs.count(spdlog::level::debug, backToAuto) == 2; }));
    EXPECT_EQ(logs.count(spdlog::level::debug, timeOut), 2u);
}

// Modes 0 and 1 have names. Values on either side of that range give an empty string and one
// critical log line per call.
TEST_F(FpgaOutputThreadTest, ModeNames)
{
    LanThread thread(environment);
    EXPECT_EQ(thread.fpgaLanOutputToRcvEnumToString(0), "OTH_AUTODETECT_RCV");
    EXPECT_EQ(thread.fpgaLanOutputToRcvEnumToString(1), "OTH_INCOMPATIBLE_AUTODETECT_RCV");
    EXPECT_EQ(logs.count(spdlog::level::critical, "Param not valid"), 0u);
    for (int invalid : {2, -1}) {
        EXPECT_EQ(thread.fpgaLanOutputToRcvEnumToString(invalid), "") << invalid;
    }
    EXPECT_EQ(
        logs.count(spdlog::level::critical, "CFpgaLanOutputThread/fpgaLanOutputToRcvEnumToString: Param not valid"),
        2u);
}

TEST_F(FpgaOutputThreadTest, WaitFrameSentWaitsForQueuedAndInFlightFrames)
{
    LanThread thread(environment);
    thread.initThread();
    auto inFlight = wrapper(kInput, 1);
    holdInFlight(thread, inFlight);
    auto queued = wrapper(kInput, 1);
    thread.setOutputFrame(raw(queued));

    // Still in flight: every check sees it, the last one gives up.
    thread.waitFrameSent(inFlight->frameKey, 0, 3);
    // The last argument counts the retries after the first check, so 3 gives four log lines here
    // and 2 gives three below.
    EXPECT_EQ(logs.count(spdlog::level::info, waitLine(false, inFlight->frameKey)), 4u);
    // Still queued: not sent either.
    thread.waitFrameSent(queued->frameKey, 0, 2);
    EXPECT_EQ(logs.count(spdlog::level::info, waitLine(false, queued->frameKey)), 3u);
    // Unknown to the thread: gone at the first check.
    const uint64_t unknown = wrapper(kInput, 1)->frameKey;
    // This wrapper was never queued, so waitFrameSent treats it as gone and stops after one check
    // instead of using its retries.
    thread.waitFrameSent(unknown, 0, 3);
    EXPECT_EQ(logs.count(spdlog::level::info, waitLine(true, unknown)), 1u);
    EXPECT_EQ(logs.count(spdlog::level::info, waitLine(false, unknown)), 0u);

    environment.release(inFlight->frameKey);
    thread.waitFrameSent(queued->frameKey, 1, 5000);
    // How many checks fail before the frame leaves depends on timing, so only the single closing
    // true line is counted.
    ASSERT_EQ(logs.count(spdlog::level::info, waitLine(true, queued->frameKey)), 1u);
    EXPECT_EQ(environment.sentKeys(), keys({inFlight, queued}));
}

// Three frames share composite type 5 and wait behind a held frame. When their turn comes the two
// older ones are dropped and the third leaves.
TEST_F(FpgaOutputThreadTest, OnlyTheNewestFrameOfACompositeTypeLeaves)
{
    LanThread thread(environment);
    thread.initThread();
    auto busy = wrapper(kInput, 1);
    holdInFlight(thread, busy);

    std::vector<std::shared_ptr<SFrameWrapper>> family;
    for (int i = 0; i < 3; ++i) {
        family.push_back(wrapper(kOutput, 1));
        auto frame = raw(family.back());
        frame->setCpFrameType(static_cast<_eFrameCompositeType>(5));
        thread.setOutputFrame(frame);
    }
    environment.release(busy->frameKey);
    // Wait until the type has no frames left before queueing the next one. That frame uses the
    // same slot, so an older frame that wrongly survived would show up ahead of it in the record.
    ASSERT_TRUE(logs.waitFor(spdlog::level::debug, "m_cpTypeFrames: type = 5, cnt = 0"));
    auto after = wrapper(kOutput, 1);
    thread.setOutputFrame(raw(after));
    ASSERT_TRUE(environment.waitForSent(3));
    EXPECT_EQ(environment.sentKeys(), keys({busy, family[2], after}));
}

// The progress frame is queued after another frame but leaves first, and its four pieces go out
// without that frame slipping in between them.
TEST_F(FpgaOutputThreadTest, ProgressFramesLeaveAloneAndCountTheirOwnWrappers)
{
    LanThread thread(environment);
    thread.initThread();
    auto busy = wrapper(kInput, 1);
    holdInFlight(thread, busy);

    auto other = wrapper(kOutput, 2);
    thread.setOutputFrame(raw(other));
    FrameWrapperList pieces;
    for (int i = 0; i < 4; ++i) {
        pieces.push_back(wrapper(kOutput, 1));
    }
    const auto third = *std::next(pieces.begin(), 2);
    auto progress = std::make_shared<ProgressFrame>(pieces);
    environment.hold(third->frameKey);
    thread.setOutputFrame(progress);

    environment.release(busy->frameKey);
    // Four sends are the held frame and three pieces. The third piece is still in the link, so two
    // of four are done and progress reads 50; the held frame is not counted.
    ASSERT_TRUE(environment.waitForSent(4));
    EXPECT_EQ(progress->getSendProgress(), 50u);
    EXPECT_TRUE(progress->getCpFrame()->GetAutoSendProgressThreadStart());

    environment.release(third->frameKey);
    // The sixth send is the other frame. It begins only after the last piece has been reported, so
    // progress must already be 100.
    ASSERT_TRUE(environment.waitForSent(6));
    std::vector<uint64_t> expected = {busy->frameKey};
    for (const auto& piece : pieces) {
        expected.push_back(piece->frameKey);
    }
    expected.push_back(other->frameKey);
    EXPECT_EQ(environment.sentKeys(), expected);
    EXPECT_EQ(progress->getSendProgress(), 100u);
}

// Calls send directly on the test thread, without a worker. A LAN delay frame pauses for 3000 +
// 2000 = 5000 and writes nothing; a null wrapper is only logged.
TEST_F(FpgaOutputThreadTest, LanDelayFramesOnlyPause)
{
    LanThread thread(environment);
    auto delay = wrapper(kInput, 1, 3000, 2000);
    delay->isDelayFrame = 1;
    thread.send(delay);
    thread.send(nullptr);
    EXPECT_TRUE(environment.sent().empty());
    EXPECT_EQ(logs.count(spdlog::level::info, "sfw->isDelayFrame 5000"), 1u);
    EXPECT_EQ(logs.count(spdlog::level::warn, "CBaseOutputThread/send sfw not valid"), 1u);
}

// Calls send directly with one wrapper per case. A frame of 1 to 3456 bytes on the SPI channel is
// written unchanged; the other cases write nothing and log one line.
TEST_F(FpgaOutputThreadTest, SpiSendWritesOnlyWhatTheLinkTakes)
{
    SpiThread thread(environment);
    const std::string refused = "CFpgaSpiOutputThread::send frame ";
    // One send and its outcome. The level and log fields matter only when written is false; the
    // written cases leave the log empty.
    struct Case {
        const char* name;
        EFrameChannelType channel;
        std::size_t size;
        uint32_t interval;
        uint32_t previousInterval;
        uint8_t isDelayFrame;
        bool written;
        spdlog::level::level_enum level;
        std::string log;
    };
    const Case cases[] = {
        {"ordinary", FrameChannelType_ATF_SPI, 64, 0, 0, 0, true, spdlog::level::off, ""},
        {"longest", FrameChannelType_ATF_SPI, 3456, 0, 0, 0, true, spdlog::level::off, ""},
        {"too long", FrameChannelType_ATF_SPI, 3457, 0, 0, 0, false, spdlog::level::err, refused},
        // Cut to 16 bits it would look like a short frame.
        {"beyond 16 bits", FrameChannelType_ATF_SPI, 65536 + 64, 0, 0, 0, false, spdlog::level::err, refused},
        {"no bytes", FrameChannelType_ATF_SPI, 0, 0, 0, 0, false, spdlog::level::err, refused},
        {"other channel", FrameChannelType_ATF_LAN, 64, 0, 0, 0, false, spdlog::level::warn,
         "CFpgaSpiOutputThread::send sfw not valid"},
        // Each interval is cut to whole milliseconds on its own: 2 + 1.
        {"delay", FrameChannelType_ATF_SPI, 64, 2500, 1900, 1, false, spdlog::level::info,
         "CFpgaSpiOutputThread::send isDelayFrame interval3 "},
    };
    for (const auto& c : cases) {
        auto w = makeWrapper(c.channel, c.size);
        w->interval = CframeIntervalUs(c.interval);
        w->previousInterval = CframeIntervalUs(c.previousInterval);
        w->isDelayFrame = c.isDelayFrame;
        const std::size_t writesBefore = environment.spiWrites().size();
        // Several cases produce the same refusal text and the log is kept across them, so each
        // compares with the count before its own send.
        const std::size_t logsBefore = c.log.empty() ? 0 : logs.count(c.level, c.log);
        thread.send(w);
        const auto writes = environment.spiWrites();
        if (c.written) {
            ASSERT_EQ(writes.size(), writesBefore + 1) << c.name;
            EXPECT_EQ(writes.back().bytes, std::vector<uint8_t>(w->data.get(), w->data.get() + c.size)) << c.name;
        } else {
            EXPECT_EQ(writes.size(), writesBefore) << c.name;
            EXPECT_EQ(logs.count(c.level, c.log), logsBefore + 1) << c.name;
        }
    }
    // SPI output is recorded in spiWrites, not in sent, so the latter stays empty even though two
    // frames were written.
    EXPECT_TRUE(environment.sent().empty());
}

// Runs once with a size that fits and once with 4000 bytes, which is refused. The second frame
// shows whether the first one's interval of 10000 was charged to the slot.
TEST_F(FpgaOutputThreadTest, SpiFrameRefusedForItsSizeIsReportedNotSent)
{
    // A refused frame keeps nobody waiting for its interval; a written one does.
    for (const std::size_t size : {std::size_t{64}, std::size_t{4000}}) {
        // Each pass gets its own environment, so the clock and the write count start afresh. It is
        // declared before the thread and therefore outlives it.
        FakeOutputEnvironment spiEnvironment;
        SpiThread thread(spiEnvironment);
        spiEnvironment.setNow(1000);
        thread.initThread();

        auto first = wrapper(kInput, 3, 10000, 0, FrameChannelType_ATF_SPI);
        first->setData(std::vector<uint8_t>(size, 0x11).data(), size);
        thread.setOutputFrame(raw(first));
        // Its wait starts at the first look.
        ASSERT_TRUE(spiEnvironment.waitForClockReads(0, 2));
        // The first look was at 1000, so the frame is due at 1000 + 10000 = 11000. Moving the
        // clock before that look would start the wait later and shift the due time.
        spiEnvironment.setNow(11000);
        if (size <= CFpgaSpiOutputThread::kMaxSpiFrameLength) {
            ASSERT_TRUE(spiEnvironment.waitForSpiWrites(1));
        } else {
            ASSERT_TRUE(logs.waitFor(spdlog::level::warn, "CFpgaSpiOutputThread::outputFrameSent frame " +
                                                              std::to_string(first->frameKey) + " was not sent"));
        }
        const std::size_t written = spiEnvironment.spiWrites().size();

        auto next = wrapper(kInput, 3, 0, 0, FrameChannelType_ATF_SPI);
        next->setData(std::vector<uint8_t>(8, 0x22).data(), 8);
        thread.setOutputFrame(raw(next));
        if (size <= CFpgaSpiOutputThread::kMaxSpiFrameLength) {
            ASSERT_TRUE(spiEnvironment.waitForClockReads(spiEnvironment.clockReads(), 200));
            EXPECT_EQ(spiEnvironment.spiWrites().size(), written) << size;
            // The written frame left at 11000 and reserves 10000, so the next one goes at 21000.
            // After a refusal the clock stays at 11000 and the next frame must leave without any
            // advance.
            spiEnvironment.setNow(21000);
        }
        ASSERT_TRUE(spiEnvironment.waitForSpiWrites(written + 1)) << size;
        EXPECT_EQ(spiEnvironment.spiWrites().back().bytes, std::vector<uint8_t>(8, 0x22)) << size;
    }
}

// Queues a transparent frame and then a detection frame for the same slot, a pair the LAN thread
// would not let through while the first is pending. Here both leave in order and nothing is logged
// as discarded.
TEST_F(FpgaOutputThreadTest, SpiAndIicThreadsNeverDropDetectionFrames)
{
    SpiThread spi(environment);
    IicThread iic(environment);
    spi.initThread();
    iic.initThread();

    auto spiTransparent =
        withControl(wrapper(kInput, 1, 0, 0, FrameChannelType_ATF_SPI), FrameControlType_TRANSPARENT_RCV);
    auto spiDetect =
        withControl(wrapper(kInput, 1, 0, 0, FrameChannelType_ATF_SPI), FrameControlType_DETECTRCV_AUTOMATIC);
    // SPI writes are compared by their bytes, so this frame gets contents that set it apart from
    // the transparent one.
    spiDetect->setData(std::vector<uint8_t>(4, 0x33).data(), 4);
    spi.setOutputFrame(raw(spiTransparent));
    spi.setOutputFrame(raw(spiDetect));
    ASSERT_TRUE(environment.waitForSpiWrites(2));
    EXPECT_EQ(environment.spiWrites().back().bytes, std::vector<uint8_t>(4, 0x33));

    auto iicTransparent =
        withControl(wrapper(kInput, 1, 0, 0, FrameChannelType_IIC7), FrameControlType_TRANSPARENT_RCV);
    auto iicDetect = withControl(wrapper(kInput, 1, 0, 0, FrameChannelType_IIC7), FrameControlType_DETECTRCV_AUTOMATIC);
    iic.setOutputFrame(raw(iicTransparent));
    iic.setOutputFrame(raw(iicDetect));
    ASSERT_TRUE(environment.waitForSent(2));
    EXPECT_EQ(environment.sentKeys(), keys({iicTransparent, iicDetect}));
    EXPECT_EQ(logs.count(spdlog::level::debug, "discard"), 0u);
}

// Unlike the LAN and SPI threads, this one writes a delay frame to the link like an ordinary
// frame. A frame of another channel and a null wrapper are refused with the same warning, hence a
// count of 2.
TEST_F(FpgaOutputThreadTest, IicSendWritesDelayFramesAndRefusesOtherChannels)
{
    IicThread thread(environment);
    auto delay = wrapper(kInput, 1, 3000, 2000, FrameChannelType_IIC7);
    delay->isDelayFrame = 1;
    thread.send(delay);
    thread.send(wrapper(kInput, 1, 0, 0, FrameChannelType_ATF_LAN));
    thread.send(nullptr);
    EXPECT_EQ(environment.sentKeys(), keys({delay}));
    EXPECT_EQ(logs.count(spdlog::level::warn, "CArmIICOutputThread::send sfw not valid"), 2u);
}
