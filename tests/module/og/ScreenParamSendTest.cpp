// Host commands hand their changed parameter kinds to the FPGA dispatcher: a
// screen command through CHostToArmFrame10::SendParamToFpga (held back while
// a batch is open on the screen), the preview board's subscription directly.
#include "core/parser/CHtaParser.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/CHostToArmFrame10.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "support/ScreenTestKit.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/support/BoardTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace hostframe_test;

namespace {
using Steps = std::vector<std::string>;
using Params = std::set<EFpgaParam>;

constexpr auto kVideoType = static_cast<ESubBoardID>(0xE2);

bool ran(const Steps& steps, const std::string& step)
{
    return std::find(steps.begin(), steps.end(), step) != steps.end();
}
}  // namespace

// Two screens of the device, each on a video output card of its own; the
// engine's dispatch steps are recorded.
class ScreenParamSend : public boardkit::BoardModelTest {
protected:
    void SetUp() override
    {
        BoardModelTest::SetUp();
        hub = device()->getDeviceSimulatorHelper();
        engine = hub->getArmToFpgaFrame();
        ASSERT_NE(engine, nullptr);
        first = addScreen(1, 4106);
        second = addScreen(2, 4107);
        engine->setStepTraceForTesting(&steps);
    }
    void TearDown() override
    {
        engine->setStepTraceForTesting(nullptr);
        hub->getOgManger()->DeleteOutputGroup(SScreenGroupId(1));
        hub->getOgManger()->DeleteOutputGroup(SScreenGroupId(2));
        BoardModelTest::TearDown();
    }
    std::shared_ptr<COutputGroup> addScreen(uint8_t id, uint16_t slot)
    {
        hub->getOgManger()->NewOutputGroup(SScreenGroupId(id), OgScreenType_VideoPort);
        std::shared_ptr<COutputGroup> screen;
        for (const auto& s : hub->getOgManger()->getVectorOutputGroup()) {
            if (s->getOutputGroupIdx() == SScreenGroupId(id)) {
                screen = s;
            }
        }
        auto* card = putInService<CVideoOutputBoardSimulator>(slot, kVideoType, BoardSet_Output);
        EXPECT_NE(card, nullptr);
        if (card != nullptr && screen != nullptr) {
            screenkit::serveScreen(
                card->createPortSimulator<COutputPortSimulator>(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(slot)),
                screen);
            screenkit::mapCard(screen, card);
        }
        return screen;
    }

    CDeviceSimulatorHelper* hub = nullptr;
    CArmToFpgaFrame* engine = nullptr;
    std::shared_ptr<COutputGroup> first;
    std::shared_ptr<COutputGroup> second;
    Steps steps;
};

// The camera layout spans every screen: with kind 71 the cards of all screens
// are addressed, otherwise those of the command's screen only.
TEST_F(ScreenParamSend, OutsideABatchSendsAtOnceForTheScreenOrForAllWithTheCameraLayout)
{
    ASSERT_TRUE(first && second);
    Params params{ogLayer};
    CHostToArmFrame10::SendParamToFpga(first, params);
    EXPECT_TRUE(params.empty());
    EXPECT_TRUE(ran(steps, "sendLayer_ex"));
    EXPECT_TRUE(ran(steps, "calculate3DParam 4106/0xe2"));
    EXPECT_FALSE(ran(steps, "calculate3DParam 4107/0xe2"));

    steps.clear();
    params = {ipcLayerLayout};
    CHostToArmFrame10::SendParamToFpga(first, params);
    EXPECT_TRUE(params.empty());
    EXPECT_TRUE(ran(steps, "CalIPCLayerLayoutInfoTemp"));
    EXPECT_TRUE(ran(steps, "calculate3DParam 4106/0xe2"));
    EXPECT_TRUE(ran(steps, "calculate3DParam 4107/0xe2"));
}

// Inside a batch every command's kinds are kept (their union) and nothing is
// sent; the caller's set is emptied each time, so it cannot pile up.
TEST_F(ScreenParamSend, InsideABatchTheKindsOfEveryCommandAreHeld)
{
    ASSERT_TRUE(first);
    first->getBasePara()->SetBatchFlag(1);
    Params params{ogOutputPortPos};
    CHostToArmFrame10::SendParamToFpga(first, params);
    EXPECT_TRUE(params.empty());
    params = {ogLayer, ogBrightness};
    CHostToArmFrame10::SendParamToFpga(first, params);
    EXPECT_TRUE(params.empty());
    EXPECT_TRUE(steps.empty());

    EXPECT_EQ(first->getBasePara()->FlushSendParamFlag(), (Params{ogOutputPortPos, ogLayer, ogBrightness}));
    EXPECT_TRUE(first->getBasePara()->FlushSendParamFlag().empty());
    first->getBasePara()->SetBatchFlag(0);
    params = {ogLayer};
    CHostToArmFrame10::SendParamToFpga(first, params);
    EXPECT_TRUE(ran(steps, "sendLayer_ex"));
}

// A host batch on one screen: start, a command with {0}, a command with {20}, end. Nothing reaches
// the dispatcher before the end; the end sends the union once, exactly as one command of
// {0, 20} outside a batch would.
TEST_F(ScreenParamSend, ABatchEndSendsTheHeldKindsOnce)
{
    ASSERT_TRUE(first);
    Params params{ogOutputPortPos, ogLayer};
    CHostToArmFrame10::SendParamToFpga(first, params);
    const Steps once = steps;
    ASSERT_FALSE(once.empty());
    steps.clear();

    COutputGroupBasePara* base = first->getBasePara();
    base->SetBatchFlag(1);
    params = {ogOutputPortPos};
    CHostToArmFrame10::SendParamToFpga(first, params);
    params = {ogLayer};
    CHostToArmFrame10::SendParamToFpga(first, params);
    EXPECT_TRUE(steps.empty());

    // What the batch command does with its end byte.
    base->SetBatchFlag(0);
    std::set<EFpgaParam> held = base->FlushSendParamFlag();
    CHostToArmFrame10::SendParamToFpga(first, held);
    EXPECT_EQ(steps, once);
    EXPECT_TRUE(base->FlushSendParamFlag().empty());
}

// A preview board that subscribes gets its state once the device parameters
// are ready; another kind of host, or a device still starting, gets nothing.
TEST_F(ScreenParamSend, PreviewBoardSubscriptionSendsThePreviewState)
{
    const Steps previewState = {"setPreviewSample", "sendPreviewLayout", "setEchoSample",
                                "sendEchoLayout",   "sendDisplayMode",   "sendEchoName"};
    struct Case {
        uint8_t source;
        bool ready;
        bool sent;
    };
    const Case cases[] = {{14, true, true}, {7, true, true}, {14, false, false}, {3, true, false}};
    const bool wasReady = hub->GetDeviceParamReady();
    CHtaParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << int(c.source) << " ready " << c.ready);
        hub->SetDeviceParamReady(c.ready ? 1 : 0);
        steps.clear();
        SHostFrame f;
        f.cmd = 0x0082;
        f.payload = {c.source, 0, 0, 0, 0};
        parser.setInputFrame(makeFrame(f.bytes()));
        Steps preview;
        std::copy_if(steps.begin(), steps.end(), std::back_inserter(preview),
                     [&](const std::string& s) { return ran(previewState, s); });
        EXPECT_EQ(preview, c.sent ? previewState : Steps{});
    }
    hub->SetDeviceParamReady(wasReady ? 1 : 0);
}
