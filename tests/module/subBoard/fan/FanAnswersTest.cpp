// Answers 0x00F5 and 0x00F6, the fan settings command 200100 and the fan-board firmware upgrade.
#include "core/interface/CObjectFactory.h"
#include "core/interface/SDetect.h"
#include "module/base/upgrade/IFlashUpgradeLink.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/fan/CDetect00f5.h"
#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"
#include "module/subBoard/fan/CFanCtrlBoardSimulatorUpgrade.h"
#include "module/subBoard/fan/CUpload00f5.h"
#include "module/subBoard/fan/CUpload00f6.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/utils/CCrc32.h"
#include "support/ChipRecord.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/paramStore/CapturedSaves.h"
#include "tests/module/subBoard/fan/FanRecordKit.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"
#include "tests/support/CapturedPushes.h"
#include "tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using Bytes = std::vector<uint8_t>;
using boardkit::CScopedDeviceId;
using hostframe_test::le16;
using hostframe_test::le32;
using hostframe_test::LogCapture;

constexpr uint16_t kFan1 = 8192;
constexpr uint16_t kFan2 = 8193;

// The request record of a query naming `boards`: count at byte 18, entries from byte 22.
Bytes requestFor(const std::vector<SBoard>& boards)
{
    // The record is 22 fixed bytes plus 4 per board, so two boards make 30 bytes. The count is
    // cast to one byte at byte 18, which limits a request to 255 boards.
    Bytes request(22 + 4 * boards.size(), 0);
    request[18] = static_cast<uint8_t>(boards.size());
    for (std::size_t i = 0; i < boards.size(); ++i) {
        // Each entry holds the slot low byte first, then the type in one byte, and its fourth byte
        // stays zero. Slot 8193 (0x2001) of type 0xFB becomes 01 20 FB 00.
        request[22 + 4 * i] = static_cast<uint8_t>(boards[i].slot);
        request[23 + 4 * i] = static_cast<uint8_t>(boards[i].slot >> 8);
        request[24 + 4 * i] = static_cast<uint8_t>(boards[i].type);
    }
    return request;
}

// Runs one answer object against a 1536-byte buffer and returns just the bytes that doDetect()
// reports as its length. The queries pass a request record; the push classes are called with the
// empty default because they choose their boards themselves.
Bytes answerBytes(CAbsDetect& answer, const Bytes& request = {})
{
    Bytes buffer(1536, 0);
    SDetect detect(request.data(), request.size());
    answer.setDetectData(&detect);
    answer.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    const uint32_t length = answer.doDetect();
    // The answer object belongs to the caller and outlives this function, while detect is a local.
    // Its pointer is therefore withdrawn before returning.
    answer.setDetectData(nullptr);
    buffer.resize(length);
    // The header is checked only when a full 32 bytes came back: the marker, the answer's own id,
    // and the total length with the header included. A shorter answer is returned unchecked, so
    // callers should still test its size.
    if (length >= 32) {
        EXPECT_EQ(le32(buffer, 0), 0xABABABABu);
        EXPECT_EQ(le16(buffer, 4), answer.getAnswerId());
        EXPECT_EQ(le16(buffer, 6), length);
    }
    return buffer;
}

// The fields of one fan record that differ between fans and tests. A new member must also be
// filled in fanRecords() and in the expected lists, because the defaulted comparison covers each
// member.
struct SFanRecord {
    uint16_t slot;
    uint8_t type;
    uint8_t number;
    uint8_t valid;
    uint16_t speed;
    uint8_t mode;
    friend bool operator==(const SFanRecord&, const SFanRecord&) = default;
};

// Splits a fan answer into its 32-byte records, which start right after the 32-byte header. Four
// fans make 160 bytes. An incomplete tail is not read as a record.
std::vector<SFanRecord> fanRecords(const Bytes& answer)
{
    std::vector<SFanRecord> records;
    for (std::size_t at = 32; at + 32 <= answer.size(); at += 32) {
        // These two fields are expected to be the same for every fan, so they are checked here and
        // left out of SFanRecord.
        EXPECT_EQ(answer[at + 13], 0);
        EXPECT_EQ(le16(answer, at + 14), 4500);
        records.push_back({le16(answer, at), answer[at + 2], answer[at + 8], answer[at + 12], le16(answer, at + 21),
                           answer[at + 23]});
    }
    // The count in the header must match the records found by walking the bytes, so an answer that
    // is cut short or too long fails here even if the caller looks at one record only.
    EXPECT_EQ(le16(answer, 12), records.size());
    return records;
}

// (status, answer id) of the one standard answer.
int statusOf(const CBaseFrame::FrameList& answers)
{
    // Anything but exactly one answer gives -1. A real status is read from 16 unsigned bits and
    // cannot be negative, so the two are not confused.
    if (answers.size() != 1) {
        return -1;
    }
    const Bytes a = hostframe_test::frameBytes(*answers.front());
    EXPECT_EQ(le16(a, 0), 0x00EF);
    return le16(a, 20);
}

// Sends one fan settings command through its handler and returns the answers. The 13-byte payload
// carries the slot in bytes 0 and 1, the type in byte 2, the fan index in byte 8 and the mode in
// byte 12.
CBaseFrame::FrameList fanSettings(uint16_t slot, uint8_t type, uint8_t fanIndex, uint8_t mode)
{
    hostframe_test::SHostFrame request;
    request.cmd = 0x2001;
    request.sub = 0x00;
    request.flags = 0x04;  // answer wanted
    request.payload = {
        static_cast<uint8_t>(slot), static_cast<uint8_t>(slot >> 8), type, 0, 0, 0, 0, 0, fanIndex, 0, 0, 0, mode};
    // The handler is created by its class name, so the command's registration in the factory is
    // tested along the way. Without it the empty list returned below becomes -1 in statusOf(), and
    // the calling test fails without dereferencing null.
    auto handler = CObjectFactory::createSharedPtrObject<CBaseFrame>("CHostToArmFrame200100");
    EXPECT_NE(handler, nullptr);
    if (!handler) {
        return {};
    }
    handler->setFrameWrapper(hostframe_test::makeFrame(request.bytes()));
    return handler->process();
}

// The change reason and the detection pause are static, so they outlast a single test. The fixture
// resets the reason before and after each test, so that no result depends on the order in which
// tests run.
class FanAnswers : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        CFpgaFanSimulator::updateChangeReason(FanWorkModelChange_Initial);
    }
    void TearDown() override
    {
        CFpgaFanSimulator::updateChangeReason(FanWorkModelChange_Initial);
        // The upgrade test changes this flag through its fake link. Clearing it here keeps a test
        // that stops halfway from leaving detection paused for the next one.
        CArmToFpgaFrame::m_PauseDetectBoards = false;
        FrameModelTest::TearDown();
    }
    // Puts a started fan board in the slot and feeds it one record, because a board without a
    // record has no fans to list. Returns null if the board could not be put there, so callers
    // assert the result before using it.
    CFanCtrlBoardSimulator* fanBoard(uint16_t slot, const std::vector<fankit::SFan>& fans, float temperature = 0.0F)
    {
        auto* board = putStarted<CFanCtrlBoardSimulator>(slot, Board_FanControl, BoardSet_FanControl);
        if (board != nullptr) {
            const Bytes record = fankit::record(slot, Board_FanControl, 0, fankit::extension(fans, 0, 1, temperature));
            board->updateBoardVersion(fankit::view(record));
        }
        return board;
    }
};

TEST_F(FanAnswers, FanAnswerListsConnectedFanBoardFansWithoutGapsAndTheChangeReason)
{
    CScopedDeviceId product(EDeviceID::Moraine);  // four fans at 8192: a stopped fan counts as there
    // Four turning fans fill the factory count of four: the silent ones are gone, and the answer
    // numbers the fans that are there without gaps.
    auto* board = fanBoard(
        kFan1, {{0, true, 2000}, {1, false, 0}, {2, true, 2300}, {3, true, 2600}, {4, false, 0}, {5, true, 2700}});
    ASSERT_NE(board, nullptr);
    CDetect00f5 answer;
    // The same board is named twice on purpose: the four records expected below show that a
    // repeated entry does not list its fans twice.
    const Bytes bytes = answerBytes(answer, requestFor({{kFan1, Board_FanControl}, {kFan1, Board_FanControl}}));
    EXPECT_EQ(bytes[14], 1);
    // Reported positions 0, 2, 3 and 5 come out as numbers 0 to 3. The speeds, different for each
    // fan, show which fan ended up under which number.
    EXPECT_EQ(fanRecords(bytes), (std::vector<SFanRecord>{{kFan1, 0xFB, 0, 1, 2000, 0},
                                                          {kFan1, 0xFB, 1, 1, 2300, 0},
                                                          {kFan1, 0xFB, 2, 1, 2600, 0},
                                                          {kFan1, 0xFB, 3, 1, 2700, 0}}));

    CFpgaFanSimulator::updateChangeReason(FanWorkModelChange_Temperature);
    // No board sits at this slot, so the answer is the bare 32-byte header. Byte 14 still carries
    // the change reason, 1 for the initial one and 2 for temperature, and bytes 8 to 11 give the
    // size of one record even when there is none.
    const Bytes none = answerBytes(answer, requestFor({{4096, static_cast<ESubBoardID>(0x11)}}));
    EXPECT_EQ(none.size(), 32u);
    EXPECT_EQ(none[14], 2);
    EXPECT_EQ(le32(none, 8), 32u);

    // A board without any record yet contributes nothing.
    ASSERT_NE(putStarted<CFanCtrlBoardSimulator>(kFan2, Board_FanControl, BoardSet_FanControl), nullptr);
    CDetect00f6 temperatures;
    EXPECT_EQ(answerBytes(answer, requestFor({{kFan2, Board_FanControl}})).size(), 32u);
    EXPECT_EQ(answerBytes(temperatures, requestFor({{kFan2, Board_FanControl}})).size(), 32u);
}

TEST_F(FanAnswers, BackBoardFansAreShownByTheirOwnNumberNotTheirPlaceInTheList)
{
    CScopedDeviceId product(EDeviceID::Larkin);
    auto* back = putStarted<CBackBoardSimulator>(241, Board_Back, BoardSet_Back);
    ASSERT_NE(back, nullptr);
    // Twelve fans reported, fan 2 silent and beyond what the factory count misses? No: 11 turn,
    // so one silent fan counts as a stopped fan and stays listed.
    std::vector<fankit::SFan> fans = fankit::fans(12, 1900);
    // A silent fan is expected with speed 0 further down, although the record was built with 1900
    // for all twelve.
    fans[2].valid = false;
    const Bytes record = fankit::record(241, Board_Back, 3, fankit::extension(fans));
    back->updataFanInfo(fankit::view(record));
    CDetect00f5 answer;
    LogCapture log;
    const std::vector<SFanRecord> records = fanRecords(answerBytes(answer, requestFor({{241, Board_Back}})));
    ASSERT_EQ(records.size(), 12u);
    // The index in this table is the fan's own number, and the entry is the place the answer must
    // show for it. Fans 0 and 7 have no place of their own and fall back to slot 241 with number
    // 255; fans 4 and 5 belong to slot 241 with real numbers 0 and 1.
    const std::vector<std::tuple<uint16_t, uint8_t, uint8_t>> where = {
        {241, 0xF1, 255}, {8192, 0xFB, 0},  {8192, 0xFB, 1}, {8192, 0xFB, 2}, {241, 0xF1, 0},  {241, 0xF1, 1},
        {8193, 0xFB, 0},  {241, 0xF1, 255}, {8193, 0xFB, 1}, {8193, 0xFB, 2}, {8193, 0xFB, 3}, {8193, 0xFB, 4}};
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(std::make_tuple(records[i].slot, records[i].type, records[i].number), where[i]) << i;
        EXPECT_EQ(records[i].speed, i == 2 ? 0 : 1900) << i;
    }
    EXPECT_EQ(log.count("slot map not found, fallback to backboard slot"), 4u);  // two fans, two tables

    // Fan 1 no longer reported: fan 3 keeps its own number (8192, 2), not fan 2's place.
    fans = fankit::fans(12, 1900);
    const Bytes fewer = fankit::record(241, Board_Back, 3,
                                       fankit::extension(std::vector<fankit::SFan>(fans.begin(), fans.begin() + 4)));
    back->updataFanInfo(fankit::view(fewer));
    // The shorter record replaces the earlier list and is not merged into it: twelve fans become
    // the four numbered 0 to 3. Fan 3 is still shown as number 2 at slot 8192, as in the table
    // above.
    const std::vector<SFanRecord> four = fanRecords(answerBytes(answer, requestFor({{241, Board_Back}})));
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[3].slot, 8192);
    EXPECT_EQ(four[3].number, 2);
}

TEST_F(FanAnswers, TemperatureAnswerRoundsHalvesAwayFromZeroAndCutsNegativesToZero)
{
    CScopedDeviceId product(EDeviceID::Tessel);
    struct Case {
        float temperature;
        uint32_t reported;
    };
    auto* board = putStarted<CFanCtrlBoardSimulator>(kFan1, Board_FanControl, BoardSet_FanControl);
    ASSERT_NE(board, nullptr);
    // The answer carries hundredths of a degree. 45.678 gives 4567.8 and rounds to 4568. 20.125
    // can be held exactly in a float, so 2012.5 is a true half: it must become 2013, where
    // rounding to even would give 2012.
    for (const Case& c : {Case{45.678F, 4568}, Case{20.125F, 2013}, Case{-3.2F, 0}}) {
        SCOPED_TRACE(c.temperature);
        const Bytes record =
            fankit::record(kFan1, Board_FanControl, 0, fankit::extension(fankit::fans(2, 2000), 0, 1, c.temperature));
        board->updateBoardVersion(fankit::view(record));
        CDetect00f6 answer;
        const Bytes bytes = answerBytes(answer, requestFor({{kFan1, Board_FanControl}, {241, Board_Back}}));
        // 56 bytes are the 32-byte header and one 24-byte record. The request also names slot 241,
        // but this test puts no back board there, so it adds nothing to the answer.
        ASSERT_EQ(bytes.size(), 56u);
        EXPECT_EQ(le32(bytes, 8), 24u);
        EXPECT_EQ(le16(bytes, 12), 1);
        EXPECT_EQ(le16(bytes, 32), kFan1);
        EXPECT_EQ(bytes[34], 0xFB);
        EXPECT_EQ(bytes[40], 0);
        EXPECT_EQ(bytes[44], 1);
        EXPECT_EQ(le32(bytes, 48), c.reported);
    }
}

// The push classes get no request and must find the boards through getFanBoards(). The back board
// has to come last in that list, whatever order the fan boards were put in.
TEST_F(FanAnswers, PushTwinsCoverEveryAvailableFanBoardThenTheBackBoard)
{
    CScopedDeviceId product(EDeviceID::Tessel);
    ASSERT_NE(fanBoard(kFan2, fankit::fans(1, 2000)), nullptr);
    ASSERT_NE(fanBoard(kFan1, fankit::fans(2, 2000)), nullptr);
    ASSERT_NE(putStarted<CBackBoardSimulator>(241, Board_Back, BoardSet_Back), nullptr);
    CUpload00f5 fans;
    const std::list<SBoard> boards = fans.getFanBoards();
    ASSERT_EQ(boards.size(), 3u);
    EXPECT_EQ(boards.back().slot, 241);
    // Two fan-board fans, one and two; the back board's three factory fans.
    const std::vector<SFanRecord> records = fanRecords(answerBytes(fans));
    EXPECT_EQ(records.size(), 6u);
    CUpload00f6 temperatures;
    // Three boards are listed, but two temperature records are expected, matching the two fan
    // boards that have received a record.
    EXPECT_EQ(le16(answerBytes(temperatures), 12), 2);
}

TEST_F(FanAnswers, FanSettingsSetTheBoardSaveItPushAndAcknowledgeTheOverride)
{
    CScopedDeviceId product(EDeviceID::Tessel);
    auto* board = fanBoard(kFan1, fankit::fans(10, 2000));
    ASSERT_NE(board, nullptr);
    // Feeding the record in fanBoard() may already have sent a control frame. Clearing here makes
    // the count below cover the command alone.
    out.spi.clear();
    // The reason starts as temperature, so its return to the initial value further down can only
    // come from the command.
    CFpgaFanSimulator::updateChangeReason(FanWorkModelChange_Temperature);
    CapturedPushes pushes;
    savekit::CapturedSaves saves;
    // Fan index 0xFF addresses all fans of the board. Mode 2 then puts each of the ten at level 6
    // and duty cycle 58.
    EXPECT_EQ(statusOf(fanSettings(kFan1, 0xFB, 0xFF, 2)), 0);
    for (uint8_t i = 0; i < 10; ++i) {
        EXPECT_EQ(board->GetFanByFansInterface(0, i)->GetFanFpgaSpeedLevel(), 6);
        EXPECT_EQ(board->GetFanByFansInterface(0, i)->GetFanFpgaDutyCycle(), 58);
    }
    // One control frame goes out for the whole board, not one for each fan.
    ASSERT_EQ(out.spi.size(), 1u);
    EXPECT_EQ(wrappersOf(out.spi[0]).front()->slot, kFan1);
    ASSERT_EQ(saves.all().size(), 1u);
    // The save names only the board that was changed and is not marked immediate, while the push
    // of both answers below is.
    EXPECT_EQ(saves.all()[0].m_params, (std::set<IBaseStoreParam*>{board}));
    EXPECT_FALSE(saves.all()[0].m_bImmediately);
    EXPECT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{{"CUpload00f5", "CUpload00f6"}}));
    EXPECT_EQ(pushes.methods(), std::vector<EUploadMethod>{UploadMethod_Immediately});
    EXPECT_EQ(CFpgaFanSimulator::getFanWorkModelChangeReason(), FanWorkModelChange_Initial);
    // The push already carries the acknowledged reason.
    EXPECT_EQ(answerBytes(*std::dynamic_pointer_cast<CAbsDetect>(pushes.objects()[0][0]))[14], 1);
}

// A refused command must leave no trace: status 10, no push, no save, no frame, and the fans and
// the change reason as they were.
TEST_F(FanAnswers, FanSettingsRefusedChangeNothing)
{
    CScopedDeviceId product(EDeviceID::Tessel);
    auto* board = fanBoard(kFan1, fankit::fans(10, 2000));
    ASSERT_NE(board, nullptr);
    // On this product the back board exists but has no fans that can be set, which the last case
    // relies on. On Larkin the same command is accepted.
    ASSERT_NE(putStarted<CBackBoardSimulator>(241, Board_Back, BoardSet_Back), nullptr);
    out.spi.clear();
    out.atOnce.clear();
    CFpgaFanSimulator::updateChangeReason(FanWorkModelChange_Temperature);
    struct Case {
        const char* name;
        uint16_t slot;
        uint8_t type;
        uint8_t fan;
        uint8_t mode;
    };
    // Each case departs from the accepted command (slot 8192, type 0xFB, fan 0xFF, mode 2) in one
    // respect, except the last, which addresses the back board with its matching slot and type.
    const Case cases[] = {
        {"one fan", kFan1, 0xFB, 3, 2},
        {"unknown mode", kFan1, 0xFB, 0xFF, 4},
        {"no such board", kFan2, 0xFB, 0xFF, 2},
        {"type of another board", kFan1, 0xF1, 0xFF, 2},
        {"back board without fans of its own", 241, 0xF1, 0xFF, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedPushes pushes;
        savekit::CapturedSaves saves;
        EXPECT_EQ(statusOf(fanSettings(c.slot, c.type, c.fan, c.mode)), 10);
        EXPECT_TRUE(pushes.names().empty());
        EXPECT_TRUE(saves.all().empty());
        // Fan 3 stands for the board: mode 0 and level 9 are what it had before the command. It is
        // also the fan that the first case tries to set alone.
        EXPECT_EQ(board->GetFanByFansInterface(0, 3)->GetFanWorkMode(), 0);
        EXPECT_EQ(board->GetFanByFansInterface(0, 3)->GetFanFpgaSpeedLevel(), 9);
        EXPECT_EQ(CFpgaFanSimulator::getFanWorkModelChangeReason(), FanWorkModelChange_Temperature);
    }
    // Checked once after the loop, since neither list is cleared between cases: a single frame
    // from any of the five would show.
    EXPECT_TRUE(out.spi.empty() && out.atOnce.empty());
}

TEST_F(FanAnswers, FanSettingsForSlot241GoToTheBackBoardsOwnFans)
{
    CScopedDeviceId product(EDeviceID::Larkin);
    auto* back = putStarted<CBackBoardSimulator>(241, Board_Back, BoardSet_Back);
    ASSERT_NE(back, nullptr);
    out.atOnce.clear();
    CapturedPushes pushes;
    savekit::CapturedSaves saves;
    EXPECT_EQ(statusOf(fanSettings(241, 0xF1, 0xFF, 3)), 0);
    // The back board's fans are reached through interface 3, where the fan board tests use 0. Fan
    // 11 is the last of the twelve, so it shows that the setting reached the end of the list.
    EXPECT_EQ(back->GetFanByFansInterface(3, 11)->GetFanWorkMode(), 3);
    // The back board's control block goes out through atOnce, whereas the fan board's command
    // above is found in out.spi. The bytes must equal the board's own control block.
    ASSERT_EQ(out.atOnce.size(), 1u);
    EXPECT_EQ(lanFrame(*out.atOnce[0]), back->GetFanCtrl2FpgaData());
    ASSERT_EQ(saves.all().size(), 1u);
    EXPECT_EQ(saves.all()[0].m_params, (std::set<IBaseStoreParam*>{back}));
}

// The FPGA side of a fan board's ARM chip: records the flash frames and what the boards were doing
// when the data went out, and plays the chip's status bits (erase done, check done and right) and
// its version report after the reset whenever the upgrade waits.
class FakeFlashLink : public IFlashUpgradeLink {
public:
    struct SFrame {
        uint16_t slot;
        uint8_t subCmd;
        uint32_t value1;
        EFrameChannelType channel;
        Bytes data;
    };
    // These two switches choose the outcome of a case. They act when the matching sub-command
    // arrives, by deciding which status bits the next report() passes on.
    bool erases = true;
    bool verifies = true;
    uint8_t bits = 0;
    std::vector<SFrame> frames;
    Bytes written;
    // Both start at the opposite of what the test expects, so the checks cannot pass before a data
    // frame has been seen.
    bool controlSendWhileWriting = true;
    bool pausedWhileWriting = false;
    // The test must set both pointers before the upgrade starts: report() writes into the chip
    // record of board, and the first data frame reads other without a null check.
    CFanCtrlBoardSimulator* board = nullptr;
    CFanCtrlBoardSimulator* other = nullptr;

    void sLowUpgrade(uint16_t slot, ESubBoardID, EBoardChipType, uint8_t, uint8_t subCmd, uint32_t value1, uint32_t,
                     const std::vector<uint8_t>& data, uint32_t, EFrameChannelType channel) override
    {
        frames.push_back({slot, subCmd, value1, channel, data});
        // Sub-command 0x32 is the erase and sets bit 3 when it succeeds; if it is to fail, the
        // bits stay as they were. After the check, 0x87, the bits are replaced by 0x05 when the
        // data is right or 0x04 when it is wrong.
        if (subCmd == 0x32 && erases) {
            bits = 0x08;
        } else if (subCmd == 0x86) {
            // The flag is read from the other fan board, not the one being upgraded, which shows
            // that the upgrade suspends control for its neighbours too.
            controlSendWhileWriting = other->isControlSend();
            pausedWhileWriting = CArmToFpgaFrame::m_PauseDetectBoards;
            written.insert(written.end(), data.begin(), data.end());
        } else if (subCmd == 0x87) {
            bits = static_cast<uint8_t>(0x04 | (verifies ? 0x01 : 0));
        }
    }
    // Writes the real static flag, so the value sampled during the write and the one tested after
    // the upgrade are the same state.
    void setPauseDetectBoards(bool pause) override { CArmToFpgaFrame::m_PauseDetectBoards = pause; }
    // The board information, as once a second: the status bits, and the version again after a reset.
    void report()
    {
        tagSEachFpgaVersion* version = chipRecord(*board, SAllChipIdx(0));
        if (version == nullptr) {
            return;
        }
        version->upgradeStatus = bits;
        // The version is reported again only after something has set updated to 0. Otherwise the
        // record keeps its version, and only the status bits change.
        if (version->updated == 0) {
            version->majorVersion = 2;
            version->updated = 1;
        }
    }
    std::vector<uint8_t> subCommands() const
    {
        std::vector<uint8_t> all;
        for (const SFrame& f : frames) {
            all.push_back(f.subCmd);
        }
        return all;
    }
};

TEST_F(FanAnswers, TheFanBoardUpgradeSuspendsControlAndDetectionAndRestoresThemWhateverTheOutcome)
{
    CScopedDeviceId product(EDeviceID::Tessel);
    auto* board = fanBoard(kFan1, fankit::fans(2, 2000));
    auto* other = fanBoard(kFan2, fankit::fans(2, 2000));
    ASSERT_TRUE(board && other);
    tagSEachFpgaVersion* version = chipRecord(*board, SAllChipIdx(0));
    ASSERT_NE(version, nullptr);
    // This is the address the flash frames start from: value1 of each frame is later expected to
    // be at least 0x1000.
    version->value32 = 0x1000;
    TempRoot root;
    const std::string path = (root / "fan.bin").string();
    {
        std::ofstream file(path, std::ios::binary);
        // Six bytes of header and 14 bytes of firmware make the file 20 bytes long. The offset,
        // the length and the CRC range 6 to 20 used below all depend on this text.
        file << "HEADERfirmware-bytes";
    }
    tagSFirmwarePack pack;
    pack.header.dataLen = 14;
    pack.header.boardType = Board_FanControl;
    pack.dataStartOffset = 6;
    pack.filePath = path;

    struct Case {
        const char* name;
        uint8_t chipIdx;  // 1: a chip the board does not have, so no version address
        bool erase;
        bool verify;
        uint8_t result;
        std::vector<uint8_t> subCommands;
    };
    // The sub-command list shows how far each case gets. Without an address nothing is sent and
    // the result is 2; a failed erase stops before any data with 1; a failed check comes after all
    // three steps and gives 2 again.
    const Case cases[] = {
        {"written and verified", 0, true, true, 0, {0x32, 0x86, 0x87}},
        {"no version address", 1, true, true, 2, {}},
        {"erase failed", 0, false, true, 1, {0x32}},
        {"check failed", 0, true, false, 2, {0x32, 0x86, 0x87}},
    };
    FakeFlashLink link;
    link.board = board;
    link.other = other;
    IFlashUpgradeLink::set(&link);
    // Each wait of the upgrade calls report() directly and ignores the duration. The status bits
    // thus arrive in the same thread, without real waiting.
    CFwUpgradeBase::sleepSeam().set([&link](std::chrono::milliseconds) { link.report(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One link and one board serve all the cases, so frames, data, status bits and the
        // version's updated mark have to be set back before each upgrade.
        link.frames.clear();
        link.written.clear();
        link.bits = 0;
        link.erases = c.erase;
        link.verifies = c.verify;
        version->updated = 1;
        SRkUpgradeProcessor chip;
        chip.slot = kFan1;
        chip.boardType = Board_FanControl;
        chip.chipType = BoardChipType_ARM;
        chip.sameTypeChipIdx = SSameTypeChipIdx(c.chipIdx);
        tagSInterface from;
        {
            CFanCtrlBoardSimulatorUpgrade upgrade({chip}, &pack, 0, from, nullptr);
            EXPECT_EQ(upgrade.getFrameChannel(), FrameChannelType_ATF_SPI);
            upgrade.upgrade();
            EXPECT_EQ(upgrade.getUpgradeResult(), c.result);
            EXPECT_EQ(upgrade.getSlotResults().at(kFan1), c.result);
            EXPECT_EQ(link.subCommands(), c.subCommands);
            // These checks stand inside the block, while the upgrade object is still alive.
            // Control and detection must therefore be restored by upgrade() itself, not by the
            // destructor.
            EXPECT_TRUE(board->isControlSend() && other->isControlSend());
            EXPECT_FALSE(CArmToFpgaFrame::m_PauseDetectBoards);
        }
        for (const auto& frame : link.frames) {
            EXPECT_EQ(frame.slot, kFan1);
            EXPECT_GE(frame.value1, 0x1000u);
            EXPECT_EQ(frame.channel, FrameChannelType_ATF_SPI);
        }
        // Only the cases that got past the erase have written data: the successful one and the one
        // whose check fails.
        if (c.erase && c.chipIdx == 0) {
            EXPECT_FALSE(link.controlSendWhileWriting);
            EXPECT_TRUE(link.pausedWhileWriting);
            // The block's bytes in one sector, and the CRC of the block in the package file checked.
            ASSERT_EQ(link.written.size(), 256u);
            // The 14 firmware bytes go out in a 256-byte sector. Only the real bytes are compared
            // here; what fills the rest is left open.
            EXPECT_EQ(std::string(link.written.begin(), link.written.begin() + 14), "firmware-bytes");
            // The last frame is the check, 0x87, and its data is the four-byte CRC. It covers
            // bytes 6 to 20 of the file and not the filled-up sector.
            const Bytes& crc = link.frames.back().data;
            ASSERT_EQ(crc.size(), 4u);
            EXPECT_EQ(le32(crc, 0), CCrc32::calculateCRC(path, 6, 20));
        }
    }
    // Both hooks refer to the local link, so they are removed before it goes out of scope.
    CFwUpgradeBase::sleepSeam().set(nullptr);
    IFlashUpgradeLink::set(nullptr);
}

TEST_F(FanAnswers, AFanBoardMakesItsUpgradeEventsOnlyFromBlocksUnpackedWithoutError)
{
    CScopedDeviceId product(EDeviceID::Tessel);
    auto* board = fanBoard(kFan1, fankit::fans(2, 2000));
    ASSERT_NE(board, nullptr);
    SRkUpgradeProcessor chip;
    chip.slot = kFan1;
    chip.boardType = Board_FanControl;
    chip.chipType = BoardChipType_ARM;
    tagSInterface from;
    std::vector<CSubBoardSimulator::SUpgradeItem> items;
    CChipSimulator* arm = board->GetChipSimluator(SAllChipIdx(0));
    ASSERT_NE(arm, nullptr);
    tagSFirmwarePack refused;
    // Both packs have the same length, so the status set on the chip is the only thing that
    // separates the refused block from the accepted one.
    refused.header.dataLen = 100;
    arm->SetChipFirmwarePackStatus(E_PCBVersionError, &refused);
    EXPECT_TRUE(board->creatChipUpgradeEvent(items, {chip}, 1, from, nullptr).empty());

    tagSFirmwarePack unpacked;
    unpacked.header.dataLen = 100;
    arm->SetChipFirmwarePackStatus(E_UnpackSuccess, &unpacked);
    const auto made = board->creatChipUpgradeEvent(items, {chip}, 1, from, nullptr);
    ASSERT_EQ(made.size(), 1u);
    // The item holds the address of the pack and not a copy, so the pack has to outlive the item.
    EXPECT_EQ(made[0].pack, &unpacked);
    EXPECT_NE(std::dynamic_pointer_cast<CFanCtrlBoardSimulatorUpgrade>(made[0].event), nullptr);
    // The chip was given pointers to packs that live on this test's stack. Its status is reset
    // before they disappear.
    arm->InitChipFirmwarePackStatus();
}

}  // namespace
