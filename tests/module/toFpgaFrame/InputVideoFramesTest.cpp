// Which input ports an input card forwards into the chassis.
#include "module/subBoard/IO/input/CPort2Sel1BoardBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CVideoPortSelect.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/tagSA2FSetInputVideo.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"
#include "tests/support/ScreenLayers.h"

#include <gtest/gtest.h>

using namespace framekit;

namespace {
constexpr uint16_t kInputSlot = 4096;

Bytes videoFrame(uint8_t chip, const std::vector<uint32_t>& words)
{
    Bytes body{0x32, 0, 0, 0, static_cast<uint8_t>(words.size()), 0};
    for (uint32_t word : words) {
        for (int shift = 0; shift < 32; shift += 8) {
            body.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
    return onWire(frame(kInputSlot, Board_HDMIx4In, 1, 0, chip, body));
}

struct PortState {
    uint8_t chip;
    uint8_t idx;
    uint8_t enable;
    uint8_t valid;
};
}  // namespace

class InputVideoFrames : public FrameModelTest {
protected:
    CInputBoardSimulator* inputCard(std::initializer_list<PortState> ports)
    {
        // A paired-connector card: the inactive connector of a pair is the port without a valid signal.
        auto* card = putInService<CPort2Sel1BoardBoardSimulator>(kInputSlot, Board_HDMIx4In, BoardSet_Input);
        if (card == nullptr) {
            return nullptr;
        }
        for (const PortState& p : ports) {
            auto* port = card->createPortSimulator<CInputPortSimulator>(EVideoPortType{17}, SAllChipIdx(p.chip),
                                                                        SFpgaChipPort(p.idx), card);
            port->setPortIdxToBoard(p.idx);
            port->setPortEnable(p.enable != 0);
            port->getVideoSelectActive()->setSelectActiveFlag(p.valid != 0, false);
        }
        return card;
    }
    // The device's screens, each showing the given ports of the input card.
    void screensShowing(std::initializer_list<std::vector<uint8_t>> screens)
    {
        uint8_t id = 1;
        for (const auto& ports : screens) {
            ogManager()->NewOutputGroup(SScreenGroupId(id++), OgScreenType_VideoPort);
            std::vector<SOGLayerInfoData> layers;
            for (uint8_t port : ports) {
                layers.push_back(layerOn(kInputSlot, Board_HDMIx4In, port));
            }
            setLayers(*ogManager()->getVectorOutputGroup().back()->getLayer(), layers);
        }
    }
};

TEST(InputVideoRecord, BufferIsHeaderBodyThenLittleEndianWords)
{
    tagSA2FSetInputVideo video;
    video.header[0] = 1;
    video.header[15] = 0xAB;
    video.body[0] = 0x32;
    video.ports = {1, 0x01020304};
    const Bytes expected{1,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0xAB, 0x32, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4, 3, 2, 1};
    EXPECT_EQ(video.toBuffer(), expected);
}

TEST_F(InputVideoFrames, EnabledValidPortsOfCardsInALayerOnEveryChip)
{
    // Port 2 without signal, port 3 disabled; ports on chips 0 and 1.
    auto* card = inputCard({{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 2, 1, 0}, {1, 3, 0, 1}});
    ASSERT_NE(card, nullptr);
    screensShowing({{0}});
    const std::vector<Bytes> expected{videoFrame(0, {1, 1, 0, 0}), videoFrame(1, {1, 1, 0, 0})};
    const auto frames = CArmToFpgaFrame::setInputVideo_ex(std::list<SBoard>{card->getBoardKey()});
    EXPECT_EQ(lanFrames(frames), expected);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front()->slot, kInputSlot);
    EXPECT_EQ(frames.front()->interval.value, 1000u);
    // The screen form takes the cards of the given screens' layers.
    auto screen = std::make_shared<COutputGroup>(SScreenGroupId(9));
    setLayers(*screen->getLayer(), {layerOn(kInputSlot, Board_HDMIx4In, 3)});
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setInputVideo_ex(std::vector{screen})), expected);
    EXPECT_TRUE(CArmToFpgaFrame::setInputVideo_ex(std::vector<std::shared_ptr<COutputGroup>>{}).empty());
    EXPECT_TRUE(CArmToFpgaFrame::setInputVideo_ex(std::vector<std::shared_ptr<COutputGroup>>{nullptr}).empty());
}

TEST_F(InputVideoFrames, DeletionLeavesOnOnlyShownPortsWithSignal)
{
    // Four ports, so four words; no port has index 3, and port 5 lies past the words.
    auto* card = inputCard({{0, 0, 1, 1}, {0, 1, 1, 0}, {0, 2, 0, 1}, {0, 5, 1, 1}});
    ASSERT_NE(card, nullptr);
    const std::list<SBoard> keys{card->getBoardKey()};
    // No screen shows the card: no frame to switch ports on, all off on deletion.
    EXPECT_TRUE(CArmToFpgaFrame::setInputVideo_ex(keys).empty());
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::deleteInputVideo_ex(keys)), std::vector<Bytes>{videoFrame(0, {0, 0, 0, 0})});
    // Port 0 shown with signal stays on, port 1 shown without signal goes off, port 2
    // (shown by the second screen) stays on whether or not its input is enabled.
    screensShowing({{0, 1}, {2}});
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::deleteInputVideo_ex(keys)), std::vector<Bytes>{videoFrame(0, {1, 0, 1, 0})});
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setInputVideo_ex(keys)), std::vector<Bytes>{videoFrame(0, {1, 0, 0, 0})});
    CArmToFpgaFrame::deleteInputVideo(keys);
    ASSERT_EQ(out.queued.size(), 1u);
    EXPECT_EQ(lanFrame(*out.queued[0]), videoFrame(0, {1, 0, 1, 0}));
    EXPECT_TRUE(CArmToFpgaFrame::deleteInputVideo_ex({SBoard{4200, Board_HDMIx4In}}).empty());
}
