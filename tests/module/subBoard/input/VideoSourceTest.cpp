// The video source of an input port: its defaults and EDID, which signal reports count as a
// change, what a change moves (clips, the clock of LCD screens following the input), and the
// clip list with its ids, limits and rescaling.
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "support/CapturedPushes.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"
#include "tests/module/toFpgaFrame/PllTestItem.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <thread>
#include <vector>

using hostframe_test::LogCapture;

namespace {

// The tests drive the CVideoSource of two ports on one simulated HDMI card, mostly by feeding
// signal reports to SetSignalInfo and reading back what moved. A report is first judged for size
// and change; an accepted one is stored, rescales the clip list and may resend the clock of
// screens locked to that port. When there is no signal, the EDID size takes its place as the
// source size. Clips keep fractions of the source next to their pixels, and the rescaling tests
// check pixels recomputed from them.
constexpr uint16_t kInputSlot = 4096;
constexpr ESubBoardID kHdmiCard = Board_HDMIx4In;

// The rate is in hundredths of a hertz, so 6000 means 60 Hz. The flag value 0x01 marks a present
// signal; the test of a lost signal sends 0x02 instead.
tagSVibEachSignalInfo signal(uint16_t width, uint16_t height, float freq = 6000.0F, uint16_t hsync = 1125)
{
    tagSVibEachSignalInfo info;
    info.flags = 0x01;
    info.width = width;
    info.height = height;
    info.freq = freq;
    info.videoFormat = 3;
    info.hsyncNum = hsync;
    return info;
}

// The PLL item of the product, recording which cards each clock request named.
class CRecordingPll : public CTestPllItem {
public:
    FrameList setPLLConfig_ex(const std::list<SBoard>& boards) override
    {
        // Returns no frames, so a test sees the request itself and which cards it names, in the
        // order given.
        requests.push_back(boards);
        return {};
    }
    std::vector<std::list<SBoard>> requests;
};

class VideoSource : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        ASSERT_NE(backBoard(), nullptr);
        card = putInService<CInputBoardSimulator>(kInputSlot, kHdmiCard, BoardSet_Input);
        ASSERT_NE(card, nullptr);
        card->CreateInputPortSimulator(17, SAllChipIdx(0), SFpgaChipPort(0));
        card->CreateInputPortSimulator(32, SAllChipIdx(0), SFpgaChipPort(1));
        // The ports are looked up by index just below, so the indexes are brought up to date once
        // both ports exist.
        card->updateAllPortIdx();
        // Port 0 is of kind 17 and starts with a 1920x1080 EDID; port 1 is of kind 32 and starts
        // with 3840x2160. Most tests use port 0 and rely on its EDID size.
        hd = card->getPortSimulator<CInputPortSimulator*>(0)->getVideoSource();
        uhd = card->getPortSimulator<CInputPortSimulator*>(1)->getVideoSource();
        ASSERT_TRUE(hd != nullptr && uhd != nullptr);
    }
    // A failed lookup is recorded as a test failure, but the caller still goes on with a default
    // clip.
    static SVibVideoMultiClip clipOf(CVideoSource& source, uint32_t id)
    {
        SVibVideoMultiClip clip;
        EXPECT_TRUE(source.getClipObj()->GetVideoMultiClipAutoScaleByClipId(id, clip));
        return clip;
    }
    // Position and size in one list for comparing. The position is signed in the clip, so a
    // negative one would wrap to a large number here.
    static std::vector<uint32_t> rect(const SVibVideoMultiClip& c)
    {
        return {static_cast<uint32_t>(c.x), static_cast<uint32_t>(c.y), c.width, c.height};
    }
    // A screen of `type` on `output` whose vsync follows port `videoIdx` of the input card.
    std::shared_ptr<COutputGroup> screenFollowing(uint8_t id, COutputBoardSimulator* output, uint8_t videoIdx,
                                                  EOgScreenType type = OgScreenType_VideoPort)
    {
        auto screen = ogManager()->NewOutputGroup(SScreenGroupId(id), type);
        if (screen == nullptr) {
            return nullptr;
        }
        serve(screen, {output});
        // The current vsync record is read, changed and written back, so fields not set here keep
        // the values the new screen gave them.
        tagSOGVsyncInfo vsync = screen->getVsync()->GetVsyncInfo();
        vsync.vsync = from_input;
        vsync.source.slot = card->GetSlotToFPGA();
        vsync.source.boardType = static_cast<uint8_t>(kHdmiCard);
        vsync.source.videoIdx = videoIdx;
        screen->getVsync()->setVsyncInfoForTesting(vsync);
        return screen;
    }

    CInputBoardSimulator* card = nullptr;
    CVideoSource* hd = nullptr;
    CVideoSource* uhd = nullptr;
};

struct SGateCase {
    uint16_t width;
    uint16_t height;
    bool accepted;
};

struct SDefaultEdidCase {
    int choice;
    uint16_t freq;
    uint16_t width;
    uint16_t height;
};

}  // namespace

// Every setting is first moved off its default, then Init is called again with the same port kind,
// so each value checked below must come from Init and not from the start of the test.
TEST_F(VideoSource, InitRestoresTheDefaultsAndTheEdidOfThePortKind)
{
    EXPECT_EQ(hd->getVideoEDID().width, 1920);
    EXPECT_EQ(hd->getVideoEDID().height, 1080);
    EXPECT_EQ(uhd->getVideoEDID().width, 3840);
    EXPECT_EQ(uhd->getVideoEDID().freq, 6000);

    tagSVibVideoEDID edid;
    edid.freq = 2400;
    edid.width = 800;
    edid.height = 600;
    edid.flag = 0xFFFF;
    edid.data[0] = 0xAB;
    hd->setVideoEDID(edid);
    hd->SetVideoBright(3);
    hd->SetVideoHue(-70000);
    hd->SetVideoBalance({1, 2, 3});
    hd->setVideoName("camera");
    ASSERT_TRUE(hd->SetSignalInfo(signal(1280, 720)));
    hd->Init(17);

    const tagSVibVideoEDID reset = hd->getVideoEDID();
    // The flag word starts as 0xFFFF: clearing bits 0 and 1 gives 0xFFFC, and clearing bits 9 to
    // 13 (0x3E00) gives 0xC1FC.
    EXPECT_EQ((std::vector<int>{reset.freq, reset.width, reset.height, reset.flag, reset.data[0]}),
              (std::vector<int>{6000, 1920, 1080, 0xC1FC, 0xAB}))
        << "bits 0-1 and 9-13 cleared, bit 8 set, the EDID bytes kept";
    EXPECT_EQ(hd->getVideoBright(), 10000);
    EXPECT_EQ(hd->getVideoColorAdjust(), (tagSVibVideoColorAdjust{0, 10000, 0, 10000, 10000}));
    EXPECT_EQ(hd->getVideoColorTemp(), (tagSVibVideoColorTemp{0, 6500, 10000, 10000, 10000}));
    EXPECT_EQ(hd->getVideoBlance(), (tagSVibVideoBalance{8, 3, 3}));
    EXPECT_EQ(hd->GetVideoName(), "");
    // The card's report is not a setting: it stays.
    EXPECT_EQ(+hd->GetSignalInfo().width, 1280);  // a value: the field is packed
    // The clip list is clip 0 alone, at the source size.
    const std::vector<SVibVideoMultiClip> clips = hd->getClipObj()->GetVideoMultiClips();
    ASSERT_EQ(clips.size(), 1u);
    // The signal size wins over the restored 1920x1080 EDID, because the 1280x720 report outlives
    // Init.
    EXPECT_EQ(rect(clips[0]), (std::vector<uint32_t>{0, 0, 1280, 720}));
    EXPECT_EQ(hd->toJson(), (nlohmann::json{{"video source", "information"}}));
}

TEST_F(VideoSource, DefaultEdidChoicesAndUnchangedRecords)
{
    // Each choice differs from the record in force before it, starting from the port's own
    // 1920x1080 at 6000, so each call has something to change and returns true.
    const std::vector<SDefaultEdidCase> cases = {{0, 3000, 3840, 2160}, {1, 6000, 1920, 1080}, {2, 6000, 3840, 2160}};
    for (const SDefaultEdidCase& c : cases) {
        SCOPED_TRACE(c.choice);
        EXPECT_TRUE(hd->setVideoEDID(static_cast<EDefaultEDID>(c.choice)));
        const tagSVibVideoEDID edid = hd->getVideoEDID();
        EXPECT_EQ((std::vector<int>{edid.freq, edid.width, edid.height}),
                  (std::vector<int>{c.freq, c.width, c.height}));
    }
    const tagSVibVideoEDID before = hd->getVideoEDID();
    // A choice outside the three known ones is refused and leaves the last record, 3840x2160, in
    // place.
    EXPECT_FALSE(hd->setVideoEDID(static_cast<EDefaultEDID>(3)));
    EXPECT_EQ(hd->getVideoEDID().width, before.width);

    LogCapture log;
    // Writing an equal record returns false and logs nothing, which is why the log is watched from
    // here on.
    EXPECT_FALSE(hd->setVideoEDID(before));
    EXPECT_EQ(log.count("CVideoSource::setVideoEDID"), 0u);
    tagSVibVideoEDID other = before;
    // One differing EDID byte is enough to count as a change, so the comparison covers the data
    // and not only the size and rate.
    other.data[255] = 1;
    EXPECT_TRUE(hd->setVideoEDID(other));
    EXPECT_EQ(log.count(spdlog::level::info, "tarvik CVideoSource::setVideoEDID slot4096 board17 idx0 w 3840 h2160"),
              1u);
}

TEST_F(VideoSource, ASignalSmallerThan320By240IsRefused)
{
    // The smallest size passes; one pixel less in either direction is refused.
    const std::vector<SGateCase> cases = {{320, 240, true}, {319, 240, false}, {320, 239, false}};
    for (const SGateCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Back to no signal before each case, so a stored width of 0 proves the refusal. The log
        // is captured after this, so the reset cannot add to the count.
        hd->SetSignalInfo(tagSVibEachSignalInfo{});
        LogCapture log;
        EXPECT_EQ(hd->SetSignalInfo(signal(c.width, c.height)), c.accepted);
        EXPECT_EQ(+hd->GetSignalInfo().width, c.accepted ? c.width : 0);
        const std::string refusal =
            "CVideoSource::SetSignalInfo w" + std::to_string(c.width) + " h" + std::to_string(c.height);
        EXPECT_EQ(log.count(spdlog::level::err, refusal), c.accepted ? 0u : 1u);
    }
}

// A report that changes nothing that counts is dropped whole: SetSignalInfo returns false and even
// the fields that did differ are not stored.
TEST_F(VideoSource, OnlyFlagsSpeedSizeFormatAndARateStepOfOneHundredthCount)
{
    ASSERT_TRUE(hd->SetSignalInfo(signal(1920, 1080, 6000.0F)));
    // 0.99 away from 6000 is below the step of 1.0, which is one hundredth of a hertz. The later
    // 6001 is exactly one step away and counts.
    EXPECT_FALSE(hd->SetSignalInfo(signal(1920, 1080, 5999.01F)));
    EXPECT_EQ(+hd->GetSignalInfo().freq, 6000.0F) << "a drift below the step is not stored";
    // Line count, clock count and timing differ here, but none of them makes a report count as a
    // change by itself, so the stored line count stays 1125.
    tagSVibEachSignalInfo carriedOnly = signal(1920, 1080, 6000.0F, 1200);
    carriedOnly.clockCount = 7;
    carriedOnly.timingB = 9;
    EXPECT_FALSE(hd->SetSignalInfo(carriedOnly));
    EXPECT_EQ(+hd->GetSignalInfo().hsyncNum, 1125);

    EXPECT_TRUE(hd->SetSignalInfo(signal(1920, 1080, 6001.0F)));
    tagSVibEachSignalInfo format = signal(1920, 1080, 6001.0F);
    format.videoFormat = 4;
    EXPECT_TRUE(hd->SetSignalInfo(format));
    // Built on the previous report with format 4 already stored, so the speed level is the only
    // difference.
    format.speedLevel = 1;
    EXPECT_TRUE(hd->SetSignalInfo(format));
    EXPECT_EQ(+hd->GetSignalInfo().speedLevel, 1);

    // The earlier reports already brought a new size, so the flag is cleared first to show that
    // this report sets it.
    hd->setSignalSizeChangeFlag(false);
    EXPECT_TRUE(hd->SetSignalInfo(signal(1280, 720, 6001.0F)));
    EXPECT_TRUE(hd->isSignalSizeChanged());
}

// Three screens tell the conditions apart: one follows port 0, one follows port 1, and one follows
// port 0 but is of another screen type. Only the first may have its clock resent when port 0
// changes.
TEST_F(VideoSource, ARateStepOrALineCountChangeResendsTheClockOfLcdScreensFollowingTheInput)
{
    auto* followed = netportCard(4106, {{0, 0}});
    auto* otherPort = netportCard(4107, {{0, 0}});
    auto* notLcd = netportCard(4108, {{0, 0}});
    ASSERT_TRUE(followed && otherPort && notLcd);
    ASSERT_NE(screenFollowing(1, followed, 0), nullptr);
    ASSERT_NE(screenFollowing(2, otherPort, 1), nullptr);
    ASSERT_NE(screenFollowing(3, notLcd, 0, OgScreenType_Saved), nullptr);
    CArmToFpgaFrame* engine = device()->getDeviceSimulatorHelper()->getArmToFpgaFrame();
    ASSERT_NE(engine, nullptr);
    auto owned = std::make_unique<CRecordingPll>();
    // The engine takes ownership of the recorder, so a plain pointer is kept for reading its
    // requests. It must not be used once the engine's item is replaced at the end of the test.
    CRecordingPll* pll = owned.get();
    engine->setPllConfigForTesting(std::move(owned));
    // The screen's cards and the back board that clocks them; never the cards of other screens.
    const std::list<SBoard> onlyFollowed{followed->getBoardKey(), SBoard{framekit::kBackSlot, Board_Back}};

    ASSERT_TRUE(hd->SetSignalInfo(signal(1920, 1080, 6000.0F)));
    EXPECT_EQ(pll->requests, std::vector<std::list<SBoard>>{onlyFollowed}) << "0 Hz to 60 Hz is a rate step";
    // Requests are cleared after each step that makes one, so every comparison expects exactly one
    // new request.
    pll->requests.clear();

    EXPECT_TRUE(hd->SetSignalInfo(signal(1280, 720, 6000.0F)));
    EXPECT_TRUE(pll->requests.empty()) << "a new size alone leaves the clock";
    // The line count goes from 1125 to 1300 together with the size. It needs that company, since a
    // new line count alone is not taken as a change and the report would be dropped.
    EXPECT_TRUE(hd->SetSignalInfo(signal(1920, 1080, 6000.0F, 1300)));
    EXPECT_EQ(pll->requests, std::vector<std::list<SBoard>>{onlyFollowed}) << "a new line count with it does not";
    pll->requests.clear();

    // Size and line count stay the same, so the rate step from 60 to 50 Hz alone causes this
    // request.
    EXPECT_TRUE(hd->SetSignalInfo(signal(1920, 1080, 5000.0F, 1300)));
    EXPECT_EQ(pll->requests, std::vector<std::list<SBoard>>{onlyFollowed});
    pll->requests.clear();
    // Signal lost: the rate falls to 0 and there is nothing to lock to.
    EXPECT_TRUE(hd->SetSignalInfo(tagSVibEachSignalInfo{}));
    EXPECT_TRUE(pll->requests.empty());
    // Takes the recorder out of the engine, so it does not stay in use after this test.
    engine->setPllConfigForTesting(nullptr);
}

TEST_F(VideoSource, ALostSignalIsStoredAsZerosAndTheClipsFollowTheEdidSize)
{
    // At 3840x2160 the clip below starts at a quarter of the width and height and covers half of
    // each. Those fractions carry it over to the EDID size later.
    ASSERT_TRUE(hd->SetSignalInfo(signal(3840, 2160)));
    SVibVideoMultiClip quarter;
    quarter.x = 960;
    quarter.y = 540;
    quarter.width = 1920;
    quarter.height = 1080;
    const uint32_t id = hd->getClipObj()->AddVibVideoMultiClip_generateID(quarter);
    ASSERT_EQ(id, 1u);

    // A report flagged as lost may still hold old or odd numbers. Its height of 99 is below the
    // limit of 240, yet it is accepted as a loss and not refused, and none of its fields are kept.
    tagSVibEachSignalInfo lost = signal(1234, 99);
    lost.flags = 0x02;
    EXPECT_TRUE(hd->SetSignalInfo(lost));
    EXPECT_EQ(hd->GetSignalInfo(), tagSVibEachSignalInfo{});
    EXPECT_EQ(rect(clipOf(*hd, 0)), (std::vector<uint32_t>{0, 0, 1920, 1080}));
    // The source is now the 1920x1080 EDID: 0.25 of it gives 480 and 270, and 0.5 gives 960 and
    // 540.
    EXPECT_EQ(rect(clipOf(*hd, id)), (std::vector<uint32_t>{480, 270, 960, 540}));
    // With zeros already stored, a second loss is no change.
    EXPECT_FALSE(hd->SetSignalInfo(tagSVibEachSignalInfo{}));
}

TEST_F(VideoSource, ClipIdsAreTheSmallestFreeOnesAndTheListHoldsNine)
{
    CVideoSourceClip* clips = hd->getClipObj();
    SVibVideoMultiClip one;
    one.id = 1;
    SVibVideoMultiClip three;
    three.id = 3;
    clips->AddVibVideoMultiClip(one);
    clips->AddVibVideoMultiClip(three);
    // This call only finds the free id and does not take it, so the first generated clip below
    // still gets 2. Clip 0 is always in the list, so the three clips are 0, 1 and 3.
    EXPECT_EQ(clips->AddVideoMultiClipID(), 2u);
    three.name = "renamed on load";
    clips->AddVibVideoMultiClip(three);
    EXPECT_EQ(clips->GetVideoMultiClips().size(), 3u) << "a saved clip of a known id replaces it";

    // Id 2 fills the gap, 3 is skipped because it is in use, and 8 is the last: ids 0 to 8 make
    // the nine clips.
    for (uint32_t expected : {2u, 4u, 5u, 6u, 7u, 8u}) {
        EXPECT_EQ(clips->AddVibVideoMultiClip_generateID(SVibVideoMultiClip{}), expected);
    }
    LogCapture log;
    // 0 means that no clip was added. It cannot be mistaken for a new id, because clip 0 already
    // exists.
    EXPECT_EQ(clips->AddVibVideoMultiClip_generateID(SVibVideoMultiClip{}), 0u);
    EXPECT_EQ(clips->GetVideoMultiClips().size(), 9u);
    EXPECT_EQ(log.count(spdlog::level::err, "CVideoSourceClip::AddVideoMultiClipID vectorClip.size() is MAX !!!"), 1u);

    // Ids of deleted clips come back; clip 0 never goes.
    EXPECT_FALSE(clips->DeleteVibVideoMultiClip(0));
    EXPECT_TRUE(clips->DeleteVibVideoMultiClip(4));
    // The clip is already gone, so there is nothing to delete and the result is false.
    EXPECT_FALSE(clips->DeleteVibVideoMultiClip(4));
    EXPECT_EQ(clips->AddVideoMultiClipID(), 4u);
    // Clearing removes the added clips but leaves clip 0, so the list is never empty afterwards.
    clips->ClearVibVideoMultiClip();
    ASSERT_EQ(clips->GetVideoMultiClips().size(), 1u);
    EXPECT_EQ(clips->GetVideoMultiClips()[0].id, 0u);
}

TEST_F(VideoSource, ClipEditsReportWhetherTheyChangedSomething)
{
    CVideoSourceClip* clips = hd->getClipObj();
    const uint32_t id = clips->AddVibVideoMultiClip_generateID(SVibVideoMultiClip{});
    ASSERT_EQ(id, 1u);
    // The width of 10 is raised to 64 when stored, while the height of 500 is kept as asked.
    EXPECT_TRUE(clips->ModifyVibVideoMultiClipInfo(id, {10, 20, 10, 500}));
    EXPECT_EQ(rect(clipOf(*hd, id)), (std::vector<uint32_t>{10, 20, 64, 500})) << "no clip below 64 pixels";
    // The request is compared before the minimum: the same request changes the clip again.
    EXPECT_TRUE(clips->ModifyVibVideoMultiClipInfo(id, {10, 20, 10, 500}));
    // This request equals what is stored, 64 wide, so it is the one that reports no change.
    EXPECT_FALSE(clips->ModifyVibVideoMultiClipInfo(id, {10, 20, 64, 500}));
    // Only ids 0 and 1 exist here. An unknown id changes nothing and returns false, the same
    // answer as for an edit without effect.
    EXPECT_FALSE(clips->ModifyVibVideoMultiClipInfo(9, {0, 0, 100, 100}));

    EXPECT_TRUE(clips->EnableVibVideoClip(id, 1));
    EXPECT_FALSE(clips->EnableVibVideoClip(id, 1));
    EXPECT_TRUE(clips->SetVibVideoMultiClipName(id, "left"));
    EXPECT_FALSE(clips->SetVibVideoMultiClipName(id, "left"));
    EXPECT_FALSE(clips->SetVibVideoMultiClipName(9, "left"));
    EXPECT_EQ(clipOf(*hd, id).name, "left");
}

// Follows two clips through larger and smaller sources. The large one scales exactly; the 64x64
// one shows the rounding and the minimum size.
TEST_F(VideoSource, ClipsKeepTheirProportionsWhenTheSourceSizeChanges)
{
    ASSERT_TRUE(hd->SetSignalInfo(signal(1920, 1080)));
    SVibVideoMultiClip quarter;
    quarter.x = 480;
    quarter.y = 270;
    quarter.width = 960;
    quarter.height = 540;
    CVideoSourceClip* clips = hd->getClipObj();
    const uint32_t id = clips->AddVibVideoMultiClip_generateID(quarter);
    SVibVideoMultiClip small;
    small.width = 64;
    small.height = 64;
    const uint32_t smallId = clips->AddVibVideoMultiClip_generateID(small);
    const SVibVideoMultiClip stored = clipOf(*hd, id);
    // 480/1920 and 270/1080 are 0.25, and the sizes are half the source. These fractions are exact
    // in binary, so comparing them with == is sound.
    EXPECT_EQ((std::vector<double>{stored.xPercent, stored.yPercent, stored.widthPercent, stored.heightPercent}),
              (std::vector<double>{0.25, 0.25, 0.5, 0.5}));

    // Capturing starts after the clips were added, so only pushes caused by the new size are
    // counted.
    CapturedPushes pushes;
    ASSERT_TRUE(hd->SetSignalInfo(signal(3840, 2160)));
    EXPECT_EQ(rect(clipOf(*hd, id)), (std::vector<uint32_t>{960, 540, 1920, 1080}));
    EXPECT_EQ(rect(clipOf(*hd, 0)), (std::vector<uint32_t>{0, 0, 3840, 2160}));
    // Fractions are divided in single precision: 64 / 1080 doubles to a hair below 128.
    EXPECT_EQ(rect(clipOf(*hd, smallId)), (std::vector<uint32_t>{0, 0, 128, 127}));
    // One push of the clip areas and names per changed clip.
    EXPECT_EQ(pushes.names(),
              (std::vector<std::vector<std::string>>{{"CUpload000c", "CUpload0027"}, {"CUpload000c", "CUpload0027"}}));
    EXPECT_EQ(pushes.methods(), (std::vector<EUploadMethod>{UploadMethod_Active, UploadMethod_Active}));

    // Back down to 1920: the small clip is 64 again; to 1280 it stays at 64, never below.
    ASSERT_TRUE(hd->SetSignalInfo(signal(1920, 1080)));
    // Half of 1920x1080 would bring the small clip to about 32x32, so both sides are raised to 64.
    // The other clip is well above the minimum and becomes exactly half.
    ASSERT_TRUE(hd->SetSignalInfo(signal(960, 540)));
    EXPECT_EQ(rect(clipOf(*hd, smallId)), (std::vector<uint32_t>{0, 0, 64, 64}));
    EXPECT_EQ(rect(clipOf(*hd, id)), (std::vector<uint32_t>{240, 135, 480, 270}));
}

TEST_F(VideoSource, WithoutASizeToScaleByTheClipsStayAsTheyAre)
{
    CVideoSourceClip* clips = hd->getClipObj();
    // The id 0 in this record is not used: the clip gets the next free id, 1, as the log line
    // below shows.
    const uint32_t id = clips->AddVibVideoMultiClip_generateID({0, "", 0, 100, 100, 200, 200, 0, 0, 1, 1});
    tagSVibVideoEDID empty;
    // No signal was reported, so the EDID gives the source size. An EDID without width and height
    // leaves nothing to scale by.
    hd->setVideoEDID(empty);
    LogCapture log;
    clips->applyVideoScaleFactor();
    // Scaling by zero would have collapsed the clip, so its old pixels are kept and an error names
    // the clip.
    EXPECT_EQ(rect(clipOf(*hd, id)), (std::vector<uint32_t>{100, 100, 200, 200}));
    EXPECT_EQ(log.count(spdlog::level::err, "CVideoSourceClip::applyVideoScaleFactor clipId1 width0 height0"), 1u);
    // Clip 0 still reports the source size, whatever it stores.
    EXPECT_EQ(rect(clipOf(*hd, 0)), (std::vector<uint32_t>{0, 0, 0, 0}));
}

// Saved fractions can hold any double. Converting one that is out of range, or not a number, to an
// integer is undefined in C++, so the result has to be brought into range before the conversion.
TEST_F(VideoSource, SavedFractionsOfAnySizeGiveRectanglesInsideTheirTypes)
{
    ASSERT_TRUE(hd->SetSignalInfo(signal(1920, 1080)));
    CVideoSourceClip* clips = hd->getClipObj();
    SVibVideoMultiClip wild;
    wild.id = 5;
    wild.xPercent = -1e300;
    wild.yPercent = 1e300;
    wild.widthPercent = std::numeric_limits<double>::infinity();
    wild.heightPercent = std::numeric_limits<double>::quiet_NaN();
    // This call keeps the given id and fractions, unlike the one that generates an id. The scaling
    // that follows then works on clip 5 from those fractions.
    clips->AddVibVideoMultiClip(wild);
    clips->applyVideoScaleFactor(5);
    const SVibVideoMultiClip scaled = clipOf(*hd, 5);
    // A huge negative or positive position ends at the limit of the signed type, and an infinite
    // width at the limit of the unsigned one. The height, which is not a number, falls to the
    // 64-pixel minimum.
    EXPECT_EQ(scaled.x, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(scaled.y, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(scaled.width, std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(scaled.height, 64u);
}

// The card's frame thread reports signals while host commands edit clips and read the source: each
// report rescales the clips under the source's lock, so no edit is lost and no clip is half moved.
TEST_F(VideoSource, SignalReportsAndClipEditsFromTwoThreadsKeepEveryClipWhole)
{
    ASSERT_TRUE(hd->SetSignalInfo(signal(1920, 1080)));
    // The two sizes alternate, so each report differs from the last and rescales the list. The
    // closing report fixes the source at 1920x1080, whatever the loop ended on, for the checks
    // after the join.
    std::thread reports([this] {
        for (int i = 0; i < 400; ++i) {
            hd->SetSignalInfo(i % 2 == 0 ? signal(3840, 2160) : signal(1920, 1080));
        }
        hd->SetSignalInfo(signal(1920, 1080));
    });
    CVideoSourceClip* clips = hd->getClipObj();
    for (int i = 0; i < 400; ++i) {
        SVibVideoMultiClip half;
        half.width = 960;
        half.height = 540;
        // One clip is added and deleted per round, so the list never nears its limit of nine. An
        // id of 0 would mean that an earlier delete was lost and the list had filled up.
        const uint32_t id = clips->AddVibVideoMultiClip_generateID(half);
        ASSERT_NE(id, 0u);
        (void)hd->GetSignalInfo();
        ASSERT_TRUE(clips->DeleteVibVideoMultiClip(id));
    }
    // The final checks need the last report to have been applied, so they wait for the thread to
    // end.
    reports.join();

    SVibVideoMultiClip half;
    half.width = 960;
    half.height = 540;
    const uint32_t id = clips->AddVibVideoMultiClip_generateID(half);
    // Id 1 is free only if no clip from the loop is left, and the size of 2 then counts clip 0 and
    // this one.
    ASSERT_EQ(id, 1u) << "every clip added was deleted again";
    EXPECT_EQ(clips->GetVideoMultiClips().size(), 2u);
    EXPECT_EQ(rect(clipOf(*hd, 0)), (std::vector<uint32_t>{0, 0, 1920, 1080}));
}
