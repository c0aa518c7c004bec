// What the engine sends when a card starts, is pulled or reports a new input
// signal: the steps it takes in order (the parameter kinds of each dispatch
// shown by the display step) and the frames it hands to its output.
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/realTimeParam/COutputGroupRealTimeParam.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "runtime/message/SelfMessager.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"
#include "tests/support/ScreenLayers.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
using framekit::Bytes;
using Steps = std::vector<std::string>;
using Params = std::set<EFpgaParam>;

constexpr auto kInputType = static_cast<ESubBoardID>(0xE1);
constexpr uint16_t kInputSlot = 4096;
constexpr uint16_t kNetSlot = 4107;
constexpr uint8_t kCommandPortDisable = 0x38;
constexpr std::size_t kPortBitmap = 21;
constexpr auto kVideoInfoSize = SubBoardChange_Signal;
constexpr auto kHdrChange = SubBoardChange_Video8;

// Every send of the engine as one unit, in order, whatever the path.
class OrderedFpgaOutput : public IFpgaFrameOutput {
public:
    OrderedFpgaOutput() { CArmToFpgaFrame::setFrameOutputForTesting(this); }
    ~OrderedFpgaOutput() override { CArmToFpgaFrame::setFrameOutputForTesting(nullptr); }

    void sendAtOnce(const std::shared_ptr<SFrameWrapper>& frame) override { record({frame}); }
    void queue(const std::shared_ptr<SFrameWrapper>& frame) override { record({frame}); }
    bool queue(const std::shared_ptr<COutputBaseFrame>& frame) override
    {
        record(wrappersOf(frame));
        return true;
    }
    bool queueSpi(const std::shared_ptr<COutputBaseFrame>& frame) override
    {
        record(wrappersOf(frame));
        return true;
    }
    void rawHeader(taSRawContextMac& header) override { header = {}; }

    // The sends apart from the preview card's sampling (its 0x95 frames and echo switch, alone or
    // between batch brackets), which the card refreshes go with and which these tests are not about.
    std::vector<std::vector<Bytes>> units()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::vector<Bytes>> kept;
        for (const std::vector<Bytes>& unit : m_units) {
            std::vector<Bytes> rest;
            for (const Bytes& f : unit) {
                const bool preview = f.size() > 16 && (f[16] == 0x95 || (f[16] == 0x71 && f[6] == 0xC1));
                if (!preview) {
                    rest.push_back(f);
                }
            }
            const bool onlyBrackets = std::all_of(rest.begin(), rest.end(), [](const Bytes& f) {
                return f.size() > 16 && (f[16] == 0x48 || f[16] == 0x49);
            });
            if (rest.size() == unit.size() || !onlyBrackets) {
                kept.push_back(unit);
            }
        }
        return kept;
    }

private:
    void record(const FrameWrapperList& frames)
    {
        std::vector<Bytes> unit;
        for (const auto& w : frames) {
            if (w != nullptr && w->isDelayFrame == 0) {
                unit.push_back(lanFrame(*w));
            }
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_units.push_back(std::move(unit));
    }
    std::mutex m_mutex;
    std::vector<std::vector<Bytes>> m_units;
};

std::string kinds(const Params& params)
{
    std::vector<unsigned> values(params.begin(), params.end());
    return fmt::format("sendDisplayRelateFrames_ex {{{}}}", fmt::join(values, ","));
}

// The port-disable frame of the net-port card: every port off (0xFF) or every port on (0x00).
bool isNetportSwitch(const Bytes& frame, uint8_t fill)
{
    return frame.size() > kPortBitmap && frame[16] == kCommandPortDisable &&
           frame[6] == static_cast<uint8_t>(framekit::kNetportCard) && frame[kPortBitmap] == fill;
}

bool anyNetportSwitch(const std::vector<std::vector<Bytes>>& units)
{
    return std::any_of(units.begin(), units.end(), [](const std::vector<Bytes>& unit) {
        return std::any_of(unit.begin(), unit.end(),
                           [](const Bytes& f) { return isNetportSwitch(f, 0xFF) || isNetportSwitch(f, 0x00); });
    });
}
}  // namespace

// An input card with two ports, a net-port card and one screen that the card's
// port serves and whose first layer shows the input card's port 0.
class HotPlug : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        input = putInService<CInputBoardSimulator>(kInputSlot, kInputType, BoardSet_Input);
        ASSERT_NE(input, nullptr);
        for (uint8_t idx = 0; idx < 2; ++idx) {
            input
                ->createPortSimulator<CInputPortSimulator>(EVideoPortType{17}, SAllChipIdx(0), SFpgaChipPort(idx),
                                                           input)
                ->setPortIdxToBoard(idx);
        }
        backBoard();
        net = netportCard(kNetSlot, {{0, 0}});
        ASSERT_NE(net, nullptr);
        screen = listedScreenOf(1, {net});
        ASSERT_NE(screen, nullptr);
        setLayers(*screen->getLayer(), {layerOn(kInputSlot, kInputType, 0)});
        hub()->setInitThreadFlagForTesting(true);
        engine()->setStepTraceForTesting(&trace);
    }
    void TearDown() override
    {
        engine()->setStepTraceForTesting(nullptr);
        hub()->setInitThreadFlagForTesting(false);
        FrameModelTest::TearDown();
    }

    static CDeviceSimulatorHelper* hub() { return device()->getDeviceSimulatorHelper(); }
    static CArmToFpgaFrame* engine() { return hub()->getArmToFpgaFrame(); }
    CVideoSource* source(uint8_t idx) { return input->getPortSimulator<CInputPortSimulator*>(idx)->getVideoSource(); }

    // Publishes one hot-plug entry and waits until every subscriber has had it; returns the
    // steps of the engine that show its order.
    Steps publish(SBoard key, std::set<ESubBoardChangeFlag> flags, EBoardSET set)
    {
        trace.clear();
        Message::tagSBoardHotPlug message;
        message[key] = {std::move(flags), set};
        SelfMessager::publish<Message::tagSBoardHotPlug>("board_hot_plug", message);
        boardkit::drainHotPlugDeliveries();
        Steps shown;
        for (const std::string& step : trace) {
            for (const char* name :
                 {"disableNetport_ex", "sendDisplayRelateFrames_ex", "sendBackGroundImageParamAndData", "initOsdEvents",
                  "CStationLogoEvent", "inputBoardHotPlug", "audioOutBoardHotPlug", "setFiberOutputMode",
                  "previewRefresh", "echoRefresh"}) {
                if (step.rfind(name, 0) == 0) {
                    shown.push_back(step);
                }
            }
        }
        return shown;
    }

    OrderedFpgaOutput ordered;
    CInputBoardSimulator* input = nullptr;
    CNetportOrFiberBoardSimulator* net = nullptr;
    std::shared_ptr<COutputGroup> screen;
    Steps trace;
};

TEST_F(HotPlug, AStartedOutputCardIsDarkWhileItGetsItsParametersThenTheScreensLayersFollow)
{
    // The screen shows a test pattern: it goes to the card again; trimming is off and does not.
    screen->getRealTimeParam()->SetTestMode(1, 0);
    Params cardKinds = CArmToFpgaFrame::getPowerOnParamFlag();
    cardKinds.erase(ogTestMode);
    cardKinds.erase(ogTrimming);
    cardKinds.erase(ogBackgroundImageData);
    cardKinds.insert({ogEnable, ogColorGamut});
    const std::string card = "4107/0x84";

    EXPECT_EQ(publish(net->getBoardKey(), {SubBoardChange_StartDone}, BoardSet_Output),
              (Steps{"disableNetport_ex 1 " + card, kinds(cardKinds), "sendBackGroundImageParamAndData " + card,
                     "initOsdEvents", kinds({ogTestMode}), "disableNetport_ex 0 " + card, kinds({ogLayer}),
                     "echoRefresh", "audioOutBoardHotPlug " + card}));

    // On the wire: the ports go dark first, alone; they light again alone, and only then the
    // screen's layer frames follow.
    const std::vector<std::vector<Bytes>> units = ordered.units();
    ASSERT_GE(units.size(), 3u);
    ASSERT_EQ(units.front().size(), 1u);
    EXPECT_TRUE(isNetportSwitch(units.front().front(), 0xFF));
    const auto on = std::find_if(units.begin() + 1, units.end(), [](const std::vector<Bytes>& unit) {
        return unit.size() == 1 && isNetportSwitch(unit.front(), 0x00);
    });
    ASSERT_NE(on, units.end());
    ASSERT_EQ(units.end() - on, 2) << "the layer frames are the one send after the ports light again";
    const std::vector<Bytes>& layers = *(on + 1);
    ASSERT_FALSE(layers.empty());
    EXPECT_TRUE(
        std::none_of(layers.begin(), layers.end(), [](const Bytes& f) { return f[16] == kCommandPortDisable; }));
}

TEST_F(HotPlug, AStartedInputCardGetsItsSetThenItsScreensLayersAndColour)
{
    Params cardKinds = CArmToFpgaFrame::getInputBoardPowerOnParamFlag();
    cardKinds.erase(ogBackgroundImageData);
    cardKinds.insert(ogColorGamut);
    const std::string card = "4096/0xe1";

    EXPECT_EQ(publish(input->getBoardKey(), {SubBoardChange_StartDone}, BoardSet_Input),
              (Steps{"disableNetport_ex 1 " + card, kinds(cardKinds), "CStationLogoEvent " + card,
                     "inputBoardHotPlug " + card, "disableNetport_ex 0 " + card, kinds({ogLayer}), "previewRefresh",
                     kinds({ogColorGamut, ogOutputHdr})}));
    // An input card has no net ports to switch.
    EXPECT_FALSE(anyNetportSwitch(ordered.units()));
}

TEST_F(HotPlug, APulledCardOnlyTakesItsScreensLayersAgain)
{
    EXPECT_EQ(publish(net->getBoardKey(), {SubBoardChange_PullOut}, BoardSet_Output),
              (Steps{kinds({ogLayer}), "echoRefresh"}));
    EXPECT_EQ(publish(input->getBoardKey(), {SubBoardChange_PullOut}, BoardSet_Input),
              (Steps{kinds({ogLayer}), "previewRefresh"}));
    const std::vector<std::vector<Bytes>> units = ordered.units();
    EXPECT_EQ(units.size(), 2u);
    EXPECT_FALSE(anyNetportSwitch(units));
}

TEST_F(HotPlug, ANewSignalSizeLaysOutTheScreensShowingItOnce)
{
    tagSVibEachSignalInfo signal;
    signal.flags = 1;
    signal.width = 1920;
    signal.height = 1080;
    ASSERT_TRUE(source(0)->SetSignalInfo(signal));
    ASSERT_TRUE(source(0)->isSignalSizeChanged());

    // Both signal kinds in one message lay the screen out once; the flag is then spent.
    EXPECT_EQ(publish(input->getBoardKey(), {SubBoardChange_VideoInfo, kVideoInfoSize}, BoardSet_Input),
              (Steps{"previewRefresh", kinds({ogLayer})}));
    EXPECT_FALSE(source(0)->isSignalSizeChanged());
    const std::vector<std::vector<Bytes>> units = ordered.units();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_FALSE(units.front().empty());
    EXPECT_EQ(publish(input->getBoardKey(), {kVideoInfoSize}, BoardSet_Input), (Steps{"previewRefresh"}));

    // A size change of a source that lost its signal, or of a port no layer shows, lays nothing out.
    source(1)->SetSignalInfo(signal);
    ASSERT_TRUE(source(1)->isSignalSizeChanged());
    EXPECT_EQ(publish(input->getBoardKey(), {SubBoardChange_VideoInfo}, BoardSet_Input), Steps{});
    ASSERT_TRUE(source(0)->SetSignalInfo(tagSVibEachSignalInfo{}));
    EXPECT_EQ(publish(input->getBoardKey(), {SubBoardChange_VideoInfo}, BoardSet_Input), Steps{});
    EXPECT_EQ(ordered.units().size(), 1u);
}

TEST_F(HotPlug, AnHdrChangeCountsOnlyForTheScreensFirstLayer)
{
    tagSVibVideoHDRInfo hdr;
    hdr.colorSpace = 3;
    ASSERT_TRUE(source(1)->SetHdrInfo(hdr));
    // The screen's second layer shows port 1: no gamut frames, the flag stays for the first layer's turn.
    setLayers(*screen->getLayer(), {layerOn(kInputSlot, kInputType, 0), layerOn(kInputSlot, kInputType, 1)});
    publish(input->getBoardKey(), {kHdrChange}, BoardSet_Input);
    EXPECT_TRUE(ordered.units().empty());
    EXPECT_TRUE(source(1)->getHdrInfoChangeFlag());

    setLayers(*screen->getLayer(), {layerOn(kInputSlot, kInputType, 1)});
    publish(input->getBoardKey(), {kHdrChange}, BoardSet_Input);
    EXPECT_FALSE(source(1)->getHdrInfoChangeFlag());
}

TEST_F(HotPlug, NothingHappensDuringStartUpOrWhileTheCardIsFlashed)
{
    hub()->setInitThreadFlagForTesting(false);
    EXPECT_EQ(publish(net->getBoardKey(), {SubBoardChange_StartDone}, BoardSet_Output), Steps{});
    hub()->setInitThreadFlagForTesting(true);

    ASSERT_TRUE(net->AddChipSimulator(SAllChipIdx(0), BoardChipType_FPGA, true));
    CChipSimulator* chip = net->GetChipSimluator(SAllChipIdx(0));
    ASSERT_NE(chip, nullptr);
    chip->setUpgradeCheckCrcIng(true);
    FpgaLogCapture log;
    EXPECT_EQ(publish(net->getBoardKey(), {SubBoardChange_StartDone}, BoardSet_Output), Steps{});
    EXPECT_EQ(log.text().find("CArmToFpgaFrame m_BoardHotPlugCallback"), std::string::npos);
    chip->setUpgradeCheckCrcIng(false);
    EXPECT_TRUE(ordered.units().empty());
}
