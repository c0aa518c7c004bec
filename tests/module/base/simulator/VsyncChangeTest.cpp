// The hub's vsync handling: recomputing every screen's current vsync, and the back board's
// measured vsync per screen, each changed screen pushed on its own. Also the clip a layer shows,
// and a video-port screen's cards following the frame rate of its vsync source.
#include "module/base/simulator/CBasicData.h"
#include "module/og/3D/COutputGroup3D.h"
#include "module/og/layer/COutputGroupIPC.h"
#include "module/og/outputGroup/CDetect0057.h"
#include "module/og/vsync/CDetect0055.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/IO/output/detectAnswer/COutputCardAnswers.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/thread/CThreadManager.h"
#include "support/CapturedPushes.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"
#include "tests/support/ScreenFeatureKit.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The hub and the engine belong to the device and are borrowed here. The fixture owns just the
// list of step names that the engine fills while a test runs, so SetUp lends that list out and
// TearDown takes it back.
class VsyncChange : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        hub = device()->getDeviceSimulatorHelper();
        engine = hub->getArmToFpgaFrame();
        ASSERT_NE(engine, nullptr);
        // The engine gets a pointer to this fixture's own vector, so TearDown must clear it before
        // the vector is destroyed; otherwise a later step would write into freed memory.
        engine->setStepTraceForTesting(&steps);
    }
    void TearDown() override
    {
        engine->setStepTraceForTesting(nullptr);
        // The power-on flag sits on the hub, not in the fixture. Resetting it lets the next test
        // start with the OSD still off, which the first check of the power-on test depends on.
        hub->SetOsdPowerOnDoneStatus(false);
        FrameModelTest::TearDown();
    }
    // A listed screen of a net-port card in `slot` whose vsync follows a configured rate.
    std::shared_ptr<COutputGroup> screenAt(uint8_t id, uint16_t slot, float rate)
    {
        // Without a card there is no screen either, so a caller needs a single null check on the
        // result.
        auto* card = netportCard(slot, {{0, 0}});
        auto screen = card != nullptr ? listedScreenOf(id, {card}) : nullptr;
        if (screen != nullptr) {
            setRate(*screen, rate);
        }
        return screen;
    }
    static void setRate(COutputGroup& screen, float rate)
    {
        // The info is read, changed in two fields and written back, so the current rate keeps its
        // old value. That difference between configured and current rate is what the next
        // DealVsyncChange has to notice.
        tagSOGVsyncInfo info = screen.getVsync()->GetVsyncInfo();
        info.vsync = from_frameInterval;
        info.frameInterval = rate;
        screen.getVsync()->setVsyncInfoForTesting(info);
    }
    // The screens of each 0x0055 push, one list per push call.
    static std::vector<std::vector<int>> vsyncPushes(const CapturedPushes& pushes)
    {
        // A push call that carries no 0x0055 object still adds an empty list. Comparing with {{0},
        // {3}} therefore also proves that no other push call came before, between or after the
        // two.
        std::vector<std::vector<int>> all;
        for (const auto& call : pushes.objects()) {
            std::vector<int> ids;
            for (const auto& object : call) {
                if (auto* push = dynamic_cast<CUpload0055*>(object.get())) {
                    for (SScreenGroupId id : push->getOutputGroups()) {
                        ids.push_back(id.getValue());
                    }
                }
            }
            all.push_back(ids);
        }
        return all;
    }
    std::size_t osdSends() const
    {
        // The whole step text must match, parameter part included, so rewording that step in the
        // engine makes this count drop to 0. The steps are not cleared between calls, so the
        // number is a running total since SetUp.
        return static_cast<std::size_t>(std::count(steps.begin(), steps.end(), "sendDisplayRelateFrames_ex {34}"));
    }

    CDeviceSimulatorHelper* hub = nullptr;
    CArmToFpgaFrame* engine = nullptr;
    std::vector<std::string> steps;
};

}  // namespace

TEST_F(VsyncChange, ChangedScreensGetTheirVsyncFramesOnlyAfterTheOsdPowerOn)
{
    auto first = screenAt(1, 4106, 50.0F);
    auto second = screenAt(2, 4107, 50.0F);
    ASSERT_TRUE(first && second);
    CThreadManager* threads = CCenterManager::getInstance()->getThreadManager();
    // The expectation of no pushes below holds just while no upload thread is active, so that
    // precondition is checked first.
    ASSERT_TRUE(threads == nullptr || threads->getActiveUploadDataThread() == nullptr);
    CapturedPushes pushes;

    // The first pass turns the configured 50 into the current rate of the new screens. This is a
    // change, yet no frame goes out because the power-on flag is still off.
    hub->DealVsyncChange();
    EXPECT_EQ(first->getVsync()->GetVsyncInfo().curFrameInterval, 50.0F);
    EXPECT_EQ(osdSends(), 0u);
    // Without the upload thread there is nobody to push to.
    EXPECT_TRUE(pushes.objects().empty());

    // Turning the flag on does not make up for the change that was held back: the rates are the
    // same as in the first pass, so the second pass sends nothing.
    hub->SetOsdPowerOnDoneStatus(true);
    hub->DealVsyncChange();
    EXPECT_EQ(osdSends(), 0u) << "nothing changed";
    // Both rates change before a single pass. Since the total was 0 until now, a total of 1 shows
    // that the two screens shared one send.
    setRate(*first, 60.0F);
    setRate(*second, 30.0F);
    hub->DealVsyncChange();
    EXPECT_EQ(osdSends(), 1u) << "both screens in one send";
    EXPECT_EQ(second->getVsync()->GetVsyncInfo().curFrameInterval, 30.0F);
}

TEST_F(VsyncChange, MeasuredVsyncPushesEachChangedScreenAlone)
{
    // The ids 0 and 3 are also the indexes used in the measured table below, so a mix-up of entry
    // and screen would show in the pushed ids.
    auto first = screenAt(0, 4106, 60.0F);
    auto second = screenAt(3, 4107, 60.0F);
    ASSERT_TRUE(first && second);
    CapturedPushes pushes;
    CDeviceSimulatorHelper::BP_EXTBoardOgSyncInfo info{};
    // A second has 125,000,000 ticks of 8 ns, so the rate is that number divided by the count:
    // 125,000,000 / 2,500,000 = 50.
    info[0] = 2083333;  // 60.00001 frames a second in 8-ns ticks
    info[3] = 2500000;  // 50

    EXPECT_TRUE(hub->DealVsyncChange(info));
    EXPECT_EQ(vsyncPushes(pushes), (std::vector<std::vector<int>>{{0}, {3}}));
    EXPECT_NEAR(second->getVsync()->GetVsyncInfo().backBoardFrameInterval, 50.0F, 1e-4);

    // A count a few ticks lower at the same rate is jitter; a higher one is news.
    pushes.clear();
    info[0] = 2083330;
    // One tick more lowers the rate just to about 49.99998, and still screen 3 is pushed again,
    // while three ticks fewer on screen 0 are not reported.
    info[3] = 2500001;
    EXPECT_TRUE(hub->DealVsyncChange(info));
    EXPECT_EQ(vsyncPushes(pushes), (std::vector<std::vector<int>>{{3}}));
    EXPECT_NEAR(first->getVsync()->GetVsyncInfo().backBoardFrameInterval, 60.00001F, 1e-4);
}

namespace {

constexpr uint16_t kInputSlot = 0x1000;
constexpr uint16_t kIpSlot = 0x1003;
constexpr uint16_t kVideoOutSlot = 0x1010;
constexpr auto kHdmiIn = static_cast<ESubBoardID>(0x11);
constexpr auto kVideoOutCard = static_cast<ESubBoardID>(0xA0);

// An input card in `slot` whose port 0 has a 1920 x 1080 signal at `rate` (hundredths of a hertz)
// and, besides the whole picture, clip 2.
CInputPortSimulator* signalledPort(CInputBoardSimulator* card, uint16_t rate)
{
    // A missing card is passed on as a null port, so the caller's one assertion covers both the
    // card and the port.
    if (card == nullptr) {
        return nullptr;
    }
    auto* port =
        card->createPortSimulator<CInputPortSimulator>(EVideoPortType{17}, SAllChipIdx(0), SFpgaChipPort(0), card);
    // The sources in these tests name this port with videoIdx 0; other indexes, such as 1 or 3,
    // stand for a port the card does not have.
    port->setPortIdxToBoard(0);
    tagSVibEachSignalInfo signal;
    signal.flags = 1;
    signal.width = 1920;
    signal.height = 1080;
    signal.freq = rate;
    port->getVideoSource()->SetSignalInfo(signal);
    // Added after the signal, as saved clips are: the signal does not rescale them.
    CVideoSourceClip* clips = port->getVideoSource()->getClipObj();
    // This default clip is the whole picture. It carries no size of its own here; the lookup of
    // clip 0 is expected to answer with the signal's 1920 x 1080.
    clips->AddVibVideoMultiClip(SVibVideoMultiClip{});
    SVibVideoMultiClip part;
    part.id = 2;
    part.x = 100;
    part.y = 50;
    part.width = 640;
    part.height = 360;
    clips->AddVibVideoMultiClip(part);
    return port;
}

// Prepares one listed screen without cards and a source of each kind: an input port with a signal
// and clip 2, an IP card with joint 3, and a window for camera 7. Ids outside this set serve as
// the failing lookups.
class LayerClip : public VsyncChange {
protected:
    void SetUp() override
    {
        VsyncChange::SetUp();
        screen = listedScreenOf(3, {});
        ASSERT_NE(screen, nullptr);
        input = putInService<CInputBoardSimulator>(kInputSlot, kHdmiIn, BoardSet_Input);
        ASSERT_NE(signalledPort(input, 6000), nullptr);
        ip = putInService<CInputBoardIPx2Simulator>(kIpSlot, EBoard_IPx2In, BoardSet_Input);
        ASSERT_NE(ip, nullptr);
        tagSVibIpcJointInfo joint;
        joint.id = 3;
        joint.totalWidth = 1280;
        joint.totalHeight = 720;
        joint.ipcCnt = 1;
        joint.ipcs = {{1, 7, 0, 0, 0, 1280, 720}};
        ip->getIpcJointListData()->AddVibIpcJoint(joint);
        ip->getIpcJointListData()->SetVibIpcJointInfo(3, joint);
        ip->getIpcJointListData()->LoadVibIpcJoint(3);
        // The camera's window is stored on the screen's layer and not on the IP card. The camera
        // case expects exactly this rectangle back, and camera 8, which has no entry, must fail.
        screen->getLayer()->getIpc()->SetOGIPCLayerLayoutInfo(7, {10, 20, 300, 200});
    }

    std::shared_ptr<COutputGroup> screen;
    CInputBoardSimulator* input = nullptr;
    CInputBoardIPx2Simulator* ip = nullptr;
};

tagSOGLayerVideo sourceOf(uint16_t slot, uint8_t type, uint8_t sourceType, uint8_t videoIdx, uint8_t clipId,
                          uint16_t ipcId = 0, uint16_t jointId = 0)
{
    // Which id counts depends on the source type: in the cases below type 0 is told apart by
    // videoIdx and clipId, type 1 by ipcId and type 2 by jointId. The ids of the other types stay
    // 0.
    tagSOGLayerVideo video;
    video.boardSlot = slot;
    video.boardType = type;
    video.sourceType = sourceType;
    video.videoIdx = videoIdx;
    video.clipId = clipId;
    video.ipcId = ipcId;
    video.ipcConfigId = jointId;
    return video;
}

// The defaulted comparison lets one expectation check all four values at once. The member order
// matters because the rectangles are written as plain lists of x, y, width and height.
struct Rect {
    int32_t x, y;
    uint32_t width, height;
    bool operator==(const Rect&) const = default;
};

Rect rectOf(const SVibVideoMultiClip& clip)
{
    return {clip.x, clip.y, clip.width, clip.height};
}

}  // namespace

TEST_F(LayerClip, EachSourceKindGivesItsRectangleAndAFailureLeavesTheClipAlone)
{
    constexpr auto kHdmi = static_cast<uint8_t>(kHdmiIn);
    constexpr auto kIp = static_cast<uint8_t>(EBoard_IPx2In);
    // No successful case yields this rectangle, so any value written on a failed lookup becomes
    // visible.
    const Rect untouched{-1, -1, 1, 1};
    struct Case {
        const char* what;
        uint8_t screen;
        tagSOGLayerVideo video;
        bool found;
        Rect rect;
    };
    // Type 2 has three outcomes on the IP card: listed joint 3 gives its own 1280 x 720, joint 0
    // gives 3840 x 2160 although it is not listed, and unlisted joint 4 fails. On the HDMI card
    // even joint 0 fails.
    for (const Case& c : std::vector<Case>{
             {"no such screen", 9, sourceOf(kInputSlot, kHdmi, 0, 0, 0), false, untouched},
             {"whole picture at the signal size", 3, sourceOf(kInputSlot, kHdmi, 0, 0, 0), true, {0, 0, 1920, 1080}},
             {"a clip", 3, sourceOf(kInputSlot, kHdmi, 0, 0, 2), true, {100, 50, 640, 360}},
             {"a clip the port lacks", 3, sourceOf(kInputSlot, kHdmi, 0, 0, 5), false, untouched},
             {"a port the card lacks", 3, sourceOf(kInputSlot, kHdmi, 0, 1, 0), false, untouched},
             {"no card", 3, sourceOf(0x1002, kHdmi, 0, 0, 0), false, untouched},
             {"a camera's window", 3, sourceOf(kIpSlot, kIp, 1, 0, 0, 7), true, {10, 20, 300, 200}},
             {"a camera without a window", 3, sourceOf(kIpSlot, kIp, 1, 0, 0, 8), false, untouched},
             {"a listed joint", 3, sourceOf(kIpSlot, kIp, 2, 0, 0, 0, 3), true, {0, 0, 1280, 720}},
             {"joint 0 unlisted", 3, sourceOf(kIpSlot, kIp, 2, 0, 0, 0, 0), true, {0, 0, 3840, 2160}},
             {"another unlisted joint", 3, sourceOf(kIpSlot, kIp, 2, 0, 0, 0, 4), false, untouched},
             {"a joint on a card that is no IP card", 3, sourceOf(kInputSlot, kHdmi, 2, 0, 0, 0, 0), false, untouched},
         }) {
        // The clip is preset anew for each case, so a result left over from the case before cannot
        // pass for an untouched one.
        SVibVideoMultiClip clip;
        clip.x = untouched.x;
        clip.y = untouched.y;
        clip.width = untouched.width;
        clip.height = untouched.height;
        EXPECT_EQ(hub->GetLayerVibVideoClipInfoToFpga(c.screen, 0, c.video, clip), c.found) << c.what;
        EXPECT_EQ(rectOf(clip), c.rect) << c.what;
    }
}

TEST_F(LayerClip, AScreenShowingOneSourceWithBothEyesGivesItsThreeDClips)
{
    const tagSOGLayerVideo port = sourceOf(kInputSlot, static_cast<uint8_t>(kHdmiIn), 0, 0, 0);
    SOGLayerInfoData layer;
    layer.OGLayerVideo = port;
    // The layer shows the same source that is asked for below, so the screen's 3D setting applies
    // to the lookup.
    ASSERT_TRUE(screen->getLayer()->AddLayer(0, layer));
    // One source with both eyes side by side: each eye is half of the whole picture.
    featurekit::set3D(*screen, 1, 0, 0);

    SVibVideoMultiClip clip;
    EXPECT_TRUE(hub->GetLayerVibVideoClipInfoToFpga(3, 0, port, clip));
    EXPECT_EQ(rectOf(clip), (Rect{0, 0, 960, 1080}));
    // In 3D the second argument picks the eye. Half of 1920 is 960, so eye 0 starts at x 0 and eye
    // 1 at x 960, both at the full height of 1080. There is no eye 2, and that lookup fails.
    EXPECT_TRUE(hub->GetLayerVibVideoClipInfoToFpga(3, 1, port, clip));
    EXPECT_EQ(rectOf(clip), (Rect{960, 0, 960, 1080}));
    EXPECT_FALSE(hub->GetLayerVibVideoClipInfoToFpga(3, 2, port, clip));

    // Separate right-eye sources: the layer's own source decides.
    tagSOG3DRightEyeInput other;
    other.inputs.push_back({});
    other.inputs[0].slot = kIpSlot;
    screen->get3D()->set3DRightEyeInput(other);
    // The parameters are worked out again after the right-eye input was set. Index 1, which gave
    // the right half above, now gives the whole 1920 x 1080 picture.
    screen->get3D()->calculate3DParam();
    EXPECT_TRUE(hub->GetLayerVibVideoClipInfoToFpga(3, 1, port, clip));
    EXPECT_EQ(rectOf(clip), (Rect{0, 0, 1920, 1080}));

    // The next test must not revive a parked screen with these settings.
    screen->get3D()->init();
}

namespace {

// The output card starts at 6000 and the input signal runs at 5994, so a card that follows its
// input shows it by a changed number, and one that does not stays at 6000.
class FrameRateFollow : public VsyncChange {
protected:
    void SetUp() override
    {
        VsyncChange::SetUp();
        card = putInService<CVideoOutputBoardSimulator>(kVideoOutSlot, kVideoOutCard, BoardSet_Output);
        ASSERT_NE(card, nullptr);
        // The card's own record is taken as the base, so the fields not set here keep what the
        // card reported.
        tagSAnsVobVideoEDIDData record = card->getVideoEDID();
        record.edid.freq = 6000;
        record.edid.width = 1920;
        record.edid.height = 1080;
        record.edid.flag = 2;  // bit-width code 2
        card->SetEDID(record);
        input = putInService<CInputBoardSimulator>(kInputSlot, kHdmiIn, BoardSet_Input);
        ASSERT_NE(signalledPort(input, 5994), nullptr);
    }
    void TearDown() override
    {
        // The genlock data is kept by the hub and would otherwise still be there for the next
        // test. It is reset before the base class takes down its part.
        hub->getBasicData()->SetGenlockInfo(tagSGenlockInfo{});
        VsyncChange::TearDown();
    }
    static tagSOGVsyncInfo following(uint8_t kind)
    {
        tagSOGVsyncInfo vsync;
        vsync.vsync = kind;
        // The input port is filled in for each kind, so a screen set to genlock or to a fixed rate
        // also names a valid input, and a rate of 5994 would reveal that the wrong source was
        // read.
        vsync.source.slot = kInputSlot;
        vsync.source.boardType = static_cast<uint8_t>(kHdmiIn);
        vsync.source.videoIdx = 0;
        return vsync;
    }
    std::shared_ptr<COutputGroup> screenOfType(EOgScreenType type)
    {
        // The id is 4 for each call, so a test that needs a second screen clears the manager's
        // list first. The screen serves the fixture's output card.
        auto screen = ogManager()->NewOutputGroup(SScreenGroupId(4), type);
        return screen != nullptr ? serve(screen, {card}) : nullptr;
    }

    CVideoOutputBoardSimulator* card = nullptr;
    CInputBoardSimulator* input = nullptr;
};

}  // namespace

TEST_F(FrameRateFollow, AVideoPortScreenGivesItsCardsTheInputRateOnceWithTheirBitWidth)
{
    auto screen = screenOfType(OgScreenType_VideoPort);
    ASSERT_NE(screen, nullptr);
    // Starting from 0 makes the 2 expected below provably the card's bit-width code, taken over by
    // the screen.
    screen->getColor()->SetOGBitWidth(0);
    {
        // Each block has its own capture, so the second one sees just the pushes of the second
        // call. The queued frames are not reset: the count of 1 in both blocks means the repeat
        // added none.
        CapturedPushes pushes;
        screen->SyncInOut(following(from_input));
        EXPECT_EQ(card->getVideoEDID().edid.freq, 5994);
        EXPECT_EQ(out.queued.size(), 1u);  // the card's bit-width frame
        // This must be an assertion and not an expectation, because the next line indexes the
        // first object of the first push.
        ASSERT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{{"CUpload0096"}, {"CUpload0057"}}));
        auto* cards = dynamic_cast<CUpload0096*>(pushes.objects()[0][0].get());
        ASSERT_NE(cards, nullptr);
        EXPECT_EQ(cards->_getSubBoards(), (std::list<SBoard>{card->getBoardKey()}));
        EXPECT_EQ(screen->getColor()->GetOGBitWidth(), 2);
    }
    {
        // The card already runs at that rate: nothing more.
        CapturedPushes pushes;
        screen->SyncInOut(following(from_input));
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_EQ(out.queued.size(), 1u);
    }
}

TEST_F(FrameRateFollow, GenlockGivesItsRateAndOtherSourcesOrScreensChangeNothing)
{
    tagSGenlockInfo genlock;
    genlock.status = 1;
    genlock.frameRate = 50.0F;
    genlock.frameRate100 = 5000.5F;
    hub->getBasicData()->SetGenlockInfo(genlock);

    auto other = screenOfType(static_cast<EOgScreenType>(1));
    ASSERT_NE(other, nullptr);
    other->SyncInOut(following(from_genlock));
    EXPECT_EQ(card->getVideoEDID().edid.freq, 6000);  // not a video-port screen

    // The next screen uses the same id 4, so the first one has to leave the list before it is
    // created.
    ogManager()->ClearOutputGroupVector();
    auto screen = screenOfType(OgScreenType_VideoPort);
    ASSERT_NE(screen, nullptr);
    screen->SyncInOut(following(from_frameInterval));
    EXPECT_EQ(card->getVideoEDID().edid.freq, 6000);
    tagSOGVsyncInfo noPort = following(from_input);
    // The input card has no port 3, so there is no rate to follow and the card stays as it was.
    noPort.source.videoIdx = 3;
    screen->SyncInOut(noPort);
    EXPECT_EQ(card->getVideoEDID().edid.freq, 6000);

    // The value comes from the field that already holds the rate x 100. The record takes whole
    // numbers, so 5000.5 arrives as 5000, with the fraction dropped.
    screen->SyncInOut(following(from_genlock));
    EXPECT_EQ(card->getVideoEDID().edid.freq, 5000);
}

// The cards' EDID records hold the rate x 100 in 16 bits: 655.35 Hz is the last rate they take;
// beyond it a rate is refused with a log, where it used to wrap (700 Hz to 44.64 Hz).
TEST_F(FrameRateFollow, ARateBeyondTheEdidRecordsIsRefusedAndChangesNothing)
{
    struct Case {
        const char* what;
        uint8_t source;
        float rate;
        uint16_t cardRate;  // the card's rate afterwards (6000: unchanged)
    };
    // The limit is tested from both sides: 65535 is the largest number 16 bits hold and is
    // accepted, while 65536 is the first that does not fit.
    const Case cases[] = {
        {"input at 700 Hz", from_input, 70000.0F, 6000},
        {"genlock at 700 Hz", from_genlock, 70000.0F, 6000},
        {"genlock just beyond", from_genlock, 65536.0F, 6000},
        {"genlock at the last rate", from_genlock, 65535.0F, 65535},
    };
    auto screen = screenOfType(OgScreenType_VideoPort);
    ASSERT_NE(screen, nullptr);
    auto* port = input->getPortSimulator<CInputPortSimulator*>(0);
    ASSERT_NE(port, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tagSAnsVobVideoEDIDData record = card->getVideoEDID();
        // Each case starts from 6000 again, so a card found at 6000 afterwards means that the call
        // changed nothing.
        record.edid.freq = 6000;
        card->SetEDID(record);
        tagSVibEachSignalInfo signal = port->getVideoSource()->GetSignalInfo();
        // Both the input and the genlock get the rate of the case; which of them is read depends
        // on the source the screen is told to follow.
        signal.freq = c.rate;
        port->getVideoSource()->SetSignalInfo(signal);
        tagSGenlockInfo genlock;
        genlock.status = 1;
        genlock.frameRate100 = c.rate;
        hub->getBasicData()->SetGenlockInfo(genlock);
        out.queued.clear();

        // The log and push captures start after the preparation above, so they hold what SyncInOut
        // causes and nothing from setting the records.
        hostframe_test::LogCapture log;
        CapturedPushes pushes;
        screen->SyncInOut(following(c.source));
        // This shortcut works as long as no accepted case expects 6000. An accepted rate must
        // bring pushes, a queued frame and no error; a refused one exactly one error and nothing
        // else.
        const bool refused = c.cardRate == 6000;
        EXPECT_EQ(card->getVideoEDID().edid.freq, c.cardRate);
        EXPECT_EQ(pushes.names().empty(), refused);
        EXPECT_EQ(out.queued.empty(), refused);
        EXPECT_EQ(log.count(spdlog::level::err, "does not fit the cards' EDID records, nothing changed"),
                  refused ? 1u : 0u);
    }
}
