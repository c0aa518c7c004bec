// What one output of the preview card shows: the states a change raises, worked off once each in
// id order under the shared lock; the layers generated from the mosaics; the mosaics handed in.
#include "module/subBoard/IO/output/previewBoard/CPortDisplay.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewAnswers.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "tests/module/base/paramStore/CapturedSaves.h"
#include "tests/module/subBoard/preview/AtpCapture.h"
#include "tests/module/subBoard/preview/PreviewKit.h"
#include "tests/support/CapturedPushes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

using namespace previewkit;
using namespace previewboard;

namespace {

// One card with two outputs whose default sources differ: preview is port 0 and echo is port 1,
// which is the p0 or p1 in the request names. What a display does is seen from outside, through
// the captured card-link requests, pushes and saves that effects() turns into a list.
class PortDisplay : public boardkit::BoardModelTest {
protected:
    // The order matters: the outputs come from the reported record, the start and its queued
    // deliveries have to be finished, and forget() comes last so that none of this traffic shows
    // up in a test's first effects().
    void SetUp() override
    {
        BoardModelTest::SetUp();
        board = putInService<CPreviewBoardRK3588Simulator>(kPreviewSlot, kPreviewType, BoardSet_Preview);
        ASSERT_NE(board, nullptr);
        board->updateVideoInfo(view(record(payload(usualPorts()))));
        board->startDone();
        boardkit::drainHotPlugDeliveries();
        const auto ports = board->getPreviewVideoOutputPortSimulators();
        ASSERT_EQ(ports.size(), 2u);
        preview = ports[0]->getPortDisplay();
        echo = ports[1]->getPortDisplay();
        ASSERT_EQ(preview->getDefaultDisplaySource(), DefaultDisplaySource_Preview);
        ASSERT_EQ(echo->getDefaultDisplaySource(), DefaultDisplaySource_Echo);
        preview->init();
        echo->init();
        forget();
    }
    void TearDown() override
    {
        // The captured push objects name this card's ports: they go before the card is retired.
        pushes.clear();
        BoardModelTest::TearDown();
    }
    void forget()
    {
        atp.take();
        pushes.clear();
        saves.clear();
    }
    // The card-link requests, pushed answers and saves since the last look, as one list of names.
    std::vector<std::string> effects()
    {
        std::vector<std::string> all = atp.names();
        for (const auto& call : pushes.names()) {
            for (const std::string& name : call) {
                all.push_back("push " + name);
            }
        }
        for (std::size_t i = 0; i < saves.count(board); ++i) {
            all.push_back("save");
        }
        pushes.clear();
        saves.clear();
        return all;
    }
    // A preview port needs the back board to show layers from its mosaic; an echo port generates
    // its layers without one.
    void backBoard() { ASSERT_NE(putInService<CBackBoardSimulator>(241, Board_Back, BoardSet_Back), nullptr); }
    // Writes the mode straight into the state. No mode request goes out and the layers stay as
    // they are until a layout or an operation regenerates them, which keeps the expected effects
    // down to those of the step under test.
    void setMode(CPortDisplay* display, uint8_t mode) { display->displayModeInfo().displayMode = mode; }

    AtpCapture atp;
    CapturedPushes pushes;
    savekit::CapturedSaves saves;
    CPreviewBoardRK3588Simulator* board = nullptr;
    CPortDisplay* preview = nullptr;
    CPortDisplay* echo = nullptr;
};

// A preview mosaic of `count` sources on cards of 16 ports, 4 x 4 cells a page.
std::vector<tagSPreviewSignalLayout> previewMosaic(int count)
{
    std::vector<tagSPreviewSignalLayout> layout;
    for (int i = 0; i < count; ++i) {
        tagSPreviewSignalLayout r;
        r.slot = static_cast<uint16_t>(4096 + i / 16);
        r.boardType = 0x11;
        r.portType = 17;
        r.portIdx = static_cast<uint8_t>(i % 16);
        r.pageIdx = static_cast<uint8_t>(i / 16);
        const int cell = i % 16;
        r.x = static_cast<uint16_t>(960 * (cell % 4));
        r.y = static_cast<uint16_t>(540 * (cell / 4));
        r.width = 960;
        r.height = 540;
        layout.push_back(r);
    }
    return layout;
}

// A cell is a quarter of a 3840 x 2160 picture, so x 0 or 1920 and y 0 or 1080 place up to four
// screens side by side without overlap.
tagSEchoScreenLayout echoCell(uint8_t screen, uint16_t x, uint16_t y = 0)
{
    tagSEchoScreenLayout r;
    r.outputGroupIdx = screen;
    r.pageIdx = 4;
    r.x = x;
    r.y = y;
    r.width = 1920;
    r.height = 1080;
    return r;
}

// The geometry is left at its default, so the layer has zero size. Adding it directly to
// customLayers() works, while addCurrLayers() ignores it; use sizedLayer() for that.
SLayer screenLayer(uint8_t screen)
{
    SLayer layer;
    layer.layerSource.type = 1;
    layer.layerSource.ogId = screen;
    layer.layerBorder = SLayerBorder::defaultBorder();
    return layer;
}

// Returns null when no layer on screen has this id. The result points to one static copy that the
// next successful lookup overwrites, so finish with it before calling again.
const SLayer* currLayer(CPortDisplay& display, uint32_t id)
{
    static SLayer copy;
    for (const auto& entry : display.getCurrLayers()) {
        if (entry.id == id) {
            copy = entry.data;
            return &copy;
        }
    }
    return nullptr;
}

// Lets a test act while a state handler of the port display is running (the push of state 16).
std::function<void()>& duringPush()
{
    static std::function<void()> hook;
    return hook;
}
void blockingHandOff(const IDataToHost::PushList& /*objects*/, EUploadMethod /*method*/)
{
    // The hook is taken out before it runs, so it runs once even if a later push arrives, for
    // instance from the writer thread it starts. A moved-from std::function has an unspecified
    // value, hence the explicit nullptr.
    const std::function<void()> hook = std::move(duringPush());
    duringPush() = nullptr;
    if (hook) {
        hook();
    }
}

}  // namespace

TEST_F(PortDisplay, StatesWorkedOffOnceEachInIdOrder)
{
    preview->runSetter([this] {
        // Eight raises but six different states, since 3 and 13 come twice. The requests leave by
        // ascending id and not in the order raised, no request is repeated, and the whole setter
        // ends in a single push and a single save.
        for (uint16_t state : {13, 3, 12, 5, 4, 13, 17, 3}) {
            preview->addDataState(state);
        }
    });
    EXPECT_EQ(effects(), (std::vector<std::string>{
                             "CAtpFrame::setPortDisplayMode s224 p0",
                             "CAtpFrame::setPortDisplayMultiPageNum s224 p0",
                             "CAtpFrame::setPortDisplayMultiPageCarousel s224 p0",
                             "CAtpFrame::setPortDisplayLogo s224 p0",
                             "CAtpFrame::setPortDisplayExclusiveLayer s224 p0",
                             "push CUpload009c",
                             "save",
                         }));

    // A setter that changes nothing sends, pushes and saves nothing.
    preview->runSetter([] {});
    EXPECT_TRUE(effects().empty());
}

TEST_F(PortDisplay, EachStateSendsPushesAndSaves)
{
    struct Case {
        std::vector<uint16_t> raised;
        std::vector<std::string> effects;
    };
    // The states are raised on the echo port, which has no layers here, so state 6 clears the port
    // instead of sending a layer list. It is also the one row without a save. State 8 tells of
    // scenes in three pushes but still saves once.
    const Case cases[] = {
        {{6}, {"CAtpFrame::clearPortLayers s224 p1", "push CUpload03cb"}},
        {{14}, {"push CUpload01cb", "save"}},
        {{15}, {"push CUpload02cb", "save"}},
        {{9}, {"push CUpload04cb", "save"}},
        {{8}, {"push CUpload04cb", "push CUpload07cb", "push CUpload06cb", "save"}},
        {{16}, {"push CUpload009c", "save"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raised.front());
        echo->runSetter([&] {
            for (uint16_t state : c.raised) {
                echo->addDataState(state);
            }
        });
        EXPECT_EQ(effects(), c.effects);
    }
    // The push of state 16 names the port's card.
    echo->runSetter([this] { echo->addDataState(CPortDisplay::State_PortBasicInfo); });
    // The last effects() of the loop emptied the captures, so exactly one hand-off is left to look
    // at.
    ASSERT_EQ(pushes.objects().size(), 1u);
    auto* boards = dynamic_cast<CUploadPreviewBoard*>(pushes.objects()[0][0].get());
    ASSERT_NE(boards, nullptr);
    EXPECT_EQ(boards->_getPreviewBoards(), (std::list<SBoard>{SBoard{kPreviewSlot, kPreviewType}}));
}

TEST_F(PortDisplay, StateIdsReachTheCardAndThePushes)
{
    // Only layers that exist are sent, in the order of the ids.
    ASSERT_TRUE(echo->currLayersContainer().addIdData({2, SLayer{}}));
    ASSERT_TRUE(echo->currLayersContainer().addIdData({4, SLayer{}}));
    echo->runSetter([this] {
        echo->addDataState(CPortDisplay::State_CurrLayerDetails, {4, 2});
        // Raised twice: the second list stands.
        echo->addDataState(CPortDisplay::State_SceneDetails, {1});
        echo->addDataState(CPortDisplay::State_SceneDetails, {3, 5});
    });
    EXPECT_EQ(atp.names(), (std::vector<std::string>{"CAtpFrame::setPortMultiLayer s224 p1 ids4,2"}));
    // The hand-offs are read as objects because the names alone do not show the ids. The first
    // belongs to the layers, the second to the scenes. The scene list must be {3, 5}: the earlier
    // {1} is replaced, not merged.
    const auto calls = pushes.objects();
    ASSERT_EQ(calls.size(), 2u);
    auto* scenes = dynamic_cast<CUpload06cb*>(calls[1][0].get());
    ASSERT_NE(scenes, nullptr);
    EXPECT_EQ(scenes->_getPreviewSceneInfo().first, board->getPreviewVideoOutputPortSimulators()[1]);
    EXPECT_EQ(scenes->_getPreviewSceneInfo().second, (std::vector<uint16_t>{3, 5}));
}

TEST_F(PortDisplay, ReadersProceedAndWritersWaitWhileStatesAreWorkedOff)
{
    IDataToHost::setUploadHandOffForTesting(&blockingHandOff);
    // The futures live outside the hook on purpose. The destructor of a future from std::async
    // waits for its task; a writer local to the hook would be waited for while the hook still
    // holds the shared lock the writer is blocked by, and the test would hang.
    std::future<SDisplayModeInfo> reader;
    std::future<void> writer;
    bool readerDone = false;
    bool writerWaited = false;
    bool sharedWhileHandling = false;
    // Runs on the thread that works off the states, in the middle of a push, and so with the
    // shared lock held. Reader and writer get threads of their own, because a call from this
    // thread would not show how others fare. launch::async matters too: a deferred task would
    // never start during wait_for().
    duringPush() = [&] {
        sharedWhileHandling = preview->isReadLockHeld();
        reader = std::async(std::launch::async, [this] { return preview->getDisplayModeInfo(); });
        // Ten seconds is just an upper bound for a reader that should finish at once.
        readerDone = reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        writer = std::async(std::launch::async, [this] {
            preview->runSetter([this] { preview->multiPageModeInfo().carouselInterval = 9; });
        });
        // A timeout is the wanted result here: after 200 ms the writer must still be waiting for
        // the lock.
        writerWaited = writer.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
    };
    preview->runSetter([this] { preview->addDataState(CPortDisplay::State_PortBasicInfo); });
    // The writer gets the lock once the outer runSetter() has let go of it. Waiting here makes
    // sure that its interval of 9 is stored before it is checked below.
    writer.wait();
    IDataToHost::setUploadHandOffForTesting(nullptr);
    EXPECT_TRUE(sharedWhileHandling);
    EXPECT_TRUE(readerDone);
    EXPECT_TRUE(writerWaited);
    EXPECT_EQ(preview->getMultiPageModeInfo().carouselInterval, 9);
    EXPECT_FALSE(preview->isReadLockHeld());
}

TEST_F(PortDisplay, CardOfTheRk3588TypeStartsInModeZeroAndGeneratesNothing)
{
    // With the back board present, the empty result below is down to mode 0 and not to a missing
    // card.
    backBoard();
    EXPECT_EQ(preview->getDisplayModeInfo().displayMode, 0);
    EXPECT_EQ(preview->getMultiPageModeInfo().pageCnt, 4);
    EXPECT_EQ(echo->getMultiPageModeInfo().pageCnt, 0);
    preview->setPreviewLayoutLayers(previewMosaic(4), true);
    EXPECT_TRUE(preview->getCurrLayers().empty());
    EXPECT_TRUE(effects().empty());
}

TEST_F(PortDisplay, SinglePageHalvesTheFourQuadrantsOntoOnePage)
{
    backBoard();
    setMode(preview, CPortDisplay::kModeSinglePage);
    preview->setPreviewLayoutLayers(previewMosaic(64), true);
    EXPECT_EQ(effects(), (std::vector<std::string>{"CAtpFrame::setPortAllLayers s224 p0", "push CUpload03cb"}));
    ASSERT_EQ(preview->getCurrLayers().size(), 64u);
    struct Case {
        uint32_t id;
        SLayerPosition position;
    };
    // Each page of the mosaic is halved and moved into its quadrant, and the id is the place in
    // the mosaic. Source 37 is cell 5 of page 2: (960, 540) becomes (480, 270), and the lower left
    // quadrant adds 1080 to y, giving (480, 1350). Source 53 is the same cell of page 3, which
    // also adds 1920 to x, giving (2400, 1350).
    const Case cases[] = {
        {0, {0, 0, 480, 270}},
        {16, {1920, 0, 480, 270}},
        {37, {480, 1350, 480, 270}},
        {53, {2400, 1350, 480, 270}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const SLayer* layer = currLayer(*preview, c.id);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->layerGeometry.layerCurrPosition, c.position);
        EXPECT_EQ(layer->layerGeometry.layerOriginalPosition, c.position);
    }
}

TEST_F(PortDisplay, MultiPageShowsOneQuadrantOrOneScreen)
{
    backBoard();
    setMode(preview, CPortDisplay::kModeMultiPage);
    // Pages count from 0, so page 2 holds sources 32 to 47. They keep their ids and their full
    // cell size: source 47 is cell 15, at 3 * 960 = 2880 and 3 * 540 = 1620.
    preview->multiPageModeInfo().currPageNum = 2;
    preview->setPreviewLayoutLayers(previewMosaic(64), true);
    const auto layers = preview->getCurrLayers();
    ASSERT_EQ(layers.size(), 16u);
    EXPECT_EQ(layers.front().id, 32u);
    EXPECT_EQ(layers.back().id, 47u);
    EXPECT_EQ(layers.back().data.layerGeometry.layerCurrPosition, (SLayerPosition{2880, 1620, 960, 540}));

    setMode(echo, CPortDisplay::kModeMultiPage);
    // For an echo port each screen is a page of its own, so two screens make two pages. Page 0
    // shows screen 3 stretched over the full picture and not in its 1920 x 1080 cell.
    echo->setEchoLayoutLayers({echoCell(3, 0), echoCell(7, 1920)}, true);
    EXPECT_EQ(echo->getMultiPageModeInfo().pageCnt, 2);
    const auto shown = echo->getCurrLayers();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].data.layerSource.ogId, 3);
    EXPECT_EQ(shown[0].data.layerGeometry.layerCurrPosition, (SLayerPosition{0, 0, 3840, 2160}));

    // Without screens the echo port has no pages and shows nothing.
    echo->setEchoLayoutLayers({}, true);
    EXPECT_EQ(echo->getMultiPageModeInfo().pageCnt, 0);
    EXPECT_EQ(echo->getMultiPageModeInfo().currPageNum, 0);
    EXPECT_EQ(echo->getMultiPageModeInfo().echoSourceId, 0);
    EXPECT_TRUE(echo->getCurrLayers().empty());
}

// The back board is deliberately left out. The port does not stay silent: it clears its layers on
// the card and pushes the empty list.
TEST_F(PortDisplay, PreviewPortWithoutBackBoardShowsNothing)
{
    setMode(preview, CPortDisplay::kModeSinglePage);
    preview->setPreviewLayoutLayers(previewMosaic(8), true);
    EXPECT_TRUE(preview->getCurrLayers().empty());
    EXPECT_EQ(effects(), (std::vector<std::string>{"CAtpFrame::clearPortLayers s224 p0", "push CUpload03cb"}));
}

TEST_F(PortDisplay, CustomModeKeepsTheBoundOfTheLayersOnScreen)
{
    backBoard();
    // More layers than can be on screen at once. Neither these nor the 145 mosaic sources further
    // down may take the layers shown past kMaxCurrLayers.
    for (int i = 0; i < 150; ++i) {
        preview->customLayers().addData(screenLayer(1));
    }
    setMode(preview, CPortDisplay::kModeCustom);
    // An echo layout on a preview port in custom mode regenerates the custom layers.
    preview->setEchoLayoutLayers({echoCell(1, 0)}, true);
    EXPECT_EQ(preview->getCurrLayers().size(), CPortDisplay::kMaxCurrLayers);
    // Checks the container's limit as well as its size, since regenerating the layers must not
    // leave a container with another bound behind.
    EXPECT_EQ(preview->currLayersContainer().getMaxCnt(), CPortDisplay::kMaxCurrLayers);

    setMode(preview, CPortDisplay::kModeSinglePage);
    preview->setPreviewLayoutLayers(previewMosaic(145), true);
    EXPECT_EQ(preview->getCurrLayers().size(), CPortDisplay::kMaxCurrLayers);
}

TEST_F(PortDisplay, PreviewLayoutKeepsBordersAndAbsentSources)
{
    backBoard();
    setMode(preview, CPortDisplay::kModeSinglePage);
    preview->setPreviewLayoutLayers(previewMosaic(3), true);
    effects();
    // The same layout again raises nothing.
    preview->setPreviewLayoutLayers(previewMosaic(3), true);
    EXPECT_TRUE(effects().empty());

    // The user's border of source 1 follows it to a new place and a new id.
    SLayer bordered = *preview->previewLayoutLayers().getRawDataById({1}).front().second;
    bordered.layerBorder = SLayerBorder{1, 255, 0, 0, 4};
    preview->previewLayoutLayers().replaceDataById(1, bordered);
    std::vector<tagSPreviewSignalLayout> moved = previewMosaic(3);
    // Swapping the entries and then their x back exchanges the sources but not the places: port 1
    // is now first at x 0 and port 0 second at x 960. Port 1 thus gets id 0, and its border has to
    // be found by source and not by id.
    std::swap(moved[0], moved[1]);
    std::swap(moved[0].x, moved[1].x);
    preview->setPreviewLayoutLayers(moved, true);
    EXPECT_EQ(effects(), (std::vector<std::string>{"CAtpFrame::setPortAllLayers s224 p0", "push CUpload03cb"}));
    auto layers = preview->previewLayoutLayers().getOrderedCopiedData();
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0].data.layerSource.portNum, 1);
    EXPECT_EQ(layers[0].data.layerBorder, (SLayerBorder{1, 255, 0, 0, 4}));
    EXPECT_EQ(preview->getModifiedBorderPreviewLayers().size(), 1u);

    // Same slot, card number and port, another port type: the border stays, the layout changed.
    std::vector<tagSPreviewSignalLayout> retyped = moved;
    retyped[0].portType = 18;
    preview->setPreviewLayoutLayers(retyped, true);
    EXPECT_FALSE(effects().empty());
    EXPECT_EQ(preview->previewLayoutLayers().getOrderedCopiedData()[0].data.layerBorder,
              (SLayerBorder{1, 255, 0, 0, 4}));

    // All sources gone: each is kept with zero size and its border, and shown nowhere; from now on
    // every layout counts as a change.
    preview->setPreviewLayoutLayers({}, true);
    layers = preview->previewLayoutLayers().getOrderedCopiedData();
    ASSERT_EQ(layers.size(), 3u);
    for (const auto& layer : layers) {
        EXPECT_EQ(layer.data.layerGeometry, SLayerGeometry{});
    }
    EXPECT_TRUE(preview->getCurrLayers().empty());
    effects();
    preview->setPreviewLayoutLayers({}, true);
    EXPECT_FALSE(effects().empty());
    // The sources return and meet the zero-sized layers kept for them. One modified border, not
    // two or none, shows that the kept layer was matched and its border carried over.
    preview->setPreviewLayoutLayers(retyped, true);
    EXPECT_EQ(preview->getModifiedBorderPreviewLayers().size(), 1u);
}

TEST_F(PortDisplay, EchoPageFollowsTheScreenShown)
{
    setMode(echo, CPortDisplay::kModeMultiPage);
    // The screens are ordered by row and then by x, so 3, 5 and 7 are pages 0, 1 and 2.
    echo->setEchoLayoutLayers({echoCell(3, 0), echoCell(5, 1920), echoCell(7, 0, 1080)}, true);
    // Page and screen are set as a pair, because the layout update uses the screen to find the
    // page again.
    echo->runSetter([this] {
        echo->multiPageModeInfo().currPageNum = 2;
        echo->multiPageModeInfo().echoSourceId = 7;
    });
    effects();

    // Screen 7 moves to the first cell: its page follows.
    echo->setEchoLayoutLayers({echoCell(7, 0), echoCell(3, 1920), echoCell(5, 0, 1080)}, true);
    EXPECT_EQ(echo->getMultiPageModeInfo().currPageNum, 0);
    const std::vector<std::string> moved = effects();
    // The new page also has to reach the card. The request is searched for because the layout
    // change brings other effects along with it.
    EXPECT_NE(std::find(moved.begin(), moved.end(), "CAtpFrame::setPortDisplayMultiPageNum s224 p1"), moved.end());

    // The shown screen goes: the page stays, the screen now at that place is shown.
    echo->runSetter([this] { echo->multiPageModeInfo().currPageNum = 1; });
    echo->runSetter([this] { echo->multiPageModeInfo().echoSourceId = 3; });
    // Screen 3 was shown on page 1. Without it the order is 7, 5, so page 1 still exists and now
    // stands for screen 5.
    echo->setEchoLayoutLayers({echoCell(7, 0), echoCell(5, 1920)}, true);
    EXPECT_EQ(echo->getMultiPageModeInfo().currPageNum, 1);
    EXPECT_EQ(echo->getMultiPageModeInfo().echoSourceId, 5);
    ASSERT_EQ(echo->getCurrLayers().size(), 1u);
    EXPECT_EQ(echo->getCurrLayers()[0].data.layerSource.ogId, 5);
}

TEST_F(PortDisplay, VanishedScreensLeaveCustomLayersAndScenes)
{
    for (CPortDisplay* display : {preview, echo}) {
        SCOPED_TRACE(display == preview ? "preview port" : "echo port");
        display->setEchoLayoutLayers({echoCell(1, 0), echoCell(2, 1920)}, true);
        display->customLayers().addData(screenLayer(1));
        display->customLayers().addData(screenLayer(2));
        // This layer shows an input of a card and not a screen, so it must survive when screen 2
        // goes, both among the custom layers and in the scene.
        SLayer input;
        input.layerSource.boardSlot = 4096;
        display->customLayers().addData(input);
        SScene untouched;
        untouched.layers = {screenLayer(1)};
        SScene touched;
        touched.layers = {screenLayer(2), input};
        display->scenes().addData(untouched);
        const uint32_t touchedId = display->scenes().addData(touched);
        effects();

        // Screen 2 disappears. Of the three custom layers, those for screen 1 and the card input
        // remain, and the second scene is left with the input alone.
        display->setEchoLayoutLayers({echoCell(1, 0)}, true);
        EXPECT_EQ(display->customLayers().size(), 2u);
        const auto details = display->getSceneDetails({touchedId});
        ASSERT_EQ(details.size(), 1u);
        ASSERT_EQ(details[0].data.size(), 1u);
        EXPECT_EQ(details[0].data[0].layerSource.boardSlot, 4096);
        std::vector<std::vector<uint16_t>> pushedScenes;
        // The pushes have to be read before effects(), which empties them.
        for (const auto& call : pushes.objects()) {
            if (auto* scenes = dynamic_cast<CUpload06cb*>(call.front().get())) {
                pushedScenes.push_back(scenes->_getPreviewSceneInfo().second);
            }
        }
        // One push naming one scene: the scene that shows just screen 1 has not changed and must
        // not be reported.
        EXPECT_EQ(pushedScenes, (std::vector<std::vector<uint16_t>>{{static_cast<uint16_t>(touchedId)}}));
        const std::vector<std::string> done = effects();
        // Custom layers and a scene have changed together, yet the card is saved once.
        EXPECT_EQ(std::count(done.begin(), done.end(), "save"), 1);
    }
}

TEST_F(PortDisplay, NotifyFalseStoresWithoutTelling)
{
    setMode(echo, CPortDisplay::kModeSinglePage);
    echo->setEchoLayoutLayers({echoCell(1, 0), echoCell(2, 1920)}, false);
    EXPECT_EQ(echo->getCurrLayers().size(), 2u);
    EXPECT_TRUE(effects().empty());
    // A vanished screen is saved all the same.
    echo->setEchoLayoutLayers({echoCell(1, 0)}, false);
    EXPECT_EQ(effects(), (std::vector<std::string>{"save"}));
}

// ---- The host operations: the modes they work in, when they change something, what they tell.

namespace {

// The x value serves as a mark by which a test recognises the layer later; the 100 x 100 size
// makes addCurrLayers() accept it.
SLayer sizedLayer(uint16_t x)
{
    SLayer layer = screenLayer(1);
    layer.layerGeometry.layerCurrPosition = {x, 0, 100, 100};
    return layer;
}

}  // namespace

TEST_F(PortDisplay, OperationsByModeAndChange)
{
    const std::vector<std::string> none;
    const std::vector<std::string> basicInfo = {"push CUpload009c", "save"};
    struct Case {
        const char* what;
        uint8_t mode;
        std::function<void()> op;
        std::vector<std::string> effects;
    };
    SLayerExclusiveDisplay exclusive;
    exclusive.isEnabled = 1;
    exclusive.source.type = 1;
    exclusive.source.ogId = 2;
    SLayer zeroSized = screenLayer(1);
    // The rows run in this order on one display and build on each other, so moving or removing one
    // can break those after it. The unchanged logo needs the row before it, guide set 0 is loaded
    // after it was saved, the carousel finds the exclusive display still on, and the scene rows
    // use the scene saved as 0. Page 4 is refused because four pages are numbered 0 to 3.
    const Case cases[] = {
        {"logo",
         3,
         [&] {
             preview->setGlobalLogo({0, 2});
         },
         {"CAtpFrame::setPortDisplayLogo s224 p0", "push CUpload009c", "save"}},
        {"logo unchanged", 3,
         [&] {
             // The same values as in the row above: the setter compares before it raises anything.
             preview->setGlobalLogo({0, 2});
         },
         none},
        {"exclusive",
         3,
         [&] { preview->setExclusiveDisplay(exclusive); },
         {"CAtpFrame::setPortDisplayExclusiveLayer s224 p0", "push CUpload009c", "save"}},
        {"guides hidden", 3, [&] { preview->setCurrGuideSwitch(false); }, {"push CUpload01cb", "save"}},
        {"guide lines unchanged", 3, [&] { preview->setCurrGuideDetails({}); }, none},
        {"guide lines",
         3,
         [&] {
             preview->setCurrGuideDetails({{EGuideDirection{1}, 40}});
         },
         {"push CUpload01cb", "save"}},
        {"guide set saved", 4, [&] { preview->saveCustomGuide(); }, {"push CUpload02cb", "save"}},
        {"guide set loaded, even unchanged", 4, [&] { preview->loadCustomGuide(0); }, {"push CUpload01cb", "save"}},
        {"absent guide set", 4, [&] { preview->removeCustomGuide(3); }, none},
        {"carousel",
         3,
         [&] { preview->setMultiPageModePageCarousel(true, 9); },
         // The exclusive display goes off first, at once.
         {"CAtpFrame::setPortDisplayExclusiveLayer s224 p0", "CAtpFrame::setPortDisplayMultiPageCarousel s224 p0",
          "push CUpload009c", "save"}},
        {"page beyond the count", 4, [&] { preview->setMultiPageModePageNum(4); }, none},
        {"layers outside the custom mode", 3, [&] { preview->addCurrLayers({sizedLayer(0)}); }, none},
        {"clear outside the custom mode", 4, [&] { preview->clearCurrLayers(); }, none},
        {"zero-sized layers", 5, [&] { preview->addCurrLayers({zeroSized}); }, none},
        {"layers in the custom mode",
         5,
         [&] {
             // The two layers get ids 0 and 1; the next row moves the second of them.
             preview->addCurrLayers({sizedLayer(0), sizedLayer(10)});
         },
         {"CAtpFrame::setPortAllLayers s224 p0", "push CUpload03cb", "save"}},
        {"layer moved",
         5,
         [&] {
             SLayerGeometry g;
             g.layerCurrPosition = {5, 5, 50, 50};
             // Layer 9 does not exist and is passed over, while layer 1 is still changed. The
             // request therefore names id 1 alone, and the rest of the layers are not sent again.
             preview->setCurrLayers({{1, {screenLayer(4).layerSource, g}}, {9, {SLayerSource{}, g}}});
         },
         {"CAtpFrame::setPortMultiLayer s224 p0 ids1", "push CUpload03cb", "save"}},
        {"scene saved",
         3,
         [&] { preview->saveScene("a"); },
         {"push CUpload04cb", "push CUpload07cb", "push CUpload06cb", "save"}},
        {"scene loaded outside the custom mode", 3, [&] { preview->loadScene(0); }, none},
        {"scene moved onto itself", 3, [&] { preview->moveScene(0, 0, false); }, none},
        {"absent scene named", 3,
         [&] {
             preview->setSceneNames({{7, "x"}});
         },
         none},
        {"scene named",
         3,
         [&] {
             // Scene 0 was already saved as "a", but naming an existing scene is told and saved
             // even with the same name. The absent scene 7 in the same call does not hold it up.
             preview->setSceneNames({{0, "a"}, {7, "x"}});
         },
         {"push CUpload07cb", "save"}},
        {"scene repaired", 4, [&] { preview->repairScene(0); }, {"push CUpload06cb", "save"}},
        {"scene loaded",
         5,
         [&] { preview->loadScene(0); },
         {"CAtpFrame::setPortAllLayers s224 p0", "CAtpFrame::setPortDisplayLogo s224 p0", "push CUpload03cb",
          "push CUpload009c", "save"}},
        {"scenes cleared", 3, [&] { preview->clearScenes(); }, {"push CUpload04cb", "save"}},
        {"no scenes to clear", 3, [&] { preview->clearScenes(); }, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The mode is set before forget(), so the list holds nothing but the effects of the
        // operation itself.
        setMode(preview, c.mode);
        forget();
        c.op();
        EXPECT_EQ(effects(), c.effects);
        // No operation may return with the shared lock still held, including those that change
        // nothing.
        EXPECT_FALSE(preview->isReadLockHeld());
    }
    // The carousel row switched the exclusive display off, but its source is kept.
    EXPECT_EQ(preview->getExclusiveDisplay().source.ogId, 2);
    EXPECT_EQ(preview->getCustomGuides().size(), 1u);
}

TEST_F(PortDisplay, LeavingTheExclusiveDisplayIsToldBeforeTheNewMode)
{
    setMode(preview, 3);
    // Set directly, so the card has not been told; the first request below is then the one that
    // switches the exclusive display off.
    preview->exclusiveDisplay().isEnabled = 1;
    preview->exclusiveDisplay().source.ogId = 4;
    forget();
    // The new mode shows the custom layers and there are none yet, so the port is cleared instead
    // of being sent a layer list.
    preview->setDisplayModeInfo({5, 5});
    EXPECT_EQ(effects(), (std::vector<std::string>{
                             "CAtpFrame::setPortDisplayExclusiveLayer s224 p0", "CAtpFrame::setPortDisplayMode s224 p0",
                             "CAtpFrame::clearPortLayers s224 p0", "push CUpload03cb", "push CUpload009c", "save"}));
    EXPECT_EQ(preview->getExclusiveDisplay().isEnabled, 0);
    EXPECT_EQ(preview->getExclusiveDisplay().source.ogId, 4);

    // A new interval alone sends the mode and the layers again; the same values send nothing.
    preview->setDisplayModeInfo({5, 6});
    EXPECT_EQ(effects(),
              (std::vector<std::string>{"CAtpFrame::setPortDisplayMode s224 p0", "CAtpFrame::clearPortLayers s224 p0",
                                        "push CUpload03cb", "push CUpload009c", "save"}));
    preview->setDisplayModeInfo({5, 6});
    EXPECT_TRUE(effects().empty());
    // Mode 4 also sends the page.
    preview->setDisplayModeInfo({4, 6});
    const auto toPages = effects();
    // Just the first two requests are compared: the page number has to follow the mode directly.
    // What comes after them is not checked here.
    EXPECT_EQ(std::vector<std::string>(toPages.begin(), toPages.begin() + 2),
              (std::vector<std::string>{"CAtpFrame::setPortDisplayMode s224 p0",
                                        "CAtpFrame::setPortDisplayMultiPageNum s224 p0"}));
}

TEST_F(PortDisplay, FreedLayerIdsComeBackAndScenesListLayersById)
{
    setMode(preview, CPortDisplay::kModeCustom);
    preview->addCurrLayers({sizedLayer(0), sizedLayer(1), sizedLayer(2)});
    preview->removeCurrLayers({1});
    // The new layer takes the freed id 1 but goes to the end of the order, so the ids then read 0,
    // 2, 1. An id does not tell a layer's place in the list.
    preview->addCurrLayers({sizedLayer(3)});
    std::vector<uint32_t> order;
    for (const auto& layer : preview->getCurrLayers()) {
        order.push_back(layer.id);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 2, 1}));
    EXPECT_EQ(preview->customLayers().size(), 3u);
    preview->saveScene("s");
    const auto details = preview->getSceneDetails({0});
    ASSERT_EQ(details.size(), 1u);
    std::vector<uint16_t> xs;
    for (const SLayer& layer : details.front().data) {
        xs.push_back(layer.layerGeometry.layerCurrPosition.x);
    }
    // The scene stores the layers by id and not by their order on screen: id 0 has x 0, id 1 is
    // the later layer with x 3, and id 2 has x 2.
    EXPECT_EQ(xs, (std::vector<uint16_t>{0, 3, 2}));
}

TEST_F(PortDisplay, BordersInTheLayoutModesGoBackToTheLayout)
{
    setMode(echo, CPortDisplay::kModeSinglePage);
    echo->setEchoLayoutLayers({echoCell(3, 0)}, true);
    ASSERT_EQ(echo->getCurrLayers().size(), 1u);
    const uint32_t id = echo->getCurrLayers().front().id;
    forget();
    const SLayerBorder red{1, 255, 0, 0, 3};
    // The second id does not exist and is skipped; the request names the real layer alone.
    echo->setCurrLayerBorders({{id, red}, {id + 50, red}});
    EXPECT_EQ(effects(), (std::vector<std::string>{"CAtpFrame::setPortMultiLayer s224 p1 ids" + std::to_string(id),
                                                   "push CUpload03cb", "save"}));
    // The layers on screen are generated from the layout, so the border has to be written back
    // there as well.
    EXPECT_EQ(echo->echoLayoutLayers().getOrderedRawData().front().second->layerBorder, red);
    // The border survives the next regeneration.
    echo->setDisplayModeInfo({3, 9});
    EXPECT_EQ(echo->getCurrLayers().front().data.layerBorder, red);
}
