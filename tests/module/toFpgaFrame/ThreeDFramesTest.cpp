// 3D enable and parameter frames, virtual-pixel frames.
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "tests/module/toFpgaFrame/OutputCardFrameKit.h"
#include "tests/support/ScreenFeatureKit.h"

#include <gtest/gtest.h>

using namespace outputkit;
using framekit::lanFrames;

namespace {
Body enableBody(uint8_t on, uint8_t eye)
{
    Body body(17, 0x42);
    body.u8(4, on).u8(5, eye);
    return body;
}

// The settings of `param` with right-eye mode `rightEyeMode`, recomputed (the screen has no layers).
void set3D(COutputGroup& screen, const tagSOG3DParam& param, uint8_t rightEyeMode)
{
    screen.get3D()->set3DOutputOrder(param.outputOrder);
    featurekit::set3D(screen, param.enable, param.sourceFormat, rightEyeMode);
}
}  // namespace

class ThreeDFrames : public OutputCardFrameTest {
protected:
    void SetUp() override
    {
        OutputCardFrameTest::SetUp();
        ASSERT_NE(backBoard(), nullptr);
    }
};

// The card on chip 0 and each port chip, then the back board; the switch goes out also when off.
TEST_F(ThreeDFrames, EnableFrameCarriesTheSwitchAndTheRightEyePosition)
{
    struct Case {
        uint16_t slot;
        uint8_t enable;
        uint8_t rightEyePos;
        Body body;
    };
    // Mode 2 on the default 16:9 canvas puts the right eye below; with 3D off nothing is computed
    // and the right eye counts as beside.
    const std::vector<Case> cases{{4100, 1, 1, enableBody(1, 1)},
                                  {4101, 1, 0, enableBody(1, 2)},
                                  {4102, 1, 2, enableBody(1, 1)},
                                  {4103, 0, 1, enableBody(0, 2)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        auto* card = netportCard(c.slot, {{1, 0}, {2, 1}});
        ASSERT_NE(card, nullptr);
        auto screen = newScreen(4, 1);
        tagSOG3DParam param;
        param.enable = c.enable;
        set3D(*screen, param, c.rightEyePos);
        place(card, screen, {{0, 0, 10, 10}, {10, 0, 10, 10}});
        EXPECT_EQ(lanFrames(CArmToFpgaFrame::enable3D_ex({card->getBoardKey()})),
                  (std::vector<Bytes>{wire(c.slot, 0x84, 1, 4, 0, c.body), wire(c.slot, 0x84, 1, 4, 1, c.body),
                                      wire(c.slot, 0x84, 1, 4, 2, c.body), wire(kBack, kBack, 1, 4, 0, c.body)}));
    }
}

// No frame of its own on chip 0: the port chips, then the back board.
TEST_F(ThreeDFrames, ParameterFrameCarriesFormatDelayPhaseAndEnable)
{
    auto* card = netportCard(4100, {{1, 0}, {2, 1}});
    auto* idle = netportCard(4101, {{0, 0}});
    ASSERT_TRUE(card && idle);
    auto screen = newScreen(4, 1);
    tagSOG3DParam param;
    param.enable = 1;
    param.outputOrder.phase = 5;
    param.outputOrder.delayTime = 16909060;
    param.sourceFormat = static_cast<EOG3DSourceFormat>(0x0102);
    set3D(*screen, param, 0);
    place(card, screen, {{0, 0, 10, 10}, {10, 0, 10, 10}});

    Body body(11, 0x41);
    body.u8(4, 0x02).u8(5, 0x04).u8(6, 0x03).u8(7, 0x02).u8(8, 0x01).u8(9, 5).u8(10, 1);
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::set3DParam_ex({idle->getBoardKey(), card->getBoardKey()})),
              (std::vector<Bytes>{wire(4100, 0x84, 1, 4, 1, body), wire(4100, 0x84, 1, 4, 2, body),
                                  wire(kBack, kBack, 1, 4, 0, body)}));
}

// The screen's status and trace bit to each port chip (no chip-0 frame, nothing to the back
// board); a card that left its screen still hears its last screen's setting.
TEST_F(ThreeDFrames, VirtualPixelFramesToEachPortChip)
{
    auto* card = netportCard(4100, {{1, 0}, {2, 1}});
    auto* left = netportCard(4101, {{0, 0}});
    ASSERT_TRUE(card && left);
    auto screen = newScreen(2, 1);
    featurekit::setVirtualPixel(*screen, 2, 0x31);
    place(card, screen, {{0, 0, 10, 10}, {10, 0, 10, 10}});
    auto before = newScreen(3, 1);
    featurekit::setVirtualPixel(*before, 1, 0x00);
    place(left, before, {{0, 0, 10, 10}});
    leave(left);

    Body body(16, 0x1B);
    body.u8(8, 2).u8(9, 1);
    Body leftBody(16, 0x1B);
    leftBody.u8(8, 1);
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setVirtualPixel_ex({card->getBoardKey(), left->getBoardKey()})),
              (std::vector<Bytes>{wire(4100, 0x84, 1, 2, 1, body), wire(4100, 0x84, 1, 2, 2, body),
                                  wire(4101, 0x84, 1, 3, 0, leftBody)}));
}

// A 3D switch ends the dispatch with its batch: bracket, 3D enable, frequency-multiplication
// parameters, port areas, frequency-multiplication areas, 3D parameters.
TEST_F(ThreeDFrames, DispatchEndsWithTheThreeDBatch)
{
    auto* card = netportCard(4100, {{1, 0}, {1, 1}});
    ASSERT_NE(card, nullptr);
    auto screen = newScreen(2, 1);
    tagSOG3DParam param;
    param.enable = 1;
    set3D(*screen, param, 0);
    place(card, screen, {{0, 0, 960, 540}, {960, 0, 960, 540}});
    const std::list<SBoard> keys{card->getBoardKey()};

    std::vector<Bytes> expected;
    for (const auto& part :
         {CArmToFpgaFrame::setBatchStart_ex(keys, BatchParamType_Normal), CArmToFpgaFrame::enable3D_ex(keys),
          CArmToFpgaFrame::setFreqMultParam_ex(keys), CArmToFpgaFrame::setOutputPortArea_ex(keys),
          CArmToFpgaFrame::setFreqMultArea_ex(keys, 0xFF), CArmToFpgaFrame::set3DParam_ex(keys),
          CArmToFpgaFrame::setBatchEnd_ex(keys, BatchParamType_Normal)}) {
        ASSERT_FALSE(part.empty());
        for (const Bytes& frame : lanFrames(part)) {
            expected.push_back(frame);
        }
    }
    CArmToFpgaFrame* engine = device()->getDeviceSimulatorHelper()->getArmToFpgaFrame();
    ASSERT_NE(engine, nullptr);
    std::set<EFpgaParam> params{og3DEnable};
    const std::vector<Bytes> result = lanFrames(engine->SetParamToFpga_ex(params, keys, false));
    ASSERT_GE(result.size(), expected.size());
    EXPECT_EQ(std::vector<Bytes>(result.end() - static_cast<std::ptrdiff_t>(expected.size()), result.end()), expected);
}

class ThreeDWithoutBackBoard : public OutputCardFrameTest {};

TEST_F(ThreeDWithoutBackBoard, NoThreeDFrames)
{
    auto* card = netportCard(4100, {{0, 0}});
    ASSERT_NE(card, nullptr);
    place(card, newScreen(1, 1), {{0, 0, 10, 10}});
    const std::list<SBoard> keys{card->getBoardKey()};
    EXPECT_TRUE(CArmToFpgaFrame::enable3D_ex(keys).empty());
    EXPECT_TRUE(CArmToFpgaFrame::set3DParam_ex(keys).empty());
    EXPECT_TRUE(CArmToFpgaFrame::setFreqMultParam_ex(keys).empty());
    // The virtual pixel goes to the cards alone.
    EXPECT_EQ(CArmToFpgaFrame::setVirtualPixel_ex(keys).size(), 1u);
}
