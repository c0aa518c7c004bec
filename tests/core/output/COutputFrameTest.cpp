/*
 * Drives output frames on the test's own thread and checks what they hand to an output thread, in
 * what order, and what they report. A send test builds wrappers with fpgaWrapper, puts them in a
 * serial or parallel batch and passes the scripted thread to its send; the batch calls back into
 * that thread, which answers from its public fields and records the keys it saw. The script has to
 * be set before send, which returns once the batch is through. The other tests ask frames directly
 * about their text, order, progress, type and filtering.
 */
#include "core/output/CBaseOutputThread.h"
#include "core/output/COutputBaseFrame.h"
#include "core/output/OutputTestSupport.h"
#include "runtime/utils/CDictUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

using namespace outputtest;

namespace {

// A thread that is never started: frames call it on the test's thread, and
// the test decides when a frame may go and which frames are dropped.
class ScriptedThread : public CBaseOutputThread {
public:
    explicit ScriptedThread(IOutputEnvironment& environment) : CBaseOutputThread(environment) {}

    // Read by a batch between items: 0 makes it stop before the next one, 1 lets it go on.
    uint8_t getOutputState() override { return state; }
    bool isTimeToSend(const std::shared_ptr<COutputBaseFrame>& frame) override
    {
        // Counted before the script is asked, so a script that looks at polls sees the current
        // call included.
        ++polls[frame->frameKey()];
        return timeToSend ? timeToSend(frame) : true;
    }
    bool isToDiscard(const std::shared_ptr<COutputBaseFrame>& frame) override
    {
        return discard.count(frame->frameKey()) != 0;
    }
    void send(const std::shared_ptr<SFrameWrapper>& wrapper) override
    {
        sent.push_back(wrapper->frameKey);
        if (afterSend) {
            afterSend();
        }
    }
    // Pieces of a batch are gone once it has sent them: keep their keys.
    void outputFrameSent(COutputBaseFrame* frame) override
    {
        reported.push_back(frame);
        reportedKeys.push_back(frame->frameKey());
    }

    uint8_t state = 1;
    std::function<bool(const std::shared_ptr<COutputBaseFrame>&)> timeToSend;
    std::function<void()> afterSend;
    std::set<uint64_t> discard;
    std::map<uint64_t, int> polls;
    std::vector<uint64_t> sent;
    // Good for comparing addresses, not for dereferencing: a piece may be destroyed by the time
    // the test looks.
    std::vector<COutputBaseFrame*> reported;
    std::vector<uint64_t> reportedKeys;
};

// Board and chip together name the target, and the slot picks a queue within it. The defaults put
// wrappers on one target, so a test needs to vary just the time stamp and the slot.
std::shared_ptr<SFrameWrapper> fpgaWrapper(uint64_t tm, uint16_t slot, ESubBoardID board = Board_DVIx4In,
                                           uint8_t chip = 1)
{
    auto wrapper = makeWrapper(FrameChannelType_ATF_LAN, 64);
    wrapper->timeStamp = tm;
    wrapper->slot = slot;
    wrapper->boardType = board;
    wrapper->unsharedBandwithChipIdx = chip;
    return wrapper;
}

std::vector<uint64_t> keysOf(const OutputFrameList& frames)
{
    std::vector<uint64_t> keys;
    for (const auto& frame : frames) {
        keys.push_back(frame->frameKey());
    }
    return keys;
}

class OutputFrameTest : public ::testing::Test {
protected:
    FakeOutputEnvironment environment;
    ScriptedThread thread{environment};
};

}  // namespace

TEST_F(OutputFrameTest, EmptyBatchesAnswerFromAnEmptyWrapperAndReportOnce)
{
    std::vector<std::shared_ptr<COutputBaseFrame>> frames = {
        std::make_shared<COutputSerialFrame>(FrameWrapperList{}),
        std::make_shared<COutputParallelFrame>(FrameWrapperList{}),
    };
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame->toString());
        EXPECT_EQ(frame->channelType(), FrameChannelType_UNKNOW);
        EXPECT_EQ(frame->ctlType(), FrameControlType_UNKNOWN);
        EXPECT_EQ(frame->priority(), 1);
        EXPECT_EQ(frame->slot(), 0);
        EXPECT_EQ(frame->boardType(), 0);
        EXPECT_EQ(frame->interval(), 0u);
        ASSERT_NE(frame->getFrameWrapper(), nullptr);
        EXPECT_TRUE(frame->getFrameWrappers().empty());

        thread.reported.clear();
        frame->send(&thread);
        EXPECT_TRUE(thread.sent.empty());
        EXPECT_EQ(thread.reported, std::vector<COutputBaseFrame*>{frame.get()});
    }
}

// A waiting item holds up everything behind it: c is due at once but goes after a's fourth poll,
// because a serial batch does not pass over an item that is merely not due yet. A discarded item
// is passed over.
TEST_F(OutputFrameTest, SerialFrameWaitsForEachItemAndDropsDiscardedOnes)
{
    auto a = fpgaWrapper(1, 0);
    auto b = fpgaWrapper(2, 0);
    auto c = fpgaWrapper(3, 0);
    COutputSerialFrame serial(FrameWrapperList{a, b, c});
    // a is not due for its first three polls; b is dropped by the thread.
    thread.timeToSend = [&](const auto& frame) {
        // The count includes the current poll, so polls 1 to 3 answer false and poll 4 answers
        // true.
        return frame->frameKey() != a->frameKey || thread.polls[a->frameKey] > 3;
    };
    thread.discard = {b->frameKey};

    serial.send(&thread);

    EXPECT_EQ(thread.sent, (std::vector<uint64_t>{a->frameKey, c->frameKey}));
    EXPECT_EQ(thread.polls[a->frameKey], 4);
    EXPECT_EQ(thread.polls[b->frameKey], 1);
    // Every piece that was sent reports itself, then the batch once.
    ASSERT_EQ(thread.reported.size(), 3u);
    EXPECT_EQ(thread.reportedKeys[0], a->frameKey);
    EXPECT_EQ(thread.reportedKeys[1], c->frameKey);
    EXPECT_EQ(thread.reported[2], &serial);
    // The representative still answers once the items are gone.
    EXPECT_EQ(serial.getFrameWrapper(), a);
    EXPECT_TRUE(serial.getFrameWrappers().empty());
}

TEST_F(OutputFrameTest, SerialFrameStopsWithItsThread)
{
    auto a = fpgaWrapper(1, 0);
    auto b = fpgaWrapper(2, 0);
    {
        // Already stopped: nothing goes, the batch still reports.
        COutputSerialFrame serial(FrameWrapperList{a, b});
        thread.state = 0;
        serial.send(&thread);
        EXPECT_TRUE(thread.sent.empty());
        EXPECT_EQ(thread.reported, std::vector<COutputBaseFrame*>{&serial});
    }
    {
        // Stopped while sending: the next item never goes.
        COutputSerialFrame serial(FrameWrapperList{a, b});
        thread.state = 1;
        thread.reported.clear();
        // Runs inside the thread's send, after a has been recorded, so the state changes between
        // the two items.
        thread.afterSend = [&] { thread.state = 0; };
        serial.send(&thread);
        EXPECT_EQ(thread.sent, std::vector<uint64_t>{a->frameKey});
        ASSERT_EQ(thread.reported.size(), 2u);
        EXPECT_EQ(thread.reported[1], &serial);
    }
}

TEST_F(OutputFrameTest, SerialFrameTextAndWrappers)
{
    auto a = fpgaWrapper(5, 0);
    auto b = fpgaWrapper(6, 0);
    auto c = fpgaWrapper(9, 0);
    // Nesting a batch in a batch shows two ways of counting: toString gives the direct pieces,
    // here 2 (the inner batch and the raw frame), while the debug text and getFrameWrappers go
    // down to the wrappers, here 3.
    COutputSerialFrame serial(OutputFrameList{std::make_shared<COutputSerialFrame>(FrameWrapperList{a, b})});
    serial.addOutputFrame(std::make_shared<COutputRawFrame>(c));

    EXPECT_EQ(serial.getDebugString(), "serial:  tm - 5 tm - 6 tm - 9");
    EXPECT_EQ(serial.toString(), "COutputSerialFrame: 2");
    EXPECT_EQ(serial.getFrameWrappers(), (FrameWrapperList{a, b, c}));
    EXPECT_EQ(serial.getFrameWrapper(), a);
    EXPECT_EQ(serial.timeStamp(), 5u);
    EXPECT_EQ(COutputRawFrame(a).toString(), "COutputRawFrame: " + a->toString());
}

// Slot 0xFFFF addresses all slots, so its frame is a barrier within its target: the earlier s2 (5)
// has to leave first, and the later s3 (9) waits although its own slot is free. The other target
// is not held back, and its frame leaves in the first front. The time stamps decide this, not the
// order given to the constructor.
TEST_F(OutputFrameTest, ParallelFrameSendsAllSlotsFrameAlone)
{
    auto s2 = fpgaWrapper(5, 2);
    auto all = fpgaWrapper(7, 0xFFFF);
    auto s3 = fpgaWrapper(9, 3);
    auto other = fpgaWrapper(1, 0, Board_HDMIx4In, 0);  // another target
    COutputParallelFrame parallel(FrameWrapperList{s3, all, other, s2});
    EXPECT_EQ(parallel.getFrameWrapper(), s2);  // first front at construction

    EXPECT_EQ(keysOf(parallel.getSlotFront()), (std::vector<uint64_t>{s2->frameKey, other->frameKey}));
    // Asking for the front takes nothing out of the queues; the next front comes up once
    // removeSent has been given the current one.
    parallel.removeSent(parallel.getSlotFront());
    EXPECT_EQ(keysOf(parallel.getSlotFront()), std::vector<uint64_t>{all->frameKey});
    parallel.removeSent(parallel.getSlotFront());
    EXPECT_EQ(keysOf(parallel.getSlotFront()), std::vector<uint64_t>{s3->frameKey});

    // The same order when the frame sends itself.
    COutputParallelFrame again(FrameWrapperList{s3, all, other, s2});
    again.send(&thread);
    EXPECT_EQ(thread.sent, (std::vector<uint64_t>{s2->frameKey, other->frameKey, all->frameKey, s3->frameKey}));
    EXPECT_EQ(thread.reported.back(), &again);
    EXPECT_TRUE(again.slotQueues().empty());
}

TEST_F(OutputFrameTest, ParallelFrameLetsFreeSlotsOvertakeAWaitingOne)
{
    auto slow = fpgaWrapper(1, 3);
    auto fast1 = fpgaWrapper(2, 4);
    auto fast2 = fpgaWrapper(3, 4);
    auto dropped = fpgaWrapper(4, 5);
    COutputParallelFrame parallel(FrameWrapperList{slow, fast1, fast2, dropped});
    thread.timeToSend = [&](const auto& frame) {
        // Slot 3 is held until two frames have gone. Both must come from slot 4, so the batch has
        // to move on to fast2 while slow still waits; if it waited for the whole front, sent would
        // stay at 1 and send would not return.
        return frame->frameKey() != slow->frameKey || thread.sent.size() >= 2;
    };
    thread.discard = {dropped->frameKey};

    parallel.send(&thread);

    EXPECT_EQ(thread.sent, (std::vector<uint64_t>{fast1->frameKey, fast2->frameKey, slow->frameKey}));
    EXPECT_EQ(thread.polls.count(dropped->frameKey), 1u);
    EXPECT_EQ(thread.reported.back(), &parallel);
}

TEST_F(OutputFrameTest, ParallelFrameText)
{
    COutputParallelFrame parallel(FrameWrapperList{fpgaWrapper(1, 2), fpgaWrapper(2, 2), fpgaWrapper(3, 7)});
    const std::string expected = "--------- boardType: " + CDictUtils::boardType(Board_DVIx4In) +
                                 ", chipIdx:1 \nslot :2 frames: 2\nslot :7 frames: 1\n";
    EXPECT_EQ(parallel.getDebugString(), expected);
    EXPECT_EQ(parallel.toString(), "COutputParallelFrame: " + expected);
}

TEST(CCompostieBaseFrame, ProgressIsAClampedTruncatedPercentage)
{
    // The fraction is scaled by 100, truncated and held within 0 to 100: 0.999 gives 99, 1.7 gives
    // 100 and -0.3 gives 0. The lower bound matters, since converting a float of -30 to an
    // unsigned type is undefined.
    const std::pair<float, uint16_t> cases[] = {{0.5f, 50}, {1.7f, 100}, {0.999f, 99}, {0.0f, 0}, {-0.3f, 0}};
    CCompostieBaseFrame composite;
    for (const auto& [fraction, percent] : cases) {
        composite.calProgress(fraction);
        EXPECT_EQ(composite.getSendProgress(), percent) << fraction;
    }
}

// The low 32 bits are compared as signed values: 0x80000000 becomes -2147483648, which is less
// than 1, so that frame sorts first. An unsigned comparison would see 2147483648 and answer the
// other way round.
TEST(COutputBaseFrame, SequenceOrderIsSigned32Bit)
{
    auto older = makeWrapper(FrameChannelType_ATF_LAN);
    auto newer = makeWrapper(FrameChannelType_ATF_LAN);
    older->timeStamp = 0x80000000u;  // negative as a signed 32-bit value
    newer->timeStamp = 1;
    std::shared_ptr<COutputBaseFrame> a = std::make_shared<COutputRawFrame>(older);
    std::shared_ptr<COutputBaseFrame> b = std::make_shared<COutputRawFrame>(newer);
    EXPECT_TRUE(COutputBaseFrame::spValueCmp(a, b));
    EXPECT_FALSE(COutputBaseFrame::spValueCmp(b, a));
}

TEST(COutputBaseFrame, CompositeTypeAndReceivingCardTraffic)
{
    auto wrapper = makeWrapper(FrameChannelType_ATF_LAN);
    COutputRawFrame frame(wrapper);
    EXPECT_FALSE(frame.IsFilterType());
    frame.setCpFrameType(static_cast<_eFrameCompositeType>(3));
    EXPECT_EQ(frame.getCpFrameType(), 3);
    EXPECT_TRUE(frame.IsFilterType());
    EXPECT_FALSE(frame.IsCpTypeInCompatibleWithCDAutoCard());

    // The frame holds the same wrapper, not a copy, so a control type changed afterwards shows in
    // its next answer.
    wrapper->ctlType = FrameControlType_TRANSPARENT_RCV;
    EXPECT_TRUE(frame.IsFrameInCompatibleWithCDAutoCard());
    wrapper->ctlType = FrameControlType_DETECTRCV_AUTOMATIC;
    EXPECT_FALSE(frame.IsFrameInCompatibleWithCDAutoCard());
}

TEST(CCompostieBaseFrame, FilteringKeepsOnlyTheNewestOfAFamily)
{
    auto raw = [](uint64_t tm, uint16_t slot) -> std::shared_ptr<COutputBaseFrame> {
        return std::make_shared<COutputRawFrame>(fpgaWrapper(tm, slot));
    };
    // Must match the board and chip defaults of fpgaWrapper, because the queues are looked up
    // under the target of the frame.
    const OutputTargetKey target(Board_DVIx4In, 1);
    CCompostieBaseFrame composite(static_cast<_eFrameCompositeType>(2));

    {
        auto a = raw(1, 4), b = raw(2, 4), c = raw(3, 4);
        OutputSlotQueues queues;
        queues[target][4] = {a, b, c};
        OutputFrameList family = {a, b, c};
        // Changes both arguments in place: with stamps 1, 2 and 3 in slot 4, a and b leave the
        // list and the queue, and c stays in both.
        composite.FitledWay(family, queues);
        EXPECT_EQ(family, OutputFrameList{c});
        EXPECT_EQ(queues[target][4], OutputFrameList{c});
    }
    {
        // b waits in another slot than the oldest frame: it leaves the list
        // but stays queued.
        auto a = raw(1, 4), b = raw(2, 5), c = raw(3, 4);
        OutputSlotQueues queues;
        queues[target][4] = {a, c};
        queues[target][5] = {b};
        OutputFrameList family = {a, b, c};
        composite.FitledWay(family, queues);
        EXPECT_EQ(family, OutputFrameList{c});
        EXPECT_EQ(queues[target][4], OutputFrameList{c});
        EXPECT_EQ(queues[target][5], OutputFrameList{b});
    }
}
