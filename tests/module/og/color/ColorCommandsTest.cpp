// The colour commands of a screen (0x1050 to 0x106d) run by class name, and the colour answers
// 0x003D to 0x003F they push: what each changes, sends, pushes (with which stamp) and saves.
#include "module/og/color/CDetect003d.h"
#include "module/og/color/COutputGroupColor.h"
#include "tests/module/og/FeatureCommandKit.h"
#include "tests/module/og/ScreenPushKit.h"
#include "tests/support/LittleEndianBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace featurecmd;
using lebytes::put;

// Runs colour commands against screen 2 and checks the model, the kinds sent, the pushed class and
// the saved object, then compares the pushed answers byte by byte. Payloads are built with f32s()
// and payload(), handed to run(), and the effects are read from sends(), pushes and saved(), which
// forget() clears between steps. The answer tests skip the commands: they set the model directly
// and have screenpush::pushed() build the bytes for a list of screen ids.
constexpr uint8_t kScreen = 2;

Bytes f32s(std::initializer_list<float> values)
{
    Bytes bytes;
    for (float v : values) {
        uint32_t bits = 0;
        // Copies the bit pattern, since a cast would convert the value. 0.5F is 0x3F000000 and
        // leaves the loop as 00 00 00 3F.
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        }
    }
    return bytes;
}

Bytes payload(std::initializer_list<uint8_t> head, const Bytes& tail = {})
{
    Bytes p(head);
    // The head holds single bytes such as the screen id and the tail the longer fields, so an id
    // followed by floats needs no padding between them.
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
}

class ColorCommands : public FeatureCommandTest {
protected:
    void SetUp() override
    {
        FeatureCommandTest::SetUp();
        // The second argument is the screen type. 1 makes a net-port screen, on which the HDR
        // command ignores the source port; HdrFollowsTheScreenType creates its video-port screen
        // with 0.
        screen = newScreen(kScreen, 1);
        ASSERT_NE(screen, nullptr);
        // Creating the screen may leave records of its own, so they are dropped before a test
        // starts counting.
        forget();
    }
    // Returns the live model of the fixture's screen and not a copy, so a test can both prepare
    // values through it and read what a command stored.
    COutputGroupColor& color() const { return *screen->getColor(); }

    std::shared_ptr<COutputGroup> screen;
};

// One row per command that changes a value: a payload that changes it, what the model then holds,
// the kind sent, the push and whether it carries the request's stamp.
TEST_F(ColorCommands, EachCommandSetsItsValueSendsItsKindPushesAndSavesOnlyOnAChange)
{
    struct Case {
        uint16_t cmd;
        uint8_t sub;
        Bytes payload;
        // Tests the model after the command has run. The command's own result is not looked at, so
        // a row passes on the stored value alone.
        std::function<bool(const COutputGroupColor&)> holds;
        int kind;  // -1: none
        const char* push;
        bool stamped;
    };
    const tagSOGScreenCustomLxy lxy{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The same twelve numbers in the same order as lxy, which lets the two rows that use them
    // compare the whole stored structure in one step.
    const Bytes lxyBytes = f32s({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // Two-byte values arrive low byte first: 40 1F is 0x1F40, or 8000, and 88 13 is 5000. Signed
    // ones are two's complement: 00 F4 is 0xF400, read as -3072, and FF FF is -1. The 0x105a row
    // sends 0 because flag bit 1 is set by default and a 1 would change nothing. For 0x106a the
    // mode is the fifth payload byte, at index 4.
    const std::vector<Case> cases{
        {0x1050, 0, payload({kScreen, 0x40, 0x1F}), [](auto& c) { return c.GetOGBright() == 8000; }, 23, "CUpload003d",
         true},
        {0x1051, 0, payload({kScreen, 1}), [](auto& c) { return (c.GetOGColorTemperature().flag & 1) == 1; }, 23,
         "CUpload003d", true},
        {0x1052, 0, payload({kScreen, 0x88, 0x13}), [](auto& c) { return c.GetOGColorTemperature().colorTemp == 5000; },
         23, "CUpload003d", true},
        {0x1053, 0, payload({kScreen, 1, 0}), [](auto& c) { return c.GetOGColorTemperature().red == 1; }, 23,
         "CUpload003d", true},
        {0x1054, 0, payload({kScreen, 2, 0}), [](auto& c) { return c.GetOGColorTemperature().green == 2; }, 23,
         "CUpload003d", true},
        {0x1055, 0, payload({kScreen, 3, 0}), [](auto& c) { return c.GetOGColorTemperature().blue == 3; }, 23,
         "CUpload003d", true},
        {0x1056, 0, payload({kScreen, 0x00, 0xF4}), [](auto& c) { return c.GetOGColorAdjust().hue == -3072; }, 48,
         "CUpload003d", true},
        {0x1057, 0, payload({kScreen, 5, 0}), [](auto& c) { return c.GetOGColorAdjust().saturation == 5; }, 48,
         "CUpload003d", true},
        {0x1058, 0, payload({kScreen, 0xFF, 0xFF}),
         [](auto& c) { return c.GetOGColorAdjust().brightCompensation == -1; }, 48, "CUpload003d", true},
        {0x1059, 0, payload({kScreen, 7, 0}), [](auto& c) { return c.GetOGColorAdjust().contrast == 7; }, 48,
         "CUpload003d", true},
        {0x105a, 0, payload({kScreen, 0}), [](auto& c) { return (c.GetOGColorTemperature().flag & 2) == 0; }, 23,
         "CUpload003d", true},
        {0x105b, 0, payload({kScreen, 1}), [](auto& c) { return c.GetOGpreciseColorManagement().enable == 1; }, 24,
         "CUpload003e", false},
        {0x105c, 0, payload({kScreen, 6}),
         [](auto& c) { return c.GetOGpreciseColorManagement().outputColorSpaceMode == 6; }, 24, "CUpload003e", false},
        {0x105d, 0, payload({kScreen}, f32s({0.1F, 0.2F, 0.3F, 0.4F, 0.5F, 0.6F, 0.7F, 0.8F})),
         [](auto& c) {
             // Checks the first and the last of the eight floats, so a shifted or shortened read
             // shows up. Exact comparison works because the bits travel unchanged.
             const auto s = c.GetOGpreciseColorManagement().customOutputColorSpace;
             return s.redX == 0.1F && s.whiteY == 0.8F;
         },
         24, "CUpload003e", false},
        {0x105e, 0, payload({kScreen, 2}), [](auto& c) { return c.GetOGpreciseColorManagement().beforeCaliMode == 2; },
         24, "CUpload003e", false},
        {0x105f, 0, payload({kScreen}, lxyBytes),
         [lxy](auto& c) { return c.GetOGpreciseColorManagement().beforeCaliScreen == lxy; }, 24, "CUpload003e", false},
        {0x1060, 0, payload({kScreen, 1}), [](auto& c) { return c.GetOGpreciseColorManagement().afterCaliMode == 1; },
         24, "CUpload003e", false},
        {0x1061, 0, payload({kScreen, 3}),
         [](auto& c) { return c.GetOGpreciseColorManagement().afterCaliColorSpace == 3; }, 24, "CUpload003e", false},
        {0x1062, 0, payload({kScreen, 0x34, 0x12}),
         [](auto& c) { return c.GetOGpreciseColorManagement().afterCaliBright == 0x1234; }, 24, "CUpload003e", false},
        {0x1064, 0, payload({kScreen}, lxyBytes),
         [lxy](auto& c) { return c.GetOGpreciseColorManagement().afterCaliScreen == lxy; }, 24, "CUpload003e", false},
        {0x1067, 0, payload({kScreen, 2, 0x34, 0x12, 5, 6, 7, 8}),
         [](auto& c) { return c.GetOGHdr().mode == 2 && c.GetOGHdr().sourceSlot == 0; }, 24, "CUpload003f", true},
        {0x1068, 0, payload({kScreen, 1}), [](auto& c) { return c.GetOGHdr().dynamicCalibration == 1; }, 24,
         "CUpload003f", true},
        {0x1069, 0, payload({kScreen, 2}), [](auto& c) { return c.GetOGBitWidth() == 2; }, 5, "CUpload0057", true},
        {0x106a, 1, payload({kScreen, 0, 0, 0, 3}),
         [](auto& c) { return c.GetOGImageQualityMode().mode == 3 && c.GetOGBright() == 7000; }, 23, "CUpload003d",
         true},
    };
    for (const Case& c : cases) {
        // Names the failing row by command and sub-command in hexadecimal, since the rows share
        // the same assertions.
        SCOPED_TRACE(testing::Message() << std::hex << c.cmd << "/" << int(c.sub));
        // Runs before each row so that a row does not build on values left by the one before. It
        // stands ahead of forget(), which drops anything it recorded.
        screen->init();
        forget();
        run(c.cmd, c.sub, c.payload);
        EXPECT_TRUE(c.holds(color()));
        EXPECT_EQ(sends(), (Kinds{{c.kind}}));
        // Fatal, because the next line indexes the first push of the first group and would read
        // past the end if there were none.
        ASSERT_EQ(pushes.names(), (Names{{c.push}}));
        const auto push = pushes.objects()[0][0];
        // A stamped push carries the sequence and the handle of the request that caused it; an
        // unstamped one has 0 in both.
        EXPECT_EQ(push->getCmdID(), c.stamped ? kSequence : 0);
        EXPECT_EQ(push->getInterface().handle, c.stamped ? kHandle : 0);
        // The list of screens is reachable through this class and not through the pushed pointer's
        // own type, so the cast has to succeed before it can be read.
        auto* screens = dynamic_cast<CUploadOutputGrpoup*>(push.get());
        ASSERT_NE(screens, nullptr);
        EXPECT_EQ(screens->_getOutputGroups(), std::vector<SScreenGroupId>{SScreenGroupId(kScreen)});
        // One request that names the colour object and nothing else of the screen.
        EXPECT_EQ(saved(), (std::vector<std::set<IBaseStoreParam*>>{{&color()}}));

        // The same value again changes nothing: no frame, no push, no save.
        forget();
        run(c.cmd, c.sub, c.payload);
        EXPECT_TRUE(sends().empty());
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(saved().empty());
    }
}

TEST_F(ColorCommands, UnknownScreensShortPayloadsAndTheCommandsThatDoNothing)
{
    // No live screen 9: nothing.
    run(0x1050, 0, {9, 0x10, 0x00});
    // Only the screen id: the brightness is taken as 0.
    run(0x1050, 0, {kScreen});
    EXPECT_EQ(color().GetOGBright(), 0);
    // The brightness was 10000 before, so taking the missing bytes as 0 is a real change and goes
    // out as kind 23.
    EXPECT_EQ(sends(), (Kinds{{23}}));
    forget();
    // These payloads carry a live screen id and four more bytes, so neither an unknown screen nor
    // a missing value explains why nothing happens.
    for (uint16_t cmd : {0x1063, 0x106b, 0x106c}) {
        run(cmd, 0, {kScreen, 1, 2, 3, 4});
    }
    // Mode 5 is refused by the model.
    run(0x106a, 1, {kScreen, 0, 0, 0, 5});
    EXPECT_EQ(color().GetOGImageQualityMode().mode, 0);
    // Covers the three commands above and the refused mode together, as forget() ran before them.
    EXPECT_TRUE(sends().empty());
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(saved().empty());
}

TEST_F(ColorCommands, ResetOfTheCurrentModeNeedsItsModeByteAndRepeatsEveryTime)
{
    // Written straight into the model, which sends nothing, so the empty sends() further down
    // still holds. 1234 differs from the default 10000 and therefore shows whether a reset took
    // place.
    color().SetOGBright(1234);
    // Four payload bytes: refused before anything changes.
    run(0x106a, 2, {kScreen, 0, 0, 0});
    // Screen id plus three bytes end just before index 4, where the mode is expected. Reading the
    // missing byte as 0 would match the current mode and reset it.
    EXPECT_EQ(color().GetOGBright(), 1234);
    // Another mode than the current one: nothing.
    run(0x106a, 2, {kScreen, 0, 0, 0, 4});
    EXPECT_EQ(color().GetOGBright(), 1234);
    EXPECT_TRUE(sends().empty());
    // The current mode: its defaults, sent and pushed, and again on a repeat.
    for (int round = 0; round < 2; ++round) {
        // Cleared in each round so that the second one is judged alone. By then the values are
        // already the defaults, yet the send and the push are expected again, unlike with the
        // setters, which stay silent on an equal value.
        forget();
        run(0x106a, 2, {kScreen, 0, 0, 0, 0});
        EXPECT_EQ(color().GetOGBright(), 10000);
        EXPECT_EQ(sends(), (Kinds{{23}}));
        EXPECT_EQ(pushes.names(), (Names{{"CUpload003d"}}));
    }
}

TEST_F(ColorCommands, HdrFollowsTheScreenType)
{
    // A net-port screen keeps its source port and sends the gamut kind.
    run(0x1067, 0, {kScreen, 3, 0x34, 0x12, 5, 6, 7, 8});
    // The mode from the payload is stored, while the port 0x1234 and the four bytes behind it are
    // dropped and stay 0.
    EXPECT_EQ(color().GetOGHdr(), (tagSOGHDR{3, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sends(), (Kinds{{24}}));

    // A video-port screen takes the port: the same mode with another port is a change.
    auto video = newScreen(4, 0);
    // Sets the same mode that the command will carry, so the port fields are the sole difference
    // and must be enough to count as a change.
    video->getColor()->SetOGHDRMode(3);
    forget();
    run(0x1067, 0, {4, 3, 0x34, 0x12, 5, 6, 7, 8});
    EXPECT_EQ(video->getColor()->GetOGHdr(), (tagSOGHDR{3, 0, 0x1234, 5, 6, 7, 8}));
    // Kind 25 for a video-port screen, where the net-port screen above got 24 for the same
    // command.
    EXPECT_EQ(sends(), (Kinds{{25}}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload003f"}}));
    // The saved object is the colour of screen 4; the fixture's own screen is not touched by the
    // request.
    EXPECT_EQ(saved(), (std::vector<std::set<IBaseStoreParam*>>{{video->getColor()}}));
}

TEST_F(ColorCommands, AutomaticBrightnessGoesOutAtOnceEvenInAnOpenBatchWithNoPushOrSave)
{
    // Gives the screen a card with a placed area, so that there is something for the brightness
    // frame to go out to.
    auto* card = netportCard(4100, {{0, 0}});
    ASSERT_NE(card, nullptr);
    place(card, screen, {{0, 0, 100, 100}});
    // Opens the batch before forget(), which keeps anything the flag itself causes out of the
    // checks.
    screen->getBasePara()->SetBatchFlag(1);
    forget();
    run(0x106d, 0, {kScreen, 1, 200});
    EXPECT_EQ(color().GetOGAutoBright(), (tagSOGAutoBright{1, 200}));
    // Accepts the frame in either list, immediate or queued. The automatic brightness shows up in
    // out and not in sends(), which is why the next check expects sends() to be empty.
    EXPECT_FALSE(out.atOnce.empty() && out.queued.empty());
    EXPECT_TRUE(sends().empty());
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(saved().empty());

    // A batched colour change is held instead.
    forget();
    run(0x1050, 0, {kScreen, 1, 0});
    EXPECT_TRUE(sends().empty());
    // Both lists must be empty here, which is the opposite of the check for automatic brightness
    // above.
    EXPECT_TRUE(out.atOnce.empty() && out.queued.empty());
    // The batch is closed after the last check, so whatever closing it releases is not counted.
    screen->getBasePara()->SetBatchFlag(0);
}

// ---- Answers

TEST_F(ColorCommands, BrightnessAnswerRecordsWithAutomaticBrightness)
{
    // Has to come first: switching the mode loads that mode's brightness, temperature and
    // adjustment and would overwrite the values set below.
    ASSERT_TRUE(color().ChangeOGImageQualityMode(4));
    color().SetOGBright(1234);
    color().SetOGColorTemperatureInfo({0x05, 6000, 1, 2, 3});
    color().SetOGColorAdjustInfo({-3072, 4, -5, 6, 7});
    struct Case {
        uint8_t enable;
        uint8_t level;
        uint16_t reported;
    };
    // With automatic brightness on, the reported value is 10000 * level / 255 rounded down: 128
    // gives 5019.6 and so 5019, 255 gives 10000 and 0 gives 0. With it off, the level 200 is
    // ignored and the stored 1234 is reported.
    for (const Case& c : {Case{1, 128, 5019}, Case{1, 255, 10000}, Case{1, 0, 0}, Case{0, 200, 1234}}) {
        SCOPED_TRACE(int(c.level));
        color().SetOGAutoBright(c.enable, c.level);
        // Screen 1 does not exist: one record.
        const Bytes answer = screenpush::pushed<CUpload003d>("CUpload003d", {1, kScreen});
        // 32 bytes of header and one record of 56. A second record for the absent screen 1 would
        // make it 144.
        ASSERT_EQ(answer.size(), 88u);
        // Starts as zeros, so each byte not written below, such as 13 to 31 or 59 to 87, must be
        // zero in the answer as well.
        Bytes expected(88, 0);
        put(expected, 0, 0xABABABAB, 4);
        put(expected, 4, 0x003D, 2);
        // Bytes 6 and 7 hold the length of the whole answer, while the field at offset 8 counts
        // the records without the header.
        put(expected, 6, 88, 2);
        put(expected, 8, 56, 4);
        expected[12] = 1;
        expected[32] = kScreen;
        put(expected, 33, c.reported, 2);
        // Stays 0x05 in all four cases, including the one with enable 0, so SetOGAutoBright() does
        // not alter the flag byte that is reported.
        expected[35] = 0x05;
        put(expected, 36, 6000, 2);
        put(expected, 38, 1, 2);
        put(expected, 40, 2, 2);
        put(expected, 42, 3, 2);
        put(expected, 44, 4000, 2);
        // Negative values go out as two's complement: -3072 is 0xF400 here and -5 is 0xFFFB at
        // offset 52.
        put(expected, 48, 0xF400, 2);
        put(expected, 50, 4, 2);
        put(expected, 52, 0xFFFB, 2);
        put(expected, 54, 6, 2);
        put(expected, 56, 7, 2);
        expected[58] = 4;
        EXPECT_EQ(answer, expected);
    }
}

TEST_F(ColorCommands, PreciseColourAndHdrAnswerRecords)
{
    // Starts from the defaults so that fields left alone have known values, such as the 0.64 and
    // 244 checked below.
    tagSOGPreciseColorManagement p = COutputGroupColor::defaultPreciseColorManagement();
    p.enable = 1;
    p.outputColorSpaceMode = 15;
    p.beforeCaliMode = 2;
    p.afterCaliMode = 1;
    p.afterCaliColorSpace = 9;
    p.afterCaliBright = 0x0102;
    p.afterCaliScreen.whiteY = 0.5F;
    p.rcvFrame = 0xEE;  // not reported
    color().SetOGPreciseColorManagement(p);
    const Bytes precise = screenpush::pushed<CUpload003e>("CUpload003e", {kScreen});
    ASSERT_EQ(precise.size(), 32u + 144);
    EXPECT_EQ(screenpush::le(precise, 8, 4), 144u);
    // Start of the record; offsets written as r + n count from it. The layout fits its length: the
    // last twelve floats run from r + 96 to r + 144.
    const std::size_t r = 32;
    EXPECT_EQ(precise[r + 1], 1);
    EXPECT_EQ(precise[r + 4], 15);
    EXPECT_EQ(Bytes(precise.begin() + r + 5, precise.begin() + r + 9), f32s({0.64F}));
    EXPECT_EQ(precise[r + 40], 2);
    EXPECT_EQ(Bytes(precise.begin() + r + 41, precise.begin() + r + 45), f32s({244}));
    EXPECT_EQ(precise[r + 92], 1);
    EXPECT_EQ(precise[r + 93], 9);
    EXPECT_EQ(screenpush::le(precise, r + 94, 2), 0x0102u);
    // The last float of the record. Finding whiteY here shows that none of the fields before it
    // has moved.
    EXPECT_EQ(Bytes(precise.begin() + r + 140, precise.end()), f32s({0.5F}));
    // Searches the whole answer, which works as long as no reported field contains the byte 0xEE;
    // the values above are chosen accordingly.
    EXPECT_EQ(std::count(precise.begin(), precise.end(), 0xEE), 0);

    // SetOGHDR() stores the port even on this net-port screen, and the answer reports what is
    // stored. The rule that drops the port belongs to the command.
    color().SetOGHDR({5, 1, 0x1234, 6, 7, 8, 9});
    newScreen(3, 1);
    const Bytes hdr = screenpush::pushed<CUpload003f>("CUpload003f", {kScreen, 3});
    // 32 bytes of header and two records of nine bytes, one for each screen asked for.
    ASSERT_EQ(hdr.size(), 50u);
    EXPECT_EQ(Bytes(hdr.begin() + 32, hdr.begin() + 41), (Bytes{kScreen, 5, 1, 0x34, 0x12, 6, 7, 8, 9}));
    // The second record starts right behind the first, at 32 + 9, and follows the order of the
    // requested ids.
    EXPECT_EQ(hdr[41], 3);
}

}  // namespace
