// The back board: its records (payload limits, genlock, sensors, version bits), the chips that
// take a frame, the fan entry of its parameter file, and its fans: the switch-board and
// front-chamber fans of the chip-0 payload with the external fan frame, and the twelve fans that
// the Larkin back board drives from its chip-3 records.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/ChipVersionCopy.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/subBoard/fan/FanRecordKit.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"
#include "tests/support/CapturedPushes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;
using boardkit::CScopedDeviceId;
using hostframe_test::LogCapture;

// A chip record of the back board whose payload is `length` bytes, `set` writing payload bytes.
Bytes payloadRecord(uint8_t chip, std::size_t length, const std::function<void(Bytes&)>& set = nullptr,
                    uint8_t upgradeStatus = 0)
{
    Bytes payload(length, 0);
    if (set) {
        set(payload);
    }
    return fankit::record(241, Board_Back, chip, payload, upgradeStatus);
}

void putLE(Bytes& bytes, std::size_t at, uint32_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Payload bytes of chip 0 with every switch-board and front-chamber fan at `speed`.
std::function<void(Bytes&)> fanSpeeds(uint32_t speed, int16_t temperature = 30)
{
    return [=](Bytes& p) {
        for (const std::size_t at : {202, 256, 225, 233, 260, 264}) {
            putLE(p, at, speed, 4);
        }
        putLE(p, 206, static_cast<uint16_t>(temperature), 2);
    };
}

class BackBoard : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        CBackBoardSimulator::resetRefreshCounterForTesting();
        CFpgaFanSimulator::updateChangeReason(FanWorkModelChange_Initial);
    }
    void TearDown() override
    {
        CBackBoardSimulator::resetRefreshCounterForTesting();
        CFpgaFanSimulator::updateChangeReason(FanWorkModelChange_Initial);
        FrameModelTest::TearDown();
    }
    CBackBoardSimulator* board(EDeviceID id)
    {
        product.emplace(id);
        return backBoard(241);
    }
    static std::set<ESubBoardChangeFlag> feed(CBackBoardSimulator& back, const Bytes& record)
    {
        return back.updateVideoInfo(fankit::view(record));
    }
    std::optional<CScopedDeviceId> product;
};

TEST_F(BackBoard, EachChipsPayloadMustBeThereInFull)
{
    auto* back = board(EDeviceID::Tessel);
    ASSERT_NE(back, nullptr);
    struct Case {
        uint8_t chip;
        std::size_t length;
        bool accepted;
    };
    const Case cases[] = {{0, 358, false}, {0, 359, true},  {1, 663, false},
                          {1, 664, true},  {2, 565, false}, {2, 566, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.chip) << " " << c.length);
        LogCapture log;
        feed(*back, payloadRecord(c.chip, c.length, [](Bytes& p) { p[38] = 7; }));
        EXPECT_EQ(log.count(spdlog::level::err, "module/subBoard/backBoard/BackBoardSimulator:"), c.accepted ? 0u : 1u);
        if (c.chip == 0) {
            EXPECT_EQ(back->getOdckChip(), c.accepted ? 7 : 0);
        }
    }
    // A record whose length word says "bare header" has no payload whatever its payload word says.
    Bytes bare = payloadRecord(0, 400, [](Bytes& p) { p[38] = 9; });
    bare[0] = 32;
    bare[1] = 0;
    LogCapture log;
    feed(*back, bare);
    EXPECT_EQ(log.count(spdlog::level::err, "ASSERT_PRINTF"), 1u);
    EXPECT_EQ(back->getOdckChip(), 7);
    // Every record sets the board count and slots, whatever it holds.
    EXPECT_EQ(back->getBoardCntAndSlot(),
              (CBackBoardSimulator::BoardCntAndSlot{0, 10, 0, 4096, 4115, 4106, 4115, 0, 0}));
}

TEST_F(BackBoard, ChipTwoHasNoModelAndItsRecordsAreNoWarning)
{
    // The back board's chip set is 0, 1, 3, 4 and 5; chip 2 sends records all the same.
    auto* back = board(EDeviceID::Moraine);
    ASSERT_NE(back, nullptr);
    const Bytes record = payloadRecord(2, 566, nullptr, 5);
    LogCapture log;
    EXPECT_FALSE(back->updateTemperature(fankit::view(record)));
    EXPECT_FALSE(back->updateBoardVersion(fankit::view(record)));
    EXPECT_EQ(log.count(spdlog::level::warn, ""), 0u) << "no warning for the chip the board has no model of";
}

TEST_F(BackBoard, GenlockFrequencyFromTheVerticalCount)
{
    auto* back = board(EDeviceID::Moraine);
    ASSERT_NE(back, nullptr);
    struct Case {
        uint8_t status;
        uint32_t ticks;
        float frequency;
        float frequency100;
    };
    for (const Case& c : {Case{1, 1250000, 100.0F, 10000.5F}, Case{1, 0, 0.0F, 0.0F}, Case{0, 1250000, 0.0F, 0.0F}}) {
        SCOPED_TRACE(c.ticks);
        feed(*back, payloadRecord(0, 359, [&](Bytes& p) {
            p[8] = c.status;
            putLE(p, 9, c.ticks, 4);
            putLE(p, 6, 1125, 2);
        }));
        const tagSGenlockInfo genlock = device()->getDeviceSimulatorHelper()->getBasicData()->GetGenlockInfo();
        EXPECT_EQ(genlock.status, c.status);
        // Copies of the packed fields: a reference to one could be misaligned.
        EXPECT_EQ(uint16_t{genlock.hCount}, 1125);
        EXPECT_EQ(float{genlock.frameRate}, c.frequency);
        EXPECT_EQ(float{genlock.frameRate100}, c.frequency100);
    }
}

TEST_F(BackBoard, ChipFourAndFiveTakeTheSensorsOfChipZero)
{
    product.emplace(EDeviceID::Moraine);
    struct Case {
        int16_t degrees;
        uint16_t flags;
        uint16_t value;
    };
    uint16_t slot = 241;
    for (const Case& c : {Case{-3, 3, 300}, Case{0, 3, 0}, Case{45, 1, 4500}}) {
        SCOPED_TRACE(c.degrees);
        // A board of its own for each reading.
        auto* back = backBoard(slot++);
        ASSERT_NE(back, nullptr);
        const Bytes record = payloadRecord(0, 359, [&](Bytes& p) {
            putLE(p, 206, static_cast<uint16_t>(c.degrees), 2);
            putLE(p, 238, static_cast<uint16_t>(c.degrees), 2);
        });
        // A jump from the default 0 passes the chips' jump filter once it repeats.
        for (int repeat = 0; repeat < 10; ++repeat) {
            back->updateTemperature(fankit::view(record));
        }
        for (const uint8_t chip : {4, 5}) {
            const tagSBoardTempChipInfo* info = back->GetChipTempInfo(SAllChipIdx(chip));
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->flags, c.flags) << int(chip);
            EXPECT_EQ(info->temperature, c.value) << int(chip);
        }
    }
}

TEST_F(BackBoard, VersionKeepsStatusBitsZeroToTwoAndMovesBitFour)
{
    auto* back = board(EDeviceID::Moraine);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->updateBoardVersion(fankit::view(fankit::record(241, Board_FanControl, 0, {}))));
    EXPECT_TRUE(back->updateBoardVersion(fankit::view(payloadRecord(1, 0, nullptr, 0xDD))));
    const std::optional<tagSEachFpgaVersion> version = chipVersionCopy(*back, SAllChipIdx(1), true);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->upgradeStatus, 0x0D);
    EXPECT_EQ(version->chipType, BoardChipType_FPGA);
    // Chips 4 and 5 keep their fixed versions.
    for (const uint8_t chip : {4, 5}) {
        const std::optional<tagSEachFpgaVersion> sensor = chipVersionCopy(*back, SAllChipIdx(chip), true);
        ASSERT_TRUE(sensor);
        EXPECT_EQ(sensor->pcbVersion16, 2);
        EXPECT_EQ(sensor->majorVersion, 1);
    }
}

TEST_F(BackBoard, FramesReachChipOneOrChipZero)
{
    auto* back = board(EDeviceID::Tessel);
    ASSERT_NE(back, nullptr);
    struct Case {
        uint8_t command;
        uint8_t sub;
        uint8_t chip;
    };
    for (const Case& c :
         {Case{149, 0, 1}, Case{204, 3, 1}, Case{173, 7, 1}, Case{173, 8, 1}, Case{173, 9, 0}, Case{0x20, 0, 0}}) {
        EXPECT_EQ(back->getChipIdxToFpga(c.command, c.sub), std::vector<uint8_t>{c.chip})
            << int(c.command) << "/" << int(c.sub);
    }
    const auto groups = back->getChipSimulators(static_cast<BetweenArmAndFpga1>(2));
    for (const uint8_t kind : {97, 101, 102}) {
        const auto group = groups.find(static_cast<BetweenArmAndFpga1>(kind));
        ASSERT_NE(group, groups.end()) << int(kind);
        EXPECT_EQ(group->second, (std::map<ESubBoardID, std::set<SAllChipIdx>>{{Board_Back, {SAllChipIdx(0)}}}));
    }
    EXPECT_NE(groups.find(static_cast<BetweenArmAndFpga1>(2)), groups.end());  // its ARM chip
}

TEST_F(BackBoard, SerdesParametersAreStoredOnlyWhenTheyChange)
{
    auto* back = board(EDeviceID::Tessel);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->setSerdesParams({1, 2, 3}));
    EXPECT_FALSE(back->setSerdesParams({1, 2, 3}));
    EXPECT_TRUE(back->setSerdesParams({1, 2}));
    EXPECT_EQ(back->getSerdesParams(), (Bytes{1, 2}));
}

TEST_F(BackBoard, ChamberFansRefreshOnTheFifthRecordThenEveryFourthAndSendTheirLevels)
{
    auto* back = board(EDeviceID::Quillon);
    ASSERT_NE(back, nullptr);
    out.atOnce.clear();
    CapturedPushes pushes;
    // Environment sensors of chip 1: 25.5 and absent; the chip-0 sensor is 30 °C.
    feed(*back, payloadRecord(1, 664, [](Bytes& p) {
        putLE(p, 22, 0x1908, 2);
        putLE(p, 24, 0x7FFF, 2);
    }));
    std::vector<int> refreshed;
    for (int record = 1; record <= 13; ++record) {
        pushes.clear();
        feed(*back, payloadRecord(0, 359, fanSpeeds(static_cast<uint32_t>(1000 + 101 * record))));
        if (!pushes.names().empty()) {
            refreshed.push_back(record);
        }
    }
    EXPECT_EQ(refreshed, (std::vector<int>{5, 9, 13}));
    // The first refresh moved the levels (30 °C: level 2): one external frame, six fans on Quillon.
    ASSERT_EQ(out.atOnce.size(), 1u);
    const Bytes frame = lanFrame(*out.atOnce[0]);
    ASSERT_EQ(frame.size(), 42u + 24u);
    EXPECT_EQ(frame[16], 0x20);
    EXPECT_EQ(frame[18], 1);
    EXPECT_EQ(frame[19], 6);
    EXPECT_EQ(frame[14], 4 * 6 + 26);
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(frame[20 + 4 * k], 0) << k;
        EXPECT_EQ(frame[21 + 4 * k], 2) << k;
    }
    uint32_t sum = 0;
    for (std::size_t i = 0; i < 64; ++i) {
        sum += frame[i];
    }
    EXPECT_EQ(frame[64] | (frame[65] << 8), static_cast<uint16_t>(sum));
    EXPECT_EQ(back->GetFanByFansInterface(2, 1)->GetFanRunSpeed(), 1000u + 101 * 13);
}

TEST_F(BackBoard, ChamberFanSpeedsNeedMoreThanAHundredToMove)
{
    auto* back = board(EDeviceID::Tessel);
    ASSERT_NE(back, nullptr);
    const auto refresh = [&](uint32_t speed) {
        for (int i = 0; i < 5; ++i) {
            feed(*back, payloadRecord(0, 359, fanSpeeds(speed)));
        }
        CBackBoardSimulator::resetRefreshCounterForTesting();
    };
    refresh(2000);
    EXPECT_EQ(back->GetFanByFansInterface(1, 0)->GetFanRunSpeed(), 2000u);
    refresh(2100);
    EXPECT_EQ(back->GetFanByFansInterface(1, 0)->GetFanRunSpeed(), 2000u);
    refresh(2101);
    EXPECT_EQ(back->GetFanByFansInterface(1, 0)->GetFanRunSpeed(), 2101u);
    EXPECT_EQ(back->GetFanByFansInterface(2, 0)->GetFanRunSpeed(), 2101u);
}

TEST_F(BackBoard, RawSensorWords)
{
    struct Case {
        uint16_t raw;
        bool present;
        float degrees;
    };
    for (const Case& c : {Case{0x1908, true, 25.5F}, Case{0xFF08, true, -0.5F}, Case{0x7FFF, false, 7.0F}}) {
        float out = 7.0F;
        EXPECT_EQ(CBackBoardSimulator::temperatureFpga2Rk(c.raw, out), c.present) << c.raw;
        EXPECT_EQ(out, c.degrees) << c.raw;
    }
}

TEST_F(BackBoard, LarkinFansFollowTheirRecordsAndTheFactoryCount)
{
    auto* back = board(EDeviceID::Larkin);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetBackBoardFanGroupSize(), 12u);
    CapturedPushes pushes;
    // Eight of twelve turn: the factory count of twelve makes the four silent ones stopped fans.
    std::vector<fankit::SFan> fans = fankit::fans(12, 1900);
    for (const uint8_t silent : {1, 4, 8, 11}) {
        fans[silent].valid = false;
    }
    fans[2].speed = 2000;
    LogCapture log;
    back->updataFanInfo(fankit::view(fankit::record(241, Board_Back, 3, fankit::extension(fans))));
    for (uint8_t i = 0; i < 12; ++i) {
        EXPECT_EQ(back->GetFanByFansInterface(3, i)->IsFanConnected(), FanConnected_Yes) << int(i);
        EXPECT_EQ(back->GetFanByFansInterface(3, i)->GetFanValid(), fans[i].valid) << int(i);
    }
    EXPECT_EQ(log.count("lagger than factory"), 0u);
    EXPECT_EQ(log.count("regard new connect as disconnect"), 0u);
    EXPECT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{{"CUpload00f5"}}));
    EXPECT_EQ(back->GetFansInfo().size(), 12u);
    // Only the first six reported: the others leave the answer.
    back->updataFanInfo(
        fankit::view(fankit::record(241, Board_Back, 3, fankit::extension({fans.begin(), fans.begin() + 6}))));
    EXPECT_EQ(back->GetFansInfo().size(), 6u);

    // Exactly a hundred moves a Larkin fan; a silent fan's speed drops to 0.
    fans[2].speed = 2100;
    fans[3].valid = false;
    back->updataFanInfo(fankit::view(fankit::record(241, Board_Back, 3, fankit::extension(fans))));
    EXPECT_EQ(back->GetFanByFansInterface(3, 2)->GetFanRunSpeed(), 2100u);
    EXPECT_EQ(back->GetFanByFansInterface(3, 3)->GetFanRunSpeed(), 0u);

    // Setting mode 1: a record belongs to the fan its number names, wherever it stands.
    std::vector<fankit::SFan> numbered = fankit::fans(12, 1900);
    std::swap(numbered[5], numbered[0]);
    numbered[0].speed = 3500;  // fan 5, first in the list
    back->updataFanInfo(fankit::view(fankit::record(241, Board_Back, 3, fankit::extension(numbered, 1))));
    EXPECT_EQ(back->GetSettingMode(), 1);
    EXPECT_EQ(back->GetFanByFansInterface(3, 5)->GetFanRunSpeed(), 3500u);
    const Bytes control = back->GetFanCtrl2FpgaData();
    ASSERT_EQ(control.size(), 20u + 48u + 22u);
    EXPECT_EQ(control[7], 3);
    EXPECT_EQ(control[17], 1);
    EXPECT_EQ(control[19], 12);
    EXPECT_EQ(control[20 + 4 * 5], 5 * 2);
    const Bytes heartBeat = back->GetFanHeartBeatData();
    EXPECT_EQ(heartBeat.size(), 42u);
    EXPECT_EQ(heartBeat[7], 3);
    EXPECT_EQ(heartBeat[17], 2);
}

// The chip-3 records arrive on the board-information path while the upload thread answers from
// the fans and the save thread writes them: every reader gets one record's fans whole.
TEST_F(BackBoard, LarkinFanReadersSeeEachRecordWholeWhileRecordsArrive)
{
    auto* back = board(EDeviceID::Larkin);
    ASSERT_NE(back, nullptr);
    CapturedPushes pushes;
    const Bytes slow = fankit::record(241, Board_Back, 3, fankit::extension(fankit::fans(12, 1000)));
    const Bytes fast = fankit::record(241, Board_Back, 3, fankit::extension(fankit::fans(12, 3000)));
    back->updataFanInfo(fankit::view(slow));
    std::atomic<bool> done{false};
    std::thread records([&] {
        for (int i = 0; i < 100; ++i) {
            back->updataFanInfo(fankit::view(i % 2 == 0 ? fast : slow));
        }
        done = true;
    });
    int torn = 0;
    int reads = 0;
    while (!done) {
        const std::vector<CBackBoardSimulator::Fan> fans = back->GetFansInfo();
        std::set<uint32_t> speeds;
        for (const auto& fan : fans) {
            speeds.insert(fan.GetFanRunSpeed());
        }
        torn += fans.size() != 12 || speeds.size() != 1 ? 1 : 0;
        nlohmann::json saved;
        back->paramToJson(saved);
        ++reads;
    }
    records.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

TEST_F(BackBoard, LarkinRunsItsAutomaticSpeedOnceTwentySecondsHavePassed)
{
    auto* back = board(EDeviceID::Larkin);
    ASSERT_NE(back, nullptr);
    auto now = std::chrono::steady_clock::now();
    back->setClockForTesting([&now] { return now; });
    const Bytes record = fankit::record(241, Board_Back, 3, fankit::extension(fankit::fans(12, 1900)));
    // The clock of the last run was taken at construction with the real clock; start afresh.
    now += std::chrono::hours(1);
    back->updataFanInfo(fankit::view(record));
    out.atOnce.clear();
    // No card reports a temperature: the fans run flat out, in FPGA mode 1.
    EXPECT_EQ(back->GetFanByFansInterface(3, 0)->GetFanFpgaMode(), 1);

    auto* card = putInService<CInputBoardSimulator>(0x0102, Board_HDMIx4In, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(fankit::setChipTemperature(*card, 5500));
    EXPECT_EQ(back->GetMaxTempOfBoard(), 55.0F);

    now += std::chrono::nanoseconds(19999999999LL);
    back->updataFanInfo(fankit::view(record));
    EXPECT_EQ(back->GetFanByFansInterface(3, 0)->GetFanFpgaSpeedLevel(), 9);
    EXPECT_TRUE(out.atOnce.empty());
    now += std::chrono::nanoseconds(1);
    back->updataFanInfo(fankit::view(record));
    EXPECT_EQ(back->GetFanByFansInterface(3, 0)->GetFanFpgaSpeedLevel(), 3);
    ASSERT_EQ(out.atOnce.size(), 1u);
    EXPECT_EQ(lanFrame(*out.atOnce[0]), back->GetFanCtrl2FpgaData());
}

TEST_F(BackBoard, FanEntryOfTheParameterFile)
{
    auto* back = board(EDeviceID::Larkin);
    ASSERT_NE(back, nullptr);
    back->updataFanInfo(fankit::view(fankit::record(241, Board_Back, 3, fankit::extension(fankit::fans(12, 1900)))));
    out.atOnce.clear();
    EXPECT_TRUE(back->SetFanWorkMode(0xFF, 0));
    EXPECT_TRUE(out.atOnce.empty());  // automatic is not sent
    EXPECT_TRUE(back->SetFanWorkMode(4, 2));
    EXPECT_EQ(out.atOnce.size(), 1u);
    EXPECT_FALSE(back->SetFanWorkMode(12, 2));
    nlohmann::json saved;
    ASSERT_TRUE(back->paramToJson(saved));
    EXPECT_EQ(saved["fanBoardInfoRoot"]["fanBoardHeader"],
              (nlohmann::json{{"fanBoardSlot", 241}, {"fanBoardType", 241}}));
    EXPECT_EQ(saved["fanBoardInfoRoot"]["fanCnt"], 12);
    EXPECT_EQ(saved["fanBoardInfoRoot"]["fanInfoMap"][4], (nlohmann::json{{"fanInfoID", 4}, {"fanWebSetMode", 2}}));

    back->SetFanWorkMode(0xFF, 0);
    EXPECT_TRUE(back->loadParamFromJson(saved));
    EXPECT_EQ(back->GetFanByFansInterface(3, 4)->GetFanWorkMode(), 2);
    nlohmann::json foreign = saved;
    foreign["fanBoardInfoRoot"]["fanBoardHeader"]["fanBoardSlot"] = 240;
    back->SetFanWorkMode(0xFF, 0);
    EXPECT_FALSE(back->loadParamFromJson(foreign));
    EXPECT_EQ(back->GetFanByFansInterface(3, 4)->GetFanWorkMode(), 0);
    nlohmann::json broken = saved;
    broken["fanBoardInfoRoot"]["fanInfoMap"][5].erase("fanWebSetMode");
    LogCapture log;
    EXPECT_FALSE(back->loadParamFromJson(broken));
    EXPECT_EQ(log.count(spdlog::level::err, "backBoard fan json parse failed!!!"), 1u);
    EXPECT_EQ(back->GetFanByFansInterface(3, 4)->GetFanWorkMode(), 2);  // before the broken element

    // Products without fans of their own write an empty entry.
    product.reset();
    CScopedDeviceId tessel(EDeviceID::Tessel);
    auto* other = backBoard(242);
    ASSERT_NE(other, nullptr);
    nlohmann::json empty;
    other->paramToJson(empty);
    EXPECT_EQ(empty["fanBoardInfoRoot"]["fanCnt"], 0);
    EXPECT_EQ(empty["fanBoardInfoRoot"]["fanInfoMap"], nlohmann::json::array());
}

// Only one product wires fans to the back board: on the others an empty fan group at start is how
// the chassis is built, said at info, not as an error.
TEST_F(BackBoard, StartWithoutBackBoardFansIsNoError)
{
    auto* back = board(EDeviceID::Tessel);
    ASSERT_NE(back, nullptr);
    LogCapture log;
    back->startDone();
    EXPECT_EQ(log.count(spdlog::level::info, "m_fanMap is empty"), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, "m_fanMap is empty"), 0u);
}

}  // namespace
