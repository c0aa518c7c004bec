// Each product's preview items: the echo size by frame-rate code and the preview number of an
// input card, as the preview board and the input cards hold them.
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewEchoConfig.h"
#include "tests/support/BoardTestKit.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {
constexpr ESubBoardID kPreviewBoard = static_cast<ESubBoardID>(0xC1);
constexpr ESubBoardID kInputCard = static_cast<ESubBoardID>(0x38);

// Adds nothing to its base. The tests call its TearDown and SetUp themselves between products to
// get a fresh model for each.
class PreviewConfig : public boardkit::BoardModelTest {};
}  // namespace

TEST_F(PreviewConfig, EchoSizeOfEachProductByFrameRateCode)
{
    struct Case {
        EDeviceID id;
        int serdesCtrl;
        // width x height for codes 1 (30 fps), 2 (60 fps), 0 and 7 (15 fps)
        std::array<std::array<int, 2>, 4> sizes;
    };
    // Within a product, width x height x frame rate stays constant. For Tessel 1920 x 1080 at 60
    // fps, 3840 x 1080 at 30 and 3840 x 2160 at 15 are the same number of pixels per second.
    // Quillon gets half of that at each rate, so a changed size should keep its row in balance.
    const Case cases[] = {
        {EDeviceID::Quillon, 2, {{{1920, 1080}, {1920, 540}, {3840, 1080}, {3840, 1080}}}},
        {EDeviceID::Tessel, 1, {{{3840, 1080}, {1920, 1080}, {3840, 2160}, {3840, 2160}}}},
        {EDeviceID::Larkin, 1, {{{3840, 1080}, {1920, 1080}, {3840, 2160}, {3840, 2160}}}},
        {EDeviceID::Moraine, 1, {{{3840, 1080}, {1920, 1080}, {3840, 2160}, {3840, 2160}}}},
    };
    // The order must match the columns of sizes, since both are read with the same index.
    const uint8_t codes[] = {1, 2, 0, 7};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        // The product is chosen before the board is created, because the board's echo
        // configuration depends on it. The object lives to the end of the pass, past the TearDown
        // and SetUp below.
        boardkit::CScopedDeviceId product(c.id);
        auto* board = putInService<CPreviewBoardSimulator>(224, kPreviewBoard, BoardSet_Preview);
        ASSERT_NE(board, nullptr);
        CPreviewEchoConfig* echo = board->getPreviewEchoConfig();
        ASSERT_NE(echo, nullptr);
        EXPECT_EQ(echo->GetDifferenceType(), c.id);
        EXPECT_EQ(echo->getEchoSerdes_ctrl(), c.serdesCtrl);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ((std::array<int, 2>{echo->getEchoMaxWidth(codes[i]), echo->getEchoMaxHeight(codes[i])}),
                      c.sizes[i])
                << "code " << int(codes[i]);
        }
        // Clears the board out so the next product can use slot 224 again. The SetUp that follows
        // leaves a model for the TearDown that gtest itself runs after the test.
        TearDown();
        SetUp();
    }
    // Without the product's item the frames fall back to the one-serdes echo.
    EXPECT_EQ(CPreviewEchoConfig::defaultEchoSerdesCtrl(), 1);
    EXPECT_EQ(CPreviewEchoConfig::defaultEchoMaxWidth(2), 1920);
    EXPECT_EQ(CPreviewEchoConfig::defaultEchoMaxHeight(0), 2160);
}

TEST_F(PreviewConfig, InputCardsPreviewNumberFollowsTheProduct)
{
    struct Case {
        EDeviceID id;
        std::vector<std::pair<uint16_t, uint16_t>> slotToNumber;
    };
    // Low slots count up from 4096 one by one; higher ones share a number in pairs. For Quillon
    // 4115 gives 19, then 4116 and 4117 both give 20, and 4135 gives 20 + (39 - 20) / 2 = 29,
    // rounded down. For Moraine the pairs begin at 16, so 4113 gives 16 and 4115 gives 17.
    const Case cases[] = {
        {EDeviceID::Quillon, {{4096, 0}, {4115, 19}, {4117, 20}, {4135, 29}, {4116, 20}, {240, 30}}},
        {EDeviceID::Tessel, {{4100, 4}, {4115, 19}, {4117, 20}, {4119, 21}, {240, 30}}},
        {EDeviceID::Moraine, {{4096, 0}, {4111, 15}, {4113, 16}, {4115, 17}, {240, 18}}},
        {EDeviceID::Larkin, {{4101, 5}, {4103, 7}, {4109, 13}, {240, 18}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        boardkit::CScopedDeviceId product(c.id);
        for (const auto& [slot, number] : c.slotToNumber) {
            auto* card = putInService<CInputBoardSimulator>(slot, kInputCard, BoardSet_Input);
            ASSERT_NE(card, nullptr) << slot;
            EXPECT_EQ(card->getSlotToPreviewInput(), number) << slot;
        }
        TearDown();
        SetUp();
    }
}
