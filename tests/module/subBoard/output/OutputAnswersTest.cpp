// The output-card answers byte for byte: which cards each takes (the query's keys, a push twin's
// keys, board type 0xFF, the device's order), their records, the fibre-mode adjustments, and where
// a full buffer ends them with length and count agreeing.
#include "core/interface/CObjectFactory.h"
#include "core/interface/SDetect.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI1_3x4.h"
#include "module/subBoard/IO/output/detectAnswer/CNetportFiberAnswers.h"
#include "module/subBoard/IO/output/detectAnswer/COutputCardAnswers.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoard10GFiberx4Simulator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorFiberx4_10G.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorRJ45x20.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorRJ45x8.h"
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "tests/module/subBoard/output/NetportCardKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace netportkit;

namespace {

constexpr auto kRJ45x8 = static_cast<ESubBoardID>(0x8e);
constexpr auto kRJ45x20 = static_cast<ESubBoardID>(0x84);
constexpr auto kFiber = static_cast<ESubBoardID>(0x92);
constexpr auto kOldFiber = static_cast<ESubBoardID>(0x8f);
constexpr auto kHdmiOut = static_cast<ESubBoardID>(0xA0);

// Low byte first: the bytes A0 00 read as 0x00a0. at() throws on an answer that is too short, so a
// missing field fails the test instead of reading past the end.
uint16_t u16(const Bytes& b, std::size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
// The upper half is widened before the shift: a uint16_t would be promoted to int, where 0xABAB <<
// 16 does not fit.
uint32_t u32(const Bytes& b, std::size_t at)
{
    return u16(b, at) | (static_cast<uint32_t>(u16(b, at + 2)) << 16);
}
// The iterators are not checked, so at + n must not exceed b.size(). The tests assert an answer's
// full size before they cut records out of it.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n)
{
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Builds a request from a 22-byte head and four bytes per card: slot low byte, slot high byte,
// type, and a byte left at zero. The card count at byte 18 is a single byte, so a list must stay
// below 256. Two cards give 30 bytes, the second key at byte 26.
Bytes query(const std::vector<SBoard>& cards)
{
    Bytes bytes(22 + 4 * cards.size(), 0);
    bytes[18] = static_cast<uint8_t>(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        bytes[22 + 4 * i] = static_cast<uint8_t>(cards[i].slot);
        bytes[23 + 4 * i] = static_cast<uint8_t>(cards[i].slot >> 8);
        bytes[24 + 4 * i] = cards[i].type;
    }
    return bytes;
}

// Runs `detect` into a zero-filled buffer of `capacity` bytes, as its creator hands one over.
Bytes fillAnswer(CAbsDetect& detect, const Bytes& request, std::size_t capacity)
{
    // After the padding an empty request is a record of zeros, whose card count at byte 18 reads
    // 0.
    Bytes record = request;
    record.resize(8234, 0);
    SDetect view(record.data(), record.size());
    detect.setDetectData(&view);
    Bytes buffer(capacity, 0);
    detect.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    const uint32_t length = detect.doDetect();
    // Both pointers lead to locals of this function, while the detect object belongs to the caller
    // and may live on, as the push twin below does. They are taken back before the locals go away.
    detect.setAnswerData(nullptr, 0);
    detect.setDetectData(nullptr);
    EXPECT_LE(length, capacity);
    // A length above the capacity has already failed the expectation; the minimum keeps resize
    // from adding zeros nobody wrote.
    buffer.resize(std::min<std::size_t>(length, capacity));
    if (buffer.size() >= 8) {
        EXPECT_EQ(u32(buffer, 0), 0xABABABABu);
        EXPECT_EQ(u16(buffer, 6), length) << "the block length is what was written";
    }
    return buffer;
}

// Creates the answer by its registered name and runs it once. A fatal ASSERT cannot be used in a
// function that returns a value, so an unknown name is recorded as a failure and gives empty
// bytes.
Bytes detect(const std::string& name, const Bytes& request = {}, std::size_t capacity = 65000)
{
    auto answer = CObjectFactory::createSharedPtrObject<CAbsDetect>(name);
    EXPECT_NE(answer, nullptr) << name;
    return answer ? fillAnswer(*answer, request, capacity) : Bytes{};
}

// The helpers put cards in service and give them something to report: an information record for
// net-port cards, created ports for video cards. Each returns null when the card did not go into
// service, so a test has to check the pointer first.
class OutputAnswers : public NetportCardTest {
protected:
    // A fibre card with four fibres of ten net ports in output slot `position`.
    COutputBoardSimulatorFiberx4_10G* fibreCard(std::size_t position, uint8_t fibreLinks = 0x0F,
                                                uint8_t fibreStates = 0)
    {
        auto* c = putInService<COutputBoardSimulatorFiberx4_10G>(outputSlot(position), kFiber, BoardSet_Output);
        if (c != nullptr) {
            // 0xFFFFFFFFFF has 40 one bits, one for each of the 4 * 10 net ports, so all of them
            // start linked. fibreLinks has one bit per fibre, fibreStates two, fibre 0 lowest.
            const CRecord r(c->GetSlot(), kFiber, 0, c10fibre(4, 0xFFFFFFFFFFull, fibreLinks, fibreStates));
            c->updateVideoInfo(r.view());
        }
        return c;
    }
    COutputBoardSimulatorRJ45x8* rj45x8(std::size_t position, uint16_t links = 0x0F)
    {
        auto* c = putInService<COutputBoardSimulatorRJ45x8>(outputSlot(position), kRJ45x8, BoardSet_Output);
        if (c != nullptr) {
            const CRecord r(c->GetSlot(), kRJ45x8, 1, c10x8(8, links));
            c->updateVideoInfo(r.view());
        }
        return c;
    }
    // A video-output card with `ports` ports (port type 0xA0, card indexes 0, 1, ...).
    CVideoOutputBoardSimulator* videoCard(std::size_t position, std::size_t ports)
    {
        auto* c = putInService<CVideoOutputBoardSimulator>(outputSlot(position), kHdmiOut, BoardSet_Output);
        // With the null check in the loop condition, a card that did not go into service gets no
        // ports and the null is handed on.
        for (std::size_t i = 0; c != nullptr && i < ports; ++i) {
            c->createPortSimulator<CVideoOutputPortSimulator>(EVideoPortType{0xA0}, SAllChipIdx(0), SFpgaChipPort(i),
                                                              SGlobalPort(200 + i), static_cast<uint8_t>(i), c);
        }
        return c;
    }
};

}  // namespace

// With two state bits per fibre, 0b10011001 reads 01, 10, 01, 10 from the low end. State 01 shows
// as flags 0x03 and state 10 as 0x21, but only on fibres 0 and 1; on fibres 2 and 3 the output
// mode takes the place of the state.
TEST_F(OutputAnswers, A0ReportsFibrePortsWithTheModeInTheSecondHalf)
{
    // Fibres 0 and 2 in their first state, fibres 1 and 3 in their second.
    auto* c = fibreCard(2, 0x0F, 0b10011001);
    ASSERT_NE(c, nullptr);
    struct Case {
        uint8_t mode;
        std::vector<uint8_t> flags;  // byte 10 of the four records
    };
    // Fibres 2 and 3 differ in state yet agree in flags: mode 1 gives both 0x21, mode 2 both 0x03,
    // modes 0 and 3 both 0x01.
    for (const Case& k : {Case{0, {0x03, 0x21, 0x01, 0x01}}, Case{1, {0x03, 0x21, 0x21, 0x21}},
                          Case{2, {0x03, 0x21, 0x03, 0x03}}, Case{3, {0x03, 0x21, 0x01, 0x01}}}) {
        SCOPED_TRACE(int(k.mode));
        c->setFiberOutputMode(k.mode);
        const Bytes a = detect("CDetect00a0", query({{c->GetSlot(), kFiber}}));
        ASSERT_EQ(a.size(), 32u + 4 * 12);
        EXPECT_EQ(u16(a, 4), 0x00a0);
        EXPECT_EQ(u32(a, 8), 12u);
        EXPECT_EQ(u16(a, 12), 4);
        for (std::size_t p = 0; p < 4; ++p) {
            const Bytes record = slice(a, 32 + 12 * p, 12);
            // Byte 4 numbers the fibres from 8 on, so fibre 3 is 11; the net-port records of
            // 0x00a1 name their parent by the same number. Only byte 10 depends on the mode.
            const Bytes expected = {static_cast<uint8_t>(c->GetSlot()),
                                    static_cast<uint8_t>(c->GetSlot() >> 8),
                                    0x92,
                                    0,
                                    static_cast<uint8_t>(8 + p),
                                    0x81,
                                    static_cast<uint8_t>(p),
                                    0x82,
                                    10,
                                    0,
                                    k.flags[p],
                                    0};
            EXPECT_EQ(record, expected) << "record " << p;
        }
    }
}

TEST_F(OutputAnswers, A1ReportsNetportsWithBackupAndTheFibreModeOnPositionsTwentyOn)
{
    auto* rj = rj45x8(0, 0b0101);
    auto* fibre = fibreCard(2);
    ASSERT_TRUE(fibre && rj);
    rj->getNetports()[2]->SetOutputPortBackup({1});
    fibre->setFiberOutputMode(1);
    const Bytes a = detect("CDetect00a1", query({{fibre->GetSlot(), kFiber}, {rj->GetSlot(), kRJ45x8}}));
    // 8 ports of the RJ45 card and 4 * 10 of the fibre card make 48 records. The query names the
    // fibre card first, so a plain walk over its keys would put the records in the wrong order.
    ASSERT_EQ(u16(a, 12), 48);
    ASSERT_EQ(a.size(), 32u + 48 * 12);
    // The device's order: the RJ45 card in the first output slot comes first.
    const Bytes rj0 = slice(a, 32, 12);
    EXPECT_EQ(rj0, (Bytes{static_cast<uint8_t>(rj->GetSlot()), static_cast<uint8_t>(rj->GetSlot() >> 8), 0x8e, 0, 0, 0,
                          0, 0x82, 0, 1, 0x09, 0}));
    EXPECT_EQ(a[32 + 12 * 1 + 10], 0x00) << "port 1 down";
    EXPECT_EQ(a[32 + 12 * 2 + 10], 0x0B) << "port 2 linked, backup";
    const std::size_t fibreStart = 32 + 8 * 12;
    const Bytes f0 = slice(a, fibreStart, 12);
    EXPECT_EQ(f0, (Bytes{static_cast<uint8_t>(fibre->GetSlot()), static_cast<uint8_t>(fibre->GetSlot() >> 8), 0x92, 0,
                         8, 80, 0, 0x82, 0, 0, 0x09, 0}));
    EXPECT_EQ(a[fibreStart + 12 * 19 + 10], 0x09);
    // Positions count the net ports within the card: 19 is the last without the mode's bit, and
    // from 20 on 0x09 becomes 0x19. Position 39 lies on fibre 39 / 10 = 3, hence the parent number
    // 8 + 3 = 11.
    EXPECT_EQ(a[fibreStart + 12 * 20 + 10], 0x19) << "mode 1 sets bit 4 from position 20";
    EXPECT_EQ(a[fibreStart + 12 * 39 + 10], 0x19);
    EXPECT_EQ(a[fibreStart + 12 * 39 + 4], 11) << "the parent fibre's number";

    // Switching the same card from mode 1 to mode 2 shows that the flags follow the current mode:
    // bit 4 is gone, and 0x09 | 0x02 gives 0x0B.
    fibre->setFiberOutputMode(2);
    const Bytes b = detect("CDetect00a1", query({{fibre->GetSlot(), kFiber}}));
    EXPECT_EQ(b[32 + 12 * 20 + 10], 0x0B) << "mode 2 sets bit 1 and clears bit 4";
    EXPECT_EQ(b[32 + 12 * 0 + 10], 0x09);
}

// Type 0xFF matches by slot alone, but the records still carry the card's real type, 0x8e. A slot
// that holds an input card adds nothing and leaves a bare header with count 0.
TEST_F(OutputAnswers, A1AndA2TakeTypeFFAsTheCardInThatSlot)
{
    auto* rj = rj45x8(0);
    auto* input = putInService<CInputBoardSimulatorHDMI1_3x4>(4096 + 200, Board_HDMIx4In, BoardSet_Input);
    ASSERT_TRUE(rj && input);
    rj->getNetports()[1]->SetFobOrNobOutputPortArea({-5, 7, 100, 200});
    const Bytes a1 = detect("CDetect00a1", query({{rj->GetSlot(), static_cast<ESubBoardID>(0xFF)}}));
    EXPECT_EQ(u16(a1, 12), 8);
    const Bytes none = detect("CDetect00a1", query({{input->GetSlot(), static_cast<ESubBoardID>(0xFF)}}));
    EXPECT_EQ(none.size(), 32u);
    EXPECT_EQ(u16(none, 12), 0);

    const Bytes a2 = detect("CDetect00a2", query({{rj->GetSlot(), static_cast<ESubBoardID>(0xFF)}}));
    ASSERT_EQ(a2.size(), 32u + 8 * 24);
    EXPECT_EQ(u32(a2, 8), 24u);
    // Port 1's record starts at 32 + 24 = 56. Its area begins at byte 7, so x, y, width and height
    // lie unaligned at 7, 11, 15 and 19; x = -5 is stored as FB FF FF FF.
    const Bytes r1 = slice(a2, 32 + 24, 24);
    EXPECT_EQ(r1, (Bytes{static_cast<uint8_t>(rj->GetSlot()),
                         static_cast<uint8_t>(rj->GetSlot() >> 8),
                         0x8e,
                         0,
                         0,
                         1,
                         0,
                         0xFB,
                         0xFF,
                         0xFF,
                         0xFF,
                         7,
                         0,
                         0,
                         0,
                         100,
                         0,
                         0,
                         0,
                         200,
                         0,
                         0,
                         0,
                         0}));
}

// The query names no card, yet both fibre cards are listed: this answer goes by the device, not by
// keys. The RJ45 card, created inside the assertion below, must not add to the count of 2.
TEST_F(OutputAnswers, A5ListsEveryFibreCardBehindASixteenByteHeader)
{
    auto* first = fibreCard(1);
    auto* second = putInService<COutputBoard10GFiberx4Simulator>(outputSlot(3), kOldFiber, BoardSet_Output);
    ASSERT_TRUE(first && second && rj45x8(0));
    first->setFiberOutputMode(2);
    const Bytes a = detect("CDetect00a5", query({}));
    // The second card's record starts at 16 + 8 = 24. Byte 4 of a record is the output mode, which
    // was set on the first card only.
    ASSERT_EQ(a.size(), 16u + 2 * 8);
    EXPECT_EQ(u16(a, 4), 0x00a5);
    EXPECT_EQ(u32(a, 8), 8u);
    EXPECT_EQ(u16(a, 12), 2);
    EXPECT_EQ(slice(a, 16, 8),
              (Bytes{static_cast<uint8_t>(first->GetSlot()), static_cast<uint8_t>(first->GetSlot() >> 8), 0x92,
                     static_cast<uint8_t>(first->getBoardSetIdx()), 2, 0, 0, 0}));
    EXPECT_EQ(a[24 + 2], 0x8f);
    EXPECT_EQ(a[24 + 4], 0);
}

// Byte 8 of the header is the number of blocks: 0 without a key, 1 even when two keys are given.
// The preview card in second place leaves no trace.
TEST_F(OutputAnswers, F4WritesOneBlockForTheFirstKeyOnly)
{
    auto* rj = rj45x8(0);
    auto* preview = putInService<CPreviewBoardSimulator>(4300, static_cast<ESubBoardID>(0xC1), BoardSet_Preview);
    ASSERT_TRUE(rj && preview);
    const Bytes none = detect("CDetect00f4", query({}));
    EXPECT_EQ(none.size(), 32u);
    EXPECT_EQ(none[8], 0);

    // A card that has reported no counters: n = 0.
    const Bytes card =
        detect("CDetect00f4", query({{rj->GetSlot(), kRJ45x8}, {preview->GetSlot(), preview->GetBoardType()}}));
    ASSERT_EQ(card.size(), 32u + 12);
    EXPECT_EQ(card[8], 1);
    EXPECT_EQ(slice(card, 32, 12), (Bytes{static_cast<uint8_t>(rj->GetSlot()), static_cast<uint8_t>(rj->GetSlot() >> 8),
                                          0x8e, 0, 0, 12, 0, 0, 0, 0, 0, 0}));

    // A preview card always has sixteen entries; its empty table reads as zeros.
    const Bytes board = detect("CDetect00f4", query({{preview->GetSlot(), preview->GetBoardType()}}));
    // A block head of 12 bytes and 16 entries of 20 bytes make 332; the entries start at 32 + 12 =
    // 44.
    ASSERT_EQ(board.size(), 32u + 332);
    EXPECT_EQ(board[32 + 4], 16);
    EXPECT_EQ(u16(board, 32 + 5), 332);
    EXPECT_EQ(slice(board, 44, 320), Bytes(320, 0));
}

// Both cards are of one kind. While only the first has a fault, the kind is described from the
// second; once both have one, the kind drops out and the header stands alone.
TEST_F(OutputAnswers, Answer0064DescribesEachKindFromItsFirstFaultFreeCard)
{
    auto* faulty = rj45x8(0);
    auto* good = rj45x8(1);
    ASSERT_TRUE(faulty && good);
    faulty->addErrorCode(BoardError_FpgaLinkDown);
    Bytes a = detect("CDetect0064");
    EXPECT_EQ(u32(a, 8), 2u);
    ASSERT_EQ(a[12], 1);
    ASSERT_EQ(a.size(), 32u + 8 + 8 * 2);
    EXPECT_EQ(slice(a, 32, 8), (Bytes{0x8e, 8, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(slice(a, 40, 4), (Bytes{0x82, 0, 0x82, 1}));

    good->addErrorCode(BoardError_FpgaLinkDown);
    a = detect("CDetect0064");
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a[12], 0);
}

TEST_F(OutputAnswers, Answer006aListsMainPortsThenFibres)
{
    auto* rj = rj45x8(0, 0b10);
    ASSERT_NE(rj, nullptr);
    rj->getNetports()[1]->SetBright(512);
    rj->getNetports()[1]->SetFobOrNobOutputPortArea({3, 4, 5, 6});
    rj->getNetports()[7]->SetOutputPortBackup({1});
    auto* fibre = fibreCard(1, 0b0101);
    ASSERT_NE(fibre, nullptr);
    const Bytes a = detect("CDetect006a");
    // Seven main ports of the RJ45 card, ten of the fibre card (its first fibre), then four fibres.
    ASSERT_EQ(a.size(), 32u + 17 * 20 + 4 * 2);
    // Port 1's brightness 512 is 0x0200, low byte first, followed by its four 32-bit area fields.
    // Byte 0 is 0x03 for a linked port and 0x01 for one that is down. The fibre entries use the
    // same two values, so the link bits 0b0101 give 3, 1, 3, 1.
    EXPECT_EQ(slice(a, 32 + 20, 20), (Bytes{0x03, 0, 0x00, 0x02, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0}));
    EXPECT_EQ(a[32], 0x01);
    EXPECT_EQ(slice(a, 32 + 17 * 20, 8), (Bytes{0x03, 0, 0x01, 0, 0x03, 0, 0x01, 0}));
}

TEST_F(OutputAnswers, VideoOutputAnswersFollowTheDevicesOrder)
{
    auto* first = videoCard(0, 2);
    auto* second = videoCard(1, 1);
    ASSERT_TRUE(first && second);
    tagSVobEachSignalInfo signal;
    signal.bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    first->getPortSimulators<CVideoOutputPortSimulator*>()[1]->SetSignalInfo(signal);
    const Bytes a = detect("CDetect0090", query({{second->GetSlot(), kHdmiOut}, {first->GetSlot(), kHdmiOut}}));
    ASSERT_EQ(a.size(), 32u + 3 * 16);
    EXPECT_EQ(u32(a, 8), 16u);
    EXPECT_EQ(u16(a, 12), 3);
    EXPECT_EQ(u16(a, 32), first->GetSlot());
    EXPECT_EQ(slice(a, 48, 16),
              (Bytes{static_cast<uint8_t>(first->GetSlot()), static_cast<uint8_t>(first->GetSlot() >> 8), 0xA0, 0, 0xA0,
                     1, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0}));
    EXPECT_EQ(u16(a, 64), second->GetSlot());

    // 0x0096 takes the card's own slot over the stored record's, and a net-port card gives nothing.
    tagSAnsVobVideoEDIDData edid;
    edid.slot = 999;
    edid.edid.width = 3840;
    first->SetEDID(edid);
    auto* rj = rj45x8(2);
    ASSERT_NE(rj, nullptr);
    const Bytes e = detect("CDetect0096", query({{first->GetSlot(), kHdmiOut}}));
    ASSERT_EQ(e.size(), 32u + 272);
    EXPECT_EQ(u32(e, 8), 272u);
    EXPECT_EQ(u16(e, 32), first->GetSlot());
    EXPECT_EQ(u16(e, 32 + 8), 3840);
    EXPECT_EQ(u16(e, 32 + 6), 6000);
    EXPECT_EQ(detect("CDetect0096", query({{rj->GetSlot(), kRJ45x8}})).size(), 32u);

    // 0x0094 and a push twin with a key given twice.
    first->getPortSimulators<CVideoOutputPortSimulator*>()[0]->SetBright(1234);
    CUpload0094 push;
    // A push takes its keys from here, so the request given to fillAnswer can be empty. The
    // repeated key counts once: two records for the card's two ports, not four.
    push.setSubBoards({{first->GetSlot(), kHdmiOut}, {first->GetSlot(), kHdmiOut}});
    const Bytes b = fillAnswer(push, {}, 65000);
    ASSERT_EQ(u16(b, 12), 2);
    EXPECT_EQ(u16(b, 32 + 6), 1234);

    // 0x00f7: one record per card, a counter per port.
    first->getPortSimulators<CVideoOutputPortSimulator*>()[1]->setDispLockCnt(9);
    const Bytes l = detect("CDetect00f7", query({{first->GetSlot(), kHdmiOut}}));
    ASSERT_EQ(l.size(), 32u + 24);
    EXPECT_EQ(l[8], 1);
    EXPECT_EQ(u16(l, 32 + 4), 2);
    EXPECT_EQ(l[32 + 9], 9);
}

// A buffer too small for every record ends each answer where its records stop fitting, the
// header's length and count describing exactly what was written.
TEST_F(OutputAnswers, AFullBufferEndsTheAnswerWithMatchingCounts)
{
    auto* fibre = fibreCard(0);
    ASSERT_NE(fibre, nullptr);
    struct Case {
        const char* name;
        std::size_t capacity;
        std::size_t header;
        std::size_t record;
    };
    const Bytes key = query({{fibre->GetSlot(), kFiber}});
    // Each capacity leaves a rest smaller than one record: 61 - 32 = 29 bytes hold 2 records of
    // 12, 95 hold 7, and 73 hold 3 of 24. In the last case 7 bytes cannot take an 8-byte record,
    // so the header stands alone with count 0.
    for (const Case& k : {Case{"CDetect00a0", 32 + 2 * 12 + 5, 32, 12}, Case{"CDetect00a1", 32 + 7 * 12 + 11, 32, 12},
                          Case{"CDetect00a2", 32 + 3 * 24 + 1, 32, 24}, Case{"CDetect00a5", 16 + 7, 16, 8}}) {
        SCOPED_TRACE(k.name);
        const Bytes a = detect(k.name, key, k.capacity);
        // This holds only while the card has more to report than fits. Its 4 fibres, 40 net ports
        // and one card record exceed the expected 2, 7, 3 and 0.
        const std::size_t count = (k.capacity - k.header) / k.record;
        EXPECT_EQ(a.size(), k.header + count * k.record);
        EXPECT_EQ(u16(a, 12), count);
    }
}
