// A screen's vsync: its defaults, the setters' scales and thresholds, the back board's measurement,
// its file, and answer 0x0055 byte for byte.
#include "core/vprotocal/hta_frame/CHostToArmFrame000100.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/vsync/CDetect0055.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace {

using namespace hostframe_test;
using Bytes = std::vector<uint8_t>;
using json = nlohmann::json;

// Writes the low `width` bytes of `value`, lowest first, and grows the buffer with zeros when
// needed: 250 with width 4 becomes FA 00 00 00. Width must not exceed 4, since shifting a 32-bit
// value by 32 or more is undefined.
void put(Bytes& bytes, std::size_t at, uint32_t value, std::size_t width)
{
    if (bytes.size() < at + width) {
        bytes.resize(at + width, 0);
    }
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Ticks of 8 ns per frame at `rate` frames per second, as the back board counts them.
uint32_t ticksAt(double rate)
{
    // One second holds 125,000,000 ticks, so 50 frames per second gives 2,500,000. The cast cuts
    // the fraction: 60 gives 2,083,333, which converts back to slightly more than 60.
    return static_cast<uint32_t>(1e9 / 8.0 / rate);
}

class Vsync : public ::testing::Test {
protected:
    // The manager belongs to the simulator singleton and is shared between tests, so the list is
    // emptied before as well as after a test.
    void SetUp() override { manager()->ClearOutputGroupVector(); }
    void TearDown() override
    {
        // A parked screen keeps its areas; a later test reviving it would release those ports.
        for (const std::shared_ptr<COutputGroup>& listed : manager()->getVectorOutputGroup()) {
            listed->getOutputPort()->clearOutputPortArea();
        }
        // Must follow the loop, which finds the screens through this list.
        manager()->ClearOutputGroupVector();
    }

    static COutputGroupManger* manager()
    {
        return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    }
    static std::shared_ptr<COutputGroup> screen(uint8_t id, EOgScreenType type = OgScreenType_VideoPort)
    {
        // Tests ask for the same id repeatedly, once per table row in places. Removing the listed
        // screen first and calling init on the new one lets each row start from the defaults.
        if (manager()->getOutputGroup(SScreenGroupId(id)) != nullptr) {
            manager()->DeleteOutputGroup(SScreenGroupId(id));
        }
        auto made = manager()->NewOutputGroup(SScreenGroupId(id), type);
        made->init();
        return made;
    }
    // Screen `id` follows its configured `rate` with `phase` and a source port, and reaches one
    // port when `mapped`; the back board measures it at 50 frames per second.
    static std::shared_ptr<COutputGroup> configured(uint8_t id, double rateTimes100, bool mapped)
    {
        auto s = screen(id);
        COutputGroupVsync* vsync = s->getVsync();
        vsync->SetVsync(from_frameInterval);
        vsync->SetFrameInterval(rateTimes100, calWay_times100);
        vsync->SetVsyncPhase(250);
        // The values are slot, board type, board index, video type and video index, in that order.
        vsync->SetVsyncSource({4096, 1, 0, 2, 3});
        // Called after the setters because it derives the current vsync from them. Without it the
        // current fields would not match the record expected from `configured`.
        vsync->CalCurrentVsync();
        vsync->updateBP_realEXTVsyncInfo(ticksAt(50.0));
        if (mapped) {
            s->getOutputPort()->addOutputPortArea(tagSOutputPortArea{{4106, 0x84, 0, 0, 0}, {0, 0, 64, 64}});
        }
        return s;
    }
    // The 39-byte record of `configured`.
    static Bytes record(uint8_t id, uint16_t srcRate, uint16_t freq100, uint32_t freq10000, uint32_t realFreq)
    {
        // Bytes 1 to 17 hold the configured values and bytes 18 to 24 the current kind and source.
        // Rates come in different scales: 59.94 is 5994 in hundredths at 6 and 25 and 599400 in
        // ten-thousandths at 27, while the measured 50 is 500000 at 35. Bytes not set here are
        // expected to be zero.
        Bytes r(39, 0);
        r[0] = id;
        r[1] = from_frameInterval;
        put(r, 2, 250, 4);
        put(r, 6, srcRate, 4);
        put(r, 12, 4096, 2);
        r[14] = 1;
        r[16] = 2;
        r[17] = 3;
        r[18] = from_frameInterval;
        put(r, 19, 4096, 2);
        r[21] = 1;
        r[23] = 2;
        r[24] = 3;
        put(r, 25, freq100, 2);
        put(r, 27, freq10000, 4);
        put(r, 35, realFreq, 4);
        return r;
    }
    static Bytes head(uint16_t length, uint8_t count)
    {
        Bytes h(32, 0);
        put(h, 0, 0xABABABAB, 4);
        put(h, 4, 0x0055, 2);
        // The length covers the head itself, so one record gives 32 + 39 = 71. The record size and
        // the count follow separately.
        put(h, 6, length, 2);
        put(h, 8, 39, 4);
        h[12] = count;
        return h;
    }
    // The answer data to a query of 0x0055 naming `screens`.
    static Bytes ask(const Bytes& screens)
    {
        // The queried answer id sits at 6, the number of screens at 18 and their ids from 19 on.
        Bytes payload(19, 0);
        put(payload, 6, 0x0055, 2);
        payload[18] = static_cast<uint8_t>(screens.size());
        payload.insert(payload.end(), screens.begin(), screens.end());
        // Short queries are padded to 24 bytes: two screens make 21, and three zeros follow. The
        // count at 18 keeps the padding from being read as screen ids.
        payload.resize(std::max<std::size_t>(payload.size(), 24), 0);
        SHostFrame request;
        request.cmd = 0x0001;
        request.payload = payload;
        CHostToArmFrame000100 handler("CHostToArmFrame000100");
        handler.setFrameWrapper(makeFrame(request.bytes()));
        Bytes answer;
        for (const auto& frame : handler.process()) {
            const Bytes bytes = frameBytes(*frame);
            // Drops the 8 header bytes of each frame and joins the rest, so an answer split over
            // several frames compares as one.
            answer.insert(answer.end(), bytes.begin() + 8, bytes.end());
        }
        return answer;
    }
};

TEST_F(Vsync, ANewVsyncTakesTheDefaultsOfItsScreenTypeAndInitClearsThePhase)
{
    struct Case {
        EOgScreenType type;
        uint8_t vsync;
    };
    for (const Case c : {Case{OgScreenType_VideoPort, from_odck}, Case{OgScreenType_Saved, from_frameInterval}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        auto s = screen(1, c.type);
        // A vsync built separately, because the screen's own has already been through init and can
        // no longer show the phase of 100 it was constructed with.
        COutputGroupVsync fresh(s.get());
        tagSOGVsyncInfo info = fresh.GetVsyncInfo();
        EXPECT_EQ(info.vsync, c.vsync);
        EXPECT_EQ(info.frameInterval, 60.0F);
        EXPECT_EQ(info.phase, 100u);
        // Neither the default 100 nor the cleared 0, so the check after init shows that init wrote
        // the phase.
        fresh.SetVsyncPhase(9);
        fresh.init();
        info = fresh.GetVsyncInfo();
        EXPECT_EQ(info.phase, 0u);
        EXPECT_EQ(info.vsync, c.vsync);
        // The screen inits its own at once.
        EXPECT_EQ(s->getVsync()->GetVsyncInfo().phase, 0u);
    }
}

TEST_F(Vsync, FrameIntervalsInEachScaleAndTheirThreshold)
{
    struct Case {
        const char* what;
        double value;
        tagECalWay way;
        bool changed;
        uint32_t asIs, times100, times1000, other;
    };
    // 23976 in thousandths is 23.976: rounded it reads 24, 2398 in hundredths and 23976 in
    // thousandths. The last column uses a scale value outside those listed, for which the fraction
    // is cut instead, giving 23.
    const Case cases[] = {
        {"hundredths", 5994, calWay_times100, true, 60, 5994, 59940, 59},
        {"thousandths", 23976, calWay_times1000, true, 24, 2398, 23976, 23},
        {"as is", 50.0, calWay_asIs, true, 50, 5000, 50000, 50},
        {"within 0.001 of 60 is no change", 60.0009, calWay_asIs, false, 60, 6000, 60000, 60},
        {"0.002 past 60 is one", 60.002, calWay_asIs, true, 60, 6000, 60002, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh screen per row, so the threshold is measured from the default of 60 and not from
        // the previous row's value.
        COutputGroupVsync* vsync = screen(1)->getVsync();
        EXPECT_EQ(vsync->SetFrameInterval(c.value, c.way), c.changed);
        EXPECT_EQ(vsync->GetVsyncSrcFrameInterval(calWay_asIs), c.asIs);
        EXPECT_EQ(vsync->GetVsyncSrcFrameInterval(calWay_times100), c.times100);
        EXPECT_EQ(vsync->GetVsyncSrcFrameInterval(calWay_times1000), c.times1000);
        EXPECT_EQ(vsync->GetVsyncSrcFrameInterval(static_cast<tagECalWay>(7)), c.other);
        EXPECT_FALSE(vsync->SetFrameInterval(c.value, c.way)) << "the same value again";
    }
}

TEST_F(Vsync, TheSourceIgnoresTheBoardIndexAndTheKindTakesAnyByte)
{
    COutputGroupVsync* vsync = screen(1)->getVsync();
    EXPECT_TRUE(vsync->SetVsyncSource({4096, 1, 5, 2, 3}));
    // Index 5 was passed in but 0 is stored, so the next call, differing only in its index of 6,
    // finds nothing changed.
    EXPECT_EQ(vsync->GetVsyncInfo().source.boardIdx, 0);
    EXPECT_FALSE(vsync->SetVsyncSource({4096, 1, 6, 2, 3}));
    // The kind is not checked against the enumerators: 9 is stored like any other value and then
    // compares equal to itself.
    EXPECT_TRUE(vsync->SetVsync(static_cast<EVsync>(9)));
    EXPECT_FALSE(vsync->SetVsync(static_cast<EVsync>(9)));
    EXPECT_TRUE(vsync->SetVsyncPhase(7));
    EXPECT_FALSE(vsync->SetVsyncPhase(7));
}

TEST_F(Vsync, TheBackBoardCountBecomesARateUnlessItBarelyDropped)
{
    COutputGroupVsync* vsync = screen(1)->getVsync();
    const uint32_t at60 = ticksAt(60.0);
    EXPECT_TRUE(vsync->updateBP_realEXTVsyncInfo(at60));
    // Needs a tolerance, as the tick count was cut to a whole number and the rate is held as a
    // float.
    EXPECT_NEAR(vsync->GetVsyncInfo().backBoardFrameInterval, 60.0F, 1e-3);
    EXPECT_FALSE(vsync->updateBP_realEXTVsyncInfo(at60)) << "the same count";
    // Compared with the count accepted before. Only the fall is forgiven: a single tick upwards,
    // on the next line, already counts as a change.
    EXPECT_FALSE(vsync->updateBP_realEXTVsyncInfo(at60 - 3)) << "three below: jitter";
    EXPECT_TRUE(vsync->updateBP_realEXTVsyncInfo(at60 + 1)) << "any rise";
    // No count is no measurement: rate 0, never an infinite one.
    EXPECT_TRUE(vsync->updateBP_realEXTVsyncInfo(0));
    EXPECT_EQ(vsync->GetVsyncInfo().backBoardFrameInterval, 0.0F);
    EXPECT_FALSE(vsync->updateBP_realEXTVsyncInfo(0));
}

TEST_F(Vsync, TheFileRoundTripsAndALoadTakesOnlyNumbers)
{
    auto saved = configured(1, 5994, false);
    json file;
    ASSERT_TRUE(saved->getVsync()->paramToJson(file));
    // The interval is compared exactly, so the file has to hold 59.94 itself. The stored float
    // widened to double would be about 59.9399986 and would not match.
    EXPECT_EQ(file, json::parse(R"({"og_sync":{"og_sync_src":2,"og_sync_frame_interval":59.94,"og_sync_slot":4096,
        "og_sync_board_type":1,"og_sync_board_idx":0,"og_sync_video_type":2,"og_sync_video_idx":3,
        "og_sync_phase":250}})"));

    COutputGroupVsync* loaded = screen(2)->getVsync();
    ASSERT_TRUE(loaded->loadParamFromJson(file));
    json again;
    loaded->paramToJson(again);
    EXPECT_EQ(again, file);
    // The current vsync is not in the file.
    EXPECT_EQ(loaded->GetVsyncInfo().curFrameInterval, 0.0F);

    // A missing source field reads 0; interval and phase keep theirs.
    ASSERT_TRUE(loaded->loadParamFromJson(json::parse(R"({"og_sync":{"og_sync_src":0}})")));
    tagSOGVsyncInfo info = loaded->GetVsyncInfo();
    EXPECT_EQ(info.vsync, from_input);
    EXPECT_EQ(info.frameInterval, 59.94F);
    EXPECT_EQ(info.phase, 250u);
    EXPECT_EQ(info.source.slot, 0);
    EXPECT_EQ(info.source.boardType, 0);
    EXPECT_EQ(info.source.videoIdx, 0);

    // A value of another type is taken as missing.
    ASSERT_TRUE(loaded->loadParamFromJson(
        json::parse(R"({"og_sync":{"og_sync_src":"4","og_sync_phase":[1],"og_sync_frame_interval":"50"}})")));
    info = loaded->GetVsyncInfo();
    // The text "4" is not converted to a number. The kind reads as absent and becomes 0, which is
    // from_input, while phase and interval keep what they had.
    EXPECT_EQ(info.vsync, from_input);
    EXPECT_EQ(info.phase, 250u);
    EXPECT_EQ(info.frameInterval, 59.94F);

    // Another key, a null section and a top-level array are refused, and the phase of 250 shows
    // that a refused load leaves the earlier values in place.
    for (const char* text : {R"({"vsyncInfo":{}})", R"({"og_sync":null})", "[]"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(loaded->loadParamFromJson(json::parse(text)));
        EXPECT_EQ(loaded->GetVsyncInfo().phase, 250u);
    }
}

TEST_F(Vsync, Answer0055ReportsEachNamedScreen)
{
    configured(2, 5994, true);
    // 999 hundredths is 9.99 frames per second, just under the limit of 10. The configured rate is
    // still reported as 999; the current and measured rates become 0.
    configured(3, 999, false);
    struct Case {
        const char* what;
        Bytes screens;
        Bytes expected;
    };
    Bytes both = head(32 + 2 * 39, 2);
    const Bytes two = record(2, 5994, 5994, 599400, 500000);
    // Below 10 frames per second no rate is reported; without port areas no back-board rate.
    const Bytes three = record(3, 999, 0, 0, 0);
    both.insert(both.end(), two.begin(), two.end());
    both.insert(both.end(), three.begin(), three.end());
    // Screen 9 is skipped without leaving a gap, so the count is 1 and the length 71 although two
    // screens were named.
    Bytes missing = head(32 + 39, 1);
    missing.insert(missing.end(), three.begin(), three.end());
    const Case cases[] = {
        {"two screens in the order named", {2, 3}, both},
        {"a screen that does not exist is left out", {9, 3}, missing},
        {"none named", {}, head(32, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ask(c.screens), c.expected);
    }
}

TEST_F(Vsync, ThePushReportsItsScreensAsFarAsTheBufferHolds)
{
    configured(2, 5994, true);
    CUpload0055 push("CUpload0055");
    // The same screen named three times asks for three records; repeats are not merged.
    push.setOutputGroups({SScreenGroupId(2), SScreenGroupId(2), SScreenGroupId(2)});
    // That is 148 bytes, one less than the 149 three records need. The third must be dropped
    // whole, not written in part.
    const uint32_t capacity = 32 + 2 * 39 + 38;
    Bytes buffer(capacity, 0);
    push.setAnswerData(buffer.data(), capacity);
    // doDetect returns the length it wrote, so the comparison below also checks that the push ends
    // at 110 bytes.
    buffer.resize(push.doDetect());
    Bytes expected = head(32 + 2 * 39, 2);
    const Bytes two = record(2, 5994, 5994, 599400, 500000);
    expected.insert(expected.end(), two.begin(), two.end());
    expected.insert(expected.end(), two.begin(), two.end());
    EXPECT_EQ(buffer, expected);
}

}  // namespace
