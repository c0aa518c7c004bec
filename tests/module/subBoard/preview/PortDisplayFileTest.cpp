// How a preview output port writes its display state into the card's file and reads it back.
#include "module/subBoard/IO/output/previewBoard/CPortDisplay.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"
#include "tests/module/subBoard/preview/PreviewKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <vector>

using namespace previewkit;
using namespace previewboard;
using json = nlohmann::json;

namespace {

// Each test gets one preview card in service with the two video outputs of usualPorts(). ports and
// board are borrowed pointers to what the card's service owns, so the fixture deletes neither.
// Index i in ports is also the portIdx that selects an entry in the file: output 0 takes the entry
// with portIdx 0, output 1 the one with portIdx 1.
class PortDisplayFile : public boardkit::BoardModelTest {
protected:
    // The base set-up has to run first, because the card is put into service in what it prepares.
    // The outputs exist only once updateVideoInfo() has reported them, so they are fetched after
    // it. A failed ASSERT here keeps the test body from running, which is why display() can index
    // ports without a check.
    void SetUp() override
    {
        BoardModelTest::SetUp();
        board = putInService<CPreviewBoardRK3588Simulator>(kPreviewSlot, kPreviewType, BoardSet_Preview);
        ASSERT_NE(board, nullptr);
        board->updateVideoInfo(view(record(payload(usualPorts()))));
        ports = board->getPreviewVideoOutputPortSimulators();
        ASSERT_EQ(ports.size(), 2u);
        // The tests compare against the state init() leaves, such as mode 0 with interval 5 and a
        // visible logo at position 4.
        for (auto* port : ports) {
            port->getPortDisplay()->init();
        }
    }
    CPortDisplay& display(std::size_t i) { return *ports[i]->getPortDisplay(); }

    CPreviewBoardRK3588Simulator* board = nullptr;
    std::vector<CPreviewVideoOutputPortSimulator*> ports;
};

// The current, aspect-ratio and original geometry get different numbers, so a writer or reader
// that mixes them up is caught by the comparison. The border differs from the default one, which
// matters for preview layout layers: there it decides whether the layer is written.
SLayer customLayer()
{
    SLayer layer;
    layer.layerSource = SLayerSource{0, 4096, 0x11, 2, 17, 3, 0};
    layer.layerGeometry.layerCurrPosition = {10, 20, 300, 400};
    layer.layerGeometry.layerAspectRatio = {1, 16, 9};
    layer.layerGeometry.layerZoomState = 2;
    layer.layerGeometry.layerOriginalPosition = {1, 2, 640, 480};
    layer.layerBorder = SLayerBorder{0, 1, 2, 3, 4};
    return layer;
}

}  // namespace

TEST_F(PortDisplayFile, ListsAreWrittenOnlyWhenTheyHoldSomething)
{
    json saved;
    ASSERT_TRUE(ports[0]->paramToJson(saved));
    // contains() is used because operator[] on a non-const json would create the missing key as
    // null.
    for (const char* key :
         {"customGuidesVector", "previewLayersVector", "echoLayersVector", "customLayersVector", "sceneVector"}) {
        EXPECT_FALSE(saved.contains(key)) << key;
    }
    EXPECT_FALSE(saved["currGuides"].contains("guidesVector"));
    EXPECT_EQ(saved["portIdx"], 0);
    EXPECT_EQ(saved["displayModeInfo"]["displayMode"], 0);
    EXPECT_EQ(saved["multiPageModeInfo"]["pageCnt"], 4);
    // The whole object is compared, so an additional key would fail as well. isVisible is written
    // as a boolean although the struct holds a number. The outer parentheses keep the commas
    // inside the braces from splitting the macro's arguments.
    EXPECT_EQ(saved["globalLogo"], (json{{"isVisible", true}, {"position", 4}}));
}

TEST_F(PortDisplayFile, WholeStateRoundTrip)
{
    CPortDisplay& d = display(1);
    // The accessors without "get" hand out the stored members, so the state is put in place
    // directly and not through the host operations with their mode checks.
    d.displayModeInfo() = SDisplayModeInfo{5, 30};
    d.multiPageModeInfo() = SMultiPageModeInfo{2, 7, 3, 1, 12};
    d.currGuides().guides = {{static_cast<EGuideDirection>(1), 500}};
    d.customGuides().addData(
        SMultiGuides{{{static_cast<EGuideDirection>(0), 10}, {static_cast<EGuideDirection>(1), 20}}});
    d.exclusiveDisplay() = SLayerExclusiveDisplay{1, SLayerSource{1, 0, 0, 0, 0, 0, 9}, 1, 42};
    d.customLayers().addData(customLayer());
    SScene scene;
    scene.sceneName = "opening";
    scene.sceneGlobalLogo = SGlobalLogo{0, 2};
    scene.layers = {customLayer()};
    d.scenes().addData(scene);
    // A preview layout layer with a border of the user's; one with the default border is not written.
    SLayer bordered = customLayer();
    d.previewLayoutLayers().addData(bordered);
    SLayer plain = customLayer();
    plain.layerBorder = SLayerBorder::defaultBorder();
    d.previewLayoutLayers().addData(plain);

    json saved;
    ASSERT_TRUE(ports[1]->paramToJson(saved));
    ASSERT_EQ(saved["previewLayersVector"].size(), 1u);
    // The layer went in with a width of 300 and comes out with 0: for a preview layout layer the
    // file carries the border, not the place, which comes from the layout.
    EXPECT_EQ(saved["previewLayersVector"][0]["layerGeometry"]["layerCurrPosition"]["width"], 0);

    // The display is initialised again before the load, so the checks below do not simply find the
    // values set above. The reference d stays good, since the display object is the same one.
    ports[1]->getPortDisplay()->init();
    // The loader expects an array of port entries and picks its own by portIdx, so the single
    // record is wrapped in one.
    ASSERT_TRUE(ports[1]->loadParamFromJson(json::array({saved})));
    EXPECT_EQ(d.getDisplayModeInfo(), (SDisplayModeInfo{5, 30}));
    EXPECT_EQ(d.getMultiPageModeInfo(), (SMultiPageModeInfo{2, 7, 3, 1, 12}));
    EXPECT_EQ(d.getCurrGuides().guides, (std::vector<SSingleGuide>{{static_cast<EGuideDirection>(1), 500}}));
    ASSERT_EQ(d.getCustomGuides().size(), 1u);
    EXPECT_EQ(d.getCustomGuides()[0].data.guides.size(), 2u);
    EXPECT_EQ(d.getExclusiveDisplay().source.ogId, 9);
    EXPECT_EQ(d.getExclusiveDisplay().sceneId, 42);
    const auto custom = d.customLayers().getOrderedCopiedData();
    ASSERT_EQ(custom.size(), 1u);
    const SLayer expected = customLayer();
    EXPECT_EQ(custom[0].data.layerSource, expected.layerSource);
    // Aspect-ratio size and original size are kept apart.
    EXPECT_EQ(custom[0].data.layerGeometry, expected.layerGeometry);
    EXPECT_EQ(custom[0].data.layerBorder, expected.layerBorder);
    const auto names = d.getSceneNames(d.getSceneIds());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].data, "opening");
    // Two preview layout layers were stored and one was written; the one with the default border
    // must not reappear as modified.
    EXPECT_EQ(d.getModifiedBorderPreviewLayers().size(), 1u);
}

TEST_F(PortDisplayFile, EachEntryGoesToItsOwnPort)
{
    // The entries stand in the opposite order to the ports, so matching by place in the array
    // would swap them. Each entry also gives just one half of the logo: port 0 takes isVisible
    // false and stays at position 4, port 1 takes position 7 and stays visible.
    const json file = json::array({
        {{"portIdx", 1}, {"globalLogo", {{"position", 7}}}},
        {{"portIdx", 0}, {"globalLogo", {{"isVisible", false}}}},
    });
    for (auto* port : ports) {
        port->loadParamFromJson(file);
    }
    EXPECT_EQ(display(0).getGlobalLogo(), (SGlobalLogo{0, 4}));
    EXPECT_EQ(display(1).getGlobalLogo(), (SGlobalLogo{1, 7}));
    // No "displayModeInfo": the port keeps its mode and interval.
    EXPECT_EQ(display(0).getDisplayModeInfo(), (SDisplayModeInfo{0, 5}));
}

TEST_F(PortDisplayFile, AbsentKeysAndFullContainers)
{
    json guides = json::array();
    // Each set holds one guide at position i * 10. Sets 0 to 4 are kept and set 5 is dropped, so
    // the last one held has position 40.
    for (int i = 0; i < 6; ++i) {
        guides.push_back(json::array({{{"direction", i}, {"position", i * 10}}}));
    }
    const json entry = {
        {"portIdx", 0},
        {"customGuidesVector", guides},
        {"customLayersVector", json::array({{{"layerSource", {{"type", 1}, {"ogId", 3}}}}})},
        {"sceneVector", json::array({{{"sceneName", "bare"}, {"layersVector", nullptr}}})},
    };
    ASSERT_TRUE(ports[0]->loadParamFromJson(json::array({entry})));
    CPortDisplay& d = display(0);
    // Six sets in the file, five fit.
    ASSERT_EQ(d.getCustomGuides().size(), 5u);
    EXPECT_EQ(d.getCustomGuides().back().data.guides[0].position, 40);
    // A custom layer without a border gets the default one.
    const auto custom = d.customLayers().getOrderedCopiedData();
    ASSERT_EQ(custom.size(), 1u);
    EXPECT_EQ(custom[0].data.layerBorder, SLayerBorder::defaultBorder());
    EXPECT_EQ(custom[0].data.layerSource.ogId, 3);
    // A scene without its logo shows the logo at position 4.
    const auto sceneIds = d.getSceneIds();
    ASSERT_EQ(sceneIds.size(), 1u);
    EXPECT_EQ(d.scenes().getCopiedDataById(sceneIds[0])[0].data.sceneGlobalLogo, (SGlobalLogo{1, 4}));
    // A null layersVector counts as no layers: the scene itself is loaded and its details are an
    // empty list, not a missing entry.
    EXPECT_TRUE(d.getSceneDetails(sceneIds)[0].data.empty());
}

// A backup restore loads the card's file over a live display: the lists become the file's, they are
// not added to what the display holds.
TEST_F(PortDisplayFile, ALoadReplacesTheListsTheDisplayHolds)
{
    CPortDisplay& d = display(0);
    const json entry = {
        {"portIdx", 0},
        {"currGuides",
         {{"isVisible", true},
          {"guidesVector",
           json::array({{{"direction", 1}, {"position", 100}}, {{"direction", 0}, {"position", 200}}})}}},
        {"customGuidesVector", json::array({json::array({{{"direction", 1}, {"position", 7}}})})},
        {"customLayersVector", json::array({{{"layerSource", {{"type", 1}, {"ogId", 3}}}}})},
        {"sceneVector", json::array({{{"sceneName", "restored"}}})},
    };
    // The display as it runs: two guides, five guide sets, a custom layer and a full scene list.
    d.currGuides().guides = {{static_cast<EGuideDirection>(0), 1}, {static_cast<EGuideDirection>(1), 2}};
    // Five sets are as many as the container takes. A load that appended instead of replacing
    // would find no room for the set from the file, and the same goes for the 100 scenes below.
    for (int i = 0; i < 5; ++i) {
        d.customGuides().addData(SMultiGuides{{{static_cast<EGuideDirection>(0), static_cast<uint16_t>(i)}}});
    }
    d.customLayers().addData(customLayer());
    for (int i = 0; i < 100; ++i) {
        SScene scene;
        scene.sceneName = "live " + std::to_string(i);
        d.scenes().addData(scene);
    }

    ASSERT_TRUE(ports[0]->loadParamFromJson(json::array({entry})));
    // The guides keep the order of the file, direction 1 before direction 0; they are not sorted.
    EXPECT_EQ(d.getCurrGuides().guides, (std::vector<SSingleGuide>{{static_cast<EGuideDirection>(1), 100},
                                                                   {static_cast<EGuideDirection>(0), 200}}));
    const auto sets = d.getCustomGuides();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].data.guides, (std::vector<SSingleGuide>{{static_cast<EGuideDirection>(1), 7}}));
    const auto custom = d.customLayers().getOrderedCopiedData();
    ASSERT_EQ(custom.size(), 1u);
    EXPECT_EQ(custom[0].data.layerSource.ogId, 3);
    const auto names = d.getSceneNames(d.getSceneIds());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].data, "restored");

    // Loaded again (a second restore of the same file), nothing doubles; lists the entry does not
    // carry were saved empty and load empty.
    ASSERT_TRUE(ports[0]->loadParamFromJson(json::array({entry})));
    EXPECT_EQ(d.getCurrGuides().guides.size(), 2u);
    EXPECT_EQ(d.getCustomGuides().size(), 1u);
    // An entry with nothing but its portIdx still counts as a successful load. A missing list
    // empties the one held, whereas a missing displayModeInfo leaves the mode alone.
    ASSERT_TRUE(ports[0]->loadParamFromJson(json::array({{{"portIdx", 0}}})));
    EXPECT_TRUE(d.getCurrGuides().guides.empty());
    EXPECT_TRUE(d.getCustomGuides().empty());
    EXPECT_TRUE(d.customLayers().getOrderedCopiedData().empty());
    EXPECT_TRUE(d.getSceneIds().empty());
}

// The restore's worker loads while host commands change the same display on the event loop.
TEST_F(PortDisplayFile, ALoadAndHostChangesOnTwoThreadsKeepTheGuidesWhole)
{
    CPortDisplay& d = display(0);
    const std::vector<SSingleGuide> fromHost = {{static_cast<EGuideDirection>(0), 5}};
    const json entry = {
        {"portIdx", 0},
        {"currGuides",
         {{"guidesVector", json::array({{{"direction", 1}, {"position", 1}}, {{"direction", 1}, {"position", 2}}})}}},
    };
    // The thread uses entry and ports by reference, so it has to be joined before the test
    // returns.
    std::thread restore([&] {
        for (int i = 0; i < 300; ++i) {
            ports[0]->loadParamFromJson(json::array({entry}));
        }
    });
    for (int i = 0; i < 300; ++i) {
        d.setCurrGuideDetails(i % 2 == 0 ? fromHost : std::vector<SSingleGuide>{});
    }
    restore.join();
    // Which side finishes last is open, so each whole result is accepted: two guides from the
    // file, one from the host, or none from the host's empty list. Three would mean that a load
    // added its two guides to the host's one.
    const std::size_t guides = d.getCurrGuides().guides.size();
    EXPECT_TRUE(guides == 0 || guides == 1 || guides == 2) << guides;
}

TEST_F(PortDisplayFile, NetworkPortRecord)
{
    auto nets = board->getPortSimulators<CPreviewNetportSimulator*>();
    ASSERT_EQ(nets.size(), 1u);
    json saved;
    nets[0]->paramToJson(saved);
    EXPECT_EQ(saved, (json{{"portIdx", 2}, {"dhcp", true}}));
    // For the network port the result tells whether something changed: the record just saved gives
    // false, the same record with dhcp turned off gives true. A video output, by contrast, returns
    // true when the same entry is loaded twice.
    EXPECT_FALSE(nets[0]->loadParamFromJson(json::array({saved})));
    EXPECT_TRUE(nets[0]->loadParamFromJson(json::array({{{"portIdx", 2}, {"dhcp", false}}})));
    EXPECT_FALSE(nets[0]->GetDhcp());
    // The card's file carries the video outputs only.
    json file;
    board->paramToJson(file);
    EXPECT_EQ(file["previewBoardInfo"]["videoPortInfo"].size(), 2u);
}

TEST_F(PortDisplayFile, OutputsReportedAfterTheFileWasLoadedTakeTheirEntries)
{
    // Position 7 differs from the initial 4, so it can be told apart after the restart.
    display(1).globalLogo().position = 7;
    json file;
    ASSERT_TRUE(board->paramToJson(file));

    // The card starts (and loads its file) before its record reports the outputs.
    auto* started = putInService<CPreviewBoardRK3588Simulator>(kPreviewSlot, kPreviewType, BoardSet_Preview);
    ASSERT_NE(started, nullptr);
    // The card has no outputs yet, but the load succeeds and the entries must be kept until the
    // outputs are reported. The load therefore has to come before updateSingle() for this test to
    // mean anything.
    ASSERT_TRUE(started->loadParamFromJson(file));
    started->markStartedForTesting();
    started->updateSingle(view(record(payload(usualPorts()))));
    const auto outputs = started->getPreviewVideoOutputPortSimulators();
    ASSERT_EQ(outputs.size(), 2u);
    // The entry reaches output 1 by its index, and output 0 stays at the initial position, so the
    // kept entries are not handed out to the wrong port.
    EXPECT_EQ(outputs[1]->getPortDisplay()->getGlobalLogo().position, 7);
    EXPECT_EQ(outputs[0]->getPortDisplay()->getGlobalLogo().position, 4);
}
