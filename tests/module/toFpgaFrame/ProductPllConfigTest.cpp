// The products' clock-chip layouts: which chip and output clocks each output slot, which images
// each product's chips take, and what happens when an image is missing.
#include "productTypeConfig/Larkin/pllConfig/CArmToFpgaPLLConfig.h"
#include "productTypeConfig/Moraine/pllConfig/CArmToFpgaPLLConfig.h"
#include "productTypeConfig/Quillon/pllConfig/CArmToFpgaPLLConfig.h"
#include "productTypeConfig/Tessel/pllConfig/CArmToFpgaPLLConfig.h"

#include "module/base/simulator/CBasicData.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "tests/module/toFpgaFrame/ClockChipImages.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"
#include "tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <typeinfo>

using namespace framekit;

namespace {
constexpr auto kVideoCard = static_cast<ESubBoardID>(0xA0);

std::unique_ptr<CArmToFpgaPLLConfig> itemOf(EDeviceID id)
{
    auto& creators = CDifferenceTypeFactory::getConstructorMap1()[id];
    const auto found = creators.find("CArmToFpgaPLLConfig");
    if (found == creators.end()) {
        return nullptr;
    }
    std::unique_ptr<IDifferenceTypeItem> item = found->second(id);
    auto* pll = dynamic_cast<CArmToFpgaPLLConfig*>(item.get());
    if (pll == nullptr) {
        return nullptr;
    }
    item.release();
    return std::unique_ptr<CArmToFpgaPLLConfig>(pll);
}

Bytes imageFrame(uint8_t chip, const Bytes& image)
{
    const auto low = static_cast<uint8_t>(image.size() & 0xFF);
    const auto high = static_cast<uint8_t>(image.size() >> 8);
    Bytes body{0x6A, 0, 3, chip, 0, 0, low, high, low, high};
    body.insert(body.end(), image.begin(), image.end());
    return frame(kBackSlot, 0xF1, 0, 0, 0, body);
}

struct SProductImages {
    EDeviceID id;
    const char* inputLocked;
    const char* freeRunning;
    std::size_t size;
    uint32_t chips;
};
const SProductImages kProducts[] = {
    {EDeviceID::Quillon, "si5345_registers_quillon_in", "si5345_registers_quillon_out", 532, 4},
    {EDeviceID::Tessel, "si5345_registers_moraine_tessel_in", "si5345_registers_moraine_tessel_default", 532, 2},
    {EDeviceID::Larkin, "si5342_registers_larkin_in", "si5342_registers_larkin_out", 417, 5},
    {EDeviceID::Moraine, "si5345_registers_moraine_tessel_in", "si5345_registers_moraine_tessel_default", 532, 2},
};
}  // namespace

class ProductPllConfig : public FrameModelTest {
protected:
    CVideoOutputBoardSimulator* videoCard(uint16_t slot)
    {
        auto* card = putInService<CVideoOutputBoardSimulator>(slot, kVideoCard, BoardSet_Output);
        if (card != nullptr) {
            card->createPortSimulator<COutputPortSimulator>(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(0));
        }
        return card;
    }
    static void followSource(const std::shared_ptr<COutputGroup>& screen, uint8_t source)
    {
        tagSOGVsyncInfo info = screen->getVsync()->GetVsyncInfo();
        info.vsync = source;
        screen->getVsync()->setVsyncInfoForTesting(info);
    }

    TempRoot root{true};
};

TEST_F(ProductPllConfig, EachProductRegistersItsOwnItem)
{
    const std::pair<EDeviceID, const std::type_info*> cases[] = {
        {EDeviceID::Quillon, &typeid(Quillon::CArmToFpgaPLLConfig)},
        {EDeviceID::Tessel, &typeid(Tessel::CArmToFpgaPLLConfig)},
        {EDeviceID::Larkin, &typeid(Larkin::CArmToFpgaPLLConfig)},
        {EDeviceID::Moraine, &typeid(Moraine::CArmToFpgaPLLConfig)},
    };
    for (const auto& [id, type] : cases) {
        auto item = itemOf(id);
        ASSERT_NE(item, nullptr) << int(id);
        EXPECT_EQ(typeid(*item), *type) << int(id);
        EXPECT_EQ(item->GetDifferenceType(), id);
    }
}

// Which chips clock which output slots, and where a pixel clock lands in the chip table.
TEST_F(ProductPllConfig, SlotsMapToTheProductsChipsAndOutputs)
{
    struct Case {
        EDeviceID id;
        uint16_t slot;
        std::optional<std::pair<int, int>> output;  // chip, output; none: not served
    };
    const Case cases[] = {
        {EDeviceID::Quillon, 4096, {{2, 2}}}, {EDeviceID::Quillon, 4104, {{3, 0}}},
        {EDeviceID::Quillon, 4134, {{3, 6}}}, {EDeviceID::Quillon, 4097, {}},
        {EDeviceID::Quillon, 4136, {}},       {EDeviceID::Tessel, 4116, {{0, 0}}},
        {EDeviceID::Tessel, 4124, {{0, 6}}},  {EDeviceID::Tessel, 4126, {{1, 0}}},
        {EDeviceID::Tessel, 4134, {{1, 6}}},  {EDeviceID::Tessel, 4114, {}},
        {EDeviceID::Larkin, 4102, {{0, 0}}},  {EDeviceID::Larkin, 4110, {{4, 0}}},
        {EDeviceID::Larkin, 4103, {}},        {EDeviceID::Larkin, 4112, {}},
        {EDeviceID::Moraine, 4106, {{1, 6}}}, {EDeviceID::Moraine, 4110, {{1, 0}}},
        {EDeviceID::Moraine, 4112, {{0, 5}}}, {EDeviceID::Moraine, 4115, {{0, 0}}},
        {EDeviceID::Moraine, 4105, {}},
    };
    for (const Case& c : cases) {
        auto item = itemOf(c.id);
        ASSERT_NE(item, nullptr);
        tagSSOutputClk5345 table[5][10]{};
        item->fillOutputClocksVersion1(table, c.slot, 148.5e6);
        std::optional<std::pair<int, int>> found;
        for (int chip = 0; chip < 5; ++chip) {
            for (int out = 0; out < 10; ++out) {
                if (table[chip][out].enable == 1) {
                    EXPECT_FALSE(found.has_value()) << "two outputs for " << c.slot;
                    EXPECT_EQ(table[chip][out].freq, 148.5e6);
                    found = std::make_pair(chip, out);
                }
            }
        }
        EXPECT_EQ(found, c.output) << int(c.id) << " slot " << c.slot;
        const std::set<SI5345ChipIdx> chips = item->GetSI5345ChipIdx({SBoard{c.slot, kVideoCard}});
        if (c.output) {
            EXPECT_EQ(chips, std::set<SI5345ChipIdx>{static_cast<SI5345ChipIdx>(c.output->first)}) << c.slot;
        }
    }
    // Tessel and Moraine give a chip to every slot of their range, odd ones included.
    EXPECT_EQ(itemOf(EDeviceID::Tessel)->GetSI5345ChipIdx({{4125, kVideoCard}, {4127, kVideoCard}, {4100, kVideoCard}}),
              (std::set<SI5345ChipIdx>{0, 1}));
    EXPECT_EQ(itemOf(EDeviceID::Moraine)->GetSI5345ChipIdx({{4111, kVideoCard}, {4200, kVideoCard}}),
              (std::set<SI5345ChipIdx>{0}));
    EXPECT_EQ(itemOf(EDeviceID::Quillon)->GetSI5345ChipIdx({{4096, kVideoCard}, {4118, kVideoCard}}),
              (std::set<SI5345ChipIdx>{2}));
}

TEST_F(ProductPllConfig, HdbtCardsRunOnTheirOwnMultiSynth)
{
    struct Case {
        EDeviceID id;
        uint16_t slot;
        SI5345ChipIdx chip;
        bool result;
        int record;  // -1: frame unchanged
    };
    const Case cases[] = {
        {EDeviceID::Moraine, 4112, 0, true, 3},   {EDeviceID::Moraine, 4112, 1, false, -1},
        {EDeviceID::Moraine, 4106, 1, true, 4},   {EDeviceID::Moraine, 4115, 0, true, 0},
        {EDeviceID::Moraine, 4116, 0, false, -1}, {EDeviceID::Quillon, 4098, 0, true, 1},
        {EDeviceID::Quillon, 4097, 0, true, 0},   {EDeviceID::Quillon, 4097, 1, false, -1},
        {EDeviceID::Tessel, 4116, 1, true, -1},   {EDeviceID::Larkin, 4102, 0, false, -1},
    };
    for (const Case& c : cases) {
        auto item = itemOf(c.id);
        auto frame = std::make_unique<tagSA2FCmdDeal>(tagSA2FCmdDeal::make());
        const auto before = std::make_unique<tagSA2FCmdDeal>(*frame);
        EXPECT_EQ(item->NeedStandAlone_hdbt(c.slot, c.chip, frame.get()), c.result) << c.slot;
        auto expected = std::make_unique<tagSA2FCmdDeal>(*before);
        if (c.record >= 0) {
            const std::size_t at = 30 + 16 * static_cast<std::size_t>(c.record);
            expected->frame[at] = 1;
            expected->putU16(at + 9, 250000000 & 0xFFFF);
            expected->putU16(at + 11, 250000000 >> 16);
        }
        EXPECT_EQ(Bytes(frame->frame, frame->frame + 120), Bytes(expected->frame, expected->frame + 120))
            << int(c.id) << " slot " << c.slot;
    }
}

// At power-on every chip of the product takes its free-running image from the data folder.
TEST_F(ProductPllConfig, PowerOnLoadsEachProductsFreeRunningImage)
{
    ASSERT_NE(backBoard(), nullptr);
    for (const SProductImages& p : kProducts) {
        const Bytes image = clockimages::writeImage(p.freeRunning, p.size, static_cast<uint8_t>(p.id));
        auto item = itemOf(p.id);
        std::vector<Bytes> expected;
        for (uint8_t chip = 0; chip < p.chips; ++chip) {
            expected.push_back(imageFrame(chip, image));
        }
        EXPECT_EQ(lanFrames(item->setPLLConfig_ex_vora_5345_03_default()), expected) << int(p.id);
        for (uint8_t chip = 0; chip <= 4; ++chip) {
            EXPECT_EQ(item->GetSI5345ChipStatus(chip),
                      chip < p.chips ? SI5345ChipStatus_Default : SI5345ChipStatus_Unknown);
        }
    }
}

// A missing image, or one of another size, configures nothing: no frame, and the chips stay
// reported not configured.
TEST_F(ProductPllConfig, MissingOrWrongImageLeavesTheChipsUnconfigured)
{
    ASSERT_NE(backBoard(), nullptr);
    auto item = itemOf(EDeviceID::Larkin);
    EXPECT_TRUE(item->setPLLConfig_ex_vora_5345_03_default().empty());
    for (std::size_t size : {std::size_t(416), std::size_t(418), std::size_t(532)}) {
        clockimages::writeImage("si5342_registers_larkin_out", size, 1);
        EXPECT_TRUE(item->setPLLConfig_ex_vora_5345_03_default().empty()) << size;
    }
    // A file without the export's header is refused as well.
    std::ofstream(clockChipImageDir() + "/si5342_registers_larkin_out.txt") << "0x0000,0x01\n";
    EXPECT_TRUE(item->setPLLConfig_ex_vora_5345_03_default().empty());
    EXPECT_EQ(item->GetSI5345ChipStatus(0), SI5345ChipStatus_Unknown);

    // The same over boards: a chip whose image is missing gets no frame and keeps its status.
    auto* card = videoCard(4102);
    ASSERT_NE(card, nullptr);
    screenOf(1, {card});
    EXPECT_TRUE(item->setPLLConfig_ex_vora_5345_03(std::list<SBoard>{card->getBoardKey()}).empty());
    EXPECT_EQ(item->GetSI5345ChipStatus(0), SI5345ChipStatus_Unknown);
}

// Over boards a chip follows its first video-port screen: locked to an input or the genlock it
// takes the input-locked image. Larkin keeps the lock for the later chips of the call.
TEST_F(ProductPllConfig, ChipImagesFollowTheScreensReference)
{
    ASSERT_NE(backBoard(), nullptr);
    const Bytes larkinIn = clockimages::writeImage("si5342_registers_larkin_in", 417, 0x40);
    const Bytes larkinOut = clockimages::writeImage("si5342_registers_larkin_out", 417, 0x80);
    const Bytes baseIn = clockimages::writeImage("si5345_registers_moraine_tessel_in", 532, 0x10);
    const Bytes baseOut = clockimages::writeImage("si5345_registers_moraine_tessel_default", 532, 0x20);

    auto* c0 = videoCard(4102);
    auto* c1 = videoCard(4104);
    auto* c2 = videoCard(4106);
    ASSERT_TRUE(c0 && c1 && c2);
    auto s0 = screenOf(1, {c0});
    auto s1 = screenOf(2, {c1});
    auto s2 = screenOf(3, {c2});
    followSource(s0, from_odck);
    followSource(s1, from_genlock);
    followSource(s2, from_odck);
    const std::list<SBoard> keys{c0->getBoardKey(), c1->getBoardKey(), c2->getBoardKey()};

    auto larkin = itemOf(EDeviceID::Larkin);
    EXPECT_EQ(lanFrames(larkin->setPLLConfig_ex_vora_5345_03(keys)),
              (std::vector<Bytes>{imageFrame(0, larkinOut), imageFrame(1, larkinIn), imageFrame(2, larkinIn)}));
    EXPECT_EQ(larkin->GetSI5345ChipStatus(0), SI5345ChipStatus_Default);
    EXPECT_EQ(larkin->GetSI5345ChipStatus(2), SI5345ChipStatus_InputLock);

    // Moraine: slots 4106-4110 are chip 1, 4111 on chip 0; no lock is carried.
    auto* m0 = videoCard(4111);
    auto* m1 = videoCard(4107);
    ASSERT_TRUE(m0 && m1);
    auto sm0 = screenOf(4, {m0});
    auto sm1 = screenOf(5, {m1});
    followSource(sm0, from_input);
    followSource(sm1, from_odck);
    auto moraine = itemOf(EDeviceID::Moraine);
    EXPECT_EQ(lanFrames(moraine->setPLLConfig_ex_vora_5345_03(std::list<SBoard>{m1->getBoardKey(), m0->getBoardKey()})),
              (std::vector<Bytes>{imageFrame(0, baseIn), imageFrame(1, baseOut)}));
    EXPECT_EQ(moraine->GetSI5345ChipStatus(0), SI5345ChipStatus_InputLock);
    EXPECT_EQ(moraine->GetSI5345ChipStatus(1), SI5345ChipStatus_Default);
}

// The Si5338 images cover all seven chips whatever the list; Larkin has none.
TEST_F(ProductPllConfig, Si5338PathBuildsSevenImages)
{
    for (EDeviceID id : {EDeviceID::Quillon, EDeviceID::Tessel, EDeviceID::Moraine}) {
        const auto frames = lanFrames(itemOf(id)->setPLLConfig_ex_vora_5338_01({}));
        ASSERT_EQ(frames.size(), 7u) << int(id);
        for (uint8_t chip = 0; chip < 7; ++chip) {
            const Bytes& f = frames[chip];
            ASSERT_GE(f.size(), 16u + 542u);
            EXPECT_EQ(f[14] | (f[15] << 8), 542);
            EXPECT_EQ(Bytes(f.begin() + 16, f.begin() + 26), (Bytes{0x6A, 0, 1, chip, 0, 0, 0, 0, 0x5E, 0x01}));
        }
    }
    EXPECT_TRUE(itemOf(EDeviceID::Larkin)->setPLLConfig_ex_vora_5338_01({}).empty());
    EXPECT_TRUE(itemOf(EDeviceID::Larkin)->setPLLConfig_ex_vora_5345_04({}).empty());
}

// A 1080p60 genlock (1125 lines at 60 Hz) divides the 270 GHz reference evenly: the integer mode
// and an M of 4,000,000 over 2^31, each register write followed by its 20 ms pause.
TEST_F(ProductPllConfig, FeedbackDividerFollowsTheGenlockLineRate)
{
    CBasicData* basic = device()->getDeviceSimulatorHelper()->getBasicData();
    ASSERT_NE(basic, nullptr);
    const tagSGenlockInfo saved = basic->GetGenlockInfo();
    auto* card = videoCard(4111);
    ASSERT_NE(card, nullptr);
    auto screen = screenOf(1, {card});
    followSource(screen, from_genlock);
    auto item = itemOf(EDeviceID::Moraine);
    const std::list<SBoard> keys{card->getBoardKey()};

    tagSGenlockInfo genlock;
    genlock.frameRate = 60.0F;
    genlock.hCount = 1125;
    basic->SetGenlockInfo(genlock);
    const auto frames = item->setPLLConfig_ex_vora_5345_06(keys);

    const uint64_t numerator = 4000000ULL << 31;
    std::vector<std::pair<uint16_t, uint8_t>> expected = {{0x0B44, 0x2F}, {0x0521, 0x2B}};
    for (int i = 0; i < 7; ++i) {
        expected.emplace_back(0x0515 + i, static_cast<uint8_t>(numerator >> (8 * i)));
    }
    for (uint8_t i = 0, den[4] = {0, 0, 0, 0x80}; i < 4; ++i) {
        expected.emplace_back(0x051C + i, den[i]);
    }
    expected.emplace_back(0x0520, 1);
    expected.emplace_back(0x001C, 1);
    ASSERT_EQ(frames.size(), 2 * expected.size());
    const auto pause = CArmToFpgaFrame::setDelayFrame_ex_Ms(CframeIntervalMs(20)).front();
    auto it = frames.begin();
    for (const auto& [reg, value] : expected) {
        const Bytes wire = lanFrame(**it);
        ASSERT_GE(wire.size(), 31u);
        const Bytes body(wire.begin() + 16, wire.begin() + 31);
        EXPECT_EQ(body, (Bytes{0x6A, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(reg >> 8),
                               static_cast<uint8_t>(reg & 0xFF), value}))
            << std::hex << reg;
        ++it;
        EXPECT_EQ((*it)->isDelayFrame, 1);
        EXPECT_EQ((*it)->interval.getValue(), pause->interval.getValue());
        ++it;
    }

    // No reference signal: nothing is written for the chip.
    genlock.hCount = 0;
    basic->SetGenlockInfo(genlock);
    EXPECT_TRUE(item->setPLLConfig_ex_vora_5345_06(keys).empty());
    // A screen on its own output clock leaves the divider alone.
    genlock.hCount = 1125;
    basic->SetGenlockInfo(genlock);
    followSource(screen, from_odck);
    EXPECT_TRUE(item->setPLLConfig_ex_vora_5345_06(keys).empty());
    basic->SetGenlockInfo(saved);
}

// The vsync-source frame of each chip names what its first screen follows; a chip without a
// screen of its own repeats the source before it.
TEST_F(ProductPllConfig, VsyncSourceOfEachChip)
{
    auto* c0 = videoCard(4111);  // chip 0
    auto* c1 = videoCard(4107);  // chip 1
    ASSERT_TRUE(c0 && c1);
    auto screen = screenOf(1, {c0});
    tagSOGVsyncInfo info = screen->getVsync()->GetVsyncInfo();
    info.vsync = from_input;
    info.source.slot = 0x1234;
    info.source.boardType = 0xF0;
    info.source.videoIdx = 3;
    screen->getVsync()->setVsyncInfoForTesting(info);
    auto item = itemOf(EDeviceID::Moraine);
    EXPECT_TRUE(item->setPLLConfig_ex_vora_5345_02({}).empty());

    const auto frames = lanFrames(item->setPLLConfig_ex_vora_5345_02({c1->getBoardKey(), c0->getBoardKey()}));
    const auto body = [](uint8_t chip, uint8_t code, bool port = true) {
        Bytes b(28, 0);
        b[0] = 0x6A;
        b[2] = 2;
        b[3] = chip;
        b[13] = 1;
        b[14] = code;
        b[15] = 1;
        b[23] = 1;
        b[24] = port ? 0x34 : 0;
        b[25] = port ? 0x12 : 0;
        b[26] = port ? 3 : 0;
        return frame(kBackSlot, 0xF1, 0, 0, 0, b);
    };
    EXPECT_EQ(frames, (std::vector<Bytes>{body(0, 3), body(1, 3)}));

    // Following the output clock gives code 2, the genlock 1; a preview-board input 4.
    const std::pair<uint8_t, uint8_t> kinds[] = {{from_odck, 2}, {from_genlock, 1}};
    for (const auto& [kind, code] : kinds) {
        followSource(screen, kind);
        EXPECT_EQ(lanFrames(item->setPLLConfig_ex_vora_5345_02({c0->getBoardKey()})),
                  std::vector<Bytes>{body(0, code, false)});
    }
    info.source.boardType = 0xC1;
    screen->getVsync()->setVsyncInfoForTesting(info);
    EXPECT_EQ(lanFrames(item->setPLLConfig_ex_vora_5345_02({c0->getBoardKey()})), std::vector<Bytes>{body(0, 4)});
}

// The display sequence's PLL group loads the chip images only at power-on or after a change.
TEST_F(ProductPllConfig, DisplayGroupReloadsImagesOnlyWhenAsked)
{
    ASSERT_NE(backBoard(), nullptr);
    backBoard()->setOdckChipForTesting(1);
    clockimages::writeImage("si5345_registers_moraine_tessel_default", 532, 5);
    auto* card = videoCard(4111);
    ASSERT_NE(card, nullptr);
    auto screen = screenOf(1, {card});
    followSource(screen, from_odck);
    CArmToFpgaFrame* engine = device()->getDeviceSimulatorHelper()->getArmToFpgaFrame();
    ASSERT_NE(engine, nullptr);
    auto owned = itemOf(EDeviceID::Moraine);
    CArmToFpgaPLLConfig* item = owned.get();
    engine->setPllConfigForTesting(std::move(owned));
    const auto images = [](const CArmToFpgaFrame::FrameList& frames) {
        return std::count_if(frames.begin(), frames.end(),
                             [](const auto& w) { return w->debug == "setPLLConfig_ex_vora_5345_03"; });
    };
    std::set<EFpgaParam> params{pllConfig};
    const std::list<SBoard> keys{card->getBoardKey()};

    EXPECT_EQ(images(engine->sendDisplayRelateFrames_ex(params, keys, false)), 0);
    item->SetIsChange(true);
    EXPECT_EQ(images(engine->sendDisplayRelateFrames_ex(params, keys, false)), 1);
    EXPECT_FALSE(item->GetIsChange());
    EXPECT_EQ(images(engine->sendDisplayRelateFrames_ex(params, keys, true)), 1);
    engine->setPllConfigForTesting(nullptr);
}

// An HDBaseT card's own chip: deep colour raises the link clock by 1.25, and above 340 MHz the
// link runs at a quarter rate unless the sink takes the full rate (flag bit 6).
TEST_F(ProductPllConfig, HdbtFractionsFollowTheLinkClock)
{
    constexpr auto kHdbtOut = static_cast<ESubBoardID>(0xA8);
    ASSERT_NE(backBoard(), nullptr);
    auto* card = putInService<CVideoOutputBoardSimulator>(4112, kHdbtOut, BoardSet_Output);
    ASSERT_NE(card, nullptr);
    auto item = itemOf(EDeviceID::Moraine);
    card->createPortSimulator<COutputPortSimulator>(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(0));
    auto screen = screenOf(6, {card});

    // The denominator (twice the link clock) of each of the five records, all enabled over the VCO.
    const auto denominators = [&](uint16_t flag) {
        tagSAnsVobVideoEDIDData edid = card->getVideoEDID();
        edid.edid.freq = 3000;
        edid.edid.width = 3840;
        edid.edid.height = 2160;
        edid.edid.flag = flag;
        card->SetEDID(edid);
        const auto frames = lanFrames(item->setPLLConfig_ex_vora_5345_05_hdbt(4112, kHdbtOut));
        std::vector<double> result;
        if (frames.size() != 1 || frames.front().size() != 16u + 206u) {
            ADD_FAILURE() << "one 206-byte frame expected for flag " << flag;
            return result;
        }
        const Bytes& f = frames.front();
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), (Bytes{1, 0x10, 0x10, 1, 1, 6, 0xA8, 0}));
        EXPECT_EQ(Bytes(f.begin() + 16, f.begin() + 26), (Bytes{0x6A, 0, 5, 0, 0, 0, 196, 0, 196, 0}));
        for (int k = 0; k < 5; ++k) {
            const std::size_t at = 30 + 16 * static_cast<std::size_t>(k);
            EXPECT_EQ(f[at], 1);
            uint64_t numerator = 0;
            for (int i = 7; i >= 0; --i) {
                numerator = (numerator << 8) | f[at + 1 + static_cast<std::size_t>(i)];
            }
            EXPECT_EQ(numerator, 13500000000ULL);
            result.push_back(f[at + 9] | (f[at + 10] << 8) | (f[at + 11] << 16) | (uint32_t(f[at + 12]) << 24));
        }
        return result;
    };
    // 3840 x 2160 at 30 Hz: a pixel clock near 297 MHz; deep colour takes it above 340 MHz.
    const std::vector<double> plain = denominators(0x0000);
    ASSERT_EQ(plain.size(), 5u);
    const double m = plain[0] / 2;
    ASSERT_GT(m * 1.25, 340e6);
    ASSERT_LT(m, 340e6);
    const struct {
        uint16_t flag;
        double link;
    } cases[] = {{0x0001, m * 1.25 / 4}, {0x0041, m * 1.25}, {0x0002, m}, {0x0003, m}};
    for (const auto& c : cases) {
        for (double d : denominators(c.flag)) {
            EXPECT_NEAR(d, 2 * c.link, 2.0) << std::hex << c.flag;
        }
    }
    screen->getBasePara()->SetOGScreenType(EOgScreenType{1});
    EXPECT_TRUE(item->setPLLConfig_ex_vora_5345_05_hdbt(4112, kHdbtOut).empty());
}

// The back board's fractions: one frame per chip of the listed cards, an HDBaseT card's record
// marked to run on its own; Larkin sends only its first two records.
TEST_F(ProductPllConfig, FractionsPerChipMarkTheHdbtCards)
{
    constexpr auto kHdbtOut = static_cast<ESubBoardID>(0xA8);
    auto* hdbt = putInService<CVideoOutputBoardSimulator>(4112, kHdbtOut, BoardSet_Output);
    ASSERT_NE(hdbt, nullptr);
    hdbt->createPortSimulator<COutputPortSimulator>(SAllChipIdx(0), SFpgaChipPort(0), SGlobalPort(0));
    screenOf(1, {hdbt});
    auto item = itemOf(EDeviceID::Moraine);
    const std::list<SBoard> keys{hdbt->getBoardKey()};
    EXPECT_TRUE(item->setPLLConfig_ex_vora_5345_05(keys).empty());  // no back board yet
    ASSERT_NE(backBoard(), nullptr);

    const auto frames = lanFrames(item->setPLLConfig_ex_vora_5345_05(keys));
    ASSERT_EQ(frames.size(), 1u);
    const Bytes& f = frames.front();
    ASSERT_EQ(f.size(), 16u + 206u);
    EXPECT_EQ(Bytes(f.begin() + 16, f.begin() + 26), (Bytes{0x6A, 0, 5, 0, 0, 0, 196, 0, 196, 0}));
    // FPGA slot 4112 is record 3 of chip 0.
    EXPECT_EQ(f[78], 1);
    EXPECT_EQ(f[87] | (f[88] << 8) | (f[89] << 16) | (uint32_t(f[90]) << 24), 250000000u);

    auto* larkinCard = videoCard(4104);
    ASSERT_NE(larkinCard, nullptr);
    screenOf(2, {larkinCard});
    const auto larkin = lanFrames(itemOf(EDeviceID::Larkin)->setPLLConfig_ex_vora_5345_05({larkinCard->getBoardKey()}));
    ASSERT_EQ(larkin.size(), 1u);
    EXPECT_EQ(larkin.front()[19], 1);  // chip 1
    EXPECT_EQ(larkin.front()[30], 1);  // record 0 carries the card's clock
    EXPECT_TRUE(
        std::all_of(larkin.front().begin() + 62, larkin.front().begin() + 110, [](uint8_t b) { return b == 0; }));
}

// Before a card's clock is computed its screen's vsync settings are applied: a video-port screen
// that follows genlock gives its cards the genlock rate, so the first run already computes the clock
// of the new rate (a second run, with nothing left to change, builds the same frame); a screen on
// its own output clock leaves the card's rate alone.
TEST_F(ProductPllConfig, CardsTakeTheirScreensGenlockRateBeforeTheirClock)
{
    CBasicData* basic = device()->getDeviceSimulatorHelper()->getBasicData();
    ASSERT_NE(basic, nullptr);
    const tagSGenlockInfo saved = basic->GetGenlockInfo();
    ASSERT_NE(backBoard(), nullptr);
    auto* card = videoCard(4112);
    ASSERT_NE(card, nullptr);
    tagSAnsVobVideoEDIDData edid = card->getVideoEDID();
    edid.edid.freq = 6000;
    edid.edid.width = 1920;
    edid.edid.height = 1080;
    card->SetEDID(edid);
    auto screen = screenOf(1, {card});
    auto item = itemOf(EDeviceID::Moraine);
    const std::list<SBoard> keys{card->getBoardKey()};

    tagSGenlockInfo genlock;
    genlock.frameRate = 30.0F;
    genlock.frameRate100 = 3000.5F;
    basic->SetGenlockInfo(genlock);
    followSource(screen, from_odck);
    const auto own = lanFrames(item->setPLLConfig_ex_vora_5345_05(keys));
    EXPECT_EQ(card->getVideoEDID().edid.freq, 6000);

    followSource(screen, from_genlock);
    const auto first = lanFrames(item->setPLLConfig_ex_vora_5345_05(keys));
    EXPECT_EQ(card->getVideoEDID().edid.freq, 3000);
    const auto second = lanFrames(item->setPLLConfig_ex_vora_5345_05(keys));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, own);
    basic->SetGenlockInfo(saved);
}
