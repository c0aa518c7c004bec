// The screen setting commands of group 0x10, run by class name as the host parser runs them: the
// class table, the base settings, 3D, frequency multiplication, virtual pixel, zero delay, layout
// connection, fade, the live corrections and the batch. Each case checks the kinds sent to the
// FPGAs (after the screen-type filter), the pushes in order and the save requests.
#include "module/og/3D/COutputGroup3D.h"
#include "module/og/fade/COutputGroupFade.h"
#include "module/og/freqMult/COutputGroupFreqMult.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/realTimeParam/COutputGroupRealTimeParam.h"
#include "module/og/virtualPixel/OutputGroupVirtualPixel.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "tests/module/og/FeatureCommandKit.h"
#include "tests/module/subBoard/preview/AtpCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

using namespace featurecmd;

// The classes of command group 0x10 that this table registers, the ones without effect last.
const std::vector<std::string> kActing{
    "CHostToArmFrame101400", "CHostToArmFrame101500", "CHostToArmFrame101600", "CHostToArmFrame101700",
    "CHostToArmFrame107000", "CHostToArmFrame107100", "CHostToArmFrame107301", "CHostToArmFrame107302",
    "CHostToArmFrame107400", "CHostToArmFrame108001", "CHostToArmFrame108002", "CHostToArmFrame108003",
    "CHostToArmFrame108004", "CHostToArmFrame108005", "CHostToArmFrame108501", "CHostToArmFrame108502",
    "CHostToArmFrame108503", "CHostToArmFrame108504", "CHostToArmFrame108505", "CHostToArmFrame108601",
    "CHostToArmFrame108602", "CHostToArmFrame108603", "CHostToArmFrame108604", "CHostToArmFrame108605",
    "CHostToArmFrame108606", "CHostToArmFrame108607", "CHostToArmFrame108608", "CHostToArmFrame108701",
    "CHostToArmFrame108702", "CHostToArmFrame10a500", "CHostToArmFrame10aa01", "CHostToArmFrame10b001",
    "CHostToArmFrame10b101", "CHostToArmFrame10b102"};
// Kept as command and sub numbers, not class names, because these are sent through run(), while
// most uses of kActing create the class by its name first.
const std::vector<std::pair<uint16_t, uint8_t>> kWithoutEffect{
    {0x1001, 0x00}, {0x1019, 0x00}, {0x1040, 0x01}, {0x1040, 0x02}, {0x1040, 0x04}, {0x1040, 0x05}, {0x1040, 0x07},
    {0x1040, 0x08}, {0x1041, 0x01}, {0x1041, 0x02}, {0x1041, 0x03}, {0x1041, 0x04}, {0x1072, 0x00}, {0x1075, 0x01},
    {0x1075, 0x02}, {0x10a6, 0x00}, {0x10a7, 0x01}, {0x10a7, 0x02}, {0x10a8, 0x02}};

// Holds two screens of different types so that one request can be compared on both. The first
// payload byte names the screen: 1 is `video` (type 0), 2 is `net` (type 1). Sends, pushes and
// save requests pile up until forget(), so a test that checks several requests calls it before
// each one it judges alone.
class ScreenSettingCommands : public FeatureCommandTest {
protected:
    void SetUp() override
    {
        FeatureCommandTest::SetUp();
        video = newScreen(1, 0);
        net = newScreen(2, 1);
        // A fatal failure in SetUp keeps gtest from running the test body, so no test dereferences
        // a null screen.
        ASSERT_TRUE(video && net);
        // The held kinds live in static state that outlasts a fixture. An entry left by a batch
        // still open in another test would hold back sends here.
        CHostToArmBaseFrame::getSendParamFlagToFpga().clear();
        // Drops whatever creating the two screens recorded, so a test starts from empty lists.
        forget();
    }

    // The objects of each save request, those it keeps alive included; all are written after a
    // quiet second.
    std::vector<std::set<IBaseStoreParam*>> saved() const
    {
        // Hides the base version and builds on it: the base gives one set per request, in request
        // order, which is why index k below pairs all[k] with requests[k].
        std::vector<std::set<IBaseStoreParam*>> all = FeatureCommandTest::saved();
        const std::vector<SStoreParamItem> requests = saves.all();
        for (std::size_t k = 0; k < all.size(); ++k) {
            for (const auto& shared : requests[k].m_sharedParams) {
                // The raw pointer is what the expectations hold, since they are built from the
                // screens' getters. An object named both ways in a request collapses to one entry
                // in the set.
                all[k].insert(shared.get());
            }
        }
        return all;
    }
    void expectNothing()
    {
        // Judges everything since the last forget(), not just the latest command, so one call
        // after a loop covers the whole loop.
        EXPECT_TRUE(sends().empty());
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(saves.all().empty());
    }
    // Every push object carries the request's sequence number, or none (0) when `stamped` is false.
    void expectStamps(bool stamped)
    {
        // The outer list has one entry per push call and the inner one the objects of that call.
        // With no pushes at all this passes, so callers check the names separately.
        for (const auto& call : pushes.objects()) {
            for (const auto& object : call) {
                EXPECT_EQ(object->getCmdID(), stamped ? kSequence : 0);
            }
        }
    }

    // The cards the dispatches built frames for.
    std::vector<std::string> boardsSentTo() const
    {
        std::vector<std::string> cards;
        // rfind with start 0 can only match at the beginning, so this keeps the steps that start
        // with the prefix, in the order they were recorded. Such a step reads "calculate3DParam
        // 4100/0x84", and thus names the card.
        std::copy_if(steps.begin(), steps.end(), std::back_inserter(cards),
                     [](const std::string& step) { return step.rfind("calculate3DParam", 0) == 0; });
        return cards;
    }

    std::shared_ptr<COutputGroup> video;
    std::shared_ptr<COutputGroup> net;
};

TEST_F(ScreenSettingCommands, EveryClassIsCreatedByNameAndTheEmptyOnesDoNothing)
{
    for (const std::string& name : kActing) {
        EXPECT_NE(CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>(name), nullptr) << name;
    }
    // The first byte names screen 1, which exists, so the silence is not due to a missing screen.
    // The empty payload covers a request without any field.
    for (const auto& [cmd, sub] : kWithoutEffect) {
        run(cmd, sub, Bytes{1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
        run(cmd, sub, {});
    }
    expectNothing();
}

TEST_F(ScreenSettingCommands, AMissingScreenLeavesEverythingAsItWas)
{
    // Screen 9 is never created. The other bytes are non-zero, so most commands would have
    // something to change if the screen were found.
    const Bytes payload{9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (const std::string& name : kActing) {
        if (name == "CHostToArmFrame108505") {
            continue;  // answers; its own test covers it
        }
        SCOPED_TRACE(name);
        // The prefix "CHostToArmFrame" is 15 characters long, so characters 15 to 18 are the
        // command and 19 to 20 the sub number, both in hex: "CHostToArmFrame108001" gives 0x1080
        // and 0x01.
        run(static_cast<uint16_t>(std::stoul(name.substr(15, 4), nullptr, 16)),
            static_cast<uint8_t>(std::stoul(name.substr(19, 2), nullptr, 16)), payload);
    }
    // Nothing is forgotten inside the loop, so a single send, push or save by one of the classes
    // fails here.
    expectNothing();
}

TEST_F(ScreenSettingCommands, BaseSettingsChangeSendPushAndSaveOnlyOnAChange)
{
    // A preview card without outputs, so that what its program is told shows.
    ASSERT_NE(putInService<CPreviewBoardRK3588Simulator>(224, static_cast<ESubBoardID>(0xC1), BoardSet_Preview),
              nullptr);
    previewkit::AtpCapture atp;
    struct Case {
        const char* what;
        uint16_t cmd;
        uint8_t sub;
        Bytes payload;
        Kinds sent;
        Names pushed;
        // The objects saved, all after a quiet second.
        std::function<std::set<IBaseStoreParam*>()> saved;
        bool stamped;
    };
    // Byte 0 is the screen, bytes 3 and 4 the frequency in hundredths of a hertz, low byte first:
    // 0x70, 0x17 is 0x1770, or 6000. The last byte, 268, is read back below as data[255], so the
    // 256 EDID bytes start at byte 13.
    Bytes edid(269, 0);
    edid[0] = 1;
    edid[3] = 0x70;  // 60.00 Hz
    edid[4] = 0x17;
    edid[268] = 0x5A;  // the last EDID byte alone makes the change
    // The rows share one screen and run in order. Each must differ from what the screen holds at
    // that point, or the first run would already be the one that changes nothing.
    const std::vector<Case> cases{
        {"name",
         0x1070,
         0,
         {1, 'L', 'e', 'f', 't'},
         {},
         {{"CUpload0038", "CUpload01b9"}},
         [&] { return std::set<IBaseStoreParam*>{video->getBasePara()}; },
         true},
        {"EDID",
         0x1071,
         0,
         edid,
         {{17}},
         {{"CUpload0039"}},
         [&] { return std::set<IBaseStoreParam*>{video.get()}; },
         true},
        {"canvas calculation",
         0x1073,
         1,
         {1, 1},
         {},
         {{"CUpload0037"}},
         [&] { return std::set<IBaseStoreParam*>{video->getLayer()}; },
         false},
        {"box distribution",
         0x1073,
         2,
         {1, 2, 0, 3, 0, 32, 0, 0, 0, 16, 0, 0, 0},
         {},
         {{"CUpload0037"}},
         [&] { return std::set<IBaseStoreParam*>{video->getLayer()}; },
         false},
        {"seam, one value",
         0x1074,
         0,
         {1, 0, 0, 0, 7, 0},
         {},
         {{"CUpload0057"}},
         [&] { return std::set<IBaseStoreParam*>{video->getOutputPort()}; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        // Empties the capture as well, so the count of command 4 below belongs to this row alone.
        atp.take();
        run(c.cmd, c.sub, c.payload);
        EXPECT_EQ(sends(), c.sent);
        EXPECT_EQ(pushes.names(), c.pushed);
        expectStamps(c.stamped);
        // Exactly one save request is expected, holding exactly these objects; two requests with
        // one object each would fail.
        EXPECT_EQ(saved(), (std::vector<std::set<IBaseStoreParam*>>{c.saved()}));
        const auto echoes = atp.commands();
        // Command 4 must reach the preview card's program once for the name change and not at all
        // for the other rows.
        EXPECT_EQ(std::count(echoes.begin(), echoes.end(), 4), c.cmd == 0x1070 ? 1 : 0);
        // The same request again changes nothing.
        forget();
        run(c.cmd, c.sub, c.payload);
        expectNothing();
    }
    EXPECT_EQ(video->getBasePara()->GetOGName(), "Left");
    EXPECT_EQ(video->getBasePara()->GetOGEDID().freq, 6000);
    EXPECT_EQ(video->getBasePara()->GetOGEDID().data[255], 0x5A);
    // The payload after the screen byte reads as two 16-bit and two 32-bit values, low byte first:
    // 2, 3, 32 and 16.
    EXPECT_EQ(video->getLayer()->getCanvas().box, (tagSOGBoxDistribution{2, 3, 32, 16}));
    // The 7 sits in bytes 4 and 5 of the seam payload; bytes 2 and 3 before it stay zero, hence
    // "one value" in the row's name.
    EXPECT_EQ(video->getOutputPort()->getSeamVerSpacing(), 7);

    // Bits 1-7 of the calculation byte count as a change, the flag (bit 0) stays.
    forget();
    // The table left the calculation value at 1. Sending 0x03 adds bit 1 only, which is enough for
    // a new push although the flag itself is the same.
    run(0x1073, 1, {1, 0x03});
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0037"}}));
    EXPECT_EQ(video->getLayer()->getCanvas().calculation.value & 0x01, 1);
}

TEST_F(ScreenSettingCommands, AnEdidChangeReevaluatesTheVsyncOfAScreenFollowingItsOutputClock)
{
    // Puts the screen on its own output clock and works out the rate once, so that the value
    // checked at the end has to come from the EDID command.
    net->getVsync()->SetVsync(from_odck);
    net->getVsync()->CalCurrentVsync();
    // Bytes 3 and 4 give 0x1388, or 5000, which is 50.00 Hz. The EDID goes to screen 2, the one
    // set to follow its output clock.
    Bytes edid(269, 0);
    edid[0] = 2;
    edid[3] = 0x88;  // 50.00 Hz
    edid[4] = 0x13;
    run(0x1071, 0, edid);
    // Looks at the first dispatch only; whether the new vsync brings further ones is left open
    // here.
    EXPECT_EQ(sends().front(), std::set<int>{17});
    EXPECT_NEAR(net->getVsync()->GetVsyncInfo().curFrameInterval, 50.0F, 0.001F);
}

TEST_F(ScreenSettingCommands, NameIsStoredInUtf8ByTheRequestsEncodingAndFillsAll64Bytes)
{
    // Builds the request by hand because the encoding is part of the frame around the payload and
    // has to vary. The result is read back from the screen, as the command itself sends no answer.
    auto named = [&](uint8_t encoding, const Bytes& payload) {
        auto handler = CObjectFactory::createSharedPtrObject<CHostToArmBaseFrame>("CHostToArmFrame107000");
        hostframe_test::SHostFrame request;
        request.cmd = 0x1070;
        request.encoding = encoding;
        request.payload = payload;
        handler->setFrameWrapper(hostframe_test::makeFrame(request.bytes()));
        EXPECT_TRUE(handler->process().empty());
        return video->getBasePara()->GetOGName();
    };
    EXPECT_EQ(named(0, {1, 0xD6, 0xD0, 0}), "\xE4\xB8\xAD");  // GBK
    EXPECT_EQ(named(1, {1, 0xE4, 0xB8, 0xAD}), "\xE4\xB8\xAD");
    // Byte 0 is the screen and bytes 1 to 64 the name, so byte 65 is the first one outside. No
    // zero byte ends this name: its length has to come from the field's limit.
    Bytes full(66, 'x');
    full[0] = 1;
    full[65] = 'y';  // past the field
    EXPECT_EQ(named(1, full), std::string(64, 'x'));
    // A payload with the screen byte alone clears the name and does not leave the earlier 64
    // characters in place.
    EXPECT_EQ(named(1, {1}), "");
}

TEST_F(ScreenSettingCommands, ThreeDCommandsSendTheirKindsAndTheSwitchesActAlsoWithoutAChange)
{
    struct Case {
        const char* what;
        uint8_t sub;
        Bytes payload;
        Kinds sent;
        Names pushed;
    };
    // Two push calls with one object each, in this order. A single call carrying both would be
    // {{"CUpload0055", "CUpload0053"}} and would not compare equal.
    const Names switchPushes{{"CUpload0055"}, {"CUpload0053"}};
    // The order matters: each "again" row repeats the payload before it and expects silence.
    // Switch and source format act even on the stored value, but an out-of-range format, 2, does
    // nothing. Right eye sources give their count in byte 1 and follow from byte 4 in records of
    // ten bytes, the last three of which are padding and do not count as a change.
    const std::vector<Case> cases{
        {"switch, stored value", 1, {1, 0}, {{0, 30}}, switchPushes},
        {"switch on", 1, {1, 1}, {{0, 30}}, switchPushes},
        {"output order, delay only", 2, {1, 0, 1, 0, 0, 0}, {{31}}, {{"CUpload0053"}}},
        {"output order again", 2, {1, 0, 1, 0, 0, 0}, {}, {}},
        {"right eye position", 3, {1, 1, 2, 0, 3, 0}, {{30, 32}}, {{"CUpload0053"}}},
        {"right eye position again", 3, {1, 1, 2, 0, 3, 0}, {}, {}},
        {"right eye sources", 4, {1, 1, 0, 0, 5, 0, 0x11, 0, 1, 2, 3, 9, 9, 9}, {{30, 32}}, {{"CUpload0053"}}},
        {"same sources, other padding", 4, {1, 1, 0, 0, 5, 0, 0x11, 0, 1, 2, 3, 0, 0, 0}, {}, {}},
        {"no sources", 4, {1, 0}, {{30, 32}}, {{"CUpload0053"}}},
        {"no sources again", 4, {1, 0}, {}, {}},
        {"source format, stored value", 5, {1, 0}, {{0, 30}}, switchPushes},
        {"source format out of range", 5, {1, 2}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        run(0x1080, c.sub, c.payload);
        EXPECT_EQ(sends(), c.sent);
        EXPECT_EQ(pushes.names(), c.pushed);
        expectStamps(true);
        // In this table saving goes hand in hand with sending: a row that sends nothing must not
        // ask for a save either.
        EXPECT_EQ(saved(), c.sent.empty() ? std::vector<std::set<IBaseStoreParam*>>{}
                                          : std::vector<std::set<IBaseStoreParam*>>{{video->get3D()}});
    }
    // From the payload {1, 0, 1, 0, 0, 0}: the delay is the 32-bit value that starts at byte 2.
    EXPECT_EQ(video->get3D()->getOG3DParam().outputOrder.delayTime, 1u);
    EXPECT_EQ(video->get3D()->getOG3DParam().rightEyePos.lineStart, 3);
}

TEST_F(ScreenSettingCommands, RightEyeSourcesStopAt48AndAtTheReceivedBytes)
{
    // 49 announced, 48 carried: the 48 are taken.
    Bytes all(4 + 48 * 10, 0);
    all[0] = 1;
    all[1] = 49;
    // Source n starts at byte 4 + 10 * n and gets slot n + 1, so the last one, n = 47 at byte 474,
    // has slot 48. That tells a full list from one cut short or shifted.
    for (std::size_t n = 0; n < 48; ++n) {
        all[4 + 10 * n] = static_cast<uint8_t>(n + 1);
    }
    run(0x1080, 4, all);
    const auto inputs = video->get3D()->getOG3DParam().rightEyeInput.inputs;
    ASSERT_EQ(inputs.size(), 48u);
    EXPECT_EQ(inputs.back().slot, 48);

    // 5 announced, 2 carried (the second with its seven used bytes only): no zero-filled sources.
    run(0x1080, 4, {1, 5, 0, 0, 7, 0, 0x11, 0, 1, 2, 3, 0, 0, 0, 8, 0, 0x11, 0, 1, 2, 4});
    const auto two = video->get3D()->getOG3DParam().rightEyeInput.inputs;
    // The payload has 21 bytes: 4 of header, 10 for the first source and 7 for the second. The
    // second counts as complete without its padding, and the three announced but not carried are
    // left out.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].slot, 8);
    EXPECT_EQ(two[1].clipId, 4);
}

TEST_F(ScreenSettingCommands, FrequencyMultiplicationCommandsFollowTheirTable)
{
    struct Case {
        const char* what;
        uint8_t sub;
        Bytes payload;
        Kinds sent;
        Names pushed;
        bool saved;
    };
    // Rows build on each other. "Switch on" leaves no trace outside the model, but without it the
    // later "switch off" would have nothing to change. The multiple acts on every request, even a
    // refused one, whereas the switch stays silent when it is already off. Entry 9 of the content
    // is taken and entry 10 is not, so an index past the end must neither send nor save.
    const std::vector<Case> cases{
        {"switch on: stored only", 1, {1, 1}, {}, {}, false},
        {"multiple", 3, {1, 2}, {{4, 34}}, {{"CUpload003b", "CUpload05b9"}, {"CUpload0056"}}, true},
        {"multiple again: acts again", 3, {1, 2}, {{4, 34}}, {{"CUpload003b", "CUpload05b9"}, {"CUpload0056"}}, true},
        {"multiple refused by the model: acts",
         3,
         {1, 11},
         {{4, 34}},
         {{"CUpload003b", "CUpload05b9"}, {"CUpload0056"}},
         true},
        {"switch off", 1, {1, 0}, {{4, 34}}, {{"CUpload003b", "CUpload05b9", "CUpload0056"}}, true},
        {"switch off again", 1, {1, 0}, {}, {}, false},
        {"mode", 2, {1, 3}, {}, {{"CUpload0056"}}, true},
        {"frame remapping", 4, {1, 1}, {{4, 21}}, {{"CUpload0056"}}, true},
        {"remapping multiple", 5, {1, 2}, {{4}}, {{"CUpload0056"}}, true},
        {"content of entry 9", 6, {1, 9, 5}, {{21}}, {{"CUpload0056"}}, true},
        {"content of entry 10", 6, {1, 10, 5}, {}, {}, false},
        {"blue of entry 0", 7, {1, 0, 0, 0, 0, 0, 1, 0}, {{21}}, {{"CUpload0056"}}, true},
        {"coordinate of entry 255", 8, {1, 255, 1, 0, 0, 0, 1, 0, 0, 0}, {}, {}, false},
        {"coordinate of entry 1", 8, {1, 1, 1, 0, 0, 0, 2, 0, 0, 0}, {{21}}, {{"CUpload0056"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        run(0x1086, c.sub, c.payload);
        EXPECT_EQ(sends(), c.sent);
        EXPECT_EQ(pushes.names(), c.pushed);
        expectStamps(true);
        // Saving is a column of its own because it does not follow from sending: "mode" sends
        // nothing to the FPGAs and is still saved.
        EXPECT_EQ(saved(), c.saved ? std::vector<std::set<IBaseStoreParam*>>{{video->getFreqMult()}}
                                   : std::vector<std::set<IBaseStoreParam*>>{});
    }
    const tagSOGFreqMultInfo info = video->getFreqMult()->GetFreqMultInfo();
    // Still 2 from the accepted rows: the refused 11 was sent, pushed and saved for, but did not
    // replace the stored value.
    EXPECT_EQ(info.multiple, 2);
    // The payload names entry 0 and then three 16-bit colours, 0, 0 and 1, so only blue is set.
    EXPECT_EQ(info.rgb[0], (tagSOGFreqMultRGB{0, 0, 1}));
    // Entry 1 with two 32-bit values, 1 and 2.
    EXPECT_EQ(info.coordinate[1], (tagSOGFreqMultCoordinate{1, 2}));
}

TEST_F(ScreenSettingCommands, VirtualPixelZeroDelayLayoutAndFadeFollowTheirTable)
{
    struct Case {
        const char* what;
        uint16_t cmd;
        uint8_t sub;
        Bytes payload;
        Kinds sent;
        bool pushed;
        std::function<std::set<IBaseStoreParam*>()> saved;
    };
    // An empty set stands for no save request at all, not for a request without objects; the check
    // in the loop tells the two apart.
    auto none = [] { return std::set<IBaseStoreParam*>{}; };
    // Rows run in order on both screens. The zero delay rows send the same command to each type:
    // the net-port screen ends up with kind 15 and the video screen with 14, while 36 goes out for
    // both.
    const std::vector<Case> cases{
        {"virtual pixel on a net-port screen",
         0x1087,
         1,
         {2, 2, 0},
         {{2, 3, 15, 19, 21, 39}},
         true,
         [&] {
             return std::set<IBaseStoreParam*>{net->getBasePara(), net->getVirtualPixel()};
         }},
        {"virtual pixel again", 0x1087, 1, {2, 2, 0}, {}, false, none},
        {"virtual pixel on a video screen", 0x1087, 1, {1, 2, 0}, {}, false, none},
        {"offsets, bits 2-7 ignored",
         0x1087,
         2,
         {2, 0xFF},
         {{2, 3, 15, 19, 21, 39}},
         true,
         [&] { return std::set<IBaseStoreParam*>{net->getVirtualPixel()}; }},
        {"zero delay, net-port screen",
         0x10a5,
         0,
         {2, 1},
         {{15, 36}},
         true,
         [&] { return std::set<IBaseStoreParam*>{net.get()}; }},
        {"zero delay, video screen",
         0x10a5,
         0,
         {1, 1},
         {{14, 36}},
         true,
         [&] { return std::set<IBaseStoreParam*>{video.get()}; }},
        // The refused virtual pixel above left the video screen's layout connection off.
        {"layout connection, bit 1 only is off", 0x10aa, 1, {1, 0x02}, {}, false, none},
        {"layout connection on",
         0x10aa,
         1,
         {1, 0x03},
         {{2}},
         true,
         [&] { return std::set<IBaseStoreParam*>{video.get()}; }},
        {"layout connection on again", 0x10aa, 1, {1, 0x01}, {}, false, none},
        {"fade enable kept as given",
         0x10b1,
         1,
         {1, 5},
         {},
         true,
         [&] { return std::set<IBaseStoreParam*>{video->getFade()}; }},
        {"fade time",
         0x10b1,
         2,
         {1, 0x10, 0x27},
         {},
         true,
         [&] { return std::set<IBaseStoreParam*>{video->getFade()}; }},
        {"fade time again", 0x10b1, 2, {1, 0x10, 0x27}, {}, false, none},
        {"status notice: logged only", 0x10b0, 1, {1, 1, 1, 1}, {}, false, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        run(c.cmd, c.sub, c.payload);
        EXPECT_EQ(sends(), c.sent);
        // Every row that pushes does so with the same single object, so the table needs only a yes
        // or no.
        EXPECT_EQ(pushes.names(), c.pushed ? Names{{"CUpload0057"}} : Names{});
        expectStamps(true);
        const std::set<IBaseStoreParam*> objects = c.saved();
        EXPECT_EQ(saved(), objects.empty() ? std::vector<std::set<IBaseStoreParam*>>{}
                                           : std::vector<std::set<IBaseStoreParam*>>{objects});
    }
    // The offsets byte 0xFF keeps its two lowest bits, 3, which are stored four bits higher: 3 <<
    // 4 is 0x30.
    EXPECT_EQ(net->getVirtualPixel()->GetVirtualPixelInfo().flags, 0x30);
    // The enable byte is not reduced to 0 or 1.
    EXPECT_EQ(video->getFade()->GetFadeinFadeoutEnable(), 5);
    // Bytes 0x10, 0x27 are 0x2710, low byte first.
    EXPECT_EQ(video->getFade()->GetFadeinFadeoutTime(), 10000);
}

TEST_F(ScreenSettingCommands, ARefusedVirtualPixelLeavesTheLayoutConnectionAlone)
{
    // Sets the flag directly in the model, out of step with the virtual pixel, which still holds
    // status 0. Only so can the test see whether a command that changes nothing touches the flag.
    net->getBasePara()->EnableLayout(1);
    // One payload has a valid status with 2 in the last byte, the other has status 4 with a valid
    // last byte, so either field alone is enough for a refusal.
    for (const Bytes& refused : {Bytes{2, 0, 2}, Bytes{2, 4, 0}}) {
        forget();
        run(0x1087, 1, refused);
        expectNothing();
        EXPECT_EQ(net->getBasePara()->GetEnableLayout(), 1);
    }
    // A screen of another type than 1 has no virtual pixel: its layout connection stays as it was.
    forget();
    run(0x1087, 1, {1, 2, 0});
    expectNothing();
    EXPECT_EQ(video->getBasePara()->GetEnableLayout(), 0);
    // A status the virtual pixel already holds changes nothing: the flag keeps its value, and
    // nothing is pushed or saved (a flag switched here would read 0 while ogParam.json keeps 1).
    forget();
    run(0x1087, 1, {2, 0, 0});
    expectNothing();
    EXPECT_EQ(net->getBasePara()->GetEnableLayout(), 1);
    // A status the virtual pixel takes sets the flag from it (0 clears, any other sets), pushes
    // 0x0057 and saves the base parameters with the virtual pixel.
    for (const uint8_t status : {uint8_t{0x02}, uint8_t{0x00}}) {
        SCOPED_TRACE(static_cast<int>(status));
        forget();
        run(0x1087, 1, {2, status, 0});
        EXPECT_EQ(net->getBasePara()->GetEnableLayout(), status != 0 ? 1 : 0);
        EXPECT_EQ(pushes.names(), Names{{"CUpload0057"}});
        EXPECT_EQ(saved(), (std::vector<std::set<IBaseStoreParam*>>{{net->getBasePara(), net->getVirtualPixel()}}));
    }
}

TEST_F(ScreenSettingCommands, LiveCorrectionsSendTheirKindAndSaveNothing)
{
    run(0x1014, 0, {1, 1, 0x80, 0, 0x40, 0, 1, 2, 3, 4, 5, 6});
    run(0x1014, 0, {1, 1, 0x80, 0, 0x40, 0, 1, 2, 3, 4, 5, 6});
    run(0x1015, 0, {1, 1, 2, 0, 1, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0});
    // Three requests, the second equal to the first, make two dispatches of kind 37.
    EXPECT_EQ(sends(), (Kinds{{37}, {37}}));
    // Both commands write into the same structure, so the checks below mix values: the colours and
    // the width come from 0x1014, xEnd and yStart from 0x1015.
    const tagSTrimmingData trimming = video->getRealTimeParam()->GetOGRealTimeParam().trimming;
    EXPECT_EQ(trimming.frontRed, 4);  // the payload's second colour
    EXPECT_EQ(trimming.backBlue, 3);
    EXPECT_EQ(trimming.xEnd, 7);
    EXPECT_EQ(trimming.yStart, 4);
    EXPECT_EQ(trimming.width, 0x80);  // kept by the crosshair
    EXPECT_TRUE(pushes.names().empty());

    forget();
    Bytes camera(29, 0);
    camera[0] = 1;
    // Apart from the screen number this last byte is the only one set, so the change is noticed
    // only if the payload is read to its end.
    camera[28] = 9;
    run(0x1016, 0, camera);
    run(0x1016, 0, camera);
    // The second, equal request adds neither a dispatch nor a push.
    EXPECT_EQ(sends(), (Kinds{{38}}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload004b"}}));
    expectStamps(true);
    EXPECT_TRUE(saves.all().empty());
}

TEST_F(ScreenSettingCommands, ABatchHoldsTheScreensKindsAndSendsThemOnceForItAlone)
{
    // Each screen gets a card of its own, so the card named in a dispatch shows which screen it
    // was built for.
    auto* card = netportCard(4100, {{0, 0}});
    auto* other = netportCard(4101, {{0, 0}});
    ASSERT_TRUE(card && other);
    place(card, video, {{0, 0, 10, 10}});
    place(other, net, {{0, 0, 10, 10}});
    run(0x1017, 0, {1, 2});  // any non-zero value opens
    forget();
    // The three commands contribute 37, then 0 and 30, then 14 and 36. Held together they form the
    // set expected when the batch closes.
    run(0x1014, 0, {1, 1, 4, 0});
    run(0x1080, 1, {1, 1});
    run(0x10a5, 0, {1, 1});
    EXPECT_TRUE(sends().empty());
    EXPECT_FALSE(pushes.names().empty());  // the answers do not wait

    // The other screen is not held, and its send does not carry the held kinds.
    run(0x1014, 0, {2, 1, 4, 0});
    EXPECT_EQ(sends(), (Kinds{{37}}));

    forget();
    // A zero closes the batch and releases what was held as one dispatch, each kind once.
    run(0x1017, 0, {1, 0});
    EXPECT_EQ(sends(), (Kinds{{0, 14, 30, 36, 37}}));
    // Only the card carrying screen 1 gets frames; card 4101 belongs to the other screen and stays
    // out of it.
    EXPECT_EQ(boardsSentTo(), (std::vector<std::string>{"calculate3DParam 4100/0x84"}));
    // Closing must also remove the screen's entry from the static state, or later commands for it
    // would go on being held.
    EXPECT_TRUE(CHostToArmBaseFrame::getSendParamFlagToFpga().empty());

    // Closed, a command sends at once; closing again finds nothing held.
    forget();
    run(0x1014, 0, {1, 0});
    // The missing second byte counts as zero, so this closes as well.
    run(0x1017, 0, {1});
    // The empty set is the second close: it still shows up as a dispatch, but one without kinds.
    EXPECT_EQ(sends(), (Kinds{{37}, {}}));
}

}  // namespace
