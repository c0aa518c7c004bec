// The shared PLL routines: which register table goes to which clock chip,
// the chip statuses they leave, and the Si5338 hand-over.
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/pllConfig/CArmToFpgaPLLConfig.h"
#include "tests/module/toFpgaFrame/ClockChipImages.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"
#include "tests/module/toFpgaFrame/PllTestItem.h"
#include "tests/support/TempRoot.h"

#include <gtest/gtest.h>

using namespace framekit;

namespace {
constexpr auto kVideoCard = static_cast<ESubBoardID>(0xA0);
constexpr auto kHdbtOut = static_cast<ESubBoardID>(0xA8);

// A routine-3 frame: header as given (interval 1 ms), chip, the table.
Bytes tableFrame(uint16_t slot, uint8_t type, uint8_t screenFlag, uint8_t screenIdx, uint8_t chip, const Bytes& table)
{
    const auto size = static_cast<uint8_t>(table.size() & 0xFF);
    const auto high = static_cast<uint8_t>(table.size() >> 8);
    Bytes body{0x6A, 0, 3, chip, 0, 0, size, high, size, high};
    body.insert(body.end(), table.begin(), table.end());
    return frame(slot, type, screenFlag, screenIdx, 0, body);
}

Bytes backBoardTable(uint8_t chip, const Bytes& table)
{
    return tableFrame(kBackSlot, 0xF1, 0, 0, chip, table);
}
}  // namespace

class PllConfigFrames : public FrameModelTest {
protected:
    // A video output card at `slot` with one port on the screen `screen` (null: no screen).
    CVideoOutputBoardSimulator* videoCard(uint16_t slot, ESubBoardID type = kVideoCard)
    {
        auto* card = putInService<CVideoOutputBoardSimulator>(slot, type, BoardSet_Output);
        if (card != nullptr) {
            card->createPortSimulator<COutputPortSimulator>(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(0));
        }
        return card;
    }

    TempRoot root{true};
    // The register images the shared routines use, in the device's data folder.
    const Bytes freeRunning = clockimages::writeImage("si5345_registers_moraine_tessel_default", kSi5345TableSize, 1);
    const Bytes inputLocked = clockimages::writeImage("si5345_registers_moraine_tessel_in", kSi5345TableSize, 2);
    const Bytes hdbtPlan = clockimages::writeImage("si5345_registers_quillon_out", kSi5345TableSize, 3);
    CTestPllItem pll;
};

TEST_F(PllConfigFrames, StatusesStartUnknownAndOnlyKnownChipsChange)
{
    for (SI5345ChipIdx chip : {0, 4, 5}) {
        EXPECT_EQ(pll.GetSI5345ChipStatus(chip), SI5345ChipStatus_Unknown) << int(chip);
    }
    pll.SetSI5345ChipStatus(4, SI5345ChipStatus_InputLock);
    pll.SetSI5345ChipStatus(5, SI5345ChipStatus_InputLock);
    EXPECT_EQ(pll.GetSI5345ChipStatus(4), SI5345ChipStatus_InputLock);
    EXPECT_EQ(pll.GetSI5345ChipStatus(5), SI5345ChipStatus_Unknown);
    EXPECT_FALSE(pll.GetIsChange());
}

TEST_F(PllConfigFrames, PowerOnLoadsTheDefaultTableIntoBothBackBoardChips)
{
    // Without a back board nothing is loaded and nothing is known.
    EXPECT_TRUE(pll.setPLLConfig_ex_vora_5345_03_default().empty());
    EXPECT_EQ(pll.GetSI5345ChipStatus(0), SI5345ChipStatus_Unknown);

    ASSERT_NE(backBoard(), nullptr);
    const auto frames = pll.setPLLConfig_ex_vora_5345_03_default();

    EXPECT_EQ(lanFrames(frames), (std::vector<Bytes>{backBoardTable(0, freeRunning), backBoardTable(1, freeRunning)}));
    EXPECT_EQ(pll.GetSI5345ChipStatus(0), SI5345ChipStatus_Default);
    EXPECT_EQ(pll.GetSI5345ChipStatus(1), SI5345ChipStatus_Default);
    EXPECT_EQ(pll.GetSI5345ChipStatus(2), SI5345ChipStatus_Unknown);
}

TEST_F(PllConfigFrames, DispatchAtPowerOnStartsWithTheDefaultTables)
{
    CArmToFpgaFrame* engine = device()->getDeviceSimulatorHelper()->getArmToFpgaFrame();
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(backBoard(), nullptr);
    engine->setPllConfigForTesting(std::make_unique<CTestPllItem>());
    std::set<EFpgaParam> none;

    const auto frames = engine->SetParamToFpga_ex(none, std::list<SBoard>{}, true);
    std::set<EFpgaParam> later;
    const auto notAtPowerOn = engine->SetParamToFpga_ex(later, std::list<SBoard>{}, false);
    engine->setPllConfigForTesting(nullptr);

    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(lanFrame(*frames.front()), backBoardTable(0, freeRunning));
    EXPECT_EQ(lanFrame(**std::next(frames.begin())), backBoardTable(1, freeRunning));
    EXPECT_TRUE(std::none_of(notAtPowerOn.begin(), notAtPowerOn.end(),
                             [](const auto& w) { return w && w->debug == "setPLLConfig_ex_vora_5345_03_default"; }));
}

// The host's own table goes to the chip of the screen's lowest card: chip 0 clocks FPGA slots
// 0x1010-0x1012.
TEST_F(PllConfigFrames, HostTableGoesToTheChipOfTheLowestCard)
{
    struct Case {
        std::vector<uint16_t> slots;
        uint8_t chip;
    };
    const Case cases[] = {{{0x1013, 0x1011}, 0}, {{0x1013}, 1}, {{0x100F}, 1}, {{0x1012}, 0}, {{}, 0}};
    Bytes table(kSi5345TableSize);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<uint8_t>(i * 7);
    }
    uint8_t id = 1;
    for (const Case& c : cases) {
        auto screen = std::make_shared<COutputGroup>(SScreenGroupId(id++));
        for (uint16_t slot : c.slots) {
            auto* card = videoCard(slot);
            ASSERT_NE(card, nullptr);
            screenkit::mapCard(screen, card);
        }

        EXPECT_EQ(lanFrames(pll.setPLLConfig_ex_vora_5345_03(screen, table)),
                  std::vector<Bytes>{tableFrame(kBackSlot, 0xF1, 0, 0, c.chip, table)})
            << c.slots.size();
    }
    // The status is the host's business here; no back board was needed.
    EXPECT_EQ(pll.GetSI5345ChipStatus(0), SI5345ChipStatus_Unknown);
}

TEST_F(PllConfigFrames, HostTableOfAnyOtherSizeIsRefused)
{
    auto screen = std::make_shared<COutputGroup>(SScreenGroupId(1));
    for (std::size_t size : {std::size_t(0), kSi5345TableSize - 1, kSi5345TableSize + 1}) {
        EXPECT_TRUE(pll.setPLLConfig_ex_vora_5345_03(screen, Bytes(size, 1)).empty()) << size;
    }
    EXPECT_TRUE(pll.setPLLConfig_ex_vora_5345_03(nullptr, Bytes(kSi5345TableSize, 1)).empty());
}

TEST_F(PllConfigFrames, HdbtCardGetsItsOwnTableOnAVideoPortScreenOnly)
{
    auto* card = videoCard(4500, kHdbtOut);
    ASSERT_NE(card, nullptr);
    // No screen yet, then a net-port screen: nothing, and the status stays.
    EXPECT_TRUE(pll.setPLLConfig_ex_vora_5345_03_hdbt(4500, kHdbtOut).empty());
    auto screen = screenOf(5, {card});
    screen->getBasePara()->SetOGScreenType(EOgScreenType{1});
    EXPECT_TRUE(pll.setPLLConfig_ex_vora_5345_03_hdbt(4500, kHdbtOut).empty());
    EXPECT_EQ(pll.GetSI5345ChipStatus(0), SI5345ChipStatus_Unknown);

    screen->getBasePara()->SetOGScreenType(EOgScreenType{0});
    const auto frames = pll.setPLLConfig_ex_vora_5345_03_hdbt(4500, kHdbtOut);

    EXPECT_EQ(lanFrames(frames), std::vector<Bytes>{tableFrame(4500, 0xA8, 1, 5, 0, hdbtPlan)});
    EXPECT_EQ(pll.GetSI5345ChipStatus(0), SI5345ChipStatus_Default);
    EXPECT_TRUE(pll.setPLLConfig_ex_vora_5345_03_hdbt(4599, kHdbtOut).empty());
}

// Over boards: the Si5338 image for the first video-port screen when the back board has no
// Si5345 chips.
TEST_F(PllConfigFrames, BoardsOfAVideoPortScreenGetTheSi5338Image)
{
    auto* card = videoCard(4510);
    ASSERT_NE(card, nullptr);
    const std::list<SBoard> keys{card->getBoardKey()};
    // No screen: nothing, whatever the back board.
    EXPECT_TRUE(pll.setPLLConfig_ex(keys).empty());
    auto screen = screenOf(2, {card});
    // No back board: a warning, nothing.
    EXPECT_TRUE(pll.setPLLConfig_ex(keys).empty());

    CBackBoardSimulator* back = backBoard();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(pll.setPLLConfig_ex(keys).size(), 1u);
    ASSERT_EQ(pll.si5338Requests.size(), 1u);
    EXPECT_EQ(pll.si5338Requests.front(), keys);

    back->setOdckChipForTesting(1);
    EXPECT_TRUE(pll.setPLLConfig_ex(keys).empty());
    back->setOdckChipForTesting(0);
    screen->getBasePara()->SetOGScreenType(EOgScreenType{1});
    EXPECT_TRUE(pll.setPLLConfig_ex(keys).empty());
    EXPECT_EQ(pll.si5338Requests.size(), 1u);
}
