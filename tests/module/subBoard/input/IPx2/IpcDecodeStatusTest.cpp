// The comparison of the cameras' decode status around a card's report: when a camera window must
// move to another card the camera layout and the preview are sent again for every screen, when a
// card's signal flips only the preview.
#include "module/og/layer/COutputGroupIPC.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "tests/module/subBoard/input/IPx2/IpcKit.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using namespace ipckit;

// Board-set indices 2 and 3.
constexpr tagSBoardKey kCard2{4098, 0x24};
constexpr tagSBoardKey kCard3{4099, 0x24};

using Decoding = std::map<uint16_t, std::vector<uint16_t>>;  // card slot -> cameras it decodes

class IpcDecodeStatusTest : public IpcTest {
protected:
    void SetUp() override
    {
        IpcTest::SetUp();
        for (const tagSBoardKey& key : {kCard2, kCard3}) {
            auto* card = putInService<CInputBoardIPx2Simulator>(key.slot, EBoard_IPx2In, BoardSet_Input);
            ASSERT_NE(card, nullptr);
            // A card's signal is read from its first port.
            card->CreateInputPortSimulator(EVideoPortType{40}, SAllChipIdx(3), SFpgaChipPort(0))->setPortIdxToBoard(0);
        }
    }
    static void decoding(const Decoding& cards)
    {
        for (const tagSBoardKey& key : {kCard2, kCard3}) {
            tagSIpBoardIPCInfos records;
            const auto found = cards.find(key.slot);
            if (found != cards.end()) {
                for (uint16_t id : found->second) {
                    records.push_back({key.slot, 0x24, id, 0, {}, 1, 1920, 1080});
                }
            }
            store().SetIpBoardIPCInfo(key, records);
        }
    }
    // Camera 5's window on `screen` sits on the card at `slot`.
    static void windowOn(const std::shared_ptr<COutputGroup>& s, uint16_t slot)
    {
        s->getLayer()->getIpc()->SetOGIPCLayerBoardSelInfo(5, tagSVideoPortIdx{slot, 0x24, 0, 32, 0},
                                                           tagSVibVideoClip{});
    }
};

}  // namespace

TEST_F(IpcDecodeStatusTest, ComparisonCases)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> listed;
        Decoding before;
        Decoding after;
        std::optional<uint16_t> window;  // card slot of camera 5's window on screen 1
        bool secondScreen;               // camera 5 shown on screen 2 as well
        bool send;
        std::vector<std::set<int>> sent;
    };
    const std::vector<Case> cases{
        {"stops on its card, nowhere else: no layout, the card's signal flips",
         {5},
         {{4098, {5}}},
         {},
         4098,
         false,
         true,
         {{63}}},
        {"moves from index 2 to index 3", {5}, {{4098, {5}}}, {{4099, {5}}}, 4098, false, true, {{63, 71}}},
        {"a new camera starts decoding, no window yet", {5}, {}, {{4099, {5}}}, std::nullopt, false, true, {{63, 71}}},
        {"a report that changes nothing", {5}, {{4098, {5}}}, {{4098, {5}}}, 4098, false, true, {}},
        {"the recording call never sends", {5}, {{4098, {5}}}, {{4099, {5}}}, 4098, false, false, {}},
        {"two screens of one camera: the set once", {5}, {{4098, {5}}}, {{4099, {5}}}, 4098, true, true, {{63, 71}}},
        {"a camera not in the list is passed over", {}, {}, {{4099, {5}}}, std::nullopt, false, true, {}},
        {"also decoding on index 3 keeps the window",
         {5},
         {{4098, {5}}},
         {{4098, {5}}, {4099, {5}}},
         4098,
         false,
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        hub()->getOgManger()->ClearOutputGroupVector();
        listCameras(c.listed);
        auto one = screen(1);
        setLayers(*one->getLayer(), {cameraLayer(5)});
        if (c.window) {
            windowOn(one, *c.window);
        }
        if (c.secondScreen) {
            auto two = screen(2);
            setLayers(*two->getLayer(), {cameraLayer(5)});
            if (c.window) {
                windowOn(two, *c.window);
            }
        }
        decoding(c.before);
        hub()->dealIpcStatusChange(0);
        decoding(c.after);
        SentParams sent;
        hub()->dealIpcStatusChange(c.send ? 1 : 0);
        ASSERT_EQ(sent.sends.size(), c.sent.size());
        for (std::size_t i = 0; i < c.sent.size(); ++i) {
            EXPECT_EQ(sent.sends[i].params, c.sent[i]);
            EXPECT_EQ(sent.sends[i].screens.size(), c.secondScreen ? 2u : 1u) << "every screen";
        }
    }
}

// The kept state follows every call, the recording one included: after a recording call with the
// new state, the comparing call finds nothing changed.
TEST_F(IpcDecodeStatusTest, TheRecordingCallReplacesTheKeptState)
{
    listCameras({5});
    auto one = screen(1);
    setLayers(*one->getLayer(), {cameraLayer(5)});
    windowOn(one, kCard2.slot);
    decoding({{4098, {5}}});
    hub()->dealIpcStatusChange(0);
    decoding({{4099, {5}}});
    hub()->dealIpcStatusChange(0);
    SentParams sent;
    hub()->dealIpcStatusChange(1);
    EXPECT_TRUE(sent.sends.empty());
}
