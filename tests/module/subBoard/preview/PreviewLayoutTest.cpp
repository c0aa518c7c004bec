// The mosaics of the preview card: a window per input source on four pages, a window per screen.
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/IPx2/CEthernetInputPortSimulator.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"
#include "tests/module/subBoard/preview/PreviewKit.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using namespace previewkit;

namespace {

constexpr ESubBoardID kFourInputs = static_cast<ESubBoardID>(0x11);
constexpr ESubBoardID kIpCard = static_cast<ESubBoardID>(0x24);

// Each test starts with the preview card alone in slot 224 and adds its own input cards. The
// ASSERT in SetUp makes googletest skip the test body when the card can't be put in service, so
// the tests use `board` without a null check.
class PreviewLayout : public boardkit::BoardModelTest {
protected:
    void SetUp() override
    {
        BoardModelTest::SetUp();
        board = putInService<CPreviewBoardRK3588Simulator>(kPreviewSlot, kPreviewType, BoardSet_Preview);
        ASSERT_NE(board, nullptr);
    }
    // An input card with `ports` numbered ports on chip 0.
    CInputBoardSimulator* inputCard(uint16_t slot, uint8_t ports, ESubBoardID type = kFourInputs)
    {
        auto* card = putInService<CInputBoardSimulator>(slot, type, BoardSet_Input);
        // EXPECT is used because an ASSERT macro can't return from a function with a return value;
        // the loop condition below then keeps a null card from being dereferenced.
        EXPECT_NE(card, nullptr);
        for (uint8_t p = 0; card != nullptr && p < ports; ++p) {
            // The same number serves as chip port and as port index on the board, so a window's
            // `portIdx` can be compared directly with the order of creation.
            card->CreateInputPortSimulator(17, SAllChipIdx(0), SFpgaChipPort(p))->setPortIdxToBoard(p);
        }
        return card;
    }
    // `count` sources on cards of four ports (and one card with the rest), from slot 4096.
    void sources(int count)
    {
        uint16_t slot = 4096;
        // Ten sources become slots 4096 and 4097 with four ports each and slot 4098 with two. A
        // multiple of four leaves no rest card, and zero adds no card at all.
        for (; count >= 4; count -= 4) {
            inputCard(slot++, 4);
        }
        if (count > 0) {
            inputCard(slot, static_cast<uint8_t>(count));
        }
    }
    CPreviewBoardRK3588Simulator* board = nullptr;
};

// Windows per page, in record order.
std::map<int, int> perPage(const std::vector<tagSPreviewSignalLayout>& layout)
{
    // Pages without windows get no entry, so comparing the whole map also proves that no
    // unexpected page was used.
    std::map<int, int> pages;
    for (const tagSPreviewSignalLayout& r : layout) {
        ++pages[r.pageIdx];
    }
    return pages;
}

// Group ids start at 1, so the screen at vector index i has id i + 1; the echo test relies on that
// offset.
std::vector<std::shared_ptr<COutputGroup>> screensOf(int count)
{
    std::vector<std::shared_ptr<COutputGroup>> screens;
    for (int i = 0; i < count; ++i) {
        screens.push_back(std::make_shared<COutputGroup>(SScreenGroupId(static_cast<uint8_t>(i + 1))));
    }
    return screens;
}

}  // namespace

TEST_F(PreviewLayout, GridAndPagesFollowTheSourceCount)
{
    struct Case {
        int sources;
        uint16_t width;
        uint16_t height;
        std::map<int, int> pages;
    };
    // The cell sizes are fractions of a 3840 x 2160 page: 4 x 4 up to 64 sources (four pages of
    // 16), then 5 x 5 for 65, filled 25 + 25 + 15. With 145 sources the grid is 8 x 8, though 7 x
    // 7 would hold them on four pages, so the pages fill 64 + 64 + 17.
    const Case cases[] = {
        {0, 0, 0, {}},
        {10, 960, 540, {{0, 10}}},
        {64, 960, 540, {{0, 16}, {1, 16}, {2, 16}, {3, 16}}},
        {65, 768, 432, {{0, 25}, {1, 25}, {2, 15}}},
        {145, 480, 270, {{0, 64}, {1, 64}, {2, 17}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sources);
        sources(c.sources);
        const std::vector<tagSPreviewSignalLayout> layout = board->getPreviewLayout();
        ASSERT_EQ(layout.size(), static_cast<std::size_t>(c.sources));
        EXPECT_EQ(perPage(layout), c.pages);
        for (const tagSPreviewSignalLayout& r : layout) {
            EXPECT_EQ(r.width, c.width);
            EXPECT_EQ(r.height, c.height);
        }
        if (c.sources == 10) {
            // Cell 9 of a 4 x 4 grid: row 2, column 1.
            EXPECT_EQ(layout[9].x, 960);
            EXPECT_EQ(layout[9].y, 1080);
            // Source 9 is 2 x 4 + 1, hence the third card and its second port.
            EXPECT_EQ(layout[9].slot, 4098);
            EXPECT_EQ(layout[9].portIdx, 1);
        }
        // The fixture is rebuilt so that the cards of this case don't count in the next one, which
        // fills slots from 4096 again. The TearDown that googletest runs after the body matches
        // the last SetUp here.
        TearDown();
        SetUp();
    }
}

TEST_F(PreviewLayout, MoreThan256SourcesGiveNoWindows)
{
    // One more than four pages of 64 can hold. The expected result is no window at all, not the
    // first 256, with a single log line naming the count.
    sources(257);
    paramtest::LogCapture log;
    EXPECT_TRUE(board->getPreviewLayout().empty());
    EXPECT_EQ(log.count("calPreviewLayout: video source cnt 257 exceeds limit"), 1u);
}

TEST_F(PreviewLayout, MainBoardSlotFirstAndIpCardsAsOneSource)
{
    // The cards are put in service in the order 4100, 4097, 240, so the expected order 240, 4097,
    // 4100 can't come from the order of insertion.
    CInputBoardSimulator* last = inputCard(4100, 2);
    ASSERT_NE(last, nullptr);
    auto* ip = putInService<CInputBoardIPx2Simulator>(4097, kIpCard, BoardSet_Input);
    ASSERT_NE(ip, nullptr);
    // Both ports exist on the card, but the layout has four windows in total: one for slot 240,
    // one for this card and two for slot 4100.
    for (uint8_t p = 0; p < 2; ++p) {
        ip->CreateInputPortSimulator(40, SAllChipIdx(0), SFpgaChipPort(p))->setPortIdxToBoard(p);
    }
    inputCard(240, 1);
    const std::vector<tagSPreviewSignalLayout> layout = board->getPreviewLayout();
    ASSERT_EQ(layout.size(), 4u);
    EXPECT_EQ(layout[0].slot, 240);
    EXPECT_EQ(layout[0].x, 0);
    EXPECT_EQ(layout[1].slot, 4097);
    EXPECT_EQ(layout[1].portIdx, 0);
    EXPECT_EQ(layout[1].signal, 0);
    EXPECT_EQ(layout[1].boardType, 0x24);

    // The IP card's one window has a signal when bit 8 of any of its ports' network state is set,
    // here the second port's, which is no window of its own.
    auto* second = ip->getPortSimulator<CEthernetInputPortSimulator*>(SAllChipIdx(0), SFpgaChipPort(1));
    ASSERT_NE(second, nullptr);
    F2A::IPBoard::tagSVibEachNetPortInfo state;
    state.state = 0x0100;
    ASSERT_TRUE(second->SetNetPortInfo(state));
    // The layout is computed anew for this check, because `layout` is a vector filled before the
    // port state changed.
    EXPECT_EQ(board->getPreviewLayout()[1].signal, 1);
    // Here the eight bits below bit 8 are set and bit 8 is clear, which shows that the low bits
    // don't count as a signal.
    state.state = 0x00FF;
    ASSERT_TRUE(second->SetNetPortInfo(state));
    EXPECT_EQ(board->getPreviewLayout()[1].signal, 0);
    EXPECT_EQ(layout[2].slot, 4100);
    EXPECT_EQ(layout[3].slot, 4100);
    EXPECT_EQ(layout[3].portIdx, 1);
    EXPECT_EQ(layout[3].x, 3 * 960);
    EXPECT_EQ(layout[3].slotToPreviewInput, last->getSlotToPreviewInput());
}

TEST_F(PreviewLayout, EchoGridFollowsTheScreenCount)
{
    struct Case {
        int screens;
        std::size_t records;
        uint16_t cell;  // cell width
    };
    // The cell width gives the grid: 3840 is one cell, 1280 is 3 x 3, 960 is 4 x 4 and 768 is 5 x
    // 5. The last case has one screen more than the 25 cells of the largest grid, so it yields 25
    // records.
    const Case cases[] = {{0, 0, 0}, {1, 1, 3840}, {5, 5, 1280}, {16, 16, 960}, {26, 25, 768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screens);
        paramtest::LogCapture log;
        const auto layout = CPreviewBoardSimulator::calEchoLayoutOf(screensOf(c.screens));
        ASSERT_EQ(layout.size(), c.records);
        for (std::size_t i = 0; i < layout.size(); ++i) {
            // Layers count from 0 and output groups from 1. The two match the vector position only
            // because no screen in these cases is null.
            EXPECT_EQ(layout[i].layerIdx, i);
            EXPECT_EQ(layout[i].outputGroupIdx, i + 1);
            // Pages 0 to 3 belong to the input sources, so the echo windows sit on the page after
            // them.
            EXPECT_EQ(layout[i].pageIdx, 4);
            EXPECT_EQ(layout[i].width, c.cell);
        }
        if (c.screens == 5) {
            EXPECT_EQ(layout[4].x, 1280);
            EXPECT_EQ(layout[4].y, 720);
            EXPECT_EQ(layout[4].height, 720);
        }
        // Going over the limit is logged twice, once for the truncation and once for the dropped
        // screen, whose index 25 counts from 0. The smaller cases must log neither.
        EXPECT_EQ(log.count("truncating to first 25 groups"), c.screens == 26 ? 1u : 0u);
        EXPECT_EQ(log.count("Skipping group 25 (exceeds layout capacity)"), c.screens == 26 ? 1u : 0u);
    }
}

TEST_F(PreviewLayout, NullScreenLeavesItsCellEmpty)
{
    std::vector<std::shared_ptr<COutputGroup>> screens = screensOf(4);
    screens[2] = nullptr;
    const auto layout = CPreviewBoardSimulator::calEchoLayoutOf(screens);
    ASSERT_EQ(layout.size(), 3u);
    // The record at position 2 belongs to the fourth screen: a null screen yields no record, yet
    // it still counts for the 2 x 2 grid and keeps its cell. A window must therefore be identified
    // by its layer, not by its position in the vector.
    EXPECT_EQ(layout[2].layerIdx, 3);
    EXPECT_EQ(layout[2].x, 1920);
    EXPECT_EQ(layout[2].y, 1080);
}

TEST_F(PreviewLayout, PagedPositionOfOneWindow)
{
    struct Case {
        uint16_t total;
        uint16_t index;
        uint8_t page;
        uint16_t x, y, w, h;
    };
    // With 20 windows the grid is 3 x 3, so window 13 is cell 4 of page 1 (13 - 9), at row 1,
    // column 1. Four windows get a full page each, unlike the sources above, which start at 4 x 4.
    // For 145 there is no 8 x 8 grid here, and the position comes out as zeros.
    const Case cases[] = {
        {20, 13, 1, 1280, 720, 1280, 720},
        {4, 3, 3, 0, 0, 3840, 2160},
        {64, 17, 1, 960, 0, 960, 540},
        {145, 3, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        tagSPreviewSignalLayout r;
        // A value other than 0 is set beforehand so that the zero expected for 145 windows proves
        // the field was written and not merely left alone.
        r.x = 7;
        CPreviewBoardSimulator::setLayoutPosition(c.total, c.index, r);
        EXPECT_EQ(r.pageIdx, c.page);
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
        EXPECT_EQ(r.width, c.w);
        EXPECT_EQ(r.height, c.h);
    }
}
