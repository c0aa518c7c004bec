// The text display events on a recording FPGA output, captured pushes and saves, and an injected
// clock: one row per operation (frames inside OSD batches, thumbnail, save, pushes, progress), the
// bounded wait, the busy mark, power-on, and the unique names of the web copies.
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/boot/CDeviceBootManger.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/osd/CDrawingBudget.h"
#include "module/og/osd/COsdEvent.h"
#include "module/og/osd/COsdWorker.h"
#include "module/progress/CDetect008a.h"
#include "support/CapturedPushes.h"
#include "support/SanitizerSlowdown.h"
#include "tests/module/base/paramStore/CapturedSaves.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"
#include "tests/module/toFpgaFrame/OutputCardFrameKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace outputkit;
using framekit::lanFrames;
namespace fs = std::filesystem;

namespace {

using savekit::CapturedSaves;

// One captured wait for a frame to leave. The wait gives up after stepMs times maxChecks, so 500
// ms and 400 checks bound it at 200 seconds.
struct SWait {
    uint64_t key;
    int stepMs;
    int maxChecks;
};

// Fixture with one output card driving one 1920x1080 screen. Its test hooks and the busy marks are
// static state that outlives a test, so SetUp and TearDown both reset them.
class OsdEvents : public OutputCardFrameTest {
protected:
    void SetUp() override
    {
        OutputCardFrameTest::SetUp();
        // A mark left by an earlier test would make the addOsdProcessorStatus calls here fail, so
        // each test starts with none.
        COutputGroupOsd::clearOsdProcessorStatus();
        ASSERT_NE(backBoard(), nullptr);
        card = netportCard(4100, {{0, 0}});
        ASSERT_NE(card, nullptr);
        screen = newScreen(4, 1);
        place(card, screen, {{0, 0, 1920, 1080}});
        screen->getLayer()->SetOGCanvasSize({1920, 1080});
        // Every sleep the event asks for becomes a real 2 ms pause: the test stays quick, while
        // other threads still get time to run.
        COsdEvent::setSleepForTesting(
            [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
        // Records the wait instead of performing it. The lock is needed because an event may run
        // on another thread, as in the drawing budget test.
        COsdEvent::setWaitFrameSentForTesting([this](uint64_t key, int step, int checks) {
            std::lock_guard lock(waitsMutex);
            waits.push_back({key, step, checks});
        });
        // A zero address keeps the generated names independent of the machine's network hardware.
        COsdUniqueName::setHardwareAddressForTesting([] { return uint64_t(0); });
    }
    void TearDown() override
    {
        // The wait hook captures this fixture, so it must be gone before the fixture is destroyed.
        COsdEvent::setSleepForTesting({});
        COsdEvent::setWaitFrameSentForTesting({});
        COsdUniqueName::setHardwareAddressForTesting({});
        COutputGroupOsd::clearOsdProcessorStatus();
        OutputCardFrameTest::TearDown();
    }

    // Adds a text display, shown when enable is 1 and hidden when it is 0. The band is 100 pixels
    // high, which the picture height is later compared with, and the font is deliberately one that
    // does not exist so that the fallback is exercised. A failed add is reported with EXPECT,
    // because ASSERT cannot be used in a function that returns a value.
    SOsdId addText(int enable)
    {
        tagSOGOsdSubtitleInfo osd;
        osd.osdAttr.enable = enable;
        osd.osdAttr.display = {0, 0, 1920, 100};
        osd.textParam.fontSize = 60;
        osd.textParam.content = "News";
        osd.textParam.faceName = "missing.ttf";
        SOsdId id;
        EXPECT_TRUE(screen->getOsd()->newOsd(osd, id));
        return id;
    }
    // As a command would: take the busy mark, then run the event on the worker.
    std::shared_ptr<COsdEvent> runEvent(EOsdOp op, SOsdId id, COsdEvent::OsdItems items = {})
    {
        // Power-on runs without a busy mark, so none is taken for it; a mark taken here would not
        // belong to any command.
        if (op != powerOnOsd) {
            EXPECT_TRUE(COutputGroupOsd::addOsdProcessorStatus(screen->getOutputGroupIdx(), EOsdType_Text));
        }
        // 0x0102 is the command id that the progress pushes must carry back.
        auto event =
            std::make_shared<COsdEvent>(op, screen->getOutputGroupIdx(), id, items, 0x0102, tagSInterface{}, nullptr);
        // process returns only when the event has finished, so a caller can check its results
        // straight away. It also means a caller that expects the event to block must use a thread
        // of its own.
        COsdWorker().process(event);
        return event;
    }

    CNetportOrFiberBoardSimulator* card = nullptr;
    std::shared_ptr<COutputGroup> screen;
    // Guards waits, which the hook fills from whichever thread runs the event.
    std::mutex waitsMutex;
    std::vector<SWait> waits;
    RecordingFpgaOutput output;
};

// What one composite frame holds, runs of one kind taken together: batch start and end, picture
// packets, parameters on or off.
std::vector<std::string> shapeOf(const std::shared_ptr<COutputBaseFrame>& composite)
{
    std::vector<std::string> shape;
    // Byte 16 tells the kind of packet, and for parameters byte 34 tells on from off. Only
    // neighbours of the same kind merge: start, picture, picture, picture gives start, picture,
    // while off, end, start, on keeps all four entries. The number of picture packets therefore
    // does not matter to the tests, but their order does.
    for (const Bytes& f : lanFrames(wrappersOf(composite))) {
        std::string kind = f[16] == 0x65   ? "picture"
                           : f[16] == 0x66 ? (f[34] != 0 ? "on" : "off")
                           : f[16] == 0x48 ? "start"
                           : f[16] == 0x49 ? "end"
                                           : "other";
        if (shape.empty() || shape.back() != kind) {
            shape.push_back(kind);
        }
    }
    return shape;
}

using Shape = std::vector<std::string>;
using Names = std::vector<std::vector<std::string>>;

TEST_F(OsdEvents, EachOperationDrawsSendsSavesAndReportsItsOwnWay)
{
    // The picture's packets go out a piece at a time, each waited for; the parameters and the
    // batch end follow once the last piece has left.
    const std::vector<Shape> withPicture{{"start", "off", "end", "start", "picture"}, {"on", "end"}};
    const Shape paramsOff{"start", "off", "end"};
    struct Case {
        const char* name;
        EOsdOp op;
        int enable;
        bool thumbnail;
        std::vector<Shape> frames;
        bool saved;
        int step;  // progress step in hundredths; 0: no progress
        bool counter;
    };
    // A new display only gets its thumbnail and sends no frames, even when enabled. Switching a
    // display on draws the picture but no thumbnail, and switching it off reports no progress. The
    // last row is an operation this event does not handle, which must leave no trace except the
    // freed mark.
    const Case cases[] = {
        {"new", newOsd, 1, true, {}, true, 1600, true},
        {"update, shown", updateOsd, 1, true, withPicture, true, 1600, false},
        {"update, hidden", updateOsd, 0, true, {paramsOff}, true, 3300, false},
        {"enable on", enableOsd, 1, false, withPicture, true, 3300, false},
        {"enable off", enableOsd, 0, false, {paramsOff}, true, 0, false},
        {"not a text operation", importOsd, 1, false, {}, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one screen and one recorder, so the displays and composites of the row before
        // must go first.
        screen->getOsd()->clearOsd();
        output.composites.clear();
        const SOsdId id = addText(c.enable);
        // An old thumb.png would satisfy the thumbnail check even if this run drew nothing.
        fs::remove_all(screen->getOsd()->getStoreOsdImgDir(id));
        // The captures start after the display is added, so they hold only what the event itself
        // pushes and saves.
        CapturedPushes pushes;
        CapturedSaves saves;
        const auto event = runEvent(c.op, id, {{id, 0}});

        EXPECT_EQ(fs::exists(screen->getOsd()->getStoreOsdImgDir(id) + "/thumb.png"), c.thumbnail);
        tagSOGOsdSubtitleInfo stored;
        ASSERT_TRUE(screen->getOsd()->getOsdInfo(id, stored));
        if (c.thumbnail) {
            const fs::path web = stored.osdAttr.thumbnailPathToWeb;
            EXPECT_TRUE(fs::is_regular_file(web)) << web;
            // rfind with position 0 is a prefix test: it can match only at the start of the name.
            EXPECT_EQ(web.filename().string().rfind("thumb_", 0), 0u);
            EXPECT_EQ(stored.textParam.faceName, COsdEvent::kFallbackFontName) << "a missing font is replaced";
        }

        std::vector<Shape> frames;
        for (const auto& composite : output.composites) {
            frames.push_back(shapeOf(composite));
        }
        EXPECT_EQ(frames, c.frames);
        if (c.frames == withPicture) {
            // The height is that of the display band set in addText; the width depends on the font
            // in use, so it is only required to be positive.
            EXPECT_EQ(stored.osdAttr.pictureSize.height, 100) << "the picture size is kept";
            EXPECT_GT(stored.osdAttr.pictureSize.width, 0);
        }
        {
            std::lock_guard lock(waitsMutex);
            // One wait per composite, none when nothing was sent.
            ASSERT_EQ(waits.size(), c.frames.size());
            if (!waits.empty()) {
                const FrameWrapperList sent = wrappersOf(output.composites.back());
                EXPECT_EQ(waits.back().key, sent.back()->frameKey) << "the wait is for the last frame";
                EXPECT_EQ(waits.back().stepMs, 500);
                EXPECT_EQ(waits.back().maxChecks, 400);
            }
            // The fixture keeps this list across rows, so it is emptied for the next one.
            waits.clear();
        }

        const auto taken = saves.all();
        // Must stop the test on a mismatch, since taken[0] is read next.
        ASSERT_EQ(taken.size(), c.saved ? 1u : 0u);
        if (c.saved) {
            EXPECT_TRUE(taken[0].m_bImmediately);
            EXPECT_EQ(taken[0].m_params.count(screen->getOsd()), 1u);
            // The display settings are saved together with exactly one other object.
            EXPECT_EQ(taken[0].m_params.size(), 2u);
        }

        const Names names = pushes.names();
        if (c.step == 0) {
            EXPECT_TRUE(names.empty());
        } else {
            // Progress 0 at once, rising by the step, then 100; the counter for a new display;
            // the list pair of the display, then one per handed-in item.
            const std::size_t tail = (c.counter ? 1 : 0) + 2;
            // At least one running and one final progress push must come before the tail. The
            // check also keeps the tail iterator further down inside the list.
            ASSERT_GE(names.size(), 2 + tail);
            // Starting at -1 lets the first progress be 0.
            int last = -1;
            // Adding tail to i, instead of subtracting it from the size, avoids unsigned
            // wraparound. With 6 pushes and a tail of 3, i runs from 0 to 2 and i = 2 is the final
            // push.
            for (std::size_t i = 0; i + tail < names.size(); ++i) {
                ASSERT_EQ(names[i], std::vector<std::string>{"CUpload008a"});
                auto push = std::dynamic_pointer_cast<CUpload008a>(pushes.objects()[i][0]);
                ASSERT_NE(push, nullptr);
                EXPECT_EQ(push->getStatus(), event->getWorkStatus());
                const tagSDeviceWorkProcessInfo info = push->getProcessInfo();
                if (i + tail + 1 == names.size()) {
                    EXPECT_EQ(info.state, 0);
                    EXPECT_EQ(info.progress, 10000);
                } else {
                    EXPECT_EQ(info.state, 255);
                    // With a step of 1600 the running values may be 0, 1600, 3200 and so on up to
                    // 9600; with 3300 they stop at 6600, because 9900 is already too high. Repeats
                    // are allowed, since how many pushes go out depends on timing.
                    EXPECT_EQ(info.progress % c.step, 0);
                    EXPECT_GE(static_cast<int>(info.progress), last);
                    EXPECT_LT(info.progress, 9900);
                    last = info.progress;
                }
                EXPECT_EQ(push->getCmdID(), 0x0102);
            }
            Names expectedTail;
            if (c.counter) {
                expectedTail.push_back({"CUpload0033"});
            }
            // One pair is for the display itself and one for the single item handed to runEvent,
            // even though both name the same id.
            expectedTail.push_back({"CUpload003b", "CUpload05b9"});
            expectedTail.push_back({"CUpload003b", "CUpload05b9"});
            EXPECT_EQ(Names(names.end() - static_cast<std::ptrdiff_t>(expectedTail.size()), names.end()), expectedTail);
        }
        EXPECT_FALSE(COutputGroupOsd::getOsdProcessorStatus(screen->getOutputGroupIdx())) << "the mark is freed";
        EXPECT_FALSE(device()->getDeviceSimulatorHelper()->getDevicesWorkStatus(event->getWorkStatus()));
    }
}

TEST_F(OsdEvents, WorkStatusIsSetWhileTheEventRuns)
{
    const SOsdId id = addText(0);
    struct Case {
        EOsdOp op;
        int status;
    };
    for (const Case& c : {Case{updateOsd, 5}, Case{enableOsd, 18}}) {
        // prevRun and afterRun are called by hand, without run, to show that this pair alone
        // raises and clears the work status.
        auto event = std::make_shared<COsdEvent>(c.op, screen->getOutputGroupIdx(), id, COsdEvent::OsdItems{}, 0,
                                                 tagSInterface{}, nullptr);
        EXPECT_EQ(event->getWorkStatus(), c.status);
        CDeviceSimulatorHelper* hub = device()->getDeviceSimulatorHelper();
        event->prevRun();
        EXPECT_TRUE(hub->getDevicesWorkStatus(event->getWorkStatus()));
        event->afterRun();
        EXPECT_FALSE(hub->getDevicesWorkStatus(event->getWorkStatus()));
    }
}

// The screen went between the command and the event: nothing is drawn, sent or saved, no work
// status is set, and the mark still goes.
TEST_F(OsdEvents, AnEventWhoseScreenIsGoneOnlyFreesTheMark)
{
    const SScreenGroupId gone(9);
    // The mark is kept by group id, so it can be taken without a screen object behind it.
    ASSERT_TRUE(COutputGroupOsd::addOsdProcessorStatus(gone, EOsdType_Text));
    CapturedSaves saves;
    auto event =
        std::make_shared<COsdEvent>(updateOsd, gone, SOsdId(0), COsdEvent::OsdItems{}, 0, tagSInterface{}, nullptr);
    CDeviceSimulatorHelper* hub = device()->getDeviceSimulatorHelper();
    // The three steps are called in the worker's order by hand, so that the work status can be
    // checked between them.
    event->prevRun();
    EXPECT_FALSE(hub->getDevicesWorkStatus(event->getWorkStatus()));
    event->run();
    event->afterRun();
    EXPECT_TRUE(output.composites.empty());
    EXPECT_TRUE(saves.all().empty());
    EXPECT_FALSE(COutputGroupOsd::getOsdProcessorStatus(gone));
}

TEST_F(OsdEvents, PowerOnSendsTheEnabledDisplayWithoutMarksOrPushes)
{
    CDeviceSimulatorHelper* hub = device()->getDeviceSimulatorHelper();
    hub->setDeviceWorkStatus(DeviceWorkStatus_Starting, 1);
    // The hidden display must add no composite: the two expected below both belong to the shown
    // one.
    addText(0);
    const SOsdId shown = addText(1);
    // Cleared first, so that a true value afterwards can only come from the event.
    hub->SetOsdPowerOnDoneStatus(false);
    CapturedPushes pushes;
    CapturedSaves saves;
    FpgaLogCapture log;
    runEvent(powerOnOsd, SOsdId(0));
    ASSERT_EQ(output.composites.size(), 2u);
    EXPECT_EQ(shapeOf(output.composites[0]), (Shape{"start", "off", "end", "start", "picture"}));
    EXPECT_EQ(shapeOf(output.composites[1]), (Shape{"on", "end"}));
    tagSOGOsdSubtitleInfo stored;
    ASSERT_TRUE(screen->getOsd()->getOsdInfo(shown, stored));
    EXPECT_GT(stored.osdAttr.pictureSize.width, 0);
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(saves.all().empty());
    EXPECT_TRUE(hub->GetOsdPowerOnDoneStatus());
    const std::string text = log.text();
    const auto running = text.find("step:10, status:255");
    ASSERT_NE(running, std::string::npos) << text;
    // Searching from the running entry onwards proves the order: status 255 is logged first, then
    // 0 when done.
    EXPECT_NE(text.find("step:10, status:0", running), std::string::npos);

    // A screen that shows nothing sends nothing and is done all the same.
    output.composites.clear();
    screen->getOsd()->closeOSD();
    hub->SetOsdPowerOnDoneStatus(false);
    runEvent(powerOnOsd, SOsdId(0));
    EXPECT_TRUE(output.composites.empty());
    EXPECT_TRUE(hub->GetOsdPowerOnDoneStatus());
    hub->setDeviceWorkStatus(DeviceWorkStatus_Starting, 0);
}

// Power-on runs in its own chain, not through the drawing line, but its drawing still takes its
// turn in the device's one budget: while another drawing holds the whole budget it waits, drawing
// and sending nothing, and goes when that one ends.
TEST_F(OsdEvents, PowerOnWaitsItsTurnInTheDevicesDrawingBudget)
{
    addText(1);
    CDrawingBudget& budget = CDrawingBudget::instance();
    std::mutex heldMutex;
    std::deque<CDrawingBudget::Work> held;
    // The hook parks the work instead of starting it. Parked work keeps its share of the budget
    // until the test runs it, which gives full control over when the budget frees up.
    budget.setStartForTesting([&](CDrawingBudget::Work work) {
        std::lock_guard lock(heldMutex);
        held.push_back(std::move(work));
        return true;
    });
    // An empty piece of work that claims the whole limit, so nothing else fits beside it.
    ASSERT_TRUE(budget.run(budget.totalLimit(), [] {}));
    std::atomic<bool> done{false};
    // runEvent blocks until its drawing gets its turn, so it needs a thread while the test watches
    // from outside.
    std::thread chain([&] {
        runEvent(powerOnOsd, SOsdId(0));
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + sanitizer::stretched(std::chrono::seconds(30));
    // Ends as soon as the drawing queues, but also if the event finishes without waiting or the
    // time runs out, so a wrong result fails the checks below instead of looping forever.
    while (budget.waiting() == 0 && !done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(budget.waiting(), 1u) << "the power-on drawing waits for the budget";
    EXPECT_FALSE(done.load());
    EXPECT_TRUE(output.composites.empty()) << "nothing sent before its turn";
    CDrawingBudget::Work filler;
    {
        std::lock_guard lock(heldMutex);
        // Only the filler was started; the power-on drawing has not reached the hook.
        ASSERT_EQ(held.size(), 1u);
        filler = std::move(held.front());
        held.pop_front();
    }
    // Run with heldMutex released: the start hook locks the same mutex, so a start triggered from
    // here under the lock would deadlock.
    filler();  // the drawing that held the budget ends
    // Nothing runs further parked work, so the join returns only because the power-on drawing is
    // done on its own chain.
    chain.join();
    EXPECT_EQ(output.composites.size(), 2u) << "the enabled display sent once its turn came";
    // The hook refers to locals of this test and the budget is a shared instance, so it must be
    // removed before they go out of scope.
    budget.setStartForTesting({});
    EXPECT_EQ(budget.heldInAll(), 0u);
    EXPECT_EQ(budget.waiting(), 0u);
}

TEST(OsdUniqueName, CodeIsTheClockProcessAndAddressInBase62)
{
    // Each half is written without padding, so zero is a single digit.
    EXPECT_EQ(COsdUniqueName::code(0, 0, 0), "0-0");
    // Digits run 0-9, A-Z, a-z, so 61 is z.
    EXPECT_EQ(COsdUniqueName::code(uint64_t(1) << 48, 0, 61), "1-z")
        << "bits 48 to 59 of the clock end the upper value";
    // The upper value puts the clock's low 32 bits first, then the next 16, then the top part:
    // 0x89ABCDEF45670123. The lower value is the process id followed by the address:
    // 0x1234AABBCCDDEEFF.
    EXPECT_EQ(COsdUniqueName::code(0x0123456789ABCDEFULL, 0x1234, 0xAABBCCDDEEFFULL), "BooqRIbnGZX-1YuKwb5vZGh");
    // The process id keeps its low 16 bits, the address its low 48.
    EXPECT_EQ(COsdUniqueName::code(0, 0x51234, 0xFFAABBCCDDEEFFULL),
              COsdUniqueName::code(0, 0x1234, 0xAABBCCDDEEFFULL));

    // Two names in the same 100 ns on one thread still differ: the second takes the next value.
    // Later than any real clock of this test run, so no earlier name on this thread is newer.
    COsdUniqueName::setClockForTesting([] { return uint64_t(0x0323456789ABCDEFULL); });
    COsdUniqueName::setHardwareAddressForTesting([] { return uint64_t(0); });
    const std::string first = tagSOGOsdSubtitleInfo::getThumbnailFileName();
    const std::string second = tagSOGOsdSubtitleInfo::getThumbnailFileName();
    COsdUniqueName::setClockForTesting({});
    COsdUniqueName::setHardwareAddressForTesting({});
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind("thumb_", 0), 0u);
    // A 64-bit value needs at most 11 digits in base 62, so the prefix, two values and the dash
    // take 6 + 11 + 1 + 11 = 29 characters, leaving 4 for the ending.
    EXPECT_LE(first.size(), 33u);
    // The dash is no base 62 digit, so the first one always ends the clock part. This clock
    // differs from the one above only in its top part, 0x323 against 0x123. That adds 512 = 8 * 62
    // + 16 to the value, turning the last digits ZX into hn.
    EXPECT_EQ(first.substr(6, first.find('-') - 6), "BooqRIbnGhn");
    // The clock's low bits lead the value, so one tick adds 2 to the power 32 and changes the name
    // from its sixth digit on.
    EXPECT_EQ(second.substr(6, second.find('-') - 6), "BooqRNISVtr") << "the clock value plus one";
}

}  // namespace
