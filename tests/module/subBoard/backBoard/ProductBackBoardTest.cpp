// Each product's back board: its registration, chips and chassis geometry, and the Larkin
// board's own record (genlock, clock chip, automatic frequency multiplication and brightness,
// fans, temperature).
#include "module/base/simulator/CBasicData.h"
#include "module/og/color/COutputGroupColor.h"
#include "module/og/freqMult/COutputGroupFreqMult.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "productTypeConfig/Larkin/simulator/CBackBoardSimulator.h"
#include "productTypeConfig/Moraine/simulator/CBackBoardSimulator.h"
#include "productTypeConfig/Quillon/simulator/CBackBoardSimulator.h"
#include "productTypeConfig/Tessel/simulator/CBackBoardSimulator.h"
#include "runtime/message/CMessageCenter.h"
#include "runtime/message/CMesssgBase.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"
#include "tests/support/BoardInfoPackets.h"
#include "tests/support/CapturedPushes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <mutex>
#include <optional>
#include <typeinfo>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using hostframe_test::LogCapture;

// Returns the indices in the container's own iteration order. The cases below compare them with
// ascending lists as ordered vectors, so a change of that order fails the test even when the same
// chips are present.
std::vector<int> chipsOf(CBackBoardSimulator& board)
{
    std::vector<int> chips;
    for (const auto& [key, chip] : board.getChipSimluators()) {
        chips.push_back(key.allChipIdx.value);
    }
    return chips;
}

// A back-board record of chip `chip` whose extension is `extension` (record byte 32 onward).
Bytes backBoardRecord(uint8_t chip, Bytes extension)
{
    // Slot 241 matches the slot given to the boards in these tests, and the board type byte 0xF1
    // is the same number in hex. The chip index decides how the record is read: the Larkin tests
    // put their extension in a chip-0 record.
    boardinfo::SRecord r;
    r.slot = 241;
    r.boardType = 0xF1;
    r.chipIdx = chip;
    r.extension = std::move(extension);
    return boardinfo::recordBytes(r);
}

// A Larkin chip-0 extension: `set` writes record bytes (offsets from the record's start).
Bytes larkinExtension(const std::function<void(Bytes&)>& set = nullptr, std::size_t length = 699)
{
    // The 32 leading bytes exist only so that `set` can use offsets from the record's start. They
    // are cut off again on return, so a write below offset 32 is lost. With the default length of
    // 699 the usable offsets run from 32 to 730.
    Bytes record(32 + length, 0);
    if (set) {
        set(record);
    }
    return Bytes(record.begin() + 32, record.end());
}

// The screens named by "MSG_EXTBP_AutoFreqMultInfo_Change" (subscribed once for the process).
class AutoFreqMultNotices {
public:
    static AutoFreqMultNotices& instance()
    {
        // The subscription's callback captures `this`, so the object has to outlive the
        // subscription, which a function-local static does until the process ends. The collected
        // screens are therefore shared between tests, and a test has to call take() once before it
        // counts its own notices.
        static AutoFreqMultNotices notices;
        return notices;
    }
    // Delivers what was published and returns the screens that reached the topic since the last call.
    std::vector<int> take()
    {
        // Pumping is done before m_mutex is taken. The callback locks the same non-recursive
        // mutex, so holding it across processMessage() would deadlock if the callback ran on this
        // thread. The loop is a fixed number of calls, not a wait for a particular message.
        for (int i = 0; i < 4096; ++i) {
            CMessageCenter::instance()->processMessage();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // The exchange empties m_seen under the lock, so a notice is returned by one call of
        // take() and not by the next.
        return std::exchange(m_seen, {});
    }

private:
    AutoFreqMultNotices()
    {
        CMessageCenter::instance()->subscribe("MSG_EXTBP_AutoFreqMultInfo_Change",
                                              [this](std::shared_ptr<CMesssgBase> message) {
                                                  auto* group = dynamic_cast<CMesssgGroup*>(message.get());
                                                  std::lock_guard<std::mutex> lock(m_mutex);
                                                  // A message of another type is recorded as -1
                                                  // instead of being skipped, so it shows up as a
                                                  // mismatch in the expected list of screens.
                                                  m_seen.push_back(group != nullptr ? group->groupId.getValue() : -1);
                                              });
    }
    std::mutex m_mutex;
    std::vector<int> m_seen;
};

// Fixture for boards that have to be in service under a chosen product. Tests that only construct
// a board directly leave `product` empty.
class ProductBackBoard : public framekit::FrameModelTest {
protected:
    template <class T>
    T* backBoardOf(EDeviceID id)
    {
        // The product is chosen before the board is put in service, so that the board is set up
        // under that device ID.
        product.emplace(id);
        return putInService<T>(241, Board_Back, BoardSet_Back);
    }
    // Kept as a member because a local would end its scope when backBoardOf() returns, while the
    // test still works with the board.
    std::optional<boardkit::CScopedDeviceId> product;
};

}  // namespace

TEST_F(ProductBackBoard, EachProductCreatesItsOwnBackBoard)
{
    struct Case {
        EDeviceID id;
        const std::type_info* type;
        std::vector<int> chips;
        // Compared as a whole with getBoardCntAndSlot(), so a change in one of the nine values
        // fails the case.
        std::array<uint16_t, 9> record;  // after a record of the board
        std::size_t fans;
    };
    const Case cases[] = {
        {EDeviceID::Quillon,
         &typeid(Quillon::CBackBoardSimulator),
         {0, 1, 2, 3, 4, 5},
         {0, 20, 0, 4096, 4135, 4096, 4134, 0, 0},
         4},
        {EDeviceID::Tessel,
         &typeid(Tessel::CBackBoardSimulator),
         {0, 1, 2, 3, 4, 5},
         {0, 10, 0, 4096, 4135, 4116, 4134, 0, 0},
         3},
        {EDeviceID::Moraine,
         &typeid(Moraine::CBackBoardSimulator),
         {0, 1, 3, 4, 5},
         {0, 10, 0, 4096, 4115, 4106, 4115, 0, 0},
         3},
        {EDeviceID::Larkin,
         &typeid(Larkin::CBackBoardSimulator),
         {0, 1, 3, 4},
         {0, 5, 0, 4096, 4110, 4102, 4110, 0, 0},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        auto& creators = CSubBoardFactory::getConstructorMap1()[c.id];
        // Checked before the call below, because indexing with a missing key would insert an empty
        // creator instead of reporting that the product has none. A failed ASSERT leaves the whole
        // test, so later products are then not examined.
        ASSERT_EQ(creators.count(Board_Back), 1u);
        std::unique_ptr<CSubBoardSimulator> board(
            creators[Board_Back](241, Board_Back, BoardSet_Back, 1, CDeviceSimulator::getInstance()));
        auto* back = dynamic_cast<CBackBoardSimulator*>(board.get());
        ASSERT_NE(back, nullptr);
        // The dynamic_cast above accepts a class derived from the common back board, so it cannot
        // tell the products apart. typeid on the dereferenced pointer compares the exact dynamic
        // type, and the null check before it keeps that dereference valid.
        EXPECT_TRUE(typeid(*back) == *c.type);
        EXPECT_EQ(chipsOf(*back), c.chips);
        // A record of chip 1 without an extension is enough here, also for Larkin, whose length
        // check is tested with chip-0 records.
        const Bytes record = backBoardRecord(1, {});
        back->updateVideoInfo(F2A::tagSBoardInfo(record.data(), record.size()));
        EXPECT_EQ(back->getBoardCntAndSlot(), c.record);
        EXPECT_EQ(back->getFansFactorySettings().size(), c.fans);
    }
    Quillon::CBackBoardSimulator quillon(241, Board_Back, BoardSet_Back, 1, CDeviceSimulator::getInstance());
    // Index 3 exists only on Quillon: its case above has four fan settings, the other products
    // have three.
    EXPECT_EQ(quillon.getFansFactorySettings()[3], (CBackBoardSimulator::FanFactorySetting{2, 1}));
}

TEST_F(ProductBackBoard, LarkinSendsEveryBackBoardFrameToChipZero)
{
    Moraine::CBackBoardSimulator moraine(241, Board_Back, BoardSet_Back, 1, CDeviceSimulator::getInstance());
    Larkin::CBackBoardSimulator larkin(241, Board_Back, BoardSet_Back, 1, CDeviceSimulator::getInstance());
    // Moraine serves as the contrast: the same arguments give chip 1 there and chip 0 on Larkin,
    // so the next line shows a Larkin rule and not a common result.
    EXPECT_EQ(moraine.getChipIdxToFpga(0xAD, 7), std::vector<uint8_t>{1});
    EXPECT_EQ(larkin.getChipIdxToFpga(0xAD, 7), std::vector<uint8_t>{0});
    EXPECT_EQ(larkin.getChipIdxToFpga(0x95, 0), std::vector<uint8_t>{0});
}

TEST_F(ProductBackBoard, LarkinRefusesAShortRecordAndTakesAFullOne)
{
    auto* board = backBoardOf<Larkin::CBackBoardSimulator>(EDeviceID::Larkin);
    ASSERT_NE(board, nullptr);
    const auto withGenlock = [](Bytes& r) {
        r[600] = 0x01;
        const uint32_t ticks = 2083333;
        for (int i = 0; i < 4; ++i) {
            // Written low byte first: 2083333 is 0x1FCA05, so bytes 601 to 604 become 05, CA, 1F
            // and 00. The two bytes at 598 follow the same order and read back as 0x0465.
            r[601 + i] = static_cast<uint8_t>(ticks >> (8 * i));
        }
        r[598] = 0x65;
        r[599] = 0x04;
        r[610] = 3;
    };
    {
        LogCapture log;
        // One byte less than the full 699. Byte 610 is still inside this record, yet getOdckChip()
        // stays 0 below, so the record is refused as a whole and not read as far as it goes.
        const Bytes shortRecord = backBoardRecord(0, larkinExtension(withGenlock, 698));
        EXPECT_TRUE(board->updateVideoInfo(F2A::tagSBoardInfo(shortRecord.data(), shortRecord.size())).empty());
        // The expected text contains a source position, so it has to follow when that log
        // statement moves. The inner scope limits the capture to the refused record.
        EXPECT_EQ(log.count(spdlog::level::err, "simulator/BackBoardSimulator:103"), 1u);
        EXPECT_EQ(board->getOdckChip(), 0);
    }
    const Bytes record = backBoardRecord(0, larkinExtension(withGenlock));
    const auto changes = board->updateVideoInfo(F2A::tagSBoardInfo(record.data(), record.size()));
    EXPECT_EQ(board->getOdckChip(), 3);
    const tagSGenlockInfo genlock = device()->getDeviceSimulatorHelper()->getBasicData()->GetGenlockInfo();
    // Copies of the packed fields: a reference to one could be misaligned.
    EXPECT_EQ(uint16_t{genlock.hCount}, 0x465);
    // The expected rate fits 125000000 / 2083333 = 60.0000096. The next value is that rate times
    // 100 plus 0.5, which gives 6000.50096. The tolerances leave room for float steps, which are
    // about 0.000004 near 60 and 0.0005 near 6000.
    EXPECT_NEAR(float{genlock.frameRate}, 60.00001F, 1e-5);
    EXPECT_NEAR(float{genlock.frameRate100}, 6000.501F, 1e-3);
    // The genlock changed only if it was not this already.
    EXPECT_LE(changes.size(), 1u);
    // Without the genlock bit neither rate is kept.
    const Bytes lost = backBoardRecord(0, larkinExtension([&](Bytes& r) {
                                           withGenlock(r);
                                           // Has to follow withGenlock(), which sets this byte to
                                           // 1. The tick count stays in the record, so the rate of
                                           // 0 below comes from the cleared bit and not from a
                                           // missing count.
                                           r[600] = 0;
                                       }));
    EXPECT_EQ(board->updateVideoInfo(F2A::tagSBoardInfo(lost.data(), lost.size())),
              (std::set<ESubBoardChangeFlag>{SubBoardChange_Video10}));
    // Fetched again because `genlock` above is a copy taken before this record.
    EXPECT_EQ(float{device()->getDeviceSimulatorHelper()->getBasicData()->GetGenlockInfo().frameRate}, 0.0F);
}

TEST_F(ProductBackBoard, LarkinSwitchesAScreensAutomaticBrightness)
{
    auto* board = backBoardOf<Larkin::CBackBoardSimulator>(EDeviceID::Larkin);
    ASSERT_NE(board, nullptr);
    auto* card = netportCard(4102, {{0, 0}});
    auto screen = listedScreenOf(0, {card});
    ASSERT_NE(screen, nullptr);
    COutputGroupColor* color = screen->getColor();
    // Levels through the panel's gamma unless the screen has linear net-port levels (better grey).
    color->SetOGBetterGray(0);
    CapturedPushes pushes;
    // The colour pushes that carry the measured level to the hosts.
    const auto colourPushes = [&pushes] {
        const auto names = pushes.names();
        // Counts pushes whose name list is exactly this one entry. A push that carried further
        // names beside it would not be counted.
        return std::count(names.begin(), names.end(), std::vector<std::string>{"CUpload003d"});
    };
    const auto brightness = [](uint8_t enable, uint8_t value) {
        return backBoardRecord(0, larkinExtension([=](Bytes& r) {
                                   r[652] = enable;
                                   r[653] = value;
                               }));
    };
    const auto apply = [&](const Bytes& record) {
        board->updateVideoInfo(F2A::tagSBoardInfo(record.data(), record.size()));
    };

    // Lives to the end of the test, so the log counts below add up over the records. The same
    // holds for `pushes`: each expected number includes the earlier steps.
    LogCapture log;
    apply(brightness(1, 128));
    // (128 / 255)^2.5 x 255 = 45.5, through the panel's gamma.
    EXPECT_EQ(color->GetOGAutoBright(), (tagSOGAutoBright{1, 45}));
    EXPECT_EQ(log.count("func opend : autoBrightEnable 1 autoBrightValue 45"), 1u);
    EXPECT_EQ(colourPushes(), 1);

    // The same record again: nothing new is logged, but the push count still rises from 1 to 2.
    // The push follows each enabled record, not only a changed level.
    apply(brightness(1, 128));
    EXPECT_EQ(log.count("func opend"), 1u);
    EXPECT_EQ(log.count("data changed"), 0u);
    EXPECT_EQ(colourPushes(), 2);

    apply(brightness(1, 200));
    // The text stops before the level, so the number itself is not checked here. By the formula
    // above, 200 would give (200 / 255)^2.5 x 255 = 138.9.
    EXPECT_EQ(log.count("data changed autoBrightEnable 1 autoBrightValue"), 1u);

    apply(brightness(0, 0));
    EXPECT_EQ(color->GetOGAutoBright().bEnable, 0);
    EXPECT_EQ(log.count("func close : recover light"), 1u);
    // One push for each of the four records so far: 128, 128 again, 200, and the one that switches
    // the function off.
    EXPECT_EQ(colourPushes(), 4);

    // With linear net-port levels the sensor's value passes as it is.
    color->SetOGBetterGray(1);
    // The function was switched off by the previous record, so this one enables it again, now with
    // 128 kept instead of turned into 45.
    apply(brightness(1, 128));
    EXPECT_EQ(color->GetOGAutoBright(), (tagSOGAutoBright{1, 128}));
}

TEST_F(ProductBackBoard, LarkinTakesTheBoardTemperatureForChipFour)
{
    auto* board = backBoardOf<Larkin::CBackBoardSimulator>(EDeviceID::Larkin);
    ASSERT_NE(board, nullptr);
    // The record is addressed to chip 0, but its byte 672 ends up as the temperature of chip 4.
    // The stored value is scaled by 100, so 45 becomes 4500.
    const Bytes record = backBoardRecord(0, larkinExtension([](Bytes& r) { r[672] = 45; }));
    CChipSimulator* chip = board->GetChipSimluator(SAllChipIdx(4));
    ASSERT_NE(chip, nullptr);
    // Fetched once and read again after each update, so the test relies on the pointer showing the
    // chip's current record.
    const tagSBoardTempChipInfo* temperature = chip->GetChipTempInfo();
    ASSERT_NE(temperature, nullptr);
    // The chip starts at a default 0; the jump filter holds the first five readings back as a jump
    // and takes the level from the sixth on.
    for (int reading = 1; reading <= 6; ++reading) {
        // The return value is false for all six readings, including the sixth, which does change
        // the temperature. The flags are already 1 after the first reading, while the level is
        // still held back.
        EXPECT_FALSE(board->updateTemperature(F2A::tagSBoardInfo(record.data(), record.size())));
        EXPECT_EQ(temperature->flags, 1) << reading;
        EXPECT_EQ(temperature->temperature, reading < 6 ? 0 : 4500) << reading;
    }
}

TEST_F(ProductBackBoard, LarkinHandsEachScreenItsAutomaticFrequencyMultiplicationOnce)
{
    auto* board = backBoardOf<Larkin::CBackBoardSimulator>(EDeviceID::Larkin);
    ASSERT_NE(board, nullptr);
    auto first = listedScreenOf(0, {});
    auto third = listedScreenOf(2, {});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(third, nullptr);
    // Drops notices left over from earlier tests or from creating the screens, since the collector
    // is shared by the process.
    AutoFreqMultNotices::instance().take();
    const auto apply = [&](uint8_t screen0, uint8_t screen2) {
        const Bytes record = backBoardRecord(0, larkinExtension([=](Bytes& r) {
                                                 // The screen number is the offset from byte 605, so
                                                 // screen 2 is read from byte 607 even though screen
                                                 // 1 between them is absent.
                                                 r[605] = screen0;
                                                 r[606] = 0x05;  // screen 1 does not exist
                                                 r[607] = screen2;
                                             }));
        board->updateVideoInfo(F2A::tagSBoardInfo(record.data(), record.size()));
    };

    // 0xA3 & 0x0F is 0x03. Screen 2 receives the 0 it already had and screen 1 has no object, so
    // only screen 0 is announced.
    apply(0xA3, 0x00);  // only the low four bits count
    EXPECT_EQ(first->getFreqMult()->GetAutoFreqMultInfo(), 0x03);
    EXPECT_EQ(third->getFreqMult()->GetAutoFreqMultInfo(), 0x00);
    EXPECT_EQ(AutoFreqMultNotices::instance().take(), std::vector<int>{0});

    // Screen 0 now gets 0x03 where it got 0xA3 before. The low four bits are equal, so this is no
    // change, and only screen 2 is announced.
    apply(0x03, 0x02);
    EXPECT_EQ(third->getFreqMult()->GetAutoFreqMultInfo(), 0x02);
    EXPECT_EQ(AutoFreqMultNotices::instance().take(), std::vector<int>{2});

    apply(0x03, 0x02);
    EXPECT_TRUE(AutoFreqMultNotices::instance().take().empty());
}

TEST_F(ProductBackBoard, MoraineSetsItsBoardUpAgainWithDefaultSensorEntriesAndOneSetOfFans)
{
    struct Case {
        EDeviceID id;
        std::vector<int> sensors;
    };
    // Larkin is checked for chip 4 alone because it has no chip 5, as its chip list in the first
    // test shows.
    for (const Case& c : std::vector<Case>{{EDeviceID::Moraine, {4, 5}}, {EDeviceID::Larkin, {4}}}) {
        SCOPED_TRACE(static_cast<int>(c.id));
        // Declared before the board, so the board is created under this device ID and destroyed
        // before the scope ends in each pass.
        boardkit::CScopedDeviceId scoped(c.id);
        auto& creators = CSubBoardFactory::getConstructorMap1()[c.id];
        std::unique_ptr<CSubBoardSimulator> board(
            creators[Board_Back](241, Board_Back, BoardSet_Back, 1, CDeviceSimulator::getInstance()));
        auto* back = dynamic_cast<CBackBoardSimulator*>(board.get());
        ASSERT_NE(back, nullptr);
        // Set up twice, the fans are there once: twelve of its own on Larkin, the three factory fans
        // (of the six assembled) elsewhere.
        EXPECT_EQ(back->GetBackBoardFanGroupSize(), c.id == EDeviceID::Larkin ? 12u : 0u);
        EXPECT_EQ(back->GetFansInfo().size(), c.id == EDeviceID::Larkin ? 0u : 3u);
        EXPECT_EQ(back->getChannelInfo(), (CBackBoardSimulator::ChannelInfo{20, 260, 80, 1028, 0}));
        for (int chip : c.sensors) {
            CChipSimulator* sensor = back->GetChipSimluator(SAllChipIdx(static_cast<uint8_t>(chip)));
            ASSERT_NE(sensor, nullptr) << chip;
            const tagSEachFpgaVersion* version = sensor->GetChipVersionInfo();
            ASSERT_NE(version, nullptr) << chip;
            // No record has been handed to the board here, so the version values and the
            // temperature flags are those its own set-up wrote. The flags are 3 at this point, and
            // 1 once a temperature reading has arrived, as in the chip-four test.
            EXPECT_EQ(version->chipType, 4) << chip;
            EXPECT_EQ(version->pcbVersion16, 2) << chip;
            EXPECT_EQ(version->majorVersion, 1) << chip;
            EXPECT_EQ(version->minorVersion, 1) << chip;
            ASSERT_NE(sensor->GetChipTempInfo(), nullptr) << chip;
            EXPECT_EQ(sensor->GetChipTempInfo()->flags, 3) << chip;
        }
    }
}
