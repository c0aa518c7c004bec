// The state an input port keeps of its own: its signal class (by kind, and by address for the
// HDBaseT kind that follows its card's work mode), the active flag of a connector pair, enable,
// exchange index and speed level; and the phase adjustment a VGA port keeps in the card file.
#include "module/subBoard/IO/input/CPort2Sel1BoardBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortVGA.h"
#include "module/subBoard/IO/input/port/CVideoPortSelect.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/subBoard/input/InputCardKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using hostframe_test::LogCapture;
using inputkit::kSlot;
using nlohmann::json;

namespace {

constexpr ESubBoardID kHDBaseTCard = static_cast<ESubBoardID>(0x36);

// An HDBaseT input card whose work mode a test can put anywhere, also where no command can.
class CModeCard : public CPort2Sel1BoardBoardSimulator {
public:
    using CPort2Sel1BoardBoardSimulator::CPort2Sel1BoardBoardSimulator;
    void forceWorkMode(EHDBTInWorkMode mode) { m_hdbtInWorkMode = mode; }
};

class InputPortState : public inputkit::InputCardTest {
protected:
    // A card of class T with ports of `types` on chip 0 (chip port = list position), numbered.
    template <class T>
    T* cardWith(ESubBoardID type, const std::vector<EVideoPortType>& types, uint16_t slot = kSlot)
    {
        auto* card = putInService<T>(slot, type, BoardSet_Input);
        if (card == nullptr) {
            return nullptr;
        }
        for (std::size_t i = 0; i < types.size(); ++i) {
            card->CreateInputPortSimulator(types[i], SAllChipIdx(0), SFpgaChipPort(static_cast<uint16_t>(i)));
        }
        card->updateAllPortIdx();
        return card;
    }
    static CInputPortSimulator* port(CInputBoardSimulator& card, uint8_t idx)
    {
        return card.getPortSimulator<CInputPortSimulator*>(idx);
    }
    static std::vector<bool> activeFlags(CInputBoardSimulator& card)
    {
        std::vector<bool> flags;
        for (CInputPortSimulator* p : card.getPortSimulators<CInputPortSimulator*>()) {
            flags.push_back(p->getVideoSelectActive()->getSelectActiveFlag());
        }
        return flags;
    }
};

struct SKindCase {
    EVideoPortType type;
    bool fourK;
    bool dualLink;
    bool hd;
};

// Where a port address of the HDBaseT kind leads: no card, a card without the port, or the
// port on a card in a work mode.
struct SAddressCase {
    const char* name;
    bool card;
    bool port;
    EHDBTInWorkMode mode;
    bool fourK;
    bool dualLink;
    bool hd;
};

class SignalClassByAddress : public InputPortState, public ::testing::WithParamInterface<SAddressCase> {};

}  // namespace

TEST(InputPortSignalClass, FollowsThePortKind)
{
    const std::vector<SKindCase> cases = {{16, false, false, true}, {17, false, false, true}, {19, false, false, true},
                                          {20, false, false, true}, {21, true, false, false}, {22, false, true, false},
                                          {32, true, false, false}, {33, true, false, false}, {34, true, false, false},
                                          {35, true, false, false}, {36, false, false, true}, {41, false, false, true},
                                          {42, false, false, true}};
    for (const SKindCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(CInputPortSimulator::is4KSignal(c.type), c.fourK);
        EXPECT_EQ(CInputPortSimulator::isDLSignal(c.type), c.dualLink);
        EXPECT_EQ(CInputPortSimulator::isHDSignal(c.type), c.hd);
        // An address of a kind other than 42 needs no card.
        if (c.type != 42) {
            const tagSBoardPort address{kSlot, 0x11, 0, c.type};
            EXPECT_EQ(CInputPortSimulator::is4KSignal(address), c.fourK);
            EXPECT_EQ(CInputPortSimulator::isDLSignal(address), c.dualLink);
            EXPECT_EQ(CInputPortSimulator::isHDSignal(address), c.hd);
        }
    }
    EXPECT_TRUE(CInputPortSimulator::isHDSignal(tagSBoardPort{kSlot, 0x11, 0, 43}));
}

TEST_P(SignalClassByAddress, TheHDBaseTKindFollowsTheWorkModeOfItsCard)
{
    const SAddressCase& c = GetParam();
    if (c.card) {
        auto* card = cardWith<CModeCard>(kHDBaseTCard, {42});
        ASSERT_NE(card, nullptr);
        card->forceWorkMode(c.mode);
    }
    const tagSBoardPort address{kSlot, static_cast<uint8_t>(kHDBaseTCard), static_cast<uint8_t>(c.port ? 0 : 3), 42};
    EXPECT_EQ(CInputPortSimulator::is4KSignal(address), c.fourK);
    EXPECT_EQ(CInputPortSimulator::isDLSignal(address), c.dualLink);
    EXPECT_EQ(CInputPortSimulator::isHDSignal(address), c.hd);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignalClassByAddress,
                         ::testing::Values(SAddressCase{"NoCard", false, false, 0, false, true, false},
                                           SAddressCase{"NoPortOnTheCard", true, false, 2, false, true, false},
                                           SAddressCase{"Mode0", true, true, 0, false, true, false},
                                           SAddressCase{"Mode1", true, true, 1, false, false, true},
                                           SAddressCase{"Mode2", true, true, 2, true, false, false},
                                           SAddressCase{"Mode3", true, true, 3, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputPortState, OnAPairedCardTheDisplayPortAndKind41StartInactiveAndTheirPartnersActive)
{
    auto* card = cardWith<CPort2Sel1BoardBoardSimulator>(Board_3IN1In, {32, 33, 41, 17});
    ASSERT_NE(card, nullptr);
    for (CInputPortSimulator* p : card->getPortSimulators<CInputPortSimulator*>()) {
        p->init();
    }
    EXPECT_EQ(activeFlags(*card), (std::vector<bool>{true, false, false, true}));
    // Only the active port of a pair may be used.
    EXPECT_TRUE(port(*card, 0)->getPortValid());
    EXPECT_FALSE(port(*card, 1)->getPortValid());

    // On a card without pairs the kinds change nothing.
    auto* single = cardWith<CInputBoardSimulator>(Board_HDMIx4In, {33, 41}, kSlot + 1);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(activeFlags(*single), (std::vector<bool>{true, true}));
}

TEST_F(InputPortState, APairKeepsExactlyOneActivePort)
{
    auto* card = cardWith<CPort2Sel1BoardBoardSimulator>(Board_3IN1In, {17, 17});
    ASSERT_NE(card, nullptr);
    card->updatePortValid();
    CVideoPortSelect* first = port(*card, 0)->getVideoSelectActive();
    CVideoPortSelect* second = port(*card, 1)->getVideoSelectActive();

    EXPECT_TRUE(first->setSelectActiveFlag(false, true));
    EXPECT_EQ(activeFlags(*card), (std::vector<bool>{false, true}));
    EXPECT_FALSE(first->setSelectActiveFlag(false, true));
    // Without propagation the pair may stand inconsistent until it is checked.
    EXPECT_TRUE(second->setSelectActiveFlag(false, false));
    EXPECT_EQ(activeFlags(*card), (std::vector<bool>{false, false}));
    EXPECT_TRUE(second->checkSelectActiveFlag());
    EXPECT_EQ(activeFlags(*card), (std::vector<bool>{true, false}));

    // Both partners loaded with the same value end up opposite.
    EXPECT_TRUE(first->loadParamFormJson(json{{"video_select_active", false}}));
    EXPECT_TRUE(second->loadParamFormJson(json{{"video_select_active", true}}));
    first->loadParamFormJson(json{{"video_select_active", true}});
    second->loadParamFormJson(json{{"video_select_active", true}});
    EXPECT_EQ(activeFlags(*card), (std::vector<bool>{false, true}));

    // Only a boolean is taken.
    second->loadParamFormJson(json{{"video_select_active", 0}});
    second->loadParamFormJson(json{{"video_select_active", "false"}});
    EXPECT_TRUE(second->getSelectActiveFlag());
    json saved = json::object();
    EXPECT_TRUE(second->prarmToJson(saved));
    EXPECT_EQ(saved, (json{{"video_select_active", true}}));
}

TEST_F(InputPortState, EnableExchangeIndexAndSpeedLevel)
{
    auto* card = putInService<CInputBoardSimulator>(kSlot, Board_HDMIx4In, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    CInputPortSimulator* p = card->CreateInputPortSimulator(17, SAllChipIdx(0), SFpgaChipPort(0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getExchangeIdx(), 255) << "no exchange index before the card numbers its ports";
    p->setExchangeIdx(-1);
    EXPECT_EQ(p->getExchangeIdx(), 255);
    p->setExchangeIdx(6);
    EXPECT_EQ(p->getExchangeIdx(), 6);

    EXPECT_EQ(p->getProtEnable(), 1);
    EXPECT_FALSE(p->setPortEnable(true));
    EXPECT_TRUE(p->setPortEnable(false));
    EXPECT_EQ(p->getProtEnable(), 0);
    EXPECT_EQ(p->GetSpeedLevel(5), 0);
}

TEST_F(InputPortState, AVgaPortKeepsItsPhaseAdjustmentInTheCardFile)
{
    auto* card = cardWith<CInputBoardSimulator>(static_cast<ESubBoardID>(0x21), {19});
    ASSERT_NE(card, nullptr);
    auto* vga = dynamic_cast<CInputPortVGA*>(port(*card, 0));
    ASSERT_NE(vga, nullptr);

    F2A::SF2APhaseAdjust phase{1, 2, 3, 4, 5, 6, {7, 8}};
    {
        LogCapture log;
        EXPECT_TRUE(vga->setPhaseAdjustInfo(phase));
        // The two carried bytes count for nothing and are not stored with an unchanged record.
        F2A::SF2APhaseAdjust carried = phase;
        carried.reserved[0] = 99;
        EXPECT_FALSE(vga->setPhaseAdjustInfo(carried));
        EXPECT_EQ(log.count(spdlog::level::info, "modifyvga setvga type=1 m_type=0 row = 2 m_row =0"), 1u);
        EXPECT_EQ(log.count("modifyvga"), 1u);
    }
    F2A::SF2APhaseAdjust stored;
    EXPECT_TRUE(vga->getPhaseAdjustInfo(stored));
    EXPECT_EQ(stored.reserved[0], 7);

    json object = json::object();
    ASSERT_TRUE(vga->paramToJson(object));
    EXPECT_EQ(object["videoPhaseAdjust"],
              (json{{"type", 1}, {"rowPos", 2}, {"rowOffset", 3}, {"colPos", 4}, {"colOffset", 5}, {"phase", 6}}));
    EXPECT_TRUE(object.contains("videoEDID")) << "the input port's own keys come too";

    // An object without the key leaves the adjustment; a missing or non-number key loads as 0.
    EXPECT_TRUE(vga->loadParamFromJson(json{{"videoBrightColor", {{"videoBC_bright", 1}}}}));
    vga->getPhaseAdjustInfo(stored);
    EXPECT_EQ(stored.phase, 6);
    EXPECT_TRUE(vga->loadParamFromJson(json{{"videoPhaseAdjust", {{"phase", 12}, {"rowPos", "9"}}}}));
    vga->getPhaseAdjustInfo(stored);
    EXPECT_EQ((std::vector<int>{stored.type, stored.rowPos, stored.rowOffset, stored.colPos, stored.colOffset,
                                stored.phase, stored.reserved[0], stored.reserved[1]}),
              (std::vector<int>{0, 0, 0, 0, 0, 12, 0, 0}));
    // A number beyond a byte gives its low eight bits.
    vga->loadParamFromJson(json{{"videoPhaseAdjust", {{"phase", 0x1234}}}});
    vga->getPhaseAdjustInfo(stored);
    EXPECT_EQ(stored.phase, 0x34);
}
