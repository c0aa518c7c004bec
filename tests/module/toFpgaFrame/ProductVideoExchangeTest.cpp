// Each product's video exchange: the back-board crossbar (0x11), the output-card exchange
// (0x03/02) and the screens' video-source composition (0x05).
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "productTypeConfig/Quillon/videoExchange/CArmToFpgaViedoExchange.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "support/ScreenTestKit.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

using namespace framekit;

namespace {

using hostframe_test::LogCapture;

uint16_t u16(const Bytes& f, std::size_t at)
{
    return static_cast<uint16_t>(f.at(at) | (f.at(at + 1) << 8));
}

// Crossbar entry n of a 0x11 frame: {valid, input slot, input lane, output, output lane}.
std::array<int, 5> crossbarEntry(const Bytes& f, std::size_t n)
{
    const std::size_t at = 47 + 8 * n;
    return {f.at(at), u16(f, at + 2), f.at(at + 4), u16(f, at + 5), f.at(at + 7)};
}

std::unique_ptr<CArmToFpgaViedoExchange> exchangeOf(EDeviceID id)
{
    auto& creators = CDifferenceTypeFactory::getConstructorMap1()[id];
    std::unique_ptr<IDifferenceTypeItem> item = creators.at("CArmToFpgaViedoExchange")(id);
    return std::unique_ptr<CArmToFpgaViedoExchange>(dynamic_cast<CArmToFpgaViedoExchange*>(item.release()));
}

constexpr EVideoPortType k4KPort = 21;
constexpr EVideoPortType kDualLinkPort = 22;
constexpr EVideoPortType kHdPort = 17;
constexpr EVideoPortType kHDBaseTPort = 42;

class ProductVideoExchange : public FrameModelTest {
protected:
    // An input card whose port i sits at index i on the card with exchange index exchange[i].
    CInputBoardSimulator* inputCard(uint16_t slot, uint8_t type, EVideoPortType portType,
                                    std::vector<int8_t> exchange = {0, 0, 0, 0})
    {
        auto* card = putInService<CInputBoardSimulator>(slot, static_cast<ESubBoardID>(type), BoardSet_Input);
        if (card == nullptr) {
            return nullptr;
        }
        for (std::size_t i = 0; i < exchange.size(); ++i) {
            CInputPortSimulator* port =
                card->CreateInputPortSimulator(portType, SAllChipIdx(0), SFpgaChipPort(static_cast<uint16_t>(i)));
            port->setPortIdxToBoard(static_cast<uint8_t>(i));
            port->setExchangeIdx(exchange[i]);
        }
        return card;
    }
    // The next case starts from the device as the test found it.
    void startOver()
    {
        TearDown();
        SetUp();
    }
    static tagSBoardPort address(const CInputBoardSimulator& card, uint8_t idx, EVideoPortType type)
    {
        return tagSBoardPort{card.GetSlot(), static_cast<uint8_t>(card.GetBoardType()), idx, type};
    }
    // An output card at `slot` whose video channels start the given inputs.
    COutputBoardSimulator* outputCard(uint16_t slot, std::map<uint8_t, tagSBoardPort> inputs = {})
    {
        auto* card = netportCard(slot, {{0, 0}});
        if (card != nullptr) {
            card->setFadeInputPortsForTesting(inputs);
        }
        return card;
    }
};

}  // namespace

TEST_F(ProductVideoExchange, EmptyCrossbarOfEachProduct)
{
    ASSERT_NE(backBoard(), nullptr);
    struct Case {
        EDeviceID id;
        std::vector<int> chips;  // one frame per switch chip
        std::size_t count;
        // A sample of the empty table: entry n names (output, lane) in frame `frame`.
        std::size_t frame;
        std::size_t n;
        int output;
        int lane;
    };
    const Case cases[] = {
        {EDeviceID::Quillon, {0, 1}, 160, 1, 9, 4098, 9},
        {EDeviceID::Tessel, {0}, 160, 0, 17, 4118, 1},
        {EDeviceID::Larkin, {1}, 80, 0, 79, 4110, 15},
        // The back board's geometry: four groups of four lanes per output slot, groups 40 to 79.
        {EDeviceID::Moraine, {0}, 160, 0, 5, 41, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        boardkit::CScopedDeviceId product(c.id);
        const std::vector<Bytes> frames = lanFrames(exchangeOf(c.id)->setVideoExchange_ex(CframeIntervalMs(100)));
        ASSERT_EQ(frames.size(), c.chips.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Bytes& f = frames[i];
            ASSERT_EQ(f.size(), 47 + 8 * c.count);
            EXPECT_EQ(u16(f, 1), 241);
            EXPECT_EQ(f[6], 0xF1);
            EXPECT_EQ(u16(f, 14), static_cast<int>(8 * c.count + 31));
            EXPECT_EQ(f[16], 0x11);
            EXPECT_EQ(f[24], c.chips[i]);
            // The back board's channel information 20, 260, 80, 1028 as far as it is copied.
            EXPECT_EQ(Bytes(f.begin() + 25, f.begin() + 36), (Bytes{20, 0, 4, 0, 0, 0, 0, 0, 80, 0, 4}));
            EXPECT_EQ(u16(f, 41), 1);
            EXPECT_EQ(f[46], static_cast<int>(c.count));
            for (std::size_t n = 0; n < c.count; ++n) {
                EXPECT_EQ(crossbarEntry(f, n)[0], 0) << n;
            }
        }
        const auto e = crossbarEntry(frames[c.frame], c.n);
        EXPECT_EQ((std::array<int, 2>{e[3], e[4]}), (std::array<int, 2>{c.output, c.lane}));
        // Only one chassis follows the caller's interval.
        EXPECT_EQ(frames[0][3], c.id == EDeviceID::Larkin ? 100 : 1);
    }
}

TEST_F(ProductVideoExchange, CrossbarFrameSizeAndRest)
{
    ASSERT_NE(backBoard(), nullptr);
    struct Case {
        EDeviceID id;
        std::size_t bytes;
        uint32_t interval;  // microseconds the queue rests after the frame
        uint32_t before;    // and before it
    };
    // Asked for 100 ms: only one chassis takes it.
    const Case cases[] = {
        {EDeviceID::Tessel, 1327, 1000, 0},
        {EDeviceID::Larkin, 687, 100000, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        boardkit::CScopedDeviceId product(c.id);
        const auto frames = exchangeOf(c.id)->setVideoExchange_ex(CframeIntervalMs(100));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(lanFrame(*frames.front()).size(), c.bytes);
        EXPECT_EQ(frames.front()->interval.getValue(), c.interval);
        EXPECT_EQ(frames.front()->previousInterval.getValue(), c.before);
    }
}

TEST_F(ProductVideoExchange, WithoutBackBoardNoFrameAndAnErrorLog)
{
    for (EDeviceID id : {EDeviceID::Quillon, EDeviceID::Tessel, EDeviceID::Larkin, EDeviceID::Moraine}) {
        SCOPED_TRACE(static_cast<int>(id));
        LogCapture log;
        EXPECT_TRUE(exchangeOf(id)->setVideoExchange_ex(CframeIntervalMs(1)).empty());
        EXPECT_EQ(log.count(spdlog::level::err, "setVideoExchange_ex"), 1u);
    }
}

TEST_F(ProductVideoExchange, QuillonSplitsA4KInputOverBothSwitchChips)
{
    boardkit::CScopedDeviceId product(EDeviceID::Quillon);
    ASSERT_NE(backBoard(), nullptr);
    auto* input = inputCard(4100, 0x24, k4KPort, {0, 1});
    ASSERT_NE(input, nullptr);
    auto* out = outputCard(4098, {{4, address(*input, 1, k4KPort)}});
    ASSERT_NE(out, nullptr);

    const std::vector<Bytes> frames =
        lanFrames(exchangeOf(EDeviceID::Quillon)->setVideoExchange_ex(CframeIntervalMs(1)));
    ASSERT_EQ(frames.size(), 2u);
    using E = std::array<int, 5>;
    EXPECT_EQ(crossbarEntry(frames[0], 10), (E{1, 4100, 4, 4098, 2}));
    EXPECT_EQ(crossbarEntry(frames[0], 11), (E{1, 4100, 5, 4098, 3}));
    EXPECT_EQ(crossbarEntry(frames[1], 10), (E{1, 4100, 6, 4098, 10}));
    EXPECT_EQ(crossbarEntry(frames[1], 11), (E{1, 4100, 7, 4098, 11}));
    EXPECT_EQ(crossbarEntry(frames[0], 12)[0], 0);

    // The card is told the lanes its channels 4-7 arrive on; the other channels stay empty.
    const auto data = out->getOutputExchangeDataForFpga().bytes;
    const uint8_t arrive[] = {2, 3, 10, 11};
    for (uint8_t g = 0; g < 16; ++g) {
        const Bytes entry(data.begin() + 10 + 8 * g, data.begin() + 18 + 8 * g);
        if (g >= 4 && g < 8) {
            EXPECT_EQ(entry, (Bytes{1, g, arrive[g - 4], 0x04, 0x10, 0, 0, 0})) << int(g);
        } else {
            EXPECT_EQ(entry, Bytes(8, 0)) << int(g);
        }
    }
}

TEST_F(ProductVideoExchange, QuillonInputLanesByCardAndChannel)
{
    boardkit::CScopedDeviceId product(EDeviceID::Quillon);
    ASSERT_NE(backBoard(), nullptr);
    auto* hdmi = inputCard(4101, 0x38, kHdPort);
    auto* sdi = inputCard(4103, 0x16, kHdPort);
    ASSERT_TRUE(hdmi && sdi);
    // HD inputs: an odd channel lands on chip 1, an even one on chip 0.
    auto* out = outputCard(4096, {{3, address(*hdmi, 2, kHdPort)}, {6, address(*sdi, 3, kHdPort)}});
    ASSERT_NE(out, nullptr);
    const std::vector<Bytes> frames =
        lanFrames(exchangeOf(EDeviceID::Quillon)->setVideoExchange_ex(CframeIntervalMs(1)));
    ASSERT_EQ(frames.size(), 2u);
    using E = std::array<int, 5>;
    EXPECT_EQ(crossbarEntry(frames[1], 1), (E{1, 4101, 6, 4096, 9}));
    EXPECT_EQ(crossbarEntry(frames[0], 3), (E{1, 4103, 5, 4096, 3}));

    struct LaneCase {
        tagSBoardPort port;
        int occupy;
        int chip;
        int lane;
    };
    const LaneCase lanes[] = {
        {address(*sdi, 0, kHdPort), 0, 1, 6},
        {address(*sdi, 2, kHdPort), 0, 0, 4},
        {address(*hdmi, 1, kHdPort), 0, 1, 3},
        {tagSBoardPort{4101, 0x38, 4, kHdPort}, 0, 0, 0},  // a port index above 3
        {tagSBoardPort{4105, 0x24, 0, kHdPort}, 0, 0, 0},  // an HD input of another card
    };
    auto owner = exchangeOf(EDeviceID::Quillon);
    auto* quillon = dynamic_cast<Quillon::CArmToFpgaViedoExchange*>(owner.get());
    ASSERT_NE(quillon, nullptr);
    for (const LaneCase& c : lanes) {
        EXPECT_EQ(quillon->arrive2inputSerdes(c.port, c.occupy, c.chip), c.lane)
            << c.port.slot << " port " << int(c.port.portIdx);
    }
}

TEST_F(ProductVideoExchange, SingleChipProductsRouteEachInputClass)
{
    struct Case {
        const char* name;
        EDeviceID id;
        uint16_t outSlot;
        uint8_t inType;
        EVideoPortType portType;
        uint8_t workMode;
        uint8_t portIdx;
        uint8_t channel;
        std::size_t routed;  // entries that carry the input
        std::vector<std::pair<std::size_t, std::array<int, 5>>> entries;
    };
    const Case cases[] = {
        {"Tessel dual-link",
         EDeviceID::Tessel,
         4118,
         0x38,
         kDualLinkPort,
         0,
         0,
         6,
         2,
         {{22, {1, 4097, 0, 4118, 6}}, {23, {1, 4097, 1, 4118, 7}}}},
        {"Tessel 4K of exchange index 1",
         EDeviceID::Tessel,
         4116,
         0x24,
         k4KPort,
         0,
         1,
         0,
         4,
         {{0, {1, 4097, 4, 4116, 0}}, {3, {1, 4097, 7, 4116, 3}}}},
        {"Tessel output card outside its output slots", EDeviceID::Tessel, 4100, 0x38, kHdPort, 0, 0, 0, 0, {}},
        {"Larkin HDBaseT HD port 2",
         EDeviceID::Larkin,
         4104,
         0x36,
         kHDBaseTPort,
         1,
         2,
         5,
         1,
         {{21, {1, 4097, 4, 4104, 5}}}},
        {"Larkin HDBaseT HD port 0",
         EDeviceID::Larkin,
         4104,
         0x36,
         kHDBaseTPort,
         1,
         0,
         5,
         1,
         {{21, {1, 4097, 0, 4104, 5}}}},
        {"Larkin HDBaseT dual-link port 1",
         EDeviceID::Larkin,
         4102,
         0x36,
         kHDBaseTPort,
         0,
         1,
         2,
         2,
         {{2, {1, 4097, 1, 4102, 2}}, {3, {1, 4097, 3, 4102, 3}}}},
        {"Larkin HDBaseT of work mode 2 is 4K",
         EDeviceID::Larkin,
         4102,
         0x36,
         kHDBaseTPort,
         2,
         3,
         8,
         4,
         {{8, {1, 4097, 4, 4102, 8}}, {11, {1, 4097, 7, 4102, 11}}}},
        {"Moraine 4K in the first output slot",
         EDeviceID::Moraine,
         4106,
         0x24,
         k4KPort,
         0,
         1,
         4,
         4,
         {{4, {1, 1, 4, 41, 0}}, {7, {1, 1, 7, 41, 3}}}},
        {"Moraine HD in the next slot", EDeviceID::Moraine, 4107, 0x38, kHdPort, 0, 1, 6, 1, {{22, {1, 1, 1, 45, 2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boardkit::CScopedDeviceId product(c.id);
        ASSERT_NE(backBoard(), nullptr);
        auto* input = inputCard(4097, c.inType, c.portType, {0, 1, 0, 1});
        ASSERT_NE(input, nullptr);
        ASSERT_TRUE(c.workMode == 0 || input->setHDbaseTInWorkMode(c.workMode));
        auto* out = outputCard(c.outSlot, {{c.channel, address(*input, c.portIdx, c.portType)}});
        ASSERT_NE(out, nullptr);
        const std::vector<Bytes> frames = lanFrames(exchangeOf(c.id)->setVideoExchange_ex(CframeIntervalMs(1)));
        ASSERT_EQ(frames.size(), 1u);
        std::size_t routed = 0;
        for (std::size_t n = 0; n < frames[0][46]; ++n) {
            routed += crossbarEntry(frames[0], n)[0];
        }
        for (const auto& [n, entry] : c.entries) {
            EXPECT_EQ(crossbarEntry(frames[0], n), entry) << n;
        }
        EXPECT_EQ(routed, c.routed);
        startOver();
    }
}

TEST_F(ProductVideoExchange, OutputCardExchangeFrameCarriesTheCardsSerdesRecord)
{
    auto* alone = outputCard(4116);
    auto* shown = outputCard(4118);
    ASSERT_TRUE(alone && shown);
    auto screen = screenOf(3, {shown});
    alone->setSerdesMapping(4106, 3, 7);
    const std::list<SBoard> boards{shown->getBoardKey(), alone->getBoardKey()};

    struct Case {
        EDeviceID id;
        // Serdes entry 3 and entry 5 of the first card.
        Bytes entry3;
        Bytes entry5;
    };
    const Case cases[] = {
        // One switch chip: channel e on lane e whatever the mapping says.
        {EDeviceID::Tessel, {1, 3, 3, 0, 0, 0, 0, 0}, {1, 5, 5, 0, 0, 0, 0, 0}},
        {EDeviceID::Larkin, {1, 3, 3, 0, 0, 0, 0, 0}, {1, 5, 5, 0, 0, 0, 0, 0}},
        // Two switch chips: the card's own mapping; a channel without input is all zero.
        {EDeviceID::Quillon, {1, 3, 7, 0x0A, 0x10, 0, 0, 0}, Bytes(8, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        boardkit::CScopedDeviceId product(c.id);
        const std::vector<Bytes> frames = lanFrames(exchangeOf(c.id)->setInputOutputExchange_ex(boards));
        ASSERT_EQ(frames.size(), 2u);  // in the device's order, not the list's
        const Bytes& f = frames[0];
        ASSERT_EQ(f.size(), 160u);
        EXPECT_EQ(u16(f, 1), 4116);
        EXPECT_EQ((Bytes{f[0], f[3], f[4], f[5], f[6], f[7]}), (Bytes{1, 1, 1, 0, 0x84, 0}));
        EXPECT_EQ(u16(f, 14), 144);
        EXPECT_EQ((Bytes{f[16], f[17]}), (Bytes{0x03, 0x02}));
        EXPECT_EQ(Bytes(f.begin() + 18, f.begin() + 32), Bytes(14, 0));
        EXPECT_EQ(Bytes(f.begin() + 56, f.begin() + 64), c.entry3);
        EXPECT_EQ(Bytes(f.begin() + 72, f.begin() + 80), c.entry5);
        EXPECT_EQ(u16(frames[1], 1), 4118);
        EXPECT_EQ(frames[1][5], 3);
    }
}

TEST_F(ProductVideoExchange, SerdesMappingRefusesATargetPastTheSixteenChannels)
{
    boardkit::CScopedDeviceId product(EDeviceID::Quillon);
    auto* card = outputCard(4096);
    ASSERT_NE(card, nullptr);
    card->setSerdesMapping(4106, 15, 1);
    LogCapture log;
    card->setSerdesMapping(4106, 16, 0);
    EXPECT_EQ(log.count(spdlog::level::err, "setSerdesMapping out of array range, inputSlot:4106 target:16"), 1u);
    const auto data = card->getOutputExchangeDataForFpga().bytes;
    EXPECT_EQ(std::count(data.begin(), data.end(), 0), 138 - 5);  // {1, 15, 1, 0x0A, 0x10}
    card->clearSerdesMapping();
    const auto cleared = card->getOutputExchangeDataForFpga().bytes;
    EXPECT_EQ(std::count(cleared.begin(), cleared.end(), 0), 138);
}

TEST_F(ProductVideoExchange, CompositionListsEachScreensInputPortsPerSlot)
{
    auto* hdmi = inputCard(4099, 0x38, kHdPort);
    auto* mainInput = inputCard(240, 0xF0, kHdPort, {0});
    ASSERT_TRUE(hdmi && mainInput);
    auto* a1 = outputCard(4116);
    auto* a2 = outputCard(4118);
    auto* b = outputCard(4120);
    ASSERT_TRUE(a1 && a2 && b);
    a1->setInputVideoChannelForTesting({address(*hdmi, 2, kHdPort), tagSBoardPort{4099, 0x38, 9, kHdPort}});
    a2->setInputVideoChannelForTesting({address(*mainInput, 0, kHdPort)});
    b->setInputVideoChannelForTesting({address(*hdmi, 0, kHdPort)});
    auto first = screenOf(2, {a1, a2});
    auto second = screenOf(5, {b});
    const std::list<SBoard> boards{a1->getBoardKey(), a2->getBoardKey(), b->getBoardKey()};

    struct Case {
        EDeviceID id;
        std::size_t inputSlots;
    };
    for (const Case& c : {Case{EDeviceID::Quillon, 40}, Case{EDeviceID::Tessel, 40}, Case{EDeviceID::Larkin, 15},
                          Case{EDeviceID::Moraine, 20}}) {
        SCOPED_TRACE(static_cast<int>(c.id));
        // Two cards of one screen give it one frame.
        const std::vector<Bytes> frames = lanFrames(exchangeOf(c.id)->setGroupVideosrcComposition_ex(boards));
        ASSERT_EQ(frames.size(), 2u);
        for (const Bytes& f : frames) {
            ASSERT_EQ(f.size(), 27 + c.inputSlots);
            EXPECT_EQ(u16(f, 1), 241);
            EXPECT_EQ((Bytes{f[4], f[6], f[16], f[18], f[22]}),
                      (Bytes{1, 0xF1, 0x05, 1, static_cast<uint8_t>(3 + c.inputSlots)}));
            EXPECT_EQ(u16(f, 14), static_cast<int>(11 + c.inputSlots));
        }
        Bytes firstMasks(c.inputSlots, 0);
        firstMasks[3] = 0x04;
        Bytes secondMasks(c.inputSlots, 0);
        secondMasks[3] = 0x01;
        EXPECT_EQ((Bytes{frames[0][5], frames[0][26]}), (Bytes{2, 1}));
        EXPECT_EQ(Bytes(frames[0].begin() + 27, frames[0].end()), firstMasks);
        EXPECT_EQ((Bytes{frames[1][5], frames[1][26]}), (Bytes{5, 0}));
        EXPECT_EQ(Bytes(frames[1].begin() + 27, frames[1].end()), secondMasks);
    }
}

TEST_F(ProductVideoExchange, CompositionOfACardThatLeftItsScreen)
{
    auto* card = outputCard(4116);
    ASSERT_NE(card, nullptr);
    auto screen = screenOf(4, {card});
    for (COutputPortSimulator* port : card->getPortSimulators<COutputPortSimulator*>()) {
        screenkit::serveScreen(port, nullptr);
    }
    const std::list<SBoard> boards{card->getBoardKey()};
    struct Case {
        EDeviceID id;
        std::size_t frames;
    };
    // Two chassis still compose the screen the card served last; the others pass the card over.
    for (const Case& c : {Case{EDeviceID::Quillon, 1}, Case{EDeviceID::Moraine, 1}, Case{EDeviceID::Tessel, 0},
                          Case{EDeviceID::Larkin, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.id));
        const std::vector<Bytes> frames = lanFrames(exchangeOf(c.id)->setGroupVideosrcComposition_ex(boards));
        ASSERT_EQ(frames.size(), c.frames);
        if (!frames.empty()) {
            EXPECT_EQ(frames[0][5], 4);
        }
    }
}

TEST_F(ProductVideoExchange, CompositionPassesOverInputSlotsItDoesNotCover)
{
    auto* far = inputCard(4111, 0x38, kHdPort);
    auto* out = outputCard(4102);
    ASSERT_TRUE(far && out);
    out->setInputVideoChannelForTesting({address(*far, 1, kHdPort)});
    auto screen = screenOf(0, {out});
    struct Case {
        EDeviceID id;
        std::size_t errors;
        uint8_t mask;  // of slot index 15, where the product covers it
    };
    for (const Case& c : {Case{EDeviceID::Larkin, 1, 0}, Case{EDeviceID::Moraine, 0, 0x02}}) {
        SCOPED_TRACE(static_cast<int>(c.id));
        LogCapture log;
        const std::vector<Bytes> frames = lanFrames(exchangeOf(c.id)->setGroupVideosrcComposition_ex({screen}));
        ASSERT_EQ(frames.size(), 1u);
        Bytes masks(frames[0].size() - 27, 0);
        if (c.mask != 0) {
            masks[15] = c.mask;
        }
        EXPECT_EQ(Bytes(frames[0].begin() + 27, frames[0].end()), masks);
        EXPECT_EQ(log.count(spdlog::level::err, "slotIdx > IO_SUBBOARD_SLOT_CNT 15"), c.errors);
    }
}
