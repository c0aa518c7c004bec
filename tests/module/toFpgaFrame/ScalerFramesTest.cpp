// The Lanczos coefficients of the output cards' polyphase filters, the
// coefficient frames and the scaler frames that carry each layer's record.
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "support/ScreenLayers.h"
#include "tests/module/toFpgaFrame/LayerFrameKit.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

using namespace framekit;
using layerkit::coefficientFrame;
using layerkit::lanczos;
using layerkit::Row;

namespace {
struct ScalerFields {
    uint8_t counter;
    uint8_t count;
    uint16_t index;
    uint8_t valid;
    uint8_t hasRecord;
};

Bytes scalerFrame(uint16_t slot, uint8_t screenIdx, ScalerFields f, const Bytes& record = Bytes(64, 0))
{
    Bytes body(80, 0);
    body[0] = 0x1A;
    body[2] = f.counter;
    body[3] = f.count;
    body[4] = static_cast<uint8_t>(f.index & 0xFF);
    body[5] = static_cast<uint8_t>(f.index >> 8);
    body[6] = f.valid;
    body[7] = f.hasRecord;
    std::copy(record.begin(), record.end(), body.begin() + 16);
    return frame(slot, 0x84, 1, screenIdx, 0, body);
}

Bytes recordBytes(const COutputBoardSimulator::LayerParamForFpga& record)
{
    return Bytes(record.begin(), record.begin() + 64);
}

uint8_t counterOf(const std::list<std::shared_ptr<SFrameWrapper>>& frames)
{
    return frames.empty() ? 0 : lanFrame(*frames.front())[18];
}
}  // namespace

TEST(LanczosCoefficients, RowsOfTheCardsFilter)
{
    const std::vector<Row> rows = lanczos(4, 16, 2, 10);
    const std::vector<std::pair<int, Row>> known = {
        {0, {0, 1024, 0, 0}},      {1, {-36, 1015, 46, -1}},   {4, {-86, 890, 238, -18}},
        {8, {-64, 576, 576, -64}}, {12, {-18, 238, 890, -86}}, {15, {-1, 46, 1015, -36}},
    };
    for (const auto& [phase, row] : known) {
        EXPECT_EQ(rows[static_cast<std::size_t>(phase)], row) << "phase " << phase;
    }
    for (std::size_t p = 0; p < rows.size(); ++p) {
        EXPECT_EQ(std::accumulate(rows[p].begin(), rows[p].end(), 0), 1024) << "phase " << p;
        if (p > 0) {
            const Row& mirror = rows[16 - p];
            EXPECT_EQ(rows[p], Row(mirror.rbegin(), mirror.rend())) << "phase " << p;
        }
    }
}

TEST(LanczosCoefficients, OddTapCountSamplesWholeSteps)
{
    // Three taps over a window of 2: the step is 4 / 4 = 1, so phase 0 samples
    // x = -1, 0, 1, where only the middle weight is not (close to) zero; the
    // other rows still sum to the scale.
    const std::vector<Row> rows = lanczos(3, 8, 2, 8);
    EXPECT_EQ(rows[0], (Row{0, 256, 0}));
    for (const Row& row : rows) {
        EXPECT_EQ(std::accumulate(row.begin(), row.end(), 0), 256);
    }
}

class ScalerFrames : public FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        shown = netportCard(4106, {{0, 0}});
        second = netportCard(4107, {{0, 0}});
        loose = netportCard(4108, {{0, 0}});
        ASSERT_TRUE(shown && second && loose);
        screen = screenOf(4, {shown, second});
    }
    std::list<SBoard> keys() const
    {
        // Named out of board order, with a card the device does not have.
        return {loose->getBoardKey(), second->getBoardKey(), SBoard{4300, kNetportCard}, shown->getBoardKey()};
    }
    // The counter the next setScalerParam_ex call carries.
    uint8_t nextCounter() { return static_cast<uint8_t>(counterOf(CArmToFpgaFrame::setScalerParam_ex(keys())) + 1); }

    CNetportOrFiberBoardSimulator* shown = nullptr;
    CNetportOrFiberBoardSimulator* second = nullptr;
    CNetportOrFiberBoardSimulator* loose = nullptr;
    std::shared_ptr<COutputGroup> screen;
};

TEST_F(ScalerFrames, CoefficientFramesGoToCardsOfAScreenInBoardOrder)
{
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setTagCoefficient_ex(keys())),
              (std::vector<Bytes>{coefficientFrame(4106, 4), coefficientFrame(4107, 4)}));
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setTagCoefficient_ex(std::vector{screen, {}})),
              (std::vector<Bytes>{coefficientFrame(4106, 4), coefficientFrame(4107, 4)}));
}

TEST_F(ScalerFrames, OneFramePerLayerRecordOrOneEmptyFrame)
{
    // Three layers over the first card only; their inputs are on no card, so their records stay
    // empty and not valid, but each still gets its frame.
    giveCanvas(shown);
    setLayers(*screen->getLayer(), {layerShowing({0x1000, 0x10, 0, 17}), layerShowing({0x1000, 0x10, 1, 17}),
                                    layerShowing({0x1000, 0x10, 2, 17})});
    shown->calAllInputParams();
    second->calAllInputParams();
    const uint8_t c = nextCounter();
    const auto records = shown->getLayerParamsForFpga();
    ASSERT_EQ(records.size(), 3U);
    // The loose card has no screen: no frame. The second card has no layers: one empty frame.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setScalerParam_ex(keys())),
              (std::vector<Bytes>{scalerFrame(4106, 4, {c, 3, 0, records[0][64], 1}, recordBytes(records[0])),
                                  scalerFrame(4106, 4, {c, 3, 1, records[1][64], 1}, recordBytes(records[1])),
                                  scalerFrame(4106, 4, {c, 3, 2, records[2][64], 1}, recordBytes(records[2])),
                                  scalerFrame(4107, 4, {c, 0, 0, 0, 0})}));
    // The screen form takes one counter per screen.
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::setScalerParam_ex(std::vector{screen})),
              (std::vector<Bytes>{scalerFrame(4106, 4, {uint8_t(c + 1), 3, 0, 0, 1}, recordBytes(records[0])),
                                  scalerFrame(4106, 4, {uint8_t(c + 1), 3, 1, 0, 1}, recordBytes(records[1])),
                                  scalerFrame(4106, 4, {uint8_t(c + 1), 3, 2, 0, 1}, recordBytes(records[2])),
                                  scalerFrame(4107, 4, {uint8_t(c + 1), 0, 0, 0, 0})}));
}

TEST_F(ScalerFrames, CounterAdvancesOncePerCallAndWraps)
{
    const uint8_t c = nextCounter();
    // A call that builds nothing still takes its counter value.
    CArmToFpgaFrame::setScalerParam_ex(std::list<SBoard>{});
    EXPECT_EQ(counterOf(CArmToFpgaFrame::setScalerParam_ex(keys())), uint8_t(c + 1));
    for (int i = 0; i < 255; ++i) {
        CArmToFpgaFrame::setScalerParam_ex(std::list<SBoard>{});
    }
    EXPECT_EQ(counterOf(CArmToFpgaFrame::setScalerParam_ex(keys())), uint8_t(c + 1));
}

TEST_F(ScalerFrames, DeletionFramesForEveryCardWithOrWithoutScreen)
{
    giveCanvas(shown);
    setLayers(*screen->getLayer(), {layerShowing({0x1000, 0x10, 0, 17})});
    shown->calAllInputParams();
    const auto first = CArmToFpgaFrame::deleteScalerParam_ex({loose->getBoardKey()});
    const auto c = static_cast<uint8_t>(counterOf(first) + 1);
    EXPECT_EQ(lanFrames(first), (std::vector<Bytes>{scalerFrame(4108, 0, {uint8_t(c - 1), 0, 0, 0, 0})}));
    EXPECT_EQ(lanFrames(CArmToFpgaFrame::deleteScalerParam_ex(keys())),
              (std::vector<Bytes>{scalerFrame(4106, 4, {c, 0, 0, 0, 0}), scalerFrame(4107, 4, {c, 0, 0, 0, 0}),
                                  scalerFrame(4108, 0, {c, 0, 0, 0, 0})}));
    // The card's records are left as they were.
    EXPECT_EQ(shown->getLayerParamsForFpga().size(), 1U);
}

TEST_F(ScalerFrames, SentInsideABracketOnlyWhenThereAreFrames)
{
    backBoard();
    auto lone = std::make_shared<COutputGroup>(SScreenGroupId(6));
    screenkit::mapCard(lone, loose);
    // An area on a card that is not there names no card.
    lone->getOutputPort()->addOutputPortArea(tagSOutputPortArea{{4300, kNetportCard, 0, 0, 0}, {}});
    CArmToFpgaFrame::setScalerParam({lone});
    EXPECT_TRUE(out.composites.empty());
    EXPECT_TRUE(out.queued.empty());

    const uint8_t c = nextCounter();
    CArmToFpgaFrame::setScalerParam({screen});
    ASSERT_EQ(out.composites.size(), 1U);
    const Bytes start = onWire(frame(kBackSlot, 0xF1, 1, 4, 0, {0x48, 0, 0, 0, 0, 0, 0, 0}));
    const Bytes end = onWire(frame(kBackSlot, 0xF1, 1, 4, 0, {0x49, 0, 0, 0, 0, 0, 0, 0}));
    std::vector<Bytes> sent;
    for (const auto& w : wrappersOf(out.composites[0])) {
        sent.push_back(lanFrame(*w));
    }
    EXPECT_EQ(sent, (std::vector<Bytes>{start, scalerFrame(4106, 4, {c, 0, 0, 0, 0}),
                                        scalerFrame(4107, 4, {c, 0, 0, 0, 0}), end}));
}
