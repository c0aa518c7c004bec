/*
 * Checks one card and its chips without a device root: index lookups, adding chips, temperature
 * filtering, version records and firmware pack status. Most tests go through the fixture's card,
 * which finds a chip by its all-chip index or by type and same-type index; the filter and firmware
 * tests build a bare chip instead. Three tests set a writer thread against the test thread, stop
 * on an atomic flag and join before they read the totals. The helpers reading() and version() fill
 * in records that each test then alters in the fields it cares about.
 */
#include "module/base/simulator/ChipVersionCopy.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "support/ChipRecord.h"
#include "tests/support/BoardTestKit.h"

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <optional>
#include <set>
#include <thread>
#include <vector>

using boardkit::CTestCard;
using boardkit::kTestBoardType;

namespace {

// A card without a device root: chips only.
class BoardAndChip : public ::testing::Test {
protected:
    BoardAndChip()
    {
        // The indexes leave a gap at 3 and 4 and hold two FPGAs, so an all-chip index and a
        // same-type index differ: chip 2 is FPGA number 1. Tests rely on this layout: index 3 must
        // stay free for the renumbering test, and the threaded test adds from 6 upwards.
        card.InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                                 {SAllChipIdx(1), BoardChipType_ARM},
                                 {SAllChipIdx(2), BoardChipType_FPGA},
                                 {SAllChipIdx(5), BoardChipType_RK}});
    }
    CTestCard card{3, kTestBoardType, BoardSet_Input, 1, nullptr};
};

// Temperatures are in hundredths of a degree, so 4000 is 40 °C. The flag word 1 makes the reading
// count as valid in the lookups below. The same-type index is left for the caller to set, which
// matters as soon as the reading goes through a card rather than a bare chip.
tagSBoardTempChipInfo reading(uint16_t temperature, uint8_t allChipIdx = 0)
{
    tagSBoardTempChipInfo info;
    info.chipType = BoardChipType_FPGA;
    info.allChipIdx = allChipIdx;
    info.flags = 1;
    info.temperature = temperature;
    return info;
}

// Both indexes must name the same chip, or the card refuses the record. The major version is the
// one value callers vary to tell records apart.
tagSEachFpgaVersion version(uint8_t allChipIdx, uint8_t type, uint8_t sameType, uint8_t major)
{
    tagSEachFpgaVersion v;
    v.allChipIdx = allChipIdx;
    v.chipType = type;
    v.sameTypeChipIdx = sameType;
    v.majorVersion = major;
    v.updated = 1;  // as the board-information parse hands every record over
    return v;
}

}  // namespace

TEST_F(BoardAndChip, SameTypeIndexIsTheRankAmongChipsOfTheType)
{
    struct Case {
        uint8_t all;
        EBoardChipType type;
        uint8_t sameType;
    };
    for (const Case& c : std::vector<Case>{{0, BoardChipType_FPGA, 0},
                                           {1, BoardChipType_ARM, 0},
                                           {2, BoardChipType_FPGA, 1},
                                           {5, BoardChipType_RK, 0}}) {
        // Each case goes both ways: all-chip index to type and rank, then back again, and both
        // forms of the chip lookup must return the same object.
        const auto [type, sameType] = card.getSameTypeChipIdx(SAllChipIdx(c.all));
        EXPECT_EQ(type, c.type) << int(c.all);
        EXPECT_EQ(sameType.value, c.sameType) << int(c.all);
        EXPECT_EQ(card.getAllChipIdx(c.type, SSameTypeChipIdx(c.sameType)).value, c.all);
        EXPECT_EQ(card.GetChipSimluator(SAllChipIdx(c.all)),
                  card.GetChipSimluator(c.type, SSameTypeChipIdx(c.sameType)));
    }
    EXPECT_EQ(card.GetChipSimluator(SAllChipIdx(9)), nullptr);
    // A miss answers 0, which is also the index of a real chip, so the value alone does not tell a
    // caller that the chip exists. Here the card has a single RK chip, so rank 1 is a miss.
    EXPECT_EQ(card.getAllChipIdx(BoardChipType_RK, SSameTypeChipIdx(1)).value, 0);
}

TEST_F(BoardAndChip, AddedChipRenumbersItsTypeAndRefusesATakenIndex)
{
    // Index 3 falls after FPGAs 0 and 2, so it takes rank 2. The last argument decides whether the
    // chip gets a version record; with false its version pointer is null, as checked below.
    EXPECT_TRUE(card.AddChipSimulator(SAllChipIdx(3), BoardChipType_FPGA, false));
    std::vector<uint8_t> fpgaIndexes;
    auto byType = card.getetChipSimluatorsMap();
    for (CChipSimulator* chip : byType[BoardChipType_FPGA]) {
        fpgaIndexes.push_back(chip->getChipKey().allChipIdx.value);
        // The temperature record carries its own copy of the same-type index, which must agree
        // with the chip's key after the map is rebuilt.
        EXPECT_EQ(chip->GetChipTempInfo()->sameTypeChipIdx, chip->getChipKey().sameTypeChipIdx.value);
    }
    EXPECT_EQ(fpgaIndexes, (std::vector<uint8_t>{0, 2, 3}));
    EXPECT_EQ(card.getSameTypeChipIdx(SAllChipIdx(3)).second.value, 2);
    EXPECT_EQ(card.GetChipSimluator(SAllChipIdx(3))->GetChipVersionInfo(), nullptr);
    // The all-chip index is unique across types: chip 2 is an FPGA, and an ARM chip cannot take
    // its index either.
    EXPECT_FALSE(card.AddChipSimulator(SAllChipIdx(2), BoardChipType_ARM, true));
}

// The frame thread adds chips as board-information records name them while hot-plug handlers,
// answers and the FPGA dispatch look chips up on other threads: every addition rebuilds the map.
TEST_F(BoardAndChip, ChipsAddedOnOneThreadCanBeLookedUpOnAnother)
{
    // The log level is shared by the whole process, so it is saved here and put back once the
    // thread has joined.
    const spdlog::level::level_enum level = spdlog::get_level();
    spdlog::set_level(spdlog::level::err);  // each addition logs every chip it passes
    std::atomic<bool> adding{true};
    std::thread frameThread([&] {
        // Indexes 6 to 199 are 194 additions, all free beforehand and all within the range of
        // uint8_t.
        for (int idx = 6; idx < 200; ++idx) {
            card.AddChipSimulator(SAllChipIdx(static_cast<uint8_t>(idx)), BoardChipType_FPGA, true);
        }
        adding = false;
    });
    std::size_t seen = 0;
    bool chipZeroAlwaysFound = true;
    bool countNeverFell = true;
    while (adding) {
        // This walks the chips while the map is being rebuilt. No chip is in its upgrade check, so
        // the answer must stay false throughout.
        EXPECT_FALSE(card.hasChipInUpgradeCheck());
        chipZeroAlwaysFound = chipZeroAlwaysFound && card.GetChipSimluator(SAllChipIdx(0)) != nullptr;
        // Chips are added and not removed here, so a count lower than the one before would mean
        // the lookup saw a half-built map.
        const std::size_t now = card.getChipSimluators().size();
        countNeverFell = countNeverFell && now >= seen;
        seen = now;
    }
    frameThread.join();
    spdlog::set_level(level);
    EXPECT_TRUE(chipZeroAlwaysFound);
    EXPECT_TRUE(countNeverFell);
    EXPECT_EQ(card.getChipSimluators().size(), 4u + 194u);
    // Chips 0 and 2 hold ranks 0 and 1, so chip 6 gets rank 2 and chip 199, which is 193 places
    // further on, gets 195.
    EXPECT_EQ(card.getSameTypeChipIdx(SAllChipIdx(199)).second.value, 2 + 193);
}

TEST(ChipTemperature, JumpsAreSmoothedUntilFiveInARowMakeANewLevel)
{
    CChipSimulator chip(nullptr);
    const tagSBoardAndSlotChip key{};
    // Steps of 2 °C are below the jump limit, so each reading is returned unchanged and joins the
    // history.
    for (uint16_t t : {4000, 4200, 4400}) {
        EXPECT_EQ(chip.temperaturesFilter(reading(t), key), t);
    }
    // The mean of 4000, 4200 and 4400 stands in for a jump of more than 10 °C.
    EXPECT_EQ(chip.temperaturesFilter(reading(5500), key), 4200);
    // With the call above these make four jumps in a row, each 13 °C from the mean, one short of
    // the five that are needed.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(chip.temperaturesFilter(reading(5500), key), 4200);
    }
    // The fifth jump restarts the history but still answers the old mean.
    EXPECT_EQ(chip.temperaturesFilter(reading(5510), key), 4200);
    // Against the old mean of 4200 this would be a jump of 13.2 °C. It passes because the history
    // now starts from the new level.
    EXPECT_EQ(chip.temperaturesFilter(reading(5520), key), 5520);
}

TEST(ChipTemperature, AnInterruptedRunOfJumpsStartsCountingAgain)
{
    CChipSimulator chip(nullptr);
    const tagSBoardAndSlotChip key{};
    chip.temperaturesFilter(reading(4000), key);
    // Four jumps leave the run one short of a new level, so the next normal reading decides
    // whether the count is kept or cleared.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(chip.temperaturesFilter(reading(6000), key), 4000);
    }
    EXPECT_EQ(chip.temperaturesFilter(reading(4100), key), 4100);
    // The mean of 4000 and 4100 is 4050, which shows that the refused 6000s did not enter the
    // history; with them it would be 5350. The old mean being answered also fits a run that counts
    // from one again.
    EXPECT_EQ(chip.temperaturesFilter(reading(6000), key), 4050);
}

TEST(ChipTemperature, ReadingsWithinOneDegreeAreNotStored)
{
    CChipSimulator chip(nullptr);
    EXPECT_TRUE(chip.SetChipTempInfo(reading(4000)));
    // A difference of exactly 100 is still within one degree, so the reading is dropped and the
    // stored value stays at 4000.
    EXPECT_FALSE(chip.SetChipTempInfo(reading(4100)));
    EXPECT_EQ(chip.GetChipTempInfo()->temperature, 4000);
    // The comparison is with the stored 4000, not with the refused 4100, so a slow drift is stored
    // once it adds up to more than one degree.
    EXPECT_TRUE(chip.SetChipTempInfo(reading(4101)));
    EXPECT_EQ(chip.GetChipTempInfo()->temperature, 4101);
    // Another flag word is a change whatever the value.
    tagSBoardTempChipInfo below = reading(4101);
    below.flags = 3;
    EXPECT_TRUE(chip.SetChipTempInfo(below));
}

TEST_F(BoardAndChip, TemperatureLookupsSeeOnlyValidReadings)
{
    tagSBoardTempChipInfo info = reading(3000, 2);
    // Chip 2 is the second FPGA. The card matches on both indexes, so this must be 1 for the
    // reading to be accepted.
    info.sameTypeChipIdx = 1;
    EXPECT_TRUE(card.UpdateChipTempInfo(info));
    EXPECT_NE(card.GetChipTempInfo(SAllChipIdx(2)), nullptr);
    EXPECT_EQ(card.GetChipTempInfo(SAllChipIdx(0)), nullptr);
    EXPECT_EQ(card.GetChipTempInfoInfos(true).size(), 1u);
    // With the filter off the list has an entry for each of the four chips, including the three
    // that have had no reading.
    EXPECT_EQ(card.GetChipTempInfoInfos(false).size(), 4u);
    info.sameTypeChipIdx = 0;  // no FPGA with all-chip index 2 and same-type index 0
    EXPECT_FALSE(card.UpdateChipTempInfo(info));
}

TEST_F(BoardAndChip, VersionRecordWithOnlyTheUpdatedFlagIsEmpty)
{
    tagSEachFpgaVersion* record = chipRecord(card, SAllChipIdx(0));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->updated, 1);
    EXPECT_TRUE(record->isEmpty());
    // The last argument asks for non-empty records only, so an empty one gives no copy; the
    // threaded test below passes false to get it anyway.
    EXPECT_FALSE(chipVersionCopy(card, SAllChipIdx(0), true));
    EXPECT_TRUE(card.GetChipVersionInfos(true).empty());

    // Fields outside the emptiness test leave it empty; each field inside it does not.
    tagSEachFpgaVersion probe = *record;
    probe.bytes5[2] = 9;
    probe.text = "x";
    EXPECT_TRUE(probe.isEmpty());
    probe.bytes5[1] = 1;
    EXPECT_FALSE(probe.isEmpty());
    // Starts again from a blank record so that the low program length is the one field set. It
    // counts for emptiness although equality ignores it.
    probe = tagSEachFpgaVersion{};
    probe.programLengthLow = 1;
    EXPECT_FALSE(probe.isEmpty());

    // One chip in its upgrade check lifts the filter for the whole list: all four records come
    // back although they are empty.
    card.GetChipSimluator(SAllChipIdx(1))->setUpgradeCheckCrcIng(true);
    EXPECT_EQ(card.GetChipVersionInfos(true).size(), 4u);
}

// The frame thread rewrites a chip's record while the upgrade and answer threads copy it: a copy
// holds one write whole, never the fields of two.
TEST_F(BoardAndChip, ACopyOfAVersionRecordIsNeverAMixOfTwoWrites)
{
    // Every field that a write sets carries the write's own number.
    auto written = [](uint8_t n) {
        tagSEachFpgaVersion v = version(0, BoardChipType_FPGA, 0, n);
        v.upgradeStatus = v.statusFlag = v.pcbVersion = v.minorVersion = v.programLengthLow = n;
        // Multiplying by 0x0101 puts n in both bytes, so 2 becomes 0x0202 and a half-written value
        // shows up as well. The largest n, 250, gives 0xFAFA and still fits.
        v.pcbVersion16 = v.value16 = v.value16b = static_cast<uint16_t>(n * 0x0101);
        v.programLengthHigh = v.value32 = n * 0x01010101u;
        std::fill(std::begin(v.bytes5), std::end(v.bytes5), n);
        v.text = "write " + std::to_string(n);
        return v;
    };
    // The major version says which write the copy should match. The low program length is compared
    // separately because operator== leaves it out.
    auto whole = [&written](const tagSEachFpgaVersion& v) {
        const tagSEachFpgaVersion expected = written(v.majorVersion);
        return v == expected && v.programLengthLow == expected.programLengthLow;
    };
    constexpr int kCopies = 200000;
    std::atomic<bool> copying{true};
    std::atomic<int> writes{0};
    std::thread frameThread([&] {
        // Runs from 1 to 250 and back to 1, since 250 % 250 + 1 is 1. Zero is never written, so a
        // major version of 0 marks a copy made before the first write.
        for (uint8_t n = 1; copying; n = static_cast<uint8_t>(n % 250 + 1)) {
            card.UpdateChipVersionInfo(written(n));
            ++writes;
        }
    });
    int mixed = 0;
    int copies = 0;
    for (; copies < kCopies; ++copies) {
        const std::optional<tagSEachFpgaVersion> copy = chipVersionCopy(card, SAllChipIdx(0), false);
        ASSERT_TRUE(copy);
        mixed += copy->majorVersion != 0 && !whole(*copy) ? 1 : 0;
    }
    copying = false;
    frameThread.join();
    // Without any write the test would pass with nothing to compare against.
    EXPECT_GT(writes.load(), 0);
    EXPECT_EQ(mixed, 0) << "of " << copies << " copies beside " << writes.load() << " writes";
}

// The frame thread stores a chip's temperature while the answer and fan threads copy the board's
// readings: a copy holds one reading whole, never the fields of two.
TEST_F(BoardAndChip, ACopyOfATemperatureReadingIsNeverAMixOfTwoWrites)
{
    // The flag word alternates, so every write is stored; the spare bytes carry the write's number.
    auto written = [](uint8_t n) {
        tagSBoardTempChipInfo info = reading(3000, 2);
        info.sameTypeChipIdx = 1;
        info.flags = n % 2 == 0 ? 1 : 3;
        std::fill(std::begin(info.reserved), std::end(info.reserved), n);
        return info;
    };
    auto whole = [](const tagSBoardTempChipInfo& info) {
        const uint8_t n = info.reserved[0];
        return std::all_of(std::begin(info.reserved), std::end(info.reserved), [n](uint8_t b) { return b == n; }) &&
               info.flags == (n % 2 == 0 ? 1 : 3) && info.temperature == 3000;
    };
    constexpr int kCopies = 100000;
    std::atomic<bool> copying{true};
    std::atomic<int> writes{0};
    std::thread frameThread([&] {
        // The step from 250 back to 1 goes from even to odd, so the flag word still changes and
        // the write is stored although the temperature stays at 3000.
        for (uint8_t n = 1; copying; n = static_cast<uint8_t>(n % 250 + 1)) {
            card.UpdateChipTempInfo(written(n));
            ++writes;
        }
    });
    // Copies made before the first write hold no reading of that chip at all.
    while (writes.load() == 0) {
        std::this_thread::yield();
    }
    int mixed = 0;
    int copies = 0;
    for (; copies < kCopies; ++copies) {
        for (const tagSBoardTempChipInfo& info : card.GetChipTempInfoInfos(true)) {
            mixed += info.allChipIdx == 2 && !whole(info) ? 1 : 0;
        }
    }
    copying = false;
    frameThread.join();
    EXPECT_GT(writes.load(), 0);
    EXPECT_EQ(mixed, 0) << "of " << copies << " copies beside " << writes.load() << " writes";
}

TEST_F(BoardAndChip, FirstNonEmptyVersionNotesTheStartFlagsAndARepeatNothing)
{
    EXPECT_TRUE(card.UpdateChipVersionInfo(version(2, BoardChipType_FPGA, 1, 3)));
    EXPECT_EQ(card.getChangeFlags(),
              (std::set<ESubBoardChangeFlag>{SubBoardChange_Temperature, SubBoardChange_Version,
                                             SubBoardChange_VideoInfo, SubBoardChange_StartDone}));
    // The return value tells whether the record changed, so the same record a second time answers
    // false.
    EXPECT_FALSE(card.UpdateChipVersionInfo(version(2, BoardChipType_FPGA, 1, 3)));
    // Equality ignores the low part of the program length.
    tagSEachFpgaVersion lowOnly = version(2, BoardChipType_FPGA, 1, 3);
    lowOnly.programLengthLow = 7;
    EXPECT_FALSE(card.UpdateChipVersionInfo(lowOnly));
    // Chip 2 has same-type index 1, so this pair of indexes matches no chip and the record is
    // refused.
    EXPECT_FALSE(card.UpdateChipVersionInfo(version(2, BoardChipType_FPGA, 0, 3)));
}

TEST(ChipFirmwarePacks, AFittingPackReplacesTheRefusalAndLaterRefusalsAreIgnored)
{
    CChipSimulator chip(nullptr);
    tagSFirmwarePack packs[3];
    tagSFirmwarePack* p = &packs[0];
    tagSFirmwarePack* q = &packs[1];
    tagSFirmwarePack* r = &packs[2];
    using Entry = std::pair<EUnpackStatus, tagSFirmwarePack*>;
    chip.SetChipFirmwarePackStatus(static_cast<EUnpackStatus>(6), p);
    EXPECT_EQ(chip.GetFirmwareStatus(), (CChipSimulator::FirmwarePackList{Entry{static_cast<EUnpackStatus>(6), p}}));
    chip.SetChipFirmwarePackStatus(E_UnpackSuccess, q);
    // The same pack reported twice appears in the list once.
    chip.SetChipFirmwarePackStatus(E_UnpackSuccess, q);
    chip.SetChipFirmwarePackStatus(static_cast<EUnpackStatus>(4), r);
    EXPECT_EQ(chip.GetFirmwareStatus(), (CChipSimulator::FirmwarePackList{Entry{E_UnpackSuccess, q}}));
    chip.InitChipFirmwarePackStatus();
    // After the reset the list is empty, and this refusal does not enter it, unlike status 6 on
    // the new chip above.
    chip.SetChipFirmwarePackStatus(static_cast<EUnpackStatus>(3), r);
    EXPECT_TRUE(chip.GetFirmwareStatus().empty());
}
