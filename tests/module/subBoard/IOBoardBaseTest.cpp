/*
 * Tests the port base class and the IO card base class: sub-port bookkeeping, port ordering and
 * lookup, how a board record turns into flags and host pushes, and two numeric helpers. The port
 * tests build a test card, hang ports and sub-ports on it, then check what the card's walk
 * returns. The record tests encode a record to bytes, feed it to updateSingle, and compare the
 * returned change flags, the card's state and the captured pushes. Each test builds its own
 * objects, so none depends on another having run.
 */
#include "module/base/detectAnswer/CDetectSubBoard.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/tagSBoardInfo.h"
#include "tests/support/BoardInfoPackets.h"
#include "tests/support/BoardTestKit.h"
#include "tests/support/CapturedPushes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using boardinfo::SRecord;
using boardkit::CTestCard;
using boardkit::CTestPort;
using boardkit::kTestBoardType;
using boardkit::kTestSlot;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A port that counts its inits.
class CCountingPort : public CTestPort {
public:
    using CTestPort::CTestPort;
    // Replaces the inherited init without calling it, so the count is the only effect.
    void init() override { ++inits; }
    int inits = 0;
};

// Creates the port through the card, so it is top-level and already initialised once. The same
// number serves as chip port and as index on the card, which makes creation order match index
// order when callers pass rising values.
CCountingPort* port(CTestCard& card, uint8_t idxOnBoard)
{
    auto* p =
        card.createPortSimulator<CCountingPort>(EVideoPortType{17}, SAllChipIdx(0), SFpgaChipPort(idxOnBoard), &card);
    p->setPortIdxToBoard(idxOnBoard);
    return p;
}

// The chip index defaults to 0; a test passes another value to show that such a record is ignored
// for audio.
std::vector<uint8_t> chip0Record(uint8_t capabilities, uint8_t chipIdx = 0)
{
    SRecord r;
    r.slot = kTestSlot;
    r.boardType = kTestBoardType;
    // Not in place: the base step (temperature, version) reports nothing.
    r.inPlace = false;
    r.chipIdx = chipIdx;
    r.capabilities = capabilities;
    return boardinfo::recordBytes(r);
}

}  // namespace

TEST(PortBase, SubPortIsAddedOnceAndOwnedByItsParent)
{
    CTestCard card(kTestSlot, kTestBoardType, BoardSet_Output, 1, nullptr);
    CCountingPort* fibre = port(card, 0);
    // Made with plain new rather than through the card, so it belongs to no list until addSubPort
    // takes it.
    auto* net = new CCountingPort(EVideoPortType{130}, SAllChipIdx(0), SFpgaChipPort(1), &card);
    EXPECT_TRUE(fibre->addSubPort(net));
    EXPECT_FALSE(fibre->addSubPort(net));
    EXPECT_THAT(fibre->getSubPorts(), ElementsAre(net));
    EXPECT_THAT(fibre->getSubPorts_ex<CCountingPort>(), ElementsAre(net));
    EXPECT_EQ(net->GetPortType(), 130);
    EXPECT_EQ(net->getBoard(), &card);
    EXPECT_TRUE(net->setPortIdxToBoard(7));
    // Setting the index it already has reports no change.
    EXPECT_FALSE(net->setPortIdxToBoard(7));
    // The port sits at chip port 1, so a match on 7 shows that equal compares the index on the
    // card.
    EXPECT_TRUE(net->equal(7));
}

TEST(PortBase, KeepsNoParameterFileOfItsOwn)
{
    CTestPort p(EVideoPortType{17}, SAllChipIdx(1), SFpgaChipPort(2), nullptr);
    EXPECT_EQ(p.name(), "CAbstractPortSimulator");
    // The qualified name bypasses virtual dispatch and tests the base implementation itself.
    EXPECT_TRUE(p.CAbstractPortSimulator::paramToJson().is_null());
    EXPECT_FALSE(p.loadParam());
    EXPECT_TRUE(p.saveParam().empty());
}

TEST(IOBoardBase, OrdersItsPortsAndTheirSubPortsByIndexOnTheCard)
{
    CTestCard card(kTestSlot, kTestBoardType, BoardSet_Output, 1, nullptr);
    CCountingPort* a = port(card, 1);
    CCountingPort* b = port(card, 2);
    auto* sub1 = new CCountingPort(EVideoPortType{130}, SAllChipIdx(0), SFpgaChipPort(0), &card);
    auto* sub2 = new CCountingPort(EVideoPortType{130}, SAllChipIdx(0), SFpgaChipPort(1), &card);
    sub1->setPortIdxToBoard(4);
    sub2->setPortIdxToBoard(3);
    // Top-level indexes 1 and 2 are already sorted, and the sub-ports are not attached yet, so
    // nothing moves.
    EXPECT_FALSE(card.updatePortsOrder());

    b->addSubPort(sub1);
    b->addSubPort(sub2);
    EXPECT_TRUE(card.updatePortsOrder());  // only the sub-ports were out of order
    EXPECT_THAT(b->getSubPorts(), ElementsAre(sub2, sub1));

    // Moving a from 1 to 5 puts it behind b, whose index is 2. The walk then gives b's sub-ports
    // (3, 4) in b's place, followed by a.
    a->setPortIdxToBoard(5);
    EXPECT_TRUE(card.updatePortsOrder());
    EXPECT_THAT(card.getPortSimulators<CAbstractPortSimulator*>(), ElementsAre(sub2, sub1, a));
    EXPECT_FALSE(card.updatePortsOrder());
}

TEST(IOBoardBase, WalkYieldsPlainPortsAndSubPortsInPlaceOfTheirParent)
{
    CTestCard card(kTestSlot, kTestBoardType, BoardSet_Output, 1, nullptr);
    CCountingPort* plain = port(card, 0);
    CCountingPort* fibre = port(card, 1);
    std::vector<CCountingPort*> nets;
    for (uint16_t i = 0; i < 3; ++i) {
        nets.push_back(new CCountingPort(EVideoPortType{130}, SAllChipIdx(1), SFpgaChipPort(i), &card));
        fibre->addSubPort(nets.back());
    }
    EXPECT_THAT(card.getPortSimulators<CAbstractPortSimulator*>(), ElementsAre(plain, nets[0], nets[1], nets[2]));

    // Creation initialised the two top-level ports once; the card's init reaches the walk's ports.
    EXPECT_EQ(plain->inits, 1);
    // The fibre port stays at one init because the walk yields its sub-ports instead of it.
    EXPECT_EQ(fibre->inits, 1);
    card.CIOBoardSimluator::init();
    EXPECT_EQ(plain->inits, 2);
    EXPECT_EQ(nets[0]->inits, 1);
    EXPECT_EQ(fibre->inits, 1);
}

// A fibre card: two fibre ports, each the parent of four net ports on the fibre port's chip.
TEST(IOBoardBase, FibrePortsAreFoundAmongTheTopLevelPortsAndNetPortsBelowThem)
{
    CTestCard card(kTestSlot, kTestBoardType, BoardSet_Output, 1, nullptr);
    std::vector<CFiberPortSimulator*> fibres;
    std::vector<CNetportSimulator*> nets;
    for (uint8_t chip = 0; chip < 2; ++chip) {
        // Global numbers start at 100 here, clear of the net ports' 0 to 7, so a lookup by global
        // number cannot confuse the two kinds.
        auto* fibre = card.createPortSimulator<CFiberPortSimulator>(SAllChipIdx(chip), SFpgaChipPort(0),
                                                                    SGlobalPort(100 + chip), chip);
        fibres.push_back(fibre);
        for (uint8_t i = 0; i < 4; ++i) {
            // Numbers run on across chips, so they equal the position in nets: chip 1, port 1
            // gives 1 * 4 + 1 = 5.
            const uint8_t global = static_cast<uint8_t>(chip * 4 + i);
            nets.push_back(new CNetportSimulator(SAllChipIdx(chip), SFpgaChipPort(i), SGlobalPort(global), global));
            ASSERT_TRUE(fibre->addSubPort(nets.back()));
        }
    }

    EXPECT_THAT(card.getPortSimulators<CFiberPortSimulator*>(), ElementsAre(fibres[0], fibres[1]));
    EXPECT_EQ(card.getPortSimulators<CNetportSimulator*>(), nets);
    // Two chips with four net ports each give 8; the two fibre ports are not counted.
    EXPECT_EQ(card.getPortSimulators<COutputPortSimulator*>().size(), 8u);
    // Chip 1, port 0 is both the second fibre port and its first net port: each lookup finds its own.
    EXPECT_EQ(card.getPortSimulator<CFiberPortSimulator*>(SAllChipIdx(1), SFpgaChipPort(0)), fibres[1]);
    EXPECT_EQ(card.getPortSimulator<CNetportSimulator*>(SAllChipIdx(1), SFpgaChipPort(0)), nets[4]);
    EXPECT_EQ(card.getPortSimulator<CNetportSimulator*>(SGlobalPort(5)), nets[5]);
}

struct AudioCase {
    const char* name;
    uint8_t chipIdx;
    uint8_t capabilities;
    bool audioIn;
    bool audioOut;
};

class AudioFlags : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioFlags, ComeFromTheFirstChipsRecord)
{
    CTestCard card(kTestSlot, kTestBoardType, BoardSet_Input, 1, nullptr);
    CapturedPushes pushes;
    // The record is built from a raw pointer and length, so the bytes stay in a named local until
    // updateSingle returns.
    const std::vector<uint8_t> bytes = chip0Record(GetParam().capabilities, GetParam().chipIdx);
    EXPECT_THAT(card.updateSingle(F2A::tagSBoardInfo(bytes.data(), bytes.size())), IsEmpty());
    EXPECT_EQ(card.getIsAudioIn(), GetParam().audioIn);
    EXPECT_EQ(card.getIsAudioOut(), GetParam().audioOut);
    EXPECT_THAT(pushes.names(), IsEmpty());
}

// 0x88 sets bits 7 and 3 and yields both flags, while 0x08 keeps bit 3 alone and yields input
// only, so bit 7 stands for output. With chip index 1 the same 0x88 leaves both flags false.
INSTANTIATE_TEST_SUITE_P(Capabilities, AudioFlags,
                         ::testing::Values(AudioCase{"InAndOut", 0, 0x88, true, true},
                                           AudioCase{"InOnly", 0, 0x08, true, false},
                                           AudioCase{"OtherChipChangesNothing", 1, 0x88, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// parser is what the card's video step is made to report, result is what updateSingle must return,
// and pushes holds one inner list of names per expected push.
struct VideoCase {
    const char* name;
    std::set<ESubBoardChangeFlag> parser;
    std::set<ESubBoardChangeFlag> result;
    std::vector<std::vector<std::string>> pushes;
};

class VideoChanges : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoChanges, AnnounceTheCardToTheHosts)
{
    CTestCard card(kTestSlot, kTestBoardType, BoardSet_Input, 1, nullptr);
    // Must be set before updateSingle, which picks these flags up. The record's capabilities are
    // 0, so no audio bit plays a part.
    card.videoFlags = GetParam().parser;
    CapturedPushes pushes;
    const std::vector<uint8_t> bytes = chip0Record(0);
    EXPECT_EQ(card.updateSingle(F2A::tagSBoardInfo(bytes.data(), bytes.size())), GetParam().result);
    EXPECT_EQ(pushes.names(), GetParam().pushes);
    for (const auto& call : pushes.objects()) {
        auto cards = std::dynamic_pointer_cast<CDetectSubBoard>(call.at(0));
        // Fatal on purpose: the next line dereferences the pointer.
        ASSERT_NE(cards, nullptr);
        EXPECT_EQ(cards->_getSubBoards(), (std::list<SBoard>{{kTestSlot, kTestBoardType}}));
    }
    // The flags must also be stored on the card, not just returned. Extra stored flags would go
    // unnoticed here.
    for (ESubBoardChangeFlag flag : GetParam().result) {
        EXPECT_EQ(card.getChangeFlags().count(flag), 1u);
    }
}

// A detailed flag such as Hdcp gains VideoInfo in the result, whereas AudioInfo comes back alone
// and goes out under a different push name. With no flags nothing is pushed, so the loop over
// pushes does not run.
INSTANTIATE_TEST_SUITE_P(
    Flags, VideoChanges,
    ::testing::Values(VideoCase{"DetailedChangeImpliesVideoInfo",
                                {SubBoardChange_Hdcp},
                                {SubBoardChange_VideoInfo, SubBoardChange_Hdcp},
                                {{"CUpload0002"}}},
                      VideoCase{"AudioInfo", {SubBoardChange_AudioInfo}, {SubBoardChange_AudioInfo}, {{"CUpload07d8"}}},
                      VideoCase{"Nothing", {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IOBoardBase, SampleRateHelpers)
{
    const uint8_t rate[] = {0x44, 0xAC, 0x00};
    // Lowest byte first: 0x44 + 0xAC * 256 = 68 + 44032 = 44100.
    EXPECT_EQ(CIOBoardSimluator::bytesToUIntLittleEndian(rate, 3), 44100u);
    // A length of zero gives 0, whatever the buffer holds.
    EXPECT_EQ(CIOBoardSimluator::bytesToUIntLittleEndian(rate, 0), 0u);
    const uint8_t four[] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(CIOBoardSimluator::bytesToUIntLittleEndian(four, 4), 0x04030201u);
    EXPECT_EQ(CIOBoardSimluator::roundToNearest(44149), 44100u);
    // Rounding is to the nearest hundred with halves going up: 44149 falls to 44100, 44150 rises
    // to 44200, and anything below 50 becomes 0.
    EXPECT_EQ(CIOBoardSimluator::roundToNearest(44150), 44200u);
    EXPECT_EQ(CIOBoardSimluator::roundToNearest(49), 0u);
}
