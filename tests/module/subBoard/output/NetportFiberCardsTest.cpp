// The net-port and fibre cards as their chips' records make them: ports by chip and chip port,
// the information bytes, flag 12 only on a change, the link rules, refused short records, the
// numbering per output slot, the fibre mode and the card's file, and the firmware choices.
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoard10GFiberx4Simulator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorFiberx4_10G.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorRJ45x20.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorRJ45x8.h"
#include "tests/module/subBoard/output/NetportCardKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace netportkit;

namespace {

// Each code is used twice: cast to ESubBoardID when a card is put in service, and again as the
// type passed into the records built for it. A test has to use the same constant in both places.
constexpr uint8_t kRJ45x20 = 0x84;
constexpr uint8_t kRJ45x8 = 0x8e;
constexpr uint8_t kRJ45x8_5G = 0x91;
constexpr uint8_t k10GFiberx4 = 0x8f;
constexpr uint8_t kFiberx4_10G = 0x92;
constexpr uint8_t kFiberx4_2x5G = 0x96;

// A snapshot by value of one net port. It doesn't follow later records, so a test that wants the
// state after another record calls netportsOf again.
struct SNet {
    uint8_t chip;
    uint16_t chipPort;
    uint8_t cardIdx;
    uint16_t global;
    uint8_t infoFlag;
    uint8_t speed;
};

// Keeps the order of getNetports(), and the tests index the result by position. On the RJ45 x20
// card with both chips read, element 19 is chip 2, port 9.
std::vector<SNet> netportsOf(const CNetportOrFiberBoardSimulator& card)
{
    std::vector<SNet> out;
    for (CNetportSimulator* p : card.getNetports()) {
        const tagSFobNetportOrNobInfoData info = p->GetPortInfo();
        out.push_back({p->GetChipIdx().value, p->GetPortIdxToChip().value, p->GetPortIdxToBoard(),
                       p->GetGlobalPortIdx().getValue(), info.infoFlag, info.speed});
    }
    return out;
}

class NetportFiberCards : public NetportCardTest {
protected:
    // The default position 2 is the third output slot. The global numbers expected in these tests
    // leave 40 net ports and 4 fibres to a slot, so a card here starts at net port 2 * 40 = 80 and
    // fibre 2 * 4 = 8, while a card at position 0 starts at 0.
    template <class T>
    T* card(uint8_t type, std::size_t outputPosition = 2)
    {
        return putInService<T>(outputSlot(outputPosition), static_cast<ESubBoardID>(type), BoardSet_Output);
    }
    // A card of any of the six net-port and fibre types, as its own class.
    CNetportOrFiberBoardSimulator* anyCard(uint8_t type)
    {
        // The class has to match the type code, because the card is created as that class. An
        // unlisted code gives null, which callers catch with ASSERT_NE before they use the card.
        switch (type) {
            case kRJ45x20: return card<COutputBoardSimulatorRJ45x20>(type);
            case kRJ45x8: return card<COutputBoardSimulatorRJ45x8>(type);
            case kRJ45x8_5G: return card<COutputBoardSimulatorRJ45x8_5G>(type);
            case k10GFiberx4: return card<COutputBoard10GFiberx4Simulator>(type);
            case kFiberx4_10G: return card<COutputBoardSimulatorFiberx4_10G>(type);
            case kFiberx4_2x5G: return card<COutputBoardSimulatorFiberx4_2x5G>(type);
            default: return nullptr;
        }
    }
    // Hands the payload straight to updateVideoInfo and returns the change flags, so an empty set
    // means that the card reported no change or didn't take the record. With inPlace false the
    // record is built as one that the card must ignore.
    template <class T>
    std::set<ESubBoardChangeFlag> read(T& c, uint8_t type, uint8_t chip, Bytes payload, bool inPlace = true)
    {
        const CRecord r(c.GetSlot(), type, chip, std::move(payload), inPlace);
        return c.updateVideoInfo(r.view());
    }
    // The record as the card takes it from a report.
    template <class T>
    void report(T& c, uint8_t type, uint8_t chip, Bytes payload)
    {
        // Goes in through updateSingle instead of updateVideoInfo and returns nothing, so its
        // effect has to be read from the card. The test of saved settings uses this way in.
        const CRecord r(c.GetSlot(), type, chip, std::move(payload));
        c.updateSingle(r.view());
    }
    // Returns what checkFpgaPhyLink answers for this one record: 0 once the card counts as linked,
    // 7 while it doesn't. The card remembers the links of its other chips between calls.
    template <class T>
    uint8_t link(T& c, uint8_t type, uint8_t chip, Bytes payload)
    {
        const CRecord r(c.GetSlot(), type, chip, std::move(payload));
        return c.checkFpgaPhyLink(r.view());
    }
};

}  // namespace

TEST_F(NetportFiberCards, RJ45x20NumbersItsTwoA7sInTheThirdOutputSlot)
{
    auto* c = card<COutputBoardSimulatorRJ45x20>(kRJ45x20);
    ASSERT_NE(c, nullptr);
    // Ports 0 and 3 of chip 1 are linked, port 9 of chip 2 is linked with its second state.
    EXPECT_TRUE(has12(read(*c, kRJ45x20, 1, a7(10, 0b1001))));
    // Bit 9 in the link mask and again in the last argument sets both the link and the second
    // state of chip 2's port 9. That port then shows 0x01 + 0x40 = 0x41.
    EXPECT_TRUE(has12(read(*c, kRJ45x20, 2, a7(10, 1u << 9, 1, 1ull << 9))));
    const std::vector<SNet> ports = netportsOf(*c);
    ASSERT_EQ(ports.size(), 20u);
    for (const SNet& p : ports) {
        SCOPED_TRACE(testing::Message() << "chip " << int(p.chip) << " port " << p.chipPort);
        // Chips with ports count from 1 and carry ten ports each, so chip 2, port 9 is (2 - 1) *
        // 10 + 9 = 19 on the card and 80 + 19 = 99 globally.
        const uint8_t expectedIdx = static_cast<uint8_t>((p.chip - 1) * 10 + p.chipPort);
        EXPECT_EQ(p.cardIdx, expectedIdx);
        EXPECT_EQ(p.global, 80 + expectedIdx);
    }
    EXPECT_EQ(ports[0].infoFlag, 0x01);
    EXPECT_EQ(ports[1].infoFlag, 0x00);
    EXPECT_EQ(ports[3].infoFlag, 0x01);
    EXPECT_EQ(ports[19].infoFlag, 0x41);
    // The same records again change nothing.
    EXPECT_TRUE(read(*c, kRJ45x20, 1, a7(10, 0b1001)).empty());
    // Eleven ports on an A7: the record is not taken; chip 2's ports keep what they had.
    EXPECT_TRUE(read(*c, kRJ45x20, 2, a7(11, 0)).empty());
    EXPECT_EQ(netportsOf(*c)[19].infoFlag, 0x41);
}

TEST_F(NetportFiberCards, ShortRecordsAreRefusedWhole)
{
    struct Case {
        const char* name;
        uint8_t type;
        uint8_t chip;
        Bytes payload;
    };
    // The last argument of a7 and c10fibre sets the payload length. Those payloads otherwise ask
    // for a valid number of ports with link bits set, so the length is what gets them refused.
    const std::vector<Case> cases = {
        {"RJ45 x20 A7 of 294 bytes", kRJ45x20, 1, a7(10, 0x3FF, 1, 0, 294)},
        {"RJ45 x8 C10 of 31 bytes", kRJ45x8, 1, Bytes(31, 8)},
        {"RJ45 x8 5G of 455 bytes", kRJ45x8_5G, 0, c10fibre(8, 0xFF, 0, 0, 1, 0, 455)},
        {"fibre x4 10G of 455 bytes", kFiberx4_10G, 0, c10fibre(4, ~0ull, 0xF, 0, 1, 0, 455)},
        {"10G fibre x4 chip 1 of 294 bytes", k10GFiberx4, 1, Bytes(294, 4)},
        {"a header-only record", kRJ45x20, 1, Bytes{}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CNetportOrFiberBoardSimulator* c = anyCard(k.type);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(read(*c, k.type, k.chip, k.payload).empty());
        // An empty flag set alone wouldn't show that nothing was created, so both kinds of port
        // are counted as well. A fibre card would create the two kinds together.
        EXPECT_TRUE(c->getNetports().empty());
        EXPECT_TRUE(c->getPortSimulators<CFiberPortSimulator*>().empty());
        // Each case puts its card in the same output slot, so the lists are cut back to the back
        // board first. The back board has to stay, since without it no record would be read and
        // the refusals would prove nothing.
        device()->resetBoardListsForTesting({back});
    }
}

TEST_F(NetportFiberCards, RJ45x8TakesItsPortsFromChip1AtSpeed1)
{
    auto* c = card<COutputBoardSimulatorRJ45x8>(kRJ45x8, 0);
    ASSERT_NE(c, nullptr);
    // 0x00F0 sets bits 4 to 7, so ports 4 to 7 are linked and ports 0 to 3 are down. Position 0
    // makes the global number equal to the chip port.
    EXPECT_TRUE(has12(read(*c, kRJ45x8, 1, c10x8(8, 0x00F0))));
    EXPECT_TRUE(read(*c, kRJ45x8, 1, c10x8(8, 0x00F0)).empty());
    const std::vector<SNet> ports = netportsOf(*c);
    ASSERT_EQ(ports.size(), 8u);
    for (const SNet& p : ports) {
        EXPECT_EQ(p.chip, 1);
        EXPECT_EQ(p.speed, 1);
        EXPECT_EQ(p.infoFlag, p.chipPort >= 4 ? 1 : 0);
        EXPECT_EQ(p.global, p.chipPort);
    }
    // A record not in place, or of chip 2, is not the card's.
    EXPECT_TRUE(read(*c, kRJ45x8, 1, c10x8(8, 0), false).empty());
    EXPECT_TRUE(read(*c, kRJ45x8, 2, c10x8(8, 0)).empty());
}

TEST_F(NetportFiberCards, RJ45x8_5GTakesItsPortsFromChip0Only)
{
    auto* c = card<COutputBoardSimulatorRJ45x8_5G>(kRJ45x8_5G);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(read(*c, kRJ45x8_5G, 1, c10fibre(8, 0xFF, 0, 0)).empty());
    EXPECT_TRUE(c->getNetports().empty());
    // 0x81 sets bits 0 and 7, which links the first and the last port. The same card has just
    // ignored a record of chip 1 with all eight links set.
    EXPECT_TRUE(has12(read(*c, kRJ45x8_5G, 0, c10fibre(8, 0x81, 0, 0))));
    const std::vector<SNet> ports = netportsOf(*c);
    ASSERT_EQ(ports.size(), 8u);
    EXPECT_EQ(ports[0].infoFlag, 1);
    EXPECT_EQ(ports[1].infoFlag, 0);
    EXPECT_EQ(ports[7].infoFlag, 1);
    EXPECT_EQ(ports[0].global, 80);
    EXPECT_EQ(ports[7].global, 87);
    EXPECT_EQ(ports[7].speed, 1);
}

TEST_F(NetportFiberCards, LinkRulesPerCardASilentChipCountsZero)
{
    struct Step {
        uint8_t chip;
        uint8_t link;
    };
    struct Case {
        const char* name;
        uint8_t type;
        // The records are sent in this order to one card, and the result of the last one is what
        // counts. A chip left out of the list is the silent chip of that case.
        std::vector<Step> steps;
        bool linked;
    };
    // The value needed from chip 0 depends on the card: 3 is enough for the RJ45 x8 but not for
    // the RJ45 x20, which needs 7. On the fibre x4 10G card 1 is linked and 2 is not, so a value
    // that is merely not zero doesn't count as a link.
    const std::vector<Case> cases = {
        {"RJ45 x20 7,1,1", kRJ45x20, {{0, 7}, {1, 1}, {2, 1}}, true},
        {"RJ45 x20 3,1,1", kRJ45x20, {{0, 3}, {1, 1}, {2, 1}}, false},
        {"RJ45 x20 chip 2 silent", kRJ45x20, {{0, 7}, {1, 1}}, false},
        {"RJ45 x8 3,1", kRJ45x8, {{0, 3}, {1, 1}}, true},
        {"RJ45 x8 chip 1 silent", kRJ45x8, {{0, 3}}, false},
        {"RJ45 x8 5G 1", kRJ45x8_5G, {{0, 1}}, true},
        {"fibre x4 10G 1", kFiberx4_10G, {{0, 1}}, true},
        {"fibre x4 10G 2", kFiberx4_10G, {{0, 2}}, false},
        {"fibre 2x5G 1", kFiberx4_2x5G, {{0, 1}}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CNetportOrFiberBoardSimulator* c = anyCard(k.type);
        ASSERT_NE(c, nullptr);
        uint8_t result = 0;
        for (const Step& s : k.steps) {
            // The link value travels in a different payload by card. Chip 0 of the single-chip
            // cards in the table takes it as the fifth argument of c10fibre, while the chips of
            // the RJ45 x20 and x8 take it through a10.
            result = link(
                *c, k.type, s.chip,
                s.chip == 0 && k.type != kRJ45x20 && k.type != kRJ45x8 ? c10fibre(0, 0, 0, 0, s.link) : a10(s.link));
        }
        // Three views of the link have to agree: the return value, isNetportLinked() and the error
        // code. A change to the link rule that updates one of them without the others fails here.
        EXPECT_EQ(result, k.linked ? 0 : 7);
        EXPECT_EQ(c->isNetportLinked(), k.linked);
        EXPECT_EQ(c->getErrorCode().count(BoardError_FpgaLinkDown), k.linked ? 0u : 1u);
        device()->resetBoardListsForTesting({back});
    }
}

TEST_F(NetportFiberCards, Fiberx4_10GCreatesTheFibresItCountsWithTheirNetports)
{
    auto* c = card<COutputBoardSimulatorFiberx4_10G>(kFiberx4_10G);
    ASSERT_NE(c, nullptr);
    // Fibre 0 linked with state bits 0b10, fibre 1 down; net ports 0 and 12 linked, 12 in its second state.
    EXPECT_TRUE(has12(read(*c, kFiberx4_10G, 0, c10fibre(2, (1ull << 0) | (1ull << 12), 0b01, 0b10, 1, 1ull << 12))));
    const std::vector<CFiberPortSimulator*> fibres = c->getPortSimulators<CFiberPortSimulator*>();
    ASSERT_EQ(fibres.size(), 2u);
    // The second byte of kind is the number of net ports under the fibre, here 10. The flag 0x21
    // is the link 0x01 plus 0x20 for the upper of the fibre's two state bits.
    EXPECT_EQ(fibres[0]->GetPortInfo(), (tagSFobNetportOrNobInfoData{{0x82, 10}, 0, 0x21, 0}));
    EXPECT_EQ(fibres[1]->GetPortInfo(), (tagSFobNetportOrNobInfoData{{0x82, 10}, 0, 0x00, 0}));
    const std::vector<SNet> nets = netportsOf(*c);
    // Two fibres with ten net ports each make 20, and chip ports run on across the fibres, so net
    // port 12 is the third one of fibre 1.
    ASSERT_EQ(nets.size(), 20u);
    for (std::size_t m = 0; m < nets.size(); ++m) {
        EXPECT_EQ(nets[m].chip, 0);
        EXPECT_EQ(nets[m].chipPort, m);
        EXPECT_EQ(nets[m].global, 80 + m);
    }
    EXPECT_EQ(nets[0].infoFlag, 0x01);
    EXPECT_EQ(nets[12].infoFlag, 0x41);
    // Fibres have a numbering of their own, apart from the net ports: four to a slot, so the third
    // slot starts at 2 * 4 = 8.
    EXPECT_EQ(fibres[0]->GetGlobalPortIdx().getValue(), 8);
    EXPECT_EQ(fibres[1]->GetGlobalPortIdx().getValue(), 9);
    // Seven fibres are four.
    read(*c, kFiberx4_10G, 0, c10fibre(7, 0, 0, 0));
    // The count is cut to 4, and the two fibres that were there are joined by two more. That gives
    // 4 * 10 = 40 net ports, the last one numbered 80 + 39 = 119, and the last fibre is 8 + 3 =
    // 11.
    EXPECT_EQ(c->getPortSimulators<CFiberPortSimulator*>().size(), 4u);
    EXPECT_EQ(c->getNetports().size(), 40u);
    EXPECT_EQ(c->getNetports().back()->GetGlobalPortIdx().getValue(), 119);
    EXPECT_EQ(c->getPortSimulators<CFiberPortSimulator*>().back()->GetGlobalPortIdx().getValue(), 11);
}

TEST_F(NetportFiberCards, TenGFiberx4AlwaysHasFourFibresAndItsNetportsRepeatTheFibreBits)
{
    auto* c = card<COutputBoard10GFiberx4Simulator>(k10GFiberx4);
    ASSERT_NE(c, nullptr);
    // On this card a record of chip 0 brings no ports. They are created when chip 1 reports.
    EXPECT_TRUE(read(*c, k10GFiberx4, 0, a10(3)).empty());
    EXPECT_TRUE(c->getPortSimulators<CFiberPortSimulator*>().empty());
    // Fibre 1 in its first state, net port 11 linked.
    EXPECT_TRUE(has12(read(*c, k10GFiberx4, 1, chip1fibre(2, 1ull << 11, 0b0010, 0b0100))));
    const std::vector<CFiberPortSimulator*> fibres = c->getPortSimulators<CFiberPortSimulator*>();
    ASSERT_EQ(fibres.size(), 4u);
    EXPECT_EQ(fibres[1]->GetPortInfo(), (tagSFobNetportOrNobInfoData{{0x82, 10}, 0, 0x03, 0}));
    const std::vector<SNet> nets = netportsOf(*c);
    ASSERT_EQ(nets.size(), 40u);
    EXPECT_EQ(nets[11].chip, 1);
    // Net port 11 belongs to fibre 1 and adds its own link 0x01 to the fibre's state bit 0x02. Net
    // port 12 has the state bit alone: the link of the fibre isn't passed down. Net port 20
    // belongs to fibre 2 and gets neither.
    EXPECT_EQ(nets[11].infoFlag, 0x03);
    EXPECT_EQ(nets[12].infoFlag, 0x02);
    EXPECT_EQ(nets[20].infoFlag, 0x00);
}

TEST_F(NetportFiberCards, TwoBy5GCarriesTwoNetportsAFibreAtSpeed1)
{
    auto* c = card<COutputBoardSimulatorFiberx4_2x5G>(kFiberx4_2x5G);
    ASSERT_NE(c, nullptr);
    const std::set<ESubBoardChangeFlag> first = read(*c, kFiberx4_2x5G, 0, c10fibre(4, 0xFF, 0xF, 0));
    EXPECT_TRUE(first.count(SubBoardChange_VideoInfo) != 0);
    const std::vector<CFiberPortSimulator*> fibres = c->getPortSimulators<CFiberPortSimulator*>();
    ASSERT_EQ(fibres.size(), 4u);
    const std::vector<CNetportSimulator*> last = fibres[3]->getNetportSimulators();
    ASSERT_EQ(last.size(), 2u);
    // With two net ports to a fibre, fibre 3 starts at chip port 3 * 2 = 6.
    EXPECT_EQ(last[0]->GetPortIdxToChip().value, 6);
    EXPECT_EQ(last[1]->GetPortIdxToChip().value, 7);
    EXPECT_EQ(fibres[3]->GetPortInfo().kind[1], 2);
    for (const SNet& n : netportsOf(*c)) {
        EXPECT_EQ(n.speed, 1);
    }
    EXPECT_EQ(read(*c, kFiberx4_2x5G, 0, c10fibre(4, 0xFF, 0xF, 0)).count(SubBoardChange_VideoInfo), 0u);
}

TEST_F(NetportFiberCards, WithoutABackBoardNothingIsNumberedOrRead)
{
    auto* c = card<COutputBoardSimulatorFiberx4_10G>(kFiberx4_10G);
    ASSERT_NE(c, nullptr);
    // The list now holds the card but no back board. The record is well formed, so the missing
    // back board is what keeps the ports from being created and makes updateAllPortIdx() fail.
    device()->resetBoardListsForTesting({c});
    EXPECT_TRUE(read(*c, kFiberx4_10G, 0, c10fibre(2, 0, 0, 0)).empty());
    EXPECT_TRUE(c->getPortSimulators<CFiberPortSimulator*>().empty());
    EXPECT_FALSE(c->updateAllPortIdx());
}

TEST_F(NetportFiberCards, MainOutputsAndChipSelection)
{
    auto* fibre = card<COutputBoardSimulatorFiberx4_10G>(kFiberx4_10G, 0);
    ASSERT_NE(fibre, nullptr);
    EXPECT_TRUE(fibre->getMainOutputPortSimulators().empty());
    read(*fibre, kFiberx4_10G, 0, c10fibre(4, 0, 0, 0));
    const std::vector<COutputPortSimulator*> main = fibre->getMainOutputPortSimulators();
    // Four fibres give 40 net ports, but ten of them are main outputs here, with no port marked as
    // backup and the fibre mode not set by the test. Before the record there are no ports and the
    // list is empty.
    ASSERT_EQ(main.size(), 10u);
    EXPECT_EQ(main[9], fibre->getNetports()[9]);
    const auto groups = fibre->getChipSimulators(static_cast<BetweenArmAndFpga1>(101));
    EXPECT_EQ(groups.at(static_cast<BetweenArmAndFpga1>(101)).at(fibre->GetBoardType()),
              std::set<SAllChipIdx>{SAllChipIdx(0)});

    auto* rj = card<COutputBoardSimulatorRJ45x8>(kRJ45x8, 1);
    ASSERT_NE(rj, nullptr);
    read(*rj, kRJ45x8, 1, c10x8(3, 0));
    // Three ports exist and the middle one becomes a backup. The main outputs skip it and keep the
    // order of the others, which leaves ports 0 and 2.
    rj->getNetports()[1]->SetOutputPortBackup({1});
    const std::vector<COutputPortSimulator*> rjMain = rj->getMainOutputPortSimulators();
    EXPECT_EQ(rjMain, (std::vector<COutputPortSimulator*>{rj->getNetports()[0], rj->getNetports()[2]}));

    auto* twenty = card<COutputBoardSimulatorRJ45x20>(kRJ45x20, 2);
    ASSERT_NE(twenty, nullptr);
    // No record has been read, so the answer doesn't depend on ports. Each of the three kinds
    // selects chip 0 alone, although the net ports of this card sit on chips 1 and 2.
    for (uint8_t kind : {97, 101, 102}) {
        const auto g = twenty->getChipSimulators(static_cast<BetweenArmAndFpga1>(kind));
        EXPECT_EQ(g.at(static_cast<BetweenArmAndFpga1>(kind)),
                  (std::map<ESubBoardID, std::set<SAllChipIdx>>{{twenty->GetBoardType(), {SAllChipIdx(0)}}}));
    }
}

TEST_F(NetportFiberCards, FibreModeSetter)
{
    auto* c = card<COutputBoardSimulatorFiberx4_10G>(kFiberx4_10G);
    ASSERT_NE(c, nullptr);
    struct Step {
        uint8_t request;
        bool changed;
        uint8_t stored;
    };
    // Repeating a valid mode reports no change. The request 7 is stored as 0 and reports a change
    // both times, even when 0 is already stored, so the return value doesn't tell whether the
    // stored mode differs from before.
    for (const Step& s : {Step{2, true, 2}, Step{2, false, 2}, Step{7, true, 0}, Step{7, true, 0}, Step{3, true, 3}}) {
        SCOPED_TRACE(int(s.request));
        EXPECT_EQ(c->setFiberOutputMode(s.request), s.changed);
        EXPECT_EQ(c->getFirberOutPutMode(), s.stored);
    }
    c->init();
    EXPECT_EQ(c->getFirberOutPutMode(), 0);
}

TEST_F(NetportFiberCards, FibreCardFileKeepsModeAndEveryNetportAcrossALoad)
{
    auto* c = card<COutputBoardSimulatorFiberx4_10G>(kFiberx4_10G);
    ASSERT_NE(c, nullptr);
    read(*c, kFiberx4_10G, 0, c10fibre(4, 0, 0, 0));
    c->setFiberOutputMode(2);
    CNetportSimulator* seventh = c->getNetports()[7];
    seventh->SetOutputPortBackup({1});
    ASSERT_TRUE(seventh->SetComplexLayout(2, Bytes(20, 0x5A)));

    nlohmann::json saved;
    ASSERT_TRUE(c->paramToJson(saved));
    EXPECT_EQ(saved["outputBoardInfo"]["fibermode"], 2);
    ASSERT_TRUE(saved["outputBoardInfo"]["portInfo"].is_array());
    EXPECT_EQ(saved["outputBoardInfo"]["portInfo"].size(), 40u) << "one element per net port, none for the fibres";
    // Element 0 is a port that was never given a layout, and its connection list still has 1280
    // entries. The size in the file doesn't follow the number of cards in the layout.
    EXPECT_EQ(saved["outputBoardInfo"]["portInfo"][0]["netportComplexLayout"]["netportComplexLayout_connection"].size(),
              1280u);

    // The card and the port are both reset, so the values checked after the load can come from
    // nowhere but the JSON. The pointer to the port is used again afterwards, so the load has to
    // fill the existing ports.
    c->init();
    seventh->init();
    EXPECT_EQ(c->getFirberOutPutMode(), 0);
    EXPECT_TRUE(c->loadParamFromJson(saved));
    EXPECT_EQ(c->getFirberOutPutMode(), 2);
    EXPECT_EQ(seventh->GetBackup(), 1);
    EXPECT_EQ(seventh->getComplexLayout().rcvCardCnt, 2);

    // Another card's file changes neither the mode nor the ports.
    nlohmann::json other = saved;
    // The slot in the header is all that makes this another card's file, since the board type
    // stays the same. The file asks for mode 1, so a stored mode of 2 shows that the mismatch
    // stopped the load.
    other["outputBoardInfo"]["boardHeader"]["boardSlot"] = c->GetSlot() + 2;
    other["outputBoardInfo"]["fibermode"] = 1;
    c->loadParamFromJson(other);
    EXPECT_EQ(c->getFirberOutPutMode(), 2);
}

TEST_F(NetportFiberCards, RJ45CardFileHasOnePortInfoPerNetportWithoutAMode)
{
    auto* c = card<COutputBoardSimulatorRJ45x20>(kRJ45x20);
    ASSERT_NE(c, nullptr);
    read(*c, kRJ45x20, 1, a7(10, 0));
    nlohmann::json saved;
    c->paramToJson(saved);
    // One chip has reported and nothing is stored for the other, so there are ten entries and not
    // twenty.
    EXPECT_EQ(saved["outputBoardInfo"]["portInfo"].size(), 10u);
    EXPECT_FALSE(saved["outputBoardInfo"].contains("fibermode"));
    EXPECT_EQ(saved["outputBoardInfo"]["boardHeader"]["boardType"], kRJ45x20);
}

namespace {
// Sets no more than the board type in the header, which is the field that the choice of a pack
// goes by in the test below.
tagSFirmwarePack packOf(uint8_t boardType)
{
    tagSFirmwarePack pack;
    pack.header.boardType = static_cast<ESubBoardID>(boardType);
    return pack;
}
}  // namespace

TEST_F(NetportFiberCards, FibreFirmwareGoesByTheItemsBoardType)
{
    auto* ten = card<COutputBoardSimulatorFiberx4_10G>(kFiberx4_10G, 0);
    auto* five = card<COutputBoardSimulatorFiberx4_2x5G>(kFiberx4_2x5G, 1);
    auto* old = card<COutputBoard10GFiberx4Simulator>(k10GFiberx4, 2);
    ASSERT_TRUE(ten && five && old);
    for (uint8_t type : {0x92, 0x98, 0x99, 0x96, 0x97}) {
        EXPECT_TRUE(ten->isSupportUpgrade(static_cast<ESubBoardID>(type))) << int(type);
    }
    EXPECT_FALSE(ten->isSupportUpgrade(static_cast<ESubBoardID>(0x93)));
    EXPECT_FALSE(old->isSupportUpgrade(static_cast<ESubBoardID>(0x92)));
    EXPECT_TRUE(old->isSupportUpgrade(static_cast<ESubBoardID>(k10GFiberx4)));

    // Two packs passed their check for the card's FPGA; a third failed it.
    tagSFirmwarePack for92 = packOf(0x92);
    tagSFirmwarePack for96 = packOf(0x96);
    tagSFirmwarePack refused = packOf(0x96);
    CChipSimulator* fpga = five->GetChipSimluator(SAllChipIdx(0));
    ASSERT_NE(fpga, nullptr);
    // The refused pack has the right type and comes first, and a pack of the other type passed
    // before the right one. Choosing by type alone would give the refused pack, and choosing the
    // first that passed would give for92. Just for96 meets both conditions.
    fpga->SetChipFirmwarePackStatus(static_cast<EUnpackStatus>(4), &refused);
    fpga->SetChipFirmwarePackStatus(E_UnpackSuccess, &for92);
    fpga->SetChipFirmwarePackStatus(E_UnpackSuccess, &for96);

    SRkUpgradeProcessor item;
    item.slot = five->GetSlot();
    item.boardType = five->GetBoardType();
    item.chipType = BoardChipType_FPGA;
    item.sameTypeChipIdx = SSameTypeChipIdx(0);
    std::vector<CSubBoardSimulator::SUpgradeItem> none;
    tagSInterface iface;
    const auto items = five->creatChipUpgradeEvent(none, {item}, 1, iface, nullptr);
    ASSERT_EQ(items.size(), 1u);
    // Compares addresses: the chip keeps the pointers it was given, so the packs have to live as
    // long as the card may use them.
    EXPECT_EQ(items[0].pack, &for96);
    EXPECT_EQ(items[0].chip.allChipIdx, SAllChipIdx(0));

    // No pack for the named type passed its check: no upgrade of that chip.
    CChipSimulator* tenFpga = ten->GetChipSimluator(SAllChipIdx(0));
    ASSERT_NE(tenFpga, nullptr);
    // The card would accept type 0x96 by isSupportUpgrade, but the item names the card's own type.
    // A pack that passed its check is therefore not used for an item of another type.
    tenFpga->SetChipFirmwarePackStatus(E_UnpackSuccess, &for96);
    item.slot = ten->GetSlot();
    item.boardType = ten->GetBoardType();
    EXPECT_TRUE(ten->creatChipUpgradeEvent(none, {item}, 1, iface, nullptr).empty());
}

namespace {
void dropSave(const SStoreParamItem& /*request*/) {}
}  // namespace

// A card starts, and loads its file, at its first fault-free record, which may come from a chip
// without ports: net ports that later records create still get their saved settings.
TEST_F(NetportFiberCards, NetportsCreatedAfterTheCardStartedTakeTheirSavedSettings)
{
    // The hook is static and outlives this test's cards, so it is set back to null at the end.
    SStoreParamItem::setRequestHandOffForTesting(&dropSave);
    auto* first = card<COutputBoardSimulatorRJ45x20>(kRJ45x20);
    ASSERT_NE(first, nullptr);
    read(*first, kRJ45x20, 1, a7(10, 0));
    read(*first, kRJ45x20, 2, a7(10, 0));
    // Element 12 is chip 2, port 2. It is the one port marked in the file, and the checks below
    // look for it.
    first->getNetports()[12]->SetOutputPortBackup({1});
    const std::string path = first->saveParam();
    ASSERT_FALSE(path.empty());

    device()->resetBoardListsForTesting({back});
    auto* again = card<COutputBoardSimulatorRJ45x20>(kRJ45x20);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again, first);
    // The card starts while it has no ports, so there is nothing yet to give the loaded settings
    // to. They have to be kept until the two reports create the ports.
    again->startDone();
    ASSERT_TRUE(again->getNetports().empty());
    report(*again, kRJ45x20, 1, a7(10, 0));
    report(*again, kRJ45x20, 2, a7(10, 0));
    ASSERT_EQ(again->getNetports().size(), 20u);
    EXPECT_EQ(again->getNetports()[12]->GetBackup(), 1);
    EXPECT_EQ(again->getNetports()[11]->GetBackup(), 0);

    // The second chip's ports come first and are numbered from 0: each takes the settings stored
    // for its own port, the one ten higher (chip 2's port 2 is port 12), and no port shows what is
    // stored for a port of the first chip.
    device()->resetBoardListsForTesting({back});
    auto* swapped = card<COutputBoardSimulatorRJ45x20>(kRJ45x20);
    ASSERT_NE(swapped, nullptr);
    report(*swapped, kRJ45x20, 2, a7(10, 0));
    swapped->startDone();
    ASSERT_EQ(swapped->getNetports().size(), 10u);
    // Looks ports up by chip and chip port, since the index on the card shifts when the first
    // chip's ports arrive.
    const auto netport = [&](uint8_t chip, uint8_t chipPort) {
        return swapped->getPortSimulator<CNetportSimulator*>(SAllChipIdx(chip), SFpgaChipPort(chipPort));
    };
    for (uint8_t p = 0; p < 10; ++p) {
        ASSERT_NE(netport(2, p), nullptr);
        // While chip 1 is missing, chip 2's ports are numbered 0 to 9. The mark still shows on
        // chip port 2, stored as 12, so stored settings aren't matched by the current number.
        EXPECT_EQ(netport(2, p)->GetPortIdxToBoard(), p);
        EXPECT_EQ(netport(2, p)->GetBackup(), p == 2 ? 1 : 0) << int(p);
    }
    // A host marks the port numbered 5 now (chip 2's port 5, port 15 of the whole card); a save
    // meanwhile lists every port under its whole-card index: the first chip's stored entries, the
    // stored mark of port 12 and the new one of port 15.
    netport(2, 5)->SetOutputPortBackup({1});
    // Saves the card to JSON and returns the indexes marked as backup. Each call also checks for
    // 20 sorted entries, whether ten ports exist or all twenty do.
    const auto markedInSave = [&] {
        nlohmann::json saved;
        swapped->paramToJson(saved);
        std::vector<int> indexes;
        std::vector<int> marked;
        for (const nlohmann::json& entry : saved["outputBoardInfo"]["portInfo"]) {
            indexes.push_back(entry["port"]["port_portIdx"].get<int>());
            // An entry without the key counts as not marked.
            if (entry.value("netportBackup", 0) == 1) {
                marked.push_back(indexes.back());
            }
        }
        EXPECT_EQ(indexes.size(), 20u);
        EXPECT_TRUE(std::is_sorted(indexes.begin(), indexes.end()));
        return marked;
    };
    EXPECT_EQ(markedInSave(), (std::vector<int>{12, 15}));
    // The first chip's ports come: the second chip's move up by ten with their marks.
    report(*swapped, kRJ45x20, 1, a7(10, 0));
    const std::vector<CNetportSimulator*> ports = swapped->getNetports();
    ASSERT_EQ(ports.size(), 20u);
    for (CNetportSimulator* port : ports) {
        const uint8_t idx = port->GetPortIdxToBoard();
        // Marks tied to the current number would now sit on ports 2 and 5, which belong to chip 1.
        // They have to be on 12 and 15.
        EXPECT_EQ(port->GetBackup(), idx == 12 || idx == 15 ? 1 : 0) << int(idx);
    }
    EXPECT_EQ(netport(2, 5)->GetPortIdxToBoard(), 15);
    EXPECT_EQ(markedInSave(), (std::vector<int>{12, 15}));
    SStoreParamItem::setRequestHandOffForTesting(nullptr);
    std::error_code ec;
    // Removes the file so that it isn't left for a later card to load. The error code overload
    // reports a failure without throwing.
    std::filesystem::remove(path, ec);
}
