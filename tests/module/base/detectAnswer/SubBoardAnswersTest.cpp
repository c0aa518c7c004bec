/*
 * Checks the answers about slots and cards byte by byte against a simulated device. A test puts
 * cards in service and gives them versions, temperatures or error codes, then runs an answer into
 * a zeroed buffer and compares header and records. Queries get their cards from a request record,
 * push twins from setSubBoards, and the slot list takes its rows from the slot table of the
 * device. The last test goes the whole way, from board information packets to the three answers a
 * host would ask for.
 */
#include "core/interface/CObjectFactory.h"
#include "module/base/detectAnswer/CDetect0062.h"
#include "module/base/detectAnswer/CDetect00f0.h"
#include "module/base/detectAnswer/CDetect00f1.h"
#include "module/base/detectAnswer/CUpload0062.h"
#include "module/base/detectAnswer/CUpload00f0.h"
#include "module/base/detectAnswer/CUpload00f1.h"
#include "module/base/detectAnswer/CUploadSubBoardManager.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/tagSBoardInfo.h"
#include "tests/support/BoardInfoPackets.h"
#include "tests/support/BoardTestKit.h"
#include "tests/support/CapturedPushes.h"
#include "tests/support/LogTap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <typeinfo>
#include <vector>

using boardkit::BoardModelTest;
using boardkit::COtherTestCard;
using boardkit::CTestCard;
using boardkit::kTestBoardType;
using ::testing::ElementsAre;

namespace {

// Reads the low byte first and throws if the answer is too short, so a missing field fails the
// test instead of reading past the end.
uint16_t le16(const std::vector<uint8_t>& b, std::size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
uint32_t le32(const std::vector<uint8_t>& b, std::size_t at)
{
    return le16(b, at) | (static_cast<uint32_t>(le16(b, at + 2)) << 16);
}

// The bytes an answer writes into a zeroed buffer of `capacity`, cut to the length it returned.
std::vector<uint8_t> answer(CAbsDetect& detect, std::size_t capacity = 1536)
{
    // Bytes the answer does not write stay zero, which lets the tests compare whole records, gaps
    // included.
    std::vector<uint8_t> buffer(capacity, 0);
    detect.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    const uint32_t length = detect.doDetect();
    // Takes the buffer back before it goes out of use. The request record is left alone here: the
    // caller sets it before the call and keeps it alive during it.
    detect.setAnswerData(nullptr, 0);
    EXPECT_LE(length, capacity);
    buffer.resize(length);
    return buffer;
}

// The request record of a query naming `cards`.
std::vector<uint8_t> request(uint16_t answerId, const std::vector<SBoard>& cards)
{
    // Four bytes per card from offset 22: the slot low byte first, the type, and one byte left at
    // zero. Slot 4000 (0x0FA0) is stored as 0xA0, 0x0F.
    std::vector<uint8_t> bytes(22 + 4 * cards.size(), 0);
    bytes[6] = static_cast<uint8_t>(answerId);
    bytes[7] = static_cast<uint8_t>(answerId >> 8);
    // The count is a single byte, so a list of more than 255 cards would wrap.
    bytes[18] = static_cast<uint8_t>(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        bytes[22 + 4 * i] = static_cast<uint8_t>(cards[i].slot);
        bytes[23 + 4 * i] = static_cast<uint8_t>(cards[i].slot >> 8);
        bytes[24 + 4 * i] = cards[i].type;
    }
    return bytes;
}

// The length must equal the bytes returned, header included. Count and kind are passed in
// separately, because an answer can state a count without carrying the records.
void expectHeader(const std::vector<uint8_t>& b, uint16_t id, uint32_t elementSize, uint8_t count, uint8_t kind)
{
    ASSERT_GE(b.size(), 32u);
    EXPECT_EQ(le32(b, 0), 0xABABABABu);
    EXPECT_EQ(le16(b, 4), id);
    EXPECT_EQ(le16(b, 6), b.size());
    EXPECT_EQ(le32(b, 8), elementSize);
    EXPECT_EQ(b[12], count);
    EXPECT_EQ(b[16], kind);
}

tagSEachFpgaVersion version(CSubBoardSimulator& card, uint8_t idx, uint8_t major, uint8_t minor)
{
    tagSEachFpgaVersion v;
    // The index among chips of the same type is asked from the card, so the card must already have
    // a chip at idx.
    const auto [type, same] = card.getSameTypeChipIdx(SAllChipIdx(idx));
    v.chipType = type;
    v.allChipIdx = idx;
    v.sameTypeChipIdx = same.value;
    v.upgradeStatus = 0x01;
    v.pcbVersion16 = 0x0203;
    v.pcbVersion = 2;
    v.majorVersion = major;
    v.minorVersion = minor;
    // The multi-byte values have different digits in each byte, so a swapped field or a wrong byte
    // order changes the record.
    v.programLengthHigh = 0x11223344;
    v.programLengthLow = 0x55;
    v.value32 = 0x66778899;
    v.value16b = 0xAABB;
    v.bytes5[0] = 0x03;
    v.bytes5[1] = 0x0C;
    v.bytes5[2] = 0x0D;
    // Sixteen characters, twice what the record has room for. The expected bytes end after
    // "v1.2.3-l".
    v.text = "v1.2.3-long-text";
    return v;
}

class SubBoardAnswers : public BoardModelTest {
protected:
    void SetUp() override
    {
        // Has to run first, since the lines below already need the device.
        BoardModelTest::SetUp();
        slots = device()->getSlotConfig()->GetBoardsIncludeInValid();
        ASSERT_GE(slots.size(), 3u);
        // Taken from the slot table of the device, so the tests do not depend on fixed slot
        // numbers for their cards.
        inputSlot = device()->getSlotConfig()->GetInputSlots().front();
        outputSlot = device()->getSlotConfig()->GetOutputSlots().front();
    }
    // The 12-byte record of `slot` in a 0x0062 answer.
    std::vector<uint8_t> slotRecord(const std::vector<uint8_t>& b, uint16_t slot)
    {
        // Looks for the slot number stored in the record instead of trusting its position. The
        // bound stops before a record that is not whole.
        for (std::size_t at = 32; at + 12 <= b.size(); at += 12) {
            if (le16(b, at + 2) == slot) {
                return {b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + 12)};
            }
        }
        ADD_FAILURE() << "no record for slot " << slot;
        // ADD_FAILURE does not stop the test, so callers still get twelve bytes they can index,
        // with a filler that is unlikely to match by chance.
        return std::vector<uint8_t>(12, 0xEE);
    }
    // Returns a reference into slots, so it is valid only while that list is unchanged. With
    // nothing to refer to for an unknown slot, it throws.
    const tagSEachBoardTypeAndIdx& tableEntry(uint16_t slot)
    {
        for (const auto& entry : slots) {
            if (entry.slot == slot) {
                return entry;
            }
        }
        throw std::runtime_error("slot not in the table");
    }

    std::list<tagSEachBoardTypeAndIdx> slots;
    uint16_t inputSlot = 0;
    uint16_t outputSlot = 0;
};

}  // namespace

TEST_F(SubBoardAnswers, SubBoardListHasOneRecordPerSlotOfTheProduct)
{
    CDetect0062 detect("CDetect0062");
    const std::vector<uint8_t> b = answer(detect);
    ASSERT_EQ(b.size(), 32 + 12 * slots.size());
    expectHeader(b, 0x0062, 12, static_cast<uint8_t>(slots.size()), 1);
    std::size_t at = 32;
    // The records follow the order of the slot table, and empty slots have theirs as well.
    for (const tagSEachBoardTypeAndIdx& entry : slots) {
        EXPECT_EQ(le16(b, at + 2), entry.slot);
        at += 12;
    }
    // An empty card slot: type 0, no error, no capability; flags and families from the table.
    const std::vector<uint8_t> empty = slotRecord(b, inputSlot);
    const tagSEachBoardTypeAndIdx& table = tableEntry(inputSlot);
    // The slot number is written low byte first. The values from the table stand at bytes 0, 1 and
    // 8, even though no card is present.
    EXPECT_THAT(empty, ElementsAre(table.boardSet, table.flags, inputSlot & 0xFF, inputSlot >> 8, 0, 0, 0, 0,
                                   table.slotKind, 0, 0, 0));
    // The front panel sits at its own position: valid, in its slot (flags 0x81, family 3, type 0xF8).
    EXPECT_THAT(slotRecord(b, 248), ElementsAre(3, 0x81, 248, 0, 0xF8, 0, 0, 0, 3, 0, 0, 0));
}

TEST_F(SubBoardAnswers, SubBoardListCarriesTheCardsTypeErrorAndCapabilities)
{
    CTestCard* card = putInService<CTestCard>(inputSlot, kTestBoardType, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    const std::vector<uint8_t> audio = [] {
        boardinfo::SRecord r;
        r.inPlace = false;
        r.capabilities = 0x88;
        return boardinfo::recordBytes(r);
    }();
    card->updateSingle(F2A::tagSBoardInfo(audio.data(), audio.size()));
    // Two codes are set so that the choice between them can be seen: the record has a single byte
    // for errors and takes the smaller code.
    card->addErrorCode(BoardError_Starting);
    card->addErrorCode(BoardError_SlotMismatch);
    auto* hdbt = putInService<CVideoOutputBoardSimulator>(outputSlot, static_cast<ESubBoardID>(0xA8), BoardSet_Output);
    ASSERT_NE(hdbt, nullptr);

    CUpload0062 detect;
    const std::vector<uint8_t> b = answer(detect);
    const std::vector<uint8_t> in = slotRecord(b, inputSlot);
    EXPECT_EQ(in[0], BoardSet_Input);
    // The mask picks out the two bits of interest, so the remaining flags of the slot do not
    // matter here.
    EXPECT_EQ(in[1] & 0x21, 0x21);  // valid card, wrong slot
    EXPECT_EQ(in[4], kTestBoardType);
    // This byte describes the slot, not the card, so it stays as the table has it when a card is
    // plugged in.
    EXPECT_EQ(in[8], tableEntry(inputSlot).slotKind);
    EXPECT_EQ(in[9], BoardError_SlotMismatch);  // the smallest code
    EXPECT_EQ(in[10], 0x0C);                    // audio in and out
    const std::vector<uint8_t> out = slotRecord(b, outputSlot);
    EXPECT_EQ(out[4], 0xA8);
    EXPECT_EQ(out[9], 0);
    // This card was given no board information, so its capability bit does not come from an update
    // as the audio bits of the input card do.
    EXPECT_EQ(out[10], 0x02);
}

// A card on its way up (code 8) is reported to the hosts but is no fault: only real faults are
// logged as errors, however often the list is pushed while the cards start.
TEST_F(SubBoardAnswers, SubBoardListLogsOnlyRealFaultsAsErrors)
{
    CTestCard* card = putInService<CTestCard>(inputSlot, kTestBoardType, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    struct Case {
        std::vector<EBoardErrorCode> codes;
        uint8_t reported;
        bool error;
    };
    // The third row sets two codes at once: 8 alone would be information, but 2 is smaller, is the
    // one reported and turns the line into an error. The row without codes shows that a healthy
    // card is logged as information too.
    const Case cases[] = {
        {{BoardError_Starting}, 8, false},
        {{BoardError_FpgaLinkDown}, 7, true},
        {{BoardError_Starting, BoardError_SlotUnsupported}, 2, true},
        {{}, 0, false},
    };
    for (const Case& c : cases) {
        // The same card serves all rows, so the codes of the row before have to be cleared first.
        // Otherwise a 7 left over from the second row would hide nothing in the third but would
        // show up in the fourth.
        for (EBoardErrorCode code : {BoardError_SlotUnsupported, BoardError_FpgaLinkDown, BoardError_Starting}) {
            card->removeErrorCode(code);
        }
        for (EBoardErrorCode code : c.codes) {
            card->addErrorCode(code);
        }
        // A fresh capture per row, set up before the answer runs, so that the counts below concern
        // this row alone.
        LogTap::Capture log;
        CUpload0062 detect;
        EXPECT_EQ(slotRecord(answer(detect), inputSlot)[9], c.reported);
        // The spelling has to match the logged text exactly. The line is the same at both levels,
        // so each row checks that it appears at one and is absent from the other.
        const std::string line = fmt::format("doDetect() slot{} boardClass{} vaild", inputSlot, int{kTestBoardType});
        EXPECT_EQ(log.count(spdlog::level::err, line), c.error ? 1u : 0u) << int{c.reported};
        EXPECT_EQ(log.count(spdlog::level::info, line), c.error ? 0u : 1u) << int{c.reported};
    }
}

TEST_F(SubBoardAnswers, SubBoardListThatDoesNotFitIsTheHeaderAlone)
{
    CDetect0062 detect("CDetect0062");
    // One byte less than the full list needs. The records are left out altogether instead of being
    // cut after the last one that fits.
    const std::vector<uint8_t> b = answer(detect, 32 + 12 * slots.size() - 1);
    ASSERT_EQ(b.size(), 32u);
    // The count still states the number of slots although no record follows, so a reader has to go
    // by the length.
    expectHeader(b, 0x0062, 12, static_cast<uint8_t>(slots.size()), 1);
}

TEST_F(SubBoardAnswers, VersionsOfTheRequestedCardsEachOnce)
{
    CTestCard* card = putInService<CTestCard>(inputSlot, kTestBoardType, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->UpdateChipVersionInfo(version(*card, 0, 3, 4)));
    // Chips 0 and 2 get versions and chip 1 gets none, so the card is expected to report two
    // records, not three.
    ASSERT_TRUE(card->UpdateChipVersionInfo(version(*card, 2, 5, 6)));
    auto* blank = putInService<COtherTestCard>(outputSlot, static_cast<ESubBoardID>(0xE9), BoardSet_Output);
    ASSERT_NE(blank, nullptr);
    // Gives this card a chip but no version for it. It still counts as a requested card and gets a
    // block of its own.
    blank->InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA}});

    const SBoard key{inputSlot, kTestBoardType};
    // Names the first card twice and adds slot 4000, where no card sits. Neither the repeat nor
    // the absent card may produce a block.
    const std::vector<uint8_t> bytes =
        request(0x00F0, {key, {outputSlot, static_cast<ESubBoardID>(0xE9)}, key, {4000, kTestBoardType}});
    SDetect data(bytes.data(), bytes.size());
    CDetect00f0 detect("CDetect00f0");
    detect.setDetectData(&data);
    const std::vector<uint8_t> b = answer(detect);

    // The answer header, then a 32-byte block header with two 48-byte records for the first card,
    // and a block header alone for the second: 192 bytes.
    ASSERT_EQ(b.size(), 32u + 32 + 2 * 48 + 32);
    expectHeader(b, 0x00F0, 48, 2, 0);
    // The cards come in the device's order: the test card was put in service first.
    EXPECT_EQ(le16(b, 32), 32);
    EXPECT_EQ(le16(b, 34), inputSlot);
    EXPECT_EQ(b[36], kTestBoardType);
    EXPECT_EQ(b[38], 2);
    // The first record begins after both headers, at 32 + 32, and the next one 48 bytes later at
    // 112.
    const std::vector<uint8_t> chip0(b.begin() + 64, b.begin() + 112);
    const std::vector<uint8_t> expected = {BoardChipType_FPGA,
                                           0,
                                           0x01,
                                           0,
                                           0x03,
                                           0x02,
                                           2,
                                           3,
                                           4,
                                           0,
                                           0,
                                           0x44,
                                           0x33,
                                           0x22,
                                           0x11,
                                           0x55,
                                           0x99,
                                           0x88,
                                           0x77,
                                           0x66,
                                           0xBB,
                                           0xAA,
                                           0x01,
                                           0x0C,
                                           0x0D,
                                           0,
                                           0,
                                           0x01,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           'v',
                                           '1',
                                           '.',
                                           '2',
                                           '.',
                                           '3',
                                           '-',
                                           'l'};
    EXPECT_EQ(chip0, expected);
    EXPECT_EQ(b[112], BoardChipType_ARM);
    // Byte 7 of a record is the major version. The 5 given to chip 2 appears in the second record,
    // so the chip without a version left no gap.
    EXPECT_EQ(b[112 + 7], 5);
    // A card whose versions are all empty: a block without records.
    EXPECT_EQ(le16(b, 162), outputSlot);
    // The second block starts at 64 + 2 * 48 = 160, which puts its slot at 162 and its record
    // count at 166.
    EXPECT_EQ(b[166], 0);
}

TEST_F(SubBoardAnswers, VersionsOfNoPresentCardIsTheHeaderAlone)
{
    const std::vector<uint8_t> bytes = request(0x00F0, {{4000, kTestBoardType}});
    SDetect data(bytes.data(), bytes.size());
    CDetect00f0 detect("CDetect00f0");
    detect.setDetectData(&data);
    const std::vector<uint8_t> b = answer(detect);
    // A request that matches no card is still answered, with count 0, instead of giving length 0.
    ASSERT_EQ(b.size(), 32u);
    expectHeader(b, 0x00F0, 48, 0, 0);
}

TEST_F(SubBoardAnswers, TemperaturesLeaveOutCardsWithoutRecords)
{
    CTestCard* card = putInService<CTestCard>(inputSlot, kTestBoardType, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    tagSBoardTempChipInfo hot;
    hot.chipType = BoardChipType_FPGA;
    hot.allChipIdx = 1;
    hot.sameTypeChipIdx = 1;
    hot.flags = 0x1;
    // 2550 is 0x09F6, so the record carries 0xF6 and then 0x09.
    hot.temperature = 2550;
    ASSERT_TRUE(card->UpdateChipTempInfo(hot));
    // This card has no chips. Unlike in the version answer, where a card without records keeps an
    // empty block, it has to vanish from the temperature answer.
    auto* chipless = putInService<COtherTestCard>(outputSlot, static_cast<ESubBoardID>(0xE9), BoardSet_Output);
    ASSERT_NE(chipless, nullptr);

    CUpload00f1 push;
    push.setSubBoards({{outputSlot, static_cast<ESubBoardID>(0xE9)}, {inputSlot, kTestBoardType}});
    const std::vector<uint8_t> b = answer(push);
    // One block with three 16-byte records, 112 bytes in all. The card reports its three chips
    // although just one of them was given a reading.
    ASSERT_EQ(b.size(), 32u + 32 + 3 * 16);
    expectHeader(b, 0x00F1, 16, 1, 0);
    EXPECT_EQ(le16(b, 34), inputSlot);
    EXPECT_EQ(b[38], 3);
    // Chip 1 is the second record, at 64 + 16.
    const std::vector<uint8_t> second(b.begin() + 80, b.begin() + 96);
    EXPECT_EQ(second, (std::vector<uint8_t>{BoardChipType_FPGA, 1, 0x1, 0, 0xF6, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SubBoardAnswers, PushTwinsReportTheirCardsSortedWithoutRepeats)
{
    CUpload00f0 push;
    // The second {5, Board_HDMIx4In} is a repeat and goes. The two entries for slot 2 differ in
    // type, so both stay. The result is ordered by slot.
    EXPECT_TRUE(push.setSubBoards({{5, Board_HDMIx4In}, {2, Board_DVIx4In}, {5, Board_HDMIx4In}, {2, Board_Audio}}));
    const std::list<SBoard> expected{{2, Board_DVIx4In}, {2, Board_Audio}, {5, Board_HDMIx4In}};
    EXPECT_EQ(push._getSubBoards(), expected);

    // The answer itself takes the request's list as it stands.
    const std::vector<uint8_t> bytes = request(0x00F0, {{5, Board_HDMIx4In}, {2, Board_DVIx4In}, {5, Board_HDMIx4In}});
    SDetect data(bytes.data(), bytes.size());
    CDetect00f1 detect("CDetect00f1");
    detect.setDetectData(&data);
    // Order and repeat are kept as requested, so dropping doubles is left to the code that builds
    // the answer.
    EXPECT_EQ(detect._getSubBoards(),
              (std::list<SBoard>{{5, Board_HDMIx4In}, {2, Board_DVIx4In}, {5, Board_HDMIx4In}}));
}

TEST_F(SubBoardAnswers, CardPushForAnOutputCardCarriesListTemperaturesAndTheOutputPart)
{
    auto* card = putInService<CVideoOutputBoardSimulator>(outputSlot, Board_HDMIx4Out, BoardSet_Output);
    ASSERT_NE(card, nullptr);
    // A chip with a temperature, so that the temperature part has something to report.
    card->AddChipSimulator(SAllChipIdx(0), BoardChipType_FPGA, false);
    // The reading has to name an existing chip by type and by index within that type, so the chip
    // is added first and then asked for both.
    const auto [chipType, sameType] = card->getSameTypeChipIdx(SAllChipIdx(0));
    tagSBoardTempChipInfo temperature;
    temperature.chipType = static_cast<uint8_t>(chipType);
    temperature.sameTypeChipIdx = sameType.value;
    temperature.flags = 1;
    temperature.temperature = 4200;
    ASSERT_TRUE(card->UpdateChipTempInfo(temperature));
    CUploadSubBoardManager manager;
    // The same card is given twice. The parts below must hold it once, which shows that the
    // manager passes on a list without repeats.
    manager.setSubBoards({{outputSlot, Board_HDMIx4Out}, {outputSlot, Board_HDMIx4Out}});
    const CBaseFrame::FrameList frames = manager.fillFrame(true);
    std::vector<uint16_t> ids;
    std::vector<uint16_t> lengths;
    for (const auto& frame : frames) {
        const std::vector<uint8_t> bytes(frame->data.get(), frame->data.get() + frame->bufferSize);
        // Each frame starts with its own 32-byte header, and the answer behind it has another one
        // with the id at 4 and the length at 6. That is why the reads are at 36 and 38.
        ids.push_back(le16(bytes, 32 + 4));
        lengths.push_back(le16(bytes, 32 + 6));
    }
    // The output part: the card's net ports (none), then its output timing.
    EXPECT_THAT(ids, ElementsAre(0x0062, 0x00F1, 0x00A1, 0x0096));
    // The temperature part reports the cards of the push.
    EXPECT_EQ(manager.getTemperaturePart()->_getSubBoards(), (std::list<SBoard>{{outputSlot, Board_HDMIx4Out}}));
    // More than the bare header, so the temperature given above did reach the answer.
    EXPECT_GT(lengths[1], 32);
    // No net ports on this card: the part is sent all the same, as a header without records.
    EXPECT_EQ(lengths[2], 32);
    EXPECT_EQ(lengths[3], 32 + 272);
    // The card is an output card, so the input part gets nothing and adds no id to the list above.
    EXPECT_TRUE(manager.getInputBoardPart()->_getSubBoards().empty());
    EXPECT_EQ(manager.getOutBoardPart()->_getSubBoards(), (std::list<SBoard>{{outputSlot, Board_HDMIx4Out}}));
    // The order of the parts decides the order of the frames: slot list, temperatures, input,
    // output.
    EXPECT_THAT(manager.getSubPushObjs(), ElementsAre(manager.getSubBoardListPart(), manager.getTemperaturePart(),
                                                      manager.getInputBoardPart(), manager.getOutBoardPart()));
}

TEST(SubBoardAnswerRegistry, EveryNameCreatesItsClass)
{
    struct Entry {
        const char* name;
        const std::type_info& type;
    };
    for (const Entry& e :
         {Entry{"CDetect0062", typeid(CDetect0062)}, Entry{"CUpload0062", typeid(CUpload0062)},
          Entry{"CDetect00f0", typeid(CDetect00f0)}, Entry{"CDetect00f1", typeid(CDetect00f1)},
          Entry{"CUpload00f1", typeid(CUpload00f1)}, Entry{"CUploadSubBoardManager", typeid(CUploadSubBoardManager)}}) {
        auto object = CObjectFactory::createSharedPtrObject<CAbsDetect>(e.name);
        ASSERT_NE(object, nullptr) << e.name;
        // Compares the actual class of the object. CDetect and CUpload names stand side by side
        // here, and mixing up a pair would still give a valid pointer.
        EXPECT_EQ(typeid(*object), e.type) << e.name;
        EXPECT_EQ(object->getClassName(), e.name);
    }
}

TEST_F(SubBoardAnswers, SmallChassisReportedByTheFpgasIsAnsweredToTheHosts)
{
    // An HDMI input card with two FPGAs, as its FPGA reports it once a second.
    CapturedPushes pushes;
    // One record per FPGA, both for the same slot and board type. The versions differ, 2.9 and
    // 3.9, so the answers show whether the chips were kept apart.
    std::vector<CBoardInfoPacketBuilder::SRecord> records(2);
    for (uint8_t i = 0; i < 2; ++i) {
        records[i].slot = inputSlot;
        records[i].boardType = Board_HDMIx4In;
        records[i].chipIdx = i;
        records[i].chipType = BoardChipType_FPGA;
        records[i].majorVersion = static_cast<uint8_t>(2 + i);
        records[i].minorVersion = 9;
        records[i].temperature = i == 0 ? 0xC198 : 0xA7D0;
    }
    // The video FPGA reports its ports' data with its serial link up: a card with the link down
    // stays faulted and keeps no readings.
    records[0].extension.assign(560, 0);
    records[0].extension[12] = 1;
    // Four rounds of the same reports, one for each simulated second. The loop does not wait; the
    // rounds are simply delivered one after the other.
    for (int second = 0; second < 4; ++second) {
        std::list<std::shared_ptr<SFrameWrapper>> group;
        for (const auto& bytes : CBoardInfoPacketBuilder::burst(records)) {
            auto packet = std::make_shared<SFrameWrapper>();
            packet->setData(bytes.data(), bytes.size());
            group.push_back(packet);
        }
        // A whole burst is handed over in one call, as a single group of packets.
        device()->Frame0AUpdateData(group);
    }
    // Lets the deliveries set off by the updates finish before the answers are requested, so that
    // the checks do not depend on their timing.
    boardkit::drainHotPlugDeliveries();

    CDetect0062 list("CDetect0062");
    const std::vector<uint8_t> slotsAnswer = answer(list);
    const std::vector<uint8_t> card = slotRecord(slotsAnswer, inputSlot);
    EXPECT_EQ(card[0], BoardSet_Input);
    EXPECT_EQ(card[1] & 0x01, 0x01);
    EXPECT_EQ(card[4], Board_HDMIx4In);
    // No error code is left, so the card counts as healthy after the four rounds.
    EXPECT_EQ(card[9], 0);

    const std::vector<uint8_t> query = request(0x00F0, {{inputSlot, Board_HDMIx4In}});
    SDetect data(query.data(), query.size());
    CDetect00f0 versions("CDetect00f0");
    versions.setDetectData(&data);
    const std::vector<uint8_t> v = answer(versions);
    // One card with two chips: 32 + 32 + 2 * 48 = 160 bytes, with the chip records at 64 and 112.
    ASSERT_EQ(v.size(), 32u + 32 + 2 * 48);
    expectHeader(v, 0x00F0, 48, 1, 0);
    EXPECT_EQ(v[38], 2);
    EXPECT_EQ(v[64 + 7], 2);  // chip 0: major, minor
    EXPECT_EQ(v[64 + 8], 9);
    EXPECT_EQ(v[112 + 7], 3);  // chip 1

    CDetect00f1 temperatures("CDetect00f1");
    // Reuses the record built for the version query. The list of cards is what matters in it: the
    // answer below still carries 0x00F1, so its id does not come from the request.
    temperatures.setDetectData(&data);
    const std::vector<uint8_t> t = answer(temperatures);
    ASSERT_EQ(t.size(), 32u + 32 + 2 * 16);
    expectHeader(t, 0x00F1, 16, 1, 0);
    // The records are 16 bytes long here, with the flags at 2 and the temperature at 4. Chip 0
    // starts at 64 and chip 1 at 80.
    EXPECT_EQ(le16(t, 64 + 4), 2550);
    EXPECT_EQ(le16(t, 64 + 2), 0x1);
    EXPECT_EQ(le16(t, 80 + 4), 2706);
    // The two chips differ in their flags as well as in their readings, so the raw word of a chip
    // decides both fields.
    EXPECT_EQ(le16(t, 80 + 2), 0x3);
}
