// The output-card base and its screen-to-card road: file, start-up, slot check, chips and
// transceiver counters; canvas; layers placed in the 16 video channels; scaler records.
#include "module/og/3D/COutputGroup3D.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"
#include "tests/module/subBoard/output/OutputCardKit.h"
#include "tests/support/LogTap.h"
#include "tests/support/ScreenFeatureKit.h"
#include "tests/support/ThrottleClock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

using namespace outputcardkit;
using json = nlohmann::json;

namespace {

class OutputCard : public OutputCardTest {};

TEST_F(OutputCard, FileIsNamedForSlotAndTypeAndHoldsItsHeader)
{
    auto* card = cardOf(4106, nullptr, {});
    ASSERT_NE(card, nullptr);
    // The file name joins slot and type in decimal: type 0x84 is 132.
    const std::string path = card->saveParam();
    EXPECT_NE(path.find("/outputBoard/s4106b132param"), std::string::npos) << path;
    json saved;
    card->paramToJson(saved);
    EXPECT_EQ(saved["outputBoardInfo"]["boardHeader"], json({{"boardSlot", 4106}, {"boardType", 132}}));
    EXPECT_TRUE(card->loadParamFromJson(saved));
    saved["outputBoardInfo"]["boardHeader"]["boardSlot"] = 4107;
    // The base refuses another card's file; the net-port branch then loads no ports from it.
    EXPECT_FALSE(card->COutputBoardSimulator::loadParamFromJson(saved)) << "another slot's file";
    // Naming the base class in the call bypasses the virtual override, so only the header check is
    // tested. A file without a header is refused like one for another slot.
    EXPECT_FALSE(card->COutputBoardSimulator::loadParamFromJson(json::object()));
}

// A card no screen was given yet (every card of a fresh device) has nothing to place: said at
// debug, not as an error.
TEST_F(OutputCard, PlacingInputsWithoutAScreenIsNoError)
{
    auto* card = cardOf(4106, nullptr, {});
    ASSERT_NE(card, nullptr);
    LogTap::Capture log;
    card->calAllInputParams();
    EXPECT_TRUE(card->getLayerAndScalerParams().empty());
    EXPECT_EQ(log.count(spdlog::level::debug, "calAllInputParams canvasSize empty! slot4106"), 1u) << log.text("%l %v");
    EXPECT_EQ(log.count(spdlog::level::err, ""), 0u) << log.text("%l %v");
}

TEST_F(OutputCard, StartUpAnnouncesTheCard)
{
    auto* card = cardOf(4106, nullptr, {});
    ASSERT_NE(card, nullptr);
    // Has to exist before startDone(), or the announcement would go out with nobody listening.
    boardkit::HotPlugMessages messages;
    EXPECT_TRUE(card->startDone());
    EXPECT_TRUE(card->isReady());
    const auto delivered = messages.delivered();
    ASSERT_EQ(delivered.size(), 1U);
    // The message is keyed by the slot as the FPGA knows it, together with the type. The start
    // flag travels in the message, and the card's own set of change flags is empty afterwards.
    const auto entry = delivered[0].find(SBoard{card->GetSlotToFPGA(), kNetportCard});
    ASSERT_NE(entry, delivered[0].end());
    EXPECT_EQ(entry->second.flags.count(SubBoardChange_StartDone), 1U);
    EXPECT_TRUE(card->getChangeFlags().empty());
}

TEST_F(OutputCard, SlotOutsideTheOutputSlotsIsErrorOneOnce)
{
    auto* card = putInService<CNetportBoardSimulator>(boardkit::kTestSlot, kNetportCard, BoardSet_Output);
    ASSERT_NE(card, nullptr);
    // Runs the check once more after the one at creation; the error must still count as one.
    EXPECT_FALSE(card->isSlotMatch());
    // The creation path ran the check once already.
    EXPECT_EQ(card->getErrorCode().count(BoardError_SlotMismatch), 1U);
    EXPECT_FALSE(card->checkSlot());
}

TEST_F(OutputCard, SixteenEmptyChannelsAfterConstruction)
{
    auto* card = cardOf(4106, nullptr, {});
    ASSERT_NE(card, nullptr);
    // A free channel is a key with a default port, not a missing key. Code that looks for used
    // channels therefore has to test the port itself, as occupied() does below.
    for (const auto& map : {card->getFadeInputPorts(), card->getlastInputPorts()}) {
        ASSERT_EQ(map.size(), 16U);
        for (const auto& [ch, port] : map) {
            EXPECT_EQ(port, tagSBoardPort{}) << int(ch);
        }
    }
}

TEST_F(OutputCard, ChipsOfTheTenTransferKinds)
{
    auto* card = cardOf(4106, nullptr, {});
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->AddChipSimulator(SAllChipIdx(0), BoardChipType_FPGA, true));
    ASSERT_TRUE(card->AddChipSimulator(SAllChipIdx(1), BoardChipType_FPGA, true));
    ASSERT_TRUE(card->AddChipSimulator(SAllChipIdx(2), BoardChipType_ARM, false));
    // The versioned kinds take the chips by the index their version records name.
    card->GetChipSimluator(SAllChipIdx(0))->GetChipVersionInfo()->allChipIdx = 0;
    card->GetChipSimluator(SAllChipIdx(1))->GetChipVersionInfo()->allChipIdx = 1;
    // This chip was created at index 2, but its version record says 7. Kinds 47 and 104 list it as
    // 7, which shows that they go by the record and not by the creation index.
    card->GetChipSimluator(SAllChipIdx(2))->GetChipVersionInfo()->allChipIdx = 7;
    const auto groups = card->getChipSimulators(static_cast<BetweenArmAndFpga1>(2));
    // The requested kind 2 comes on top of the ten fixed ones, eight checked in the first loop and
    // two in the second.
    EXPECT_EQ(groups.size(), 11U) << "kind 2 and the ten kinds of an output card";
    for (uint8_t kind : {3, 17, 21, 26, 33, 44, 101, 102}) {
        EXPECT_EQ(groups.at(static_cast<BetweenArmAndFpga1>(kind)).at(kNetportCard), std::set{SAllChipIdx(0)});
    }
    for (uint8_t kind : {47, 104}) {
        EXPECT_EQ(groups.at(static_cast<BetweenArmAndFpga1>(kind)).at(kNetportCard),
                  (std::set{SAllChipIdx(0), SAllChipIdx(1), SAllChipIdx(7)}));
    }
}

TEST_F(OutputCard, TransceiverCountersFromChipZeroOfTwoFpgaTypes)
{
    auto* card = cardOf(4106, nullptr, {});
    ASSERT_NE(card, nullptr);
    std::vector<uint8_t> bytes(200, 0);
    // Sets only the chip index and the FPGA type in the shared buffer, so successive records carry
    // the same counters. The type is stored low byte first, the counters high byte first.
    const auto record = [&bytes](uint8_t chip, uint16_t fpgaType) {
        bytes[9] = chip;
        bytes[6] = static_cast<uint8_t>(fpgaType & 0xFF);
        bytes[7] = static_cast<uint8_t>(fpgaType >> 8);
        return F2A::tagSBoardInfo(bytes.data(), bytes.size());
    };
    // Serdes 15: big-endian 0x01020304 at 72 + 60, 0x0506 at 136 + 30, 0x0708 at 168 + 30.
    const std::vector<std::pair<std::size_t, uint8_t>> values = {{132, 1}, {133, 2}, {134, 3}, {135, 4},
                                                                 {166, 5}, {167, 6}, {198, 7}, {199, 8}};
    // Entry n of the three tables lies at 72 + 4n, 136 + 2n and 168 + 2n, which puts serdes 15 at
    // 132, 166 and 198. The last byte used is 199, the end of the buffer.
    for (const auto& [at, v] : values) {
        bytes[at] = v;
    }
    EXPECT_FALSE(card->updateTransCeiverErrCodeInfoTest(record(1, 0x1101)));
    EXPECT_TRUE(card->getTransCeiverErrCodeInfo().empty());
    EXPECT_TRUE(card->updateTransCeiverErrCodeInfoTest(record(0, 0x1101)));
    const auto counters = card->getTransCeiverErrCodeInfo();
    ASSERT_EQ(counters.size(), 16U);
    // The struct lists the values in the reverse order of the record's tables: 0x0708 from the
    // last table is its first member.
    EXPECT_EQ(counters.at(15), (tagSSerdesErrCodeInfo{0x0708, 0x0506, 0x01020304}));
    EXPECT_EQ(counters.at(0), tagSSerdesErrCodeInfo{});
    // Other FPGA types do not report them: the counters stay. Such a card is no fault, and its board
    // information comes every second: an info line once a minute.
    {
        // The type 0x1201 appears as 4609 in the log text. The second call falls within the same
        // minute and stays silent; the third comes after the clock has moved on and logs again,
        // which makes two lines.
        ThrottleClock clock;
        LogTap::Capture log;
        EXPECT_FALSE(card->updateTransCeiverErrCodeInfoTest(record(0, 0x1201)));
        EXPECT_FALSE(card->updateTransCeiverErrCodeInfoTest(record(0, 0x1201)));
        clock.advance(std::chrono::minutes(1));
        EXPECT_FALSE(card->updateTransCeiverErrCodeInfoTest(record(0, 0x1201)));
        EXPECT_EQ(log.count(spdlog::level::info, "fpga chip type 4609 not support get transCeiver serdesInfo"), 2u);
        EXPECT_EQ(log.count(spdlog::level::err, "not support get transCeiver serdesInfo"), 0u);
    }
    EXPECT_TRUE(card->updateTransCeiverErrCodeInfoTest(record(0, 0x1301)));
    EXPECT_EQ(card->getTransCeiverErrCodeInfo(), counters);
}

TEST_F(OutputCard, CanvasIsTheUnionOfTheServingPortsAreas)
{
    auto screen = screenkit::listedScreen(SScreenGroupId(1));
    auto* card = cardOf(4106, screen, {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}, {5000, 0, 0, 1080}});
    ASSERT_NE(card, nullptr);
    // The first two areas join at x = 1920 and reach to 3840. The third would stretch the canvas
    // to x = 5000 if its width of 0 did not rule it out.
    EXPECT_EQ(card->getCanvasSize(), (SCanvasRect{0, 0, 3840, 1080})) << "an area of width 0 does not widen it";
    // The return value tells whether the canvas changed. cardOf has already calculated it, so this
    // call gives false; once the ports have left the screen, the canvas falls back to an empty
    // rectangle and the call gives true.
    EXPECT_FALSE(card->CalCanvasSize());
    // Ports that leave their screen no longer count.
    for (COutputPortSimulator* port : card->getPortSimulators<COutputPortSimulator*>()) {
        port->setOutputGroupInvilad(false);
    }
    EXPECT_TRUE(card->CalCanvasSize());
    EXPECT_EQ(card->getCanvasSize(), SCanvasRect{});
}

TEST_F(OutputCard, PortAreasAreTakenFromTheScreens)
{
    auto screen = screenkit::listedScreen(SScreenGroupId(2));
    // Mapped before the card is in service: the card takes its ports' areas from the screen.
    screen->getOutputPort()->addOutputPortArea(
        std::vector<tagSOutputPortArea>{{{4106, 0x84, 0, 0, 1}, {100, 0, 640, 480}},
                                        {{4106, 0x84, 0, 0, 7}, {0, 0, 1, 1}},
                                        {{4107, 0x84, 0, 0, 0}, {0, 0, 9, 9}}});
    // Of the three mapped entries only the first fits this card: the second names port 7, which a
    // card with two ports lacks, and the third another slot. Port 1 gets 640 x 480 at x = 100,
    // while port 0 keeps its empty area and does not pull the canvas to x = 0.
    auto* card = cardOf(4106, nullptr, {{}, {}});
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->updateOutPortAreaFormOutputGroup());
    EXPECT_TRUE(card->CalCanvasSize());
    EXPECT_EQ(card->getCanvasSize(), (SCanvasRect{100, 0, 640, 480}));
    EXPECT_EQ(card->getOutputGroup(), screen);
}

TEST_F(OutputCard, EyeCanvasesWith3D)
{
    auto screen = screenkit::listedScreen(SScreenGroupId(1));
    auto* card = cardOf(4106, screen, {{0, 0, 960, 540}});
    ASSERT_NE(card, nullptr);
    screen->getLayer()->SetOGCanvasSize({1920, 1080});
    EXPECT_EQ(card->getRightEyeCanvasSize(), SCanvasRect{});
    featurekit::set3D(*screen, 1, 0, 0);
    // The right eye's canvas is the card's own, moved by the screen width of 1920. On the card it
    // lies beside the left eye's 960 columns, so a layer at x = 2020 comes to 2020 - 1920 + 960 =
    // 1060.
    EXPECT_EQ(card->getRightEyeCanvasSize(), (SCanvasRect{1920, 0, 960, 540}));
    // A layer in the right eye lands beside the left eye on the card.
    EXPECT_EQ(card->getLayerSizeBaseOn3DBackGround({1920 + 100, 50, 200, 100}), (SCanvasRect{1060, 50, 200, 100}));
}

// ---- Layers and channels.

constexpr uint8_t k4K = 32;
// The port type decides how many of the 16 channels an input takes: 4 for k4K, 2 for kDualLink, 1
// for kHd. One of each, placed from channel 0, therefore starts at 0, 4 and 6.
constexpr uint8_t kDualLink = 22;
constexpr uint8_t kHd = 17;
constexpr uint8_t kHDBaseT = 42;

class OutputCardLayers : public OutputCardTest {
protected:
    // The screen comes first because cardOf ties the card's ports to it. If the assertion fails
    // here, gtest skips the test body, so the cases can use both pointers unchecked.
    void SetUp() override
    {
        OutputCardTest::SetUp();
        screen = screenkit::listedScreen(SScreenGroupId(1));
        card = cardOf(4106, screen, {{0, 0, 1920, 1080}});
        ASSERT_TRUE(screen && card);
    }
    // The screen shows `layers`; the card goes through one cycle of the frame builder.
    void cycle(const std::vector<SOGLayerInfoData>& layers)
    {
        // The order matters: the inputs are collected from the layers, then it is decided whether
        // old and new ones fit together, and only then are the channels given out.
        setLayers(*screen->getLayer(), layers);
        card->calAllInputParams();
        card->CalLayerAndInputUnderLoad();
        card->CalLayerAndInputFadeinFadeoutVideoChannel();
    }
    // The occupied channels of a map.
    static std::map<uint8_t, tagSBoardPort> occupied(const COutputBoardSimulator::ChannelMap& map)
    {
        // An input that spans several channels is entered only under its first one, so a 4K input
        // in channels 0 to 3 counts once.
        std::map<uint8_t, tagSBoardPort> used;
        for (const auto& [ch, port] : map) {
            if (port.isValid()) {
                used[ch] = port;
            }
        }
        return used;
    }

    std::shared_ptr<COutputGroup> screen;
    CNetportOrFiberBoardSimulator* card = nullptr;
};

TEST_F(OutputCardLayers, InputsAreListedByClassOnceEach)
{
    // Input 0 is in two layers but only once in the list, while both layers count towards the
    // five. The list runs 4K, dual-link, HD, and keeps the layer order within a class: 1 before 3.
    setLayers(*screen->getLayer(), {layer(0, kHd), layer(1, k4K), layer(2, kDualLink), layer(3, k4K), layer(0, kHd),
                                    layer(4, kHd, {-10, 0, 1920, 1080})});
    card->calAllInputParams();
    EXPECT_EQ(card->getInputVideoChannel(),
              (std::list<tagSBoardPort>{input(1, k4K), input(3, k4K), input(2, kDualLink), input(0, kHd)}));
    EXPECT_EQ(card->getLayerAndScalerParams().size(), 5U) << "a layer at x = -10 never counts";
}

TEST_F(OutputCardLayers, SixteenUnitsAtMost)
{
    // Four 4K inputs take 4 * 4 = 16 units, so the HD layer is left out although it needs just
    // one.
    cycle({layer(0, k4K), layer(1, k4K), layer(2, k4K), layer(3, k4K), layer(4, kHd)});
    EXPECT_EQ(card->getLayerAndScalerParams().size(), 4U);
    EXPECT_EQ(occupied(card->getlastInputPorts()).size(), 4U);
    // An HDBaseT input without its card counts as dual-link, as it is placed: two of them fit
    // beside three 4K inputs, the third would run out and is refused, and every layer taken in
    // gets its channels.
    cycle({layer(0, k4K), layer(1, k4K), layer(2, k4K), layer(5, kHDBaseT), layer(6, kHDBaseT), layer(7, kHDBaseT)});
    EXPECT_EQ(card->getLayerAndScalerParams().size(), 5U);
    const auto placed = occupied(card->getlastInputPorts());
    EXPECT_EQ(placed.size(), 5U);
    EXPECT_EQ(placed.count(12) + placed.count(14), 2U);
}

TEST_F(OutputCardLayers, PlacementWithAndWithoutFade)
{
    const tagSBoardPort a = input(0, kHd), b = input(1, k4K), c = input(2, kDualLink), e = input(4, k4K),
                        f = input(5, kHd), g = input(6, k4K), h = input(7, k4K), i = input(8, k4K);
    const auto la = layer(0, kHd), lb = layer(1, k4K), lc = layer(2, kDualLink), le = layer(4, k4K), lf = layer(5, kHd),
               lg = layer(6, k4K), lh = layer(7, k4K), li = layer(8, k4K);
    // last holds the current layers' channels only; fadeMap also keeps those of the step before
    // while they fade out. With fade off, or under load, the two agree.
    struct Step {
        const char* name;
        uint8_t fade;
        std::vector<SOGLayerInfoData> layers;
        int underLoad;
        std::map<uint8_t, tagSBoardPort> last;
        std::map<uint8_t, tagSBoardPort> fadeMap;
    };
    // The first step uses 4 + 2 + 1 = 7 units. The second adds e in channels 12 to 15 and f in 11,
    // as channel 0 is taken; the third finds channel 0 free and starts there. The fourth fills 12
    // units, and 12 + 8 = 20 in the fifth exceeds 16, so the old inputs give way and the new ones
    // start at channel 0.
    const Step steps[] = {
        {"fade off: afresh from channel 0", 0, {la, lb, lc}, 0, {{0, b}, {4, c}, {6, a}}, {{0, b}, {4, c}, {6, a}}},
        {"fade on, channel 0 in use: from the top",
         1,
         {le, lf},
         0,
         {{12, e}, {11, f}},
         {{0, b}, {4, c}, {6, a}, {12, e}, {11, f}}},
        {"fade on, channel 0 free: from the bottom around the old ones",
         1,
         {la},
         0,
         {{0, a}},
         {{0, a}, {12, e}, {11, f}}},
        {"fade off again", 0, {lb, le, lg}, 0, {{0, b}, {4, e}, {8, g}}, {{0, b}, {4, e}, {8, g}}},
        {"old 12 units and new 8: under load, afresh", 1, {lh, li}, 1, {{0, h}, {4, i}}, {{0, h}, {4, i}}},
    };
    // The steps share one card, and each starts from the channels the one before left, so they
    // cannot be reordered or run singly.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        screen->getFade()->SetFadeinFadeoutEnable(s.fade);
        setLayers(*screen->getLayer(), s.layers);
        card->calAllInputParams();
        EXPECT_EQ(card->CalLayerAndInputUnderLoad(), s.underLoad);
        EXPECT_EQ(screen->getFade()->GetUnderLoad(), s.underLoad);
        card->CalLayerAndInputFadeinFadeoutVideoChannel();
        EXPECT_EQ(occupied(card->getlastInputPorts()), s.last);
        EXPECT_EQ(occupied(card->getFadeInputPorts()), s.fadeMap);
    }
}

// ---- Scaler records.

TEST_F(OutputCardLayers, TwoCardsShareOneScaledLayer)
{
    auto* second = cardOf(4107, screen, {{1920, 0, 1920, 1080}});
    ASSERT_NE(second, nullptr);
    // The source is shown at twice its size across both cards, so each card covers 1920 / 2 = 960
    // source columns and 1080 / 2 = 540 rows.
    const SCanvasRect source{0, 0, 1920, 1080};
    const SCanvasRect shown{0, 0, 3840, 2160};
    tagSA2FSetScaler first;
    card->calScalerParamDetails(first, source, shown);
    tagSA2FSetScaler next;
    second->calScalerParamDetails(next, source, shown);
    struct Field {
        std::size_t offset;
        uint16_t first;
        uint16_t second;
    };
    // The first card crops 960 + 2 columns from 0. The second starts at source column 960 and
    // takes 8 more on its left: 960 - 8 = 952, width 968. Both crop 540 + 2 rows. The second
    // card's phase is its start in sixteenths, 960 * 16 = 15360, without the margin.
    const Field fields[] = {
        {tagSA2FSetScaler::kCropX, 0, 952},
        {tagSA2FSetScaler::kCropY, 0, 0},
        {tagSA2FSetScaler::kCropWidth, 962, 968},
        {tagSA2FSetScaler::kCropHeight, 542, 542},
        {tagSA2FSetScaler::kOutX, 0, 0},
        {tagSA2FSetScaler::kOutWidth, 1920, 1920},
        {tagSA2FSetScaler::kOutHeight, 1080, 1080},
        {tagSA2FSetScaler::kHPhaseRemainder, 0, 0},
        {tagSA2FSetScaler::kHPhaseSixteenths, 0, 15360},
        {tagSA2FSetScaler::kHPhaseSixteenthsRemainder, 0, 0},
        {tagSA2FSetScaler::kSourceWidth, 1920, 1920},
        {tagSA2FSetScaler::kLayerWidth, 3840, 3840},
        {tagSA2FSetScaler::kLayerHeight, 2160, 2160},
    };
    for (const Field& f : fields) {
        EXPECT_EQ(first.u16(f.offset), f.first) << "offset " << f.offset;
        EXPECT_EQ(next.u16(f.offset), f.second) << "offset " << f.offset;
    }
    EXPECT_EQ(first.u8(tagSA2FSetScaler::kScaling), 1);
    EXPECT_EQ(next.u8(tagSA2FSetScaler::kScaling), 1);
    EXPECT_EQ(first.u8(tagSA2FSetScaler::kLeftMargin), 0);
    EXPECT_EQ(next.u8(tagSA2FSetScaler::kLeftMargin), 1);
    EXPECT_EQ(next.u8(tagSA2FSetScaler::kLeftGap), 0) << "a margin of 8 leaves no gap";
}

TEST_F(OutputCardLayers, UnscaledLayerInsideTheCardIsCroppedOneToOne)
{
    tagSA2FSetScaler data;
    // Source and shown size are equal, so the crop is exactly 640 x 480, without the extra columns
    // and rows of the scaled case. The output position equals the layer's because the card's
    // canvas starts at 0, 0.
    card->calScalerParamDetails(data, {0, 0, 640, 480}, {100, 200, 640, 480});
    EXPECT_EQ(data.u8(tagSA2FSetScaler::kScaling), 0);
    EXPECT_EQ(data.u16(tagSA2FSetScaler::kCropWidth), 640);
    EXPECT_EQ(data.u16(tagSA2FSetScaler::kCropHeight), 480);
    EXPECT_EQ(data.u16(tagSA2FSetScaler::kOutX), 100);
    EXPECT_EQ(data.u16(tagSA2FSetScaler::kOutY), 200);
    EXPECT_EQ(data.u16(tagSA2FSetScaler::kHPhaseSixteenths), 0);
    EXPECT_EQ(data.u8(tagSA2FSetScaler::kLeftMargin), 0);
}

TEST_F(OutputCardLayers, LayersWithoutAChannelGetTheZeroRecordAndAreNotValid)
{
    // Inputs on no card: they hold no channel the card could take them from.
    cycle({layer(0, kHd), layer(1, kHd, {10, 10, 0, 100})});
    // A layer of width 0 is still taken in, unlike the one at x = -10 above.
    ASSERT_EQ(card->getLayerAndScalerParams().size(), 2U);
    EXPECT_TRUE(card->updateScalerParam());
    for (const auto& record : card->getLayerParamsForFpga()) {
        EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0; }));
    }
}

}  // namespace
