// The real-time commands of a screen (0x1010 to 0x1013), run by class name: the kinds each sends,
// the zero-delay and measuring-colour-space rules, answer 0x004b, and that nothing is saved.
#include "module/og/realTimeParam/CDetect004b.h"
#include "module/og/realTimeParam/COutputGroupRealTimeParam.h"
#include "tests/module/og/FeatureCommandKit.h"
#include "tests/module/og/ScreenPushKit.h"

#include <gtest/gtest.h>

namespace {

using namespace featurecmd;

// Holds two screens of different kinds, 1 being the net screen and 2 the video screen, because the
// kinds sent depend on which it is. What creating them sent is forgotten at the end of SetUp, so
// each test sees only its own commands.
class RealTimeCommands : public FeatureCommandTest {
protected:
    void SetUp() override
    {
        FeatureCommandTest::SetUp();
        net = newScreen(1, 1);
        video = newScreen(2, 0);
        ASSERT_TRUE(net && video);
        forget();
    }
    // Checks for exactly one push holding one object, with the sequence number of the command and
    // only the given screen. The cast is to a reference, so an object of another class throws and
    // fails the test instead of giving a null pointer.
    void expectPushedOnce(uint8_t screen)
    {
        ASSERT_EQ(pushes.names(), (Names{{"CUpload004b"}}));
        const auto push = pushes.objects()[0][0];
        EXPECT_EQ(push->getCmdID(), kSequence);
        EXPECT_EQ(dynamic_cast<CUploadOutputGrpoup&>(*push)._getOutputGroups(),
                  std::vector<SScreenGroupId>{SScreenGroupId(screen)});
    }

    std::shared_ptr<COutputGroup> net;
    std::shared_ptr<COutputGroup> video;
};

TEST_F(RealTimeCommands, KindSetsFollowTheZeroDelayRuleAndTheScreenType)
{
    struct Case {
        const char* what;
        uint8_t screen;
        uint8_t zeroDelay;
        uint8_t sub;
        Bytes payload;
        Kinds sent;
    };
    // Leaving zero delay adds kinds 0 and 36, plus 15 for the net screen or 14 for the video
    // screen, to the command's own kind: 27 for freeze, 28 for the test picture. Test mode 0 sends
    // nothing here, and the test colour sends 28 without ending zero delay.
    const std::vector<Case> cases{
        {"freeze, net screen in zero delay", 1, 1, 0x11, {1, 1}, {{0, 15, 27, 36}}},
        {"freeze, video screen in zero delay", 2, 1, 0x11, {2, 1}, {{0, 14, 27, 36}}},
        {"freeze without zero delay", 1, 0, 0x11, {1, 1}, {{27}}},
        {"test mode 0 keeps zero delay", 1, 1, 0x12, {1, 0, 0}, {}},
        {"test mode, zero delay", 1, 1, 0x12, {1, 3, 0}, {{0, 15, 28, 36}}},
        {"test colour", 2, 1, 0x13, {2, 0x00, 0x01, 0, 0, 0, 0}, {{28}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both screens are reset for each row, as a value left by the row before could turn the
        // command into a repeat that sends nothing.
        net->init();
        video->init();
        auto screen = c.screen == 1 ? net : video;
        screen->getBasePara()->SetOG0DelayStaute(c.zeroDelay);
        forget();
        // The low digit of sub picks the command: 0x12 gives 0x1010 + 2 = 0x1012.
        run(0x1010 + (c.sub & 0x0F), 0, c.payload);
        EXPECT_EQ(sends(), c.sent);
        // Kind 0 among the expected kinds marks a row that leaves zero delay; only then must the
        // flag read 0, otherwise it keeps the value set above.
        const bool leaves = !c.sent.empty() && c.sent[0].count(0) != 0;
        EXPECT_EQ(screen->getBasePara()->GetOG0Delay(), leaves ? 0 : c.zeroDelay);
        if (!c.sent.empty()) {
            expectPushedOnce(c.screen);
        }
        EXPECT_TRUE(saves.all().empty());
    }
    // Freeze 0 afterwards sends only its own kind.
    net->getBasePara()->SetOG0DelayStaute(1);
    // This freeze already ends zero delay, so the release after it has no mode left to leave.
    run(0x1011, 0, {1, 1});
    forget();
    run(0x1011, 0, {1, 0});
    EXPECT_EQ(sends(), (Kinds{{27}}));
}

TEST_F(RealTimeCommands, EachScreensMeasuringColourSpaceChangeAddsTheColourKinds)
{
    // The payload is screen, test mode, measuring colour space. Changing the colour space adds 23,
    // 24, 48 and 50 to the test picture's 28.
    run(0x1012, 0, {1, 2, 1});
    EXPECT_EQ(sends(), (Kinds{{23, 24, 28, 48, 50}}));
    // The other screen's value changes too: its frames must follow.
    forget();
    run(0x1012, 0, {2, 2, 1});
    EXPECT_EQ(sends(), (Kinds{{23, 24, 28, 48, 50}}));
    // Only the test mode changes.
    forget();
    run(0x1012, 0, {2, 5, 1});
    EXPECT_EQ(sends(), (Kinds{{28}}));
    forget();
    // The mode stays 5 and only the colour space goes back to 0, yet kind 28 is sent along with
    // the colour kinds.
    run(0x1012, 0, {2, 5, 0});
    EXPECT_EQ(sends(), (Kinds{{23, 24, 28, 48, 50}}));
    EXPECT_FALSE(video->getRealTimeParam()->getMeasuringColorSpace());
}

TEST_F(RealTimeCommands, EnableSendsTheEnableFramesAndNothingRepeats)
{
    auto* card = netportCard(4100, {{0, 0}});
    ASSERT_NE(card, nullptr);
    place(card, net, {{0, 0, 10, 10}});
    forget();
    run(0x1010, 0, {1, 1});
    EXPECT_EQ(net->getRealTimeParam()->GetOGRealTimeParam().enable, 1);
    EXPECT_FALSE(out.atOnce.empty() && out.queued.empty() && out.composites.empty());
    expectPushedOnce(1);
    // The first payload repeats the value already set and the second names screen 9, which was
    // never made. Both must end without frames and without a push.
    for (const Bytes& again : {Bytes{1, 1}, Bytes{9, 0}}) {
        forget();
        run(0x1010, 0, again);
        EXPECT_TRUE(out.atOnce.empty() && out.queued.empty() && out.composites.empty());
        EXPECT_TRUE(pushes.names().empty());
    }
}

TEST_F(RealTimeCommands, AnswerReportsTheRecordsAndNothingIsSaved)
{
    // Screen 3 gets no command, so the answer must also report a screen that still has its initial
    // values.
    newScreen(3, 1);
    forget();
    run(0x1013, 0, {1, 0x00, 0x01, 0x02, 0x00, 0x03, 0x00});
    run(0x1012, 0, {1, 4, 1});
    run(0x1011, 0, {1, 1});
    const Bytes answer = screenpush::pushed<CUpload004b>("CUpload004b", {1, 2, 3});
    // A 32-byte head and three records of 18 bytes give 32 + 3 * 18 = 86. Byte 12 holds the number
    // of records and bytes 8 to 11 the record size, so the second record starts at 50.
    ASSERT_EQ(answer.size(), 86u);
    EXPECT_EQ(answer[12], 3);
    EXPECT_EQ(screenpush::le(answer, 8, 4), 18u);
    EXPECT_EQ(Bytes(answer.begin() + 32, answer.begin() + 50),
              (Bytes{1, 0, 1, 0, 0, 0, 0, 4, 0x00, 0x01, 0x02, 0x00, 0x03, 0x00, 1, 0, 0, 0}));
    EXPECT_EQ(screenpush::le(answer, 50 + 8, 2), 0x40u);  // screen 2: the default test colour

    // The object has no file: a save writes nothing, a load reads nothing.
    nlohmann::json json;
    EXPECT_FALSE(net->getRealTimeParam()->paramToJson(json));
    EXPECT_TRUE(net->getRealTimeParam()->getStorePath().empty());
    EXPECT_TRUE(saves.all().empty());
}

TEST(RealTimeRecord, PackedLayoutAndInit)
{
    COutputGroup screen;
    COutputGroupRealTimeParam& realTime = *screen.getRealTimeParam();
    tagSTrimmingData trimming;
    trimming.enable = 1;
    trimming.width = 0x0102;
    trimming.backBlue = 9;
    trimming.yEnd = 0x0304;
    EXPECT_TRUE(realTime.EnableTrimming(trimming));
    EXPECT_EQ(realTime.GetOGRealTimeParam().trimming.yEnd, 0);  // the crosshair is its own setter's
    EXPECT_TRUE(realTime.SetTrimmingCrosshair(trimming));
    // Setting the same crosshair again reports false, so a caller can tell a change from a repeat.
    EXPECT_FALSE(realTime.SetTrimmingCrosshair(trimming));
    tagSCameraCorrectData camera;
    camera.enable = 1;
    camera.bytes[14] = 0xCC;
    EXPECT_TRUE(realTime.SetCameraCorrect(camera));
    realTime.SetTestMode(7, 1);
    // init runs after the setters on purpose: it resets the test mode, while the colour space,
    // trimming and camera values must survive it.
    realTime.init();
    const tagSOGRealTimeParam::Packed packed = realTime.GetOGRealTimeParam().toBytes();
    EXPECT_EQ(packed[3], 0);  // test mode back to 0
    EXPECT_EQ(packed[2], 1);  // measuring colour space stays
    EXPECT_EQ(packed[4], 0x40);
    EXPECT_EQ(packed[14], 0x32);
    EXPECT_EQ(packed[16], 1);
    EXPECT_EQ(packed[19], 0x02);
    EXPECT_EQ(packed[28], 9);
    // Two-byte values are packed low byte first, so 0x0304 is stored as 0x04 and then 0x03.
    EXPECT_EQ(packed[41], 0x04);
    EXPECT_EQ(packed[42], 0x03);
    EXPECT_EQ(packed[43], 1);
    // The camera bytes start at offset 58, so element 14 lands at 58 + 14 = 72.
    EXPECT_EQ(packed[72], 0xCC);
    EXPECT_EQ(tagSOGRealTimeParam::fromBytes(packed).toBytes(), packed);
}

}  // namespace
