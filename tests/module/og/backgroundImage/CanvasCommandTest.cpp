// The canvas command: a new canvas size empties the screen, sends its parameters, saves six objects
// once and pushes the new state in order; the same size, an unknown screen or a short request
// change nothing; a canvas larger than one 64 MiB picture is refused and changes nothing.
#include "module/og/backgroundImage/CBackgroundImageProcess.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/og/splitLine/COutputGroupSplitLine.h"
#include "tests/module/og/FeatureCommandKit.h"
#include "tests/support/ScreenLayers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace featurecmd;

// Drives canvas command 0x1073 against screen 4 and checks what it leaves in the model, sends,
// pushes and saves. SetUp() gives the screen a 3840 x 2160 canvas and installs a recorder as
// image-process runner, so started process objects land in started. A test builds its request with
// canvas(), hands it to run() and then reads sends(), pushes, saves and started. forget() has to
// come after the preparation steps, otherwise their own traffic would be counted; started belongs
// to this fixture and is emptied separately.
class CanvasCommand : public FeatureCommandTest {
protected:
    void SetUp() override
    {
        FeatureCommandTest::SetUp();
        screen = screenkit::listedScreen(SScreenGroupId(4));
        ASSERT_TRUE(screen->getLayer()->SetOGCanvasSize({3840, 2160}));
        // The lambda stores the process without running it, so a test can read its operation and
        // image id afterwards.
        CBackgroundImageProcess::setRunnerForTesting(
            [this](const std::shared_ptr<CBackgroundImageProcess>& process) { started.push_back(process); });
        forget();
    }
    void TearDown() override
    {
        // The recorder captured this, so it has to be taken out before the fixture is destroyed; a
        // process handed to it later would be pushed into a dead vector.
        CBackgroundImageProcess::setRunnerForTesting(nullptr);
        FeatureCommandTest::TearDown();
    }
    static Bytes canvas(uint8_t id, uint32_t width, uint32_t height)
    {
        // Nine bytes in total: the id, then width and height as four bytes each, lowest byte
        // first. 1920 is 0x0780 and goes in as 80 07 00 00.
        Bytes p{id};
        for (const uint32_t v : {width, height}) {
            for (int i = 0; i < 4; ++i) {
                p.push_back(static_cast<uint8_t>(v >> (8 * i)));
            }
        }
        return p;
    }
    // Two text displays (the second enabled), three layers and split lines both ways.
    void fill()
    {
        COutputGroupOsd& osd = *screen->getOsd();
        SOsdId first;
        SOsdId second;
        ASSERT_TRUE(osd.newOsd({}, first));
        ASSERT_TRUE(osd.newOsd({}, second));
        // An enabled display is what brings kind 34 into the expected sends; the test that skips
        // fill() expects no 34 at all.
        ASSERT_TRUE(osd.enableOsd(second, 1));
        setLayers(*screen->getLayer(), {layerOn(1, 1, 0), layerOn(1, 1, 1), layerOn(1, 1, 2)});
        screen->getSplitLine()->SetSplitLinePos(0, {100, 200});
        screen->getSplitLine()->SetSplitLinePos(1, {300});
        forget();
    }

    std::shared_ptr<COutputGroup> screen;
    std::vector<std::shared_ptr<CBackgroundImageProcess>> started;
};

TEST_F(CanvasCommand, ANewCanvasEmptiesTheScreen)
{
    fill();
    run(0x1073, 0x00, canvas(4, 1920, 1080));

    const tagSOGCanvasSize size = screen->getLayer()->getCanvas().size;
    EXPECT_EQ(size.width, 1920u);
    EXPECT_EQ(size.height, 1080u);
    EXPECT_TRUE(screen->getOsd()->getOsds().empty());
    EXPECT_TRUE(screen->getLayer()->GetOGLayersInfo().empty());
    EXPECT_TRUE(screen->getSplitLine()->GetSplitLineInfo().horizontal.empty());
    EXPECT_TRUE(screen->getSplitLine()->GetSplitLineInfo().vertical.empty());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]->getOperate(), ImageOperate_Delete);
    EXPECT_EQ(started[0]->getImageId(), CBackgroundImageProcess::kEveryImage);

    // Two sends in this order: kind 34 alone, then the final one, which contains 34 again next to
    // the canvas kinds.
    EXPECT_EQ(sends(), (Kinds{{34}, {19, 20, 30, 31, 32, 34, 62, 64}}));
    EXPECT_EQ(pushes.names(), (Names{{"CUpload0033"},
                                     {"CUpload0037", "CUpload0034", "CUpload0033", "CUpload0036", "CUpload0046",
                                      "CUpload0044", "CUpload0049", "CUpload004c"},
                                     {"CUpload0045", "CUpload005a"}}));
    const std::set<IBaseStoreParam*> six{screen->getOsd(),       screen->getOsdPic(),
                                         screen->getSplitLine(), screen->getLayer(),
                                         screen->getPreset(),    screen->getPreset()->getOgPresetScenesGroup()};
    // One request saves all six; nothing else of the screen is saved apart from them.
    const auto requests = saved();
    // Counts the requests whose set equals six exactly, so six separate saves of one object each
    // would give 0 here and fail.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), six), 1);
    for (const auto& request : requests) {
        // std::includes needs both ranges sorted the same way, which two std::set of the same
        // pointer type guarantee. Smaller extra requests are allowed as long as they name objects
        // out of six.
        EXPECT_TRUE(std::includes(six.begin(), six.end(), request.begin(), request.end()));
    }

    // The same frame again: nothing.
    forget();
    started.clear();
    run(0x1073, 0x00, canvas(4, 1920, 1080));
    EXPECT_TRUE(sends().empty());
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(saves.all().empty());
    EXPECT_TRUE(started.empty());
}

TEST_F(CanvasCommand, WithoutEnabledDisplaysOnlyTheFinalSendGoesOut)
{
    run(0x1073, 0x00, canvas(4, 0, 0));  // 0 x 0 is a change like any other
    EXPECT_EQ(screen->getLayer()->getCanvas().size.width, 0u);
    // Compared with the filled screen, the leading send of 34 is gone and 34 is also missing from
    // the final set.
    EXPECT_EQ(sends(), (Kinds{{19, 20, 30, 31, 32, 62, 64}}));
}

TEST_F(CanvasCommand, ALayerOfTheZeroSourceAddsTheLayoutKind)
{
    setLayers(*screen->getLayer(), {layerOn(0, 0, 0)});
    forget();
    run(0x1073, 0x00, canvas(4, 1920, 1080));
    // Fatal on purpose: back() on an empty list is undefined, so the test must stop here when
    // nothing was sent.
    ASSERT_FALSE(sends().empty());
    EXPECT_EQ(sends().back().count(71), 1u);
}

TEST_F(CanvasCommand, ShortRequestsAndUnknownScreensChangeNothing)
{
    // Screen 0 has to exist with a canvas other than 0 x 0, or a short request wrongly read as
    // zeros would leave no trace. Its width must still be 640 afterwards.
    auto zero = screenkit::listedScreen(SScreenGroupId(0));
    ASSERT_TRUE(zero->getLayer()->SetOGCanvasSize({640, 480}));
    forget();
    // Eight bytes would read as screen 0 with a 0 x 0 canvas.
    run(0x1073, 0x00, Bytes(8, 0));
    // Complete at nine bytes, so here it is the screen id 9 that stops the command and not the
    // length.
    run(0x1073, 0x00, canvas(9, 1920, 1080));
    EXPECT_EQ(zero->getLayer()->getCanvas().size.width, 640u);
    EXPECT_TRUE(sends().empty());
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(saves.all().empty());
    EXPECT_TRUE(started.empty());
}

TEST_F(CanvasCommand, ACanvasLargerThanOnePictureIsRefusedAndTheLargestIsTaken)
{
    fill();
    // One picture: at most 16,777,216 pixels (64 MiB of four-byte pixels), sides at most 16384.
    struct SCase {
        uint32_t width;
        uint32_t height;
    };
    // 16000 x 16000 keeps both sides in range but has 256,000,000 pixels; 4097 x 4096 is 4,096
    // pixels over the limit; 16385 x 1 breaks the side limit alone. In 32-bit arithmetic the
    // products of the last two pairs wrap to 1 and 0, so a bare 32-bit pixel count would let them
    // through.
    for (const SCase c : {SCase{16000, 16000}, SCase{4097, 4096}, SCase{16385, 1}, SCase{1, 16385},
                          SCase{0xFFFFFFFF, 0xFFFFFFFF}, SCase{0x10000, 0x10000}}) {
        run(0x1073, 0x00, canvas(4, c.width, c.height));
        const tagSOGCanvasSize size = screen->getLayer()->getCanvas().size;
        EXPECT_EQ(size.width, 3840u) << c.width << " x " << c.height;
        EXPECT_EQ(size.height, 2160u) << c.width << " x " << c.height;
    }
    EXPECT_EQ(screen->getOsd()->getOsds().size(), 2u) << "the screen keeps what it holds";
    EXPECT_TRUE(sends().empty());
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_TRUE(saves.all().empty());
    EXPECT_TRUE(started.empty());

    // Both products are exactly 16,777,216 and one side is exactly 16384, so both limits are
    // inclusive.
    for (const SCase c : {SCase{4096, 4096}, SCase{16384, 1024}}) {
        run(0x1073, 0x00, canvas(4, c.width, c.height));
        EXPECT_EQ(screen->getLayer()->getCanvas().size.width, c.width);
        EXPECT_EQ(screen->getLayer()->getCanvas().size.height, c.height);
    }
}

}  // namespace
