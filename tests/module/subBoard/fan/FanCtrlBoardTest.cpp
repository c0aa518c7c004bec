// The fan-control board: its records (speeds, connect states against the factory count, board
// temperature), the control and heartbeat blocks, the automatic speed from the hottest card chip,
// the repeated step while the temperature override is not acknowledged, and its parameter file.
#include "module/base/simulator/ChipVersionCopy.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/paramStore/CapturedSaves.h"
#include "tests/module/subBoard/fan/FanRecordKit.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"
#include "tests/support/CapturedPushes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <set>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;
using boardkit::CScopedDeviceId;
using hostframe_test::LogCapture;

constexpr uint16_t kFan1 = 8192;
constexpr uint16_t kFan2 = 8193;

// The change reason is static and shared by all boards, so the fixture resets it around each test.
// Left at temperature, it would make every record of the next test push and save.
class FanCtrlBoard : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        CFpgaFanSimulator::updateChangeReason(FanWorkModelChange_Initial);
    }
    void TearDown() override
    {
        CFpgaFanSimulator::updateChangeReason(FanWorkModelChange_Initial);
        FrameModelTest::TearDown();
    }
    // Unlike a board that has been fed, this one starts with a fan count of 0. Tests call feed()
    // when they need fans, speeds or a temperature.
    CFanCtrlBoardSimulator* fanBoard(uint16_t slot = kFan1)
    {
        return putInService<CFanCtrlBoardSimulator>(slot, Board_FanControl, BoardSet_FanControl);
    }
    // Builds a record for the board's own slot and type, so the board accepts it, and passes it in
    // the way board information arrives. Tests of foreign records have to build theirs by hand.
    static void feed(CFanCtrlBoardSimulator& board, const Bytes& ext, uint8_t upgradeStatus = 0)
    {
        const Bytes record = fankit::record(board.GetSlot(), Board_FanControl, 0, ext, upgradeStatus);
        board.updateBoardVersion(fankit::view(record));
    }
    // A card of the device whose chip 0 reports `hundredths` of a degree.
    template <class TCard>
    TCard* hotCard(uint16_t slot, ESubBoardID type, EBoardSET set, int hundredths)
    {
        auto* card = putInService<TCard>(slot, type, set);
        // A missing card and a temperature that could not be set both give null, so one assertion
        // in the test covers the two. The value is in hundredths: 6200 is 62 °C.
        if (card == nullptr || !fankit::setChipTemperature(*card, hundredths)) {
            return nullptr;
        }
        return card;
    }
    // Collects the state of all ten fan places, however many fans were reported. Going by the
    // expected values, 0 means connected and 1 means disconnected.
    static std::vector<int> states(CFanCtrlBoardSimulator& board)
    {
        std::vector<int> all;
        for (uint8_t i = 0; i < 10; ++i) {
            all.push_back(board.GetFanByFansInterface(0, i)->IsFanConnected());
        }
        return all;
    }
};

TEST_F(FanCtrlBoard, ConnectStatesFollowTheFactoryCountOfProductAndSlot)
{
    struct Case {
        const char* name;
        EDeviceID product;
        std::set<uint8_t> valid;
        std::vector<int> states;
        std::size_t laggerWarnings;
        std::size_t disconnectWarnings;
    };
    std::set<uint8_t> all;
    for (uint8_t i = 0; i < 10; ++i) {
        all.insert(i);
    }
    // Turning fans are taken first, and silent ones fill up to the factory count from the lowest
    // number. With four fans and 5 and 7 turning, fans 0 and 1 fill the gap and six are
    // disconnected. With ten turning, the first four in the second half are not preferred: see the
    // states, where fans 4 to 9 are the six warned about.
    const Case cases[] = {
        {"ten fans, two turning", EDeviceID::Tessel, {5, 7}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"four fans, two turning", EDeviceID::Moraine, {5, 7}, {0, 0, 1, 1, 1, 0, 1, 0, 1, 1}, 0, 0},
        {"four fans, ten turning", EDeviceID::Moraine, all, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1}, 1, 6},
    };
    // Each record decides every state afresh: one board serves all cases.
    auto* board = fanBoard();
    ASSERT_NE(board, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScopedDeviceId product(c.product);
        std::vector<fankit::SFan> fans;
        for (uint8_t i = 0; i < 10; ++i) {
            fans.push_back({i, c.valid.count(i) != 0, 2000});
        }
        LogCapture log;
        feed(*board, fankit::extension(fans));
        EXPECT_EQ(states(*board), c.states);
        EXPECT_EQ(
            log.count(spdlog::level::warn, "vek fanBoard 8192 : read valid fan Cnt 10 is lagger than factory Cnt 4"),
            c.laggerWarnings);
        EXPECT_EQ(log.count("regard new connect as disconnect"), c.disconnectWarnings);
        for (uint8_t i = 0; i < 10; ++i) {
            // The speed does not depend on the connect state: in the last case fans 4 to 9 count
            // as disconnected but still show 2000.
            EXPECT_EQ(board->GetFanByFansInterface(0, i)->GetFanRunSpeed(), c.valid.count(i) ? 2000u : 0u) << int(i);
        }
    }
}

TEST_F(FanCtrlBoard, SpeedsMoveInStepsOfAHundredAndTheBoardTemperatureInWholeDegrees)
{
    CScopedDeviceId product(EDeviceID::Tessel);
    auto* board = fanBoard();
    ASSERT_NE(board, nullptr);
    CapturedPushes pushes;
    // The first record brings the board from nothing to real values, so it pushes both answers and
    // sets the values that the steps below are measured against.
    feed(*board, fankit::extension(fankit::fans(2, 2000), 0, 7, 40.0F));
    EXPECT_EQ(pushes.names().front(), (std::vector<std::string>{"CUpload00f5", "CUpload00f6"}));
    EXPECT_EQ(board->GetFanBoardTempInfo().at(0).status, 7);
    EXPECT_EQ(float{board->GetFanBoardTempInfo().at(0).temperature}, 40.0F);

    struct Step {
        uint16_t speed;
        float temperature;
        uint32_t storedSpeed;
        float storedTemperature;
        bool pushed;
    };
    // Each step is compared with the stored value, so their order matters. 2099 is 99 away from
    // 2000 and 40.9 is less than a degree from 40, so nothing changes. In the last step the speed
    // falls by a full 100 and is stored, while 40.5 is only half a degree below 41 and is not.
    // Either change is enough for a push.
    const Step steps[] = {{2099, 40.9F, 2000, 40.0F, false},
                          {2100, 40.0F, 2100, 40.0F, true},
                          {2100, 41.0F, 2100, 41.0F, true},
                          {2000, 40.5F, 2000, 41.0F, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.speed);
        pushes.clear();
        feed(*board, fankit::extension(fankit::fans(2, s.speed), 0, 7, s.temperature));
        EXPECT_EQ(board->GetFanByFansInterface(0, 0)->GetFanRunSpeed(), s.storedSpeed);
        EXPECT_EQ(float{board->GetFanBoardTempInfo().at(0).temperature}, s.storedTemperature);
        const auto names = pushes.names();
        // The pair is looked for anywhere among the pushes, so another push caused by the same
        // record would not upset the check.
        const bool pushed = std::find(names.begin(), names.end(),
                                      std::vector<std::string>{"CUpload00f5", "CUpload00f6"}) != names.end();
        EXPECT_EQ(pushed, s.pushed);
    }
    // No fan record: the count follows, the temperature is still read from bytes 51 and 52.
    feed(*board, fankit::extension({}, 0, 3, 20.0F));
    EXPECT_EQ(board->GetFanCount(), 0);
    EXPECT_EQ(board->GetFanBoardTempInfo().at(0).status, 3);
    EXPECT_EQ(float{board->GetFanBoardTempInfo().at(0).temperature}, 20.0F);
    EXPECT_TRUE(board->GetFanBoardFansInfo().empty());
}

// The board-information path writes the records while the upload thread answers from them and the
// save thread writes them to the file: every reader gets one record's fans whole.
TEST_F(FanCtrlBoard, ReadersSeeEachRecordWholeWhileRecordsArrive)
{
    CScopedDeviceId product(EDeviceID::Tessel);
    auto* board = fanBoard();
    ASSERT_NE(board, nullptr);
    CapturedPushes pushes;
    // The two records differ in the speed of every fan and in the temperature, by far more than
    // the steps needed for a change. A mixture of both would show as two speeds in one list.
    const Bytes slow = fankit::extension(fankit::fans(10, 1000), 0, 1, 30.0F);
    const Bytes fast = fankit::extension(fankit::fans(10, 3000), 0, 1, 50.0F);
    // One record is in place before the writer starts. Otherwise the reader could meet an empty
    // list and count it as torn.
    feed(*board, slow);
    std::atomic<bool> done{false};
    std::thread records([&] {
        for (int i = 0; i < 100; ++i) {
            feed(*board, i % 2 == 0 ? fast : slow);
        }
        done = true;
    });
    int torn = 0;
    int reads = 0;
    while (!done) {
        const std::vector<CFanCtrlBoardSimulator::Fan> fans = board->GetFanBoardFansInfo();
        std::set<uint32_t> speeds;
        for (const auto& fan : fans) {
            speeds.insert(fan.GetFanRunSpeed());
        }
        // A read counts as torn if it does not have ten fans or if their speeds differ. The
        // temperature is fetched by a separate call and judged by itself, since it may already
        // belong to the next record.
        torn += fans.size() != 10 || speeds.size() != 1 ? 1 : 0;
        const float temperature = board->GetFanBoardTempInfo().at(0).temperature;
        torn += temperature != 30.0F && temperature != 50.0F ? 1 : 0;
        nlohmann::json saved;
        // The saved text is not examined. The call is there to read the fans while records arrive,
        // as the save thread does.
        board->paramToJson(saved);
        ++reads;
    }
    // The writer must be joined before the test ends, because destroying a running std::thread
    // terminates the program. For the same reason no ASSERT, which returns early, may stand
    // between the start of the thread and this line.
    records.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

TEST_F(FanCtrlBoard, InSettingModeOneRecordsAreMatchedByTheirFanNumber)
{
    CScopedDeviceId product(EDeviceID::Tessel);
    auto* board = fanBoard();
    ASSERT_NE(board, nullptr);
    // Three entries give a count of three, so numbers 0 to 2 are valid. Both entries for fan 3 are
    // dropped, fan 0 takes 1500 from the second entry, and fan 1 stays at 0 because no entry names
    // it.
    feed(*board, fankit::extension({{3, true, 3000}, {0, true, 1500}, {3, true, 3300}}, 1));
    EXPECT_EQ(board->GetSettingMode(), 1);
    EXPECT_EQ(board->GetFanByFansInterface(0, 0)->GetFanRunSpeed(), 1500u);
    EXPECT_EQ(board->GetFanByFansInterface(0, 3)->GetFanRunSpeed(), 0u);  // beyond the three fans counted
    EXPECT_EQ(board->GetFanByFansInterface(0, 1)->GetFanRunSpeed(), 0u);
    // With four entries fan 3 is within the count and takes its 3000 from the first one, which
    // shows that the number decides and not the position.
    feed(*board, fankit::extension({{3, true, 3000}, {0, true, 1500}, {2, true, 2200}, {1, true, 1100}}, 1));
    EXPECT_EQ(board->GetFanByFansInterface(0, 3)->GetFanRunSpeed(), 3000u);
    EXPECT_EQ(board->GetFanByFansInterface(0, 2)->GetFanRunSpeed(), 2200u);
    // Back to speed levels: position decides.
    feed(*board, fankit::extension({{3, true, 3000}, {0, true, 1500}}, 0));
    EXPECT_EQ(board->GetSettingMode(), 0);
    EXPECT_EQ(board->GetFanByFansInterface(0, 0)->GetFanRunSpeed(), 3000u);
}

TEST_F(FanCtrlBoard, ControlAndHeartBeatBlocks)
{
    CScopedDeviceId product(EDeviceID::Tessel);
    auto* board = fanBoard();
    ASSERT_NE(board, nullptr);
    auto* fan3 = board->GetFanByFansInterface(0, 3);
    fan3->SetFanWorkMode(0);
    // Gives fan 3 values different from the other fans, so that its entry can be recognised in the
    // block. The call only works on the temperature because the mode was set to 0 just before.
    ASSERT_TRUE(fan3->UpdateSpeedByTemperature(68.0F));  // level 5, duty 45

    Bytes block = board->GetFanCtrl2FpgaData();
    ASSERT_EQ(block.size(), 82u);
    // Bytes 14 and 15 hold the length of what follows the first 16 bytes: 66 here, for 82 in all.
    // The slot is stored low byte first in bytes 1 and 2, byte 17 is the setting mode and byte 19
    // the number of fans.
    const Bytes header{1, 0x00, 0x20, 0, 1, 0, 0xFB, 0, 0, 0, 0, 0, 0, 0, 66, 0, 0x20, 0, 0, 10};
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 20), header);
    // Fan entries are 4 bytes long and start at byte 20, so fan 3 is at 20 + 3 * 4 = 32. Ten of
    // them end at byte 60, and the rest of the block is zero.
    EXPECT_EQ(Bytes(block.begin() + 32, block.begin() + 36), (Bytes{0x00, 0x05, 0, 0}));
    EXPECT_EQ(Bytes(block.begin() + 20, block.begin() + 24), (Bytes{0x00, 0x09, 0, 0}));
    EXPECT_EQ(Bytes(block.begin() + 60, block.end()), Bytes(22, 0));

    feed(*board, fankit::extension({{0, true, 1000}}, 1));
    block = board->GetFanCtrl2FpgaData();
    EXPECT_EQ(block[17], 1);
    // In setting mode 1 the entry carries the duty cycle in place of the level: 0x2D is 45. Fan 3
    // is still in the block although the record reported a single fan.
    EXPECT_EQ(Bytes(block.begin() + 32, block.begin() + 36), (Bytes{0x06, 0x2D, 0, 0}));

    const Bytes heartBeat = board->GetFanHeartBeatData();
    ASSERT_EQ(heartBeat.size(), 42u);
    EXPECT_EQ(Bytes(heartBeat.begin(), heartBeat.begin() + 20),
              (Bytes{1, 0x00, 0x20, 0, 1, 0, 0xFB, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0x20, 2, 0, 0}));
    // The heartbeat is addressed by product: to the fan board's own slot on Tessel, but to the
    // back board at slot 241, type 0xF1, on Larkin. This second scope takes over from the first
    // until the test ends.
    CScopedDeviceId larkin(EDeviceID::Larkin);
    const Bytes toBackBoard = board->GetFanHeartBeatData();
    EXPECT_EQ(Bytes(toBackBoard.begin(), toBackBoard.begin() + 8), (Bytes{1, 241, 0, 0, 1, 0, 0xF1, 4}));
}

TEST_F(FanCtrlBoard, TheFansFollowTheHottestCardChipAndTheBoardsGetTheirControlFrames)
{
    CScopedDeviceId product(EDeviceID::Tessel);
    auto* first = fanBoard(kFan1);
    auto* second = fanBoard(kFan2);
    ASSERT_TRUE(first && second);
    // Both boards still compute their levels, but this one may not receive control frames. That is
    // what separates the two checks at the end.
    second->setControlSend(false);
    // No card: every automatic fan runs flat out, the fpga mode says why.
    feed(*first, fankit::extension(fankit::fans(10, 2000)));
    EXPECT_EQ(first->GetFanByFansInterface(0, 4)->GetFanFpgaMode(), 1);
    EXPECT_EQ(first->GetFanByFansInterface(0, 4)->GetFanFpgaSpeedLevel(), 9);
    out.spi.clear();

    ASSERT_NE(hotCard<CInputBoardSimulator>(0x0102, Board_HDMIx4In, BoardSet_Input, 6200), nullptr);
    ASSERT_NE(hotCard<CNetportBoardSimulator>(4106, framekit::kNetportCard, BoardSet_Output, 7050), nullptr);
    // Feeding the first board and adding the cards can send frames of their own. Clearing once
    // more leaves only what the next record causes.
    out.spi.clear();
    feed(*second, fankit::extension(fankit::fans(10, 2000)));
    // The output card's 70.5 °C wins: level 5 for the fans of both boards.
    for (CFanCtrlBoardSimulator* board : {first, second}) {
        // The record went to the second board alone, yet the first must follow as well: one record
        // updates the automatic fans of all fan boards.
        EXPECT_EQ(board->GetFanByFansInterface(0, 9)->GetFanFpgaSpeedLevel(), 5);
        EXPECT_EQ(board->GetFanByFansInterface(0, 9)->GetFanFpgaMode(), 0);
    }
    // Only the board that may receive control frames gets one.
    ASSERT_EQ(out.spi.size(), 1u);
    const auto w = wrappersOf(out.spi[0]).front();
    EXPECT_EQ(w->slot, kFan1);
    EXPECT_EQ(wrapperBytes(*w), first->GetFanCtrl2FpgaData());
    second->setControlSend(true);
}

TEST_F(FanCtrlBoard, WhileTheOverrideIsNotAcknowledgedEveryRecordPushesAndSaves)
{
    CScopedDeviceId product(EDeviceID::Tessel);
    auto* board = fanBoard();
    ASSERT_NE(board, nullptr);
    // This record stores the speeds and the temperature, so that the same record in the loop
    // brings no change and any push must come from the override.
    feed(*board, fankit::extension(fankit::fans(2, 2000)));
    CFpgaFanSimulator::updateChangeReason(FanWorkModelChange_Temperature);
    // Two rounds show that the push and the save repeat with each record and do not happen only
    // once after the override began.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CapturedPushes pushes;
        savekit::CapturedSaves saves;
        feed(*board, fankit::extension(fankit::fans(2, 2000)));  // nothing of its own changed
        // Only the fan answer is pushed, because the board temperature has not changed.
        EXPECT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{{"CUpload00f5"}}));
        ASSERT_EQ(saves.all().size(), 1u);
        EXPECT_EQ(saves.all()[0].m_params, (std::set<IBaseStoreParam*>{board}));
        EXPECT_FALSE(saves.all()[0].m_bImmediately);
    }
    CFpgaFanSimulator::updateChangeReason(FanWorkModelChange_Initial);
    CapturedPushes pushes;
    feed(*board, fankit::extension(fankit::fans(2, 2000)));
    EXPECT_TRUE(pushes.names().empty());
}

TEST_F(FanCtrlBoard, WorkModesAreSavedAndLoadedForTheBoardsOwnSlotOnly)
{
    CScopedDeviceId product(EDeviceID::Tessel);
    auto* board = fanBoard();
    ASSERT_NE(board, nullptr);
    feed(*board, fankit::extension(fankit::fans(4, 2000)));
    ASSERT_TRUE(board->SetFanWorkMode(0xFF, 2));
    // Fan 7 can be set although only four fans were reported. The file likewise holds all ten
    // modes beside a fan count of 4.
    ASSERT_TRUE(board->SetFanWorkMode(7, 3));
    nlohmann::json saved;
    ASSERT_TRUE(board->paramToJson(saved));
    EXPECT_EQ(saved["fanBoardInfoRoot"]["fanBoardHeader"],
              (nlohmann::json{{"fanBoardSlot", 8192}, {"fanBoardType", 251}}));
    EXPECT_EQ(saved["fanBoardInfoRoot"]["fanCnt"], 4);
    ASSERT_EQ(saved["fanBoardInfoRoot"]["fanInfoMap"].size(), 10u);
    EXPECT_EQ(saved["fanBoardInfoRoot"]["fanInfoMap"][7], (nlohmann::json{{"fanInfoID", 7}, {"fanWebSetMode", 3}}));

    auto* other = fanBoard(kFan2);
    ASSERT_NE(other, nullptr);
    // The header in the file names slot 8192, so the board at 8193 refuses it and its fans keep
    // mode 0.
    EXPECT_FALSE(other->loadParamFromJson(saved));  // another board's file
    EXPECT_EQ(other->GetFanByFansInterface(0, 7)->GetFanWorkMode(), 0);

    // All modes are changed first, so the values found after the load can only come from the file.
    ASSERT_TRUE(board->SetFanWorkMode(0xFF, 0));
    EXPECT_TRUE(board->loadParamFromJson(saved));
    EXPECT_EQ(board->GetFanByFansInterface(0, 7)->GetFanWorkMode(), 3);
    // The file holds only the number and the mode of each fan. Level 9 therefore shows that the
    // load applies mode 3 to the fan and does not merely store it.
    EXPECT_EQ(board->GetFanByFansInterface(0, 7)->GetFanFpgaSpeedLevel(), 9);
    EXPECT_EQ(board->GetFanByFansInterface(0, 1)->GetFanWorkMode(), 2);

    // A broken element stops the load; the ones before it stay applied.
    nlohmann::json broken = saved;
    // Element 1 loses its mode, while its neighbours 0 and 2 are both changed to 1. Fan 0 takes
    // the new mode because it comes before the break, and fan 2 keeps its 2.
    broken["fanBoardInfoRoot"]["fanInfoMap"][1] = {{"fanInfoID", 1}};
    broken["fanBoardInfoRoot"]["fanInfoMap"][0]["fanWebSetMode"] = 1;
    broken["fanBoardInfoRoot"]["fanInfoMap"][2]["fanWebSetMode"] = 1;
    LogCapture log;
    EXPECT_FALSE(board->loadParamFromJson(broken));
    EXPECT_EQ(log.count("fanBoard json parse failed!!!"), 1u);
    EXPECT_EQ(board->GetFanByFansInterface(0, 0)->GetFanWorkMode(), 1);
    EXPECT_EQ(board->GetFanByFansInterface(0, 2)->GetFanWorkMode(), 2);

    for (const char* missing : {"fanCnt", "fanInfoMap", "fanBoardHeader"}) {
        // Each round starts from the complete file again, so exactly one key is missing at a time.
        // Any of the three is enough to refuse the load with a single warning.
        nlohmann::json partial = saved;
        partial["fanBoardInfoRoot"].erase(missing);
        LogCapture warn;
        EXPECT_FALSE(board->loadParamFromJson(partial)) << missing;
        EXPECT_EQ(warn.count(spdlog::level::warn, "loadParamFromJson jsRootData is not exist!!!"), 1u) << missing;
    }
}

TEST_F(FanCtrlBoard, OnlyItsOwnRecordsUpdateTheArmChipsVersion)
{
    CScopedDeviceId product(EDeviceID::Tessel);
    auto* board = fanBoard();
    ASSERT_NE(board, nullptr);
    // The slot is right and only the type is foreign, so the refusal must rest on the type. The
    // fan count of 0 shows that no part of the record was taken over.
    const Bytes foreign = fankit::record(kFan1, Board_Back, 0, fankit::extension(fankit::fans(2, 2000)));
    EXPECT_FALSE(board->updateBoardVersion(fankit::view(foreign)));
    EXPECT_EQ(board->GetFanCount(), 0);

    // Status bits 0-2 and 6-7 are kept, bit 4 becomes bit 3, bits 4-5 are cleared.
    feed(*board, fankit::extension(fankit::fans(1, 2000)), 0xD5);
    const std::optional<tagSEachFpgaVersion> version = chipVersionCopy(*board, SAllChipIdx(0), true);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->chipType, BoardChipType_ARM);
    // 0xD5 has bits 0, 2, 4, 6 and 7 set. Keeping bits 0 to 2 and 6 to 7 gives 0xC5, and bit 4
    // moved to bit 3 adds 0x08, which makes 0xCD.
    EXPECT_EQ(version->upgradeStatus, 0xCD);
    EXPECT_EQ(version->statusFlag, 0);
    EXPECT_EQ(version->pcbVersion16, 1);
    EXPECT_EQ(version->majorVersion, 1);
}

}  // namespace
