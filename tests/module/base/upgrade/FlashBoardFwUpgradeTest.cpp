/*
 * Runs the FPGA flash upgrade of cards against a fake link instead of hardware. The upgrade event
 * sends its erase, write and check commands to the link, which records them and updates a
 * simulated flash and status for each addressed card. Whenever the event waits, the sleep hook
 * calls the link's report instead, which copies the status into the card's chip record, where the
 * event can see it. The fixture installs link and hook before a test and removes them afterwards.
 * The tests then compare slot results, recorded frames, progress and the shared upgrade table.
 */
#include "module/base/simulator/CChipSimulator.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/upgrade/CFlashBoardFwUpgrade.h"
#include "module/base/upgrade/CUpgradeFileProcess.h"
#include "module/base/upgrade/IFlashUpgradeLink.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "support/BoardTestKit.h"
#include "support/ChipRecord.h"
#include "support/TempRoot.h"
#include "tests/module/base/upgrade/FwPackageFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

using boardkit::CTestCard;
using boardkit::kTestBoardType;

namespace {

constexpr uint32_t kFlashStart = 0x200000;

// The FPGA side of the cards in a test: records every slow-upgrade frame, keeps what was written,
// and lets each card's chip 0 report its upgrade state whenever the event waits (as the board
// information does once a second).
class CFakeFlashLink : public IFlashUpgradeLink {
public:
    struct SFrame {
        uint16_t slot;
        uint8_t subCmd;
        uint32_t value1;
        uint32_t value2;
        std::vector<uint8_t> data;
    };
    // What a card's chip does.
    struct SChipPlay {
        // The defaults describe a card on which the upgrade succeeds; each flag set to false makes
        // one stage fail.
        bool erases = true;
        bool checksRight = true;
        bool reportsAfterReset = true;
        uint8_t bits = 0;
        // The map is sorted by address, so walking through it yields the sectors in flash order
        // whatever order they were written in.
        std::map<uint32_t, std::vector<uint8_t>> flash;
    };

    void sLowUpgrade(uint16_t slot, ESubBoardID /*boardType*/, EBoardChipType /*chipType*/, uint8_t /*chipIdx*/,
                     uint8_t subCmd, uint32_t value1, uint32_t value2, const std::vector<uint8_t>& data,
                     uint32_t /*intervalMs*/, EFrameChannelType /*channel*/) override
    {
        // The same lock is taken in report, since both work on the cards' simulated state.
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back({slot, subCmd, value1, value2, data});
        for (auto& [cardSlot, play] : chips) {
            // Slot 0xFFFF addresses all cards of the test; any other slot must match exactly.
            if (slot != 0xFFFF && slot != cardSlot) {
                continue;
            }
            // A card that does not erase keeps its old bits, so the event never sees 0x08 and does
            // not go on to writing.
            if (subCmd == 0x32 && play.erases) {
                play.flash.clear();
                play.bits = 0x08;
            } else if (subCmd == 0x86) {
                play.flash[value1] = data;
            } else if (subCmd == 0x87) {
                std::vector<uint8_t> range;
                for (const auto& [address, sector] : play.flash) {
                    fwpackage::append(range, sector);
                }
                // The sectors are joined without regard to gaps, then brought to the length being
                // checked: missing bytes at the end count as 0xFF, as in erased flash, and surplus
                // ones are cut off.
                range.resize(value2, 0xFF);
                // The expected CRC arrives with its lowest byte first: 78 56 34 12 (hex) means
                // 0x12345678. The top byte is made unsigned before the shift so that it cannot run
                // into the sign bit of an int.
                const uint32_t expected = static_cast<uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                                                (static_cast<uint32_t>(data[3]) << 24));
                const bool ok = play.checksRight && fwpackage::crcOf(range) == expected;
                // 0x04 says the check is done and 0x01 that it was right, so a good card reports
                // 0x05 and a bad one 0x04.
                play.bits = static_cast<uint8_t>(0x04 | (ok ? 0x01 : 0));
            }
        }
    }
    void setPauseDetectBoards(bool pause) override { pauses.push_back(pause); }

    // The cards' board information: status bits, and the version again after a reset.
    void report()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& [slot, play] : chips) {
            CSubBoardSimulator* card =
                CDeviceSimulator::getInstance()->getSubBoardSimulator<CSubBoardSimulator*>(slot, kTestBoardType, 0);
            tagSEachFpgaVersion* v = card != nullptr ? chipRecord(*card, SAllChipIdx(0)) : nullptr;
            if (v == nullptr) {
                continue;
            }
            v->upgradeStatus = play.bits;
            // A cleared update mark means the board was reset. Answering with version 2 in place
            // of the initial 1 lets a test tell a reset card from an untouched one.
            if (v->updated == 0 && play.reportsAfterReset) {
                v->majorVersion = 2;
                v->value32 = kFlashStart;
                v->updated = 1;
            }
        }
    }

    std::size_t count(uint8_t subCmd) const
    {
        std::size_t n = 0;
        for (const SFrame& f : frames) {
            n += f.subCmd == subCmd ? 1 : 0;
        }
        return n;
    }

    std::mutex mutex;
    std::vector<SFrame> frames;
    std::vector<bool> pauses;
    std::map<uint16_t, SChipPlay> chips;
};

class FlashBoardFwUpgradeTest : public boardkit::BoardModelTest {
protected:
    void SetUp() override
    {
        BoardModelTest::SetUp();
        IFlashUpgradeLink::set(&link);
        // No real time passes: each wait becomes one round of board information. Without that call
        // the chip records would not change and the event would wait in vain.
        CFwUpgradeBase::sleepSeam().set([this](std::chrono::milliseconds) {
            ++sleeps;
            link.report();
        });
        // The upgrade table belongs to the shared hub, so entries of an earlier test are dropped
        // here.
        selection().init();
    }
    void TearDown() override
    {
        // The hook captures this fixture and the link is one of its members, so both are
        // unregistered before the fixture goes away.
        CFwUpgradeBase::sleepSeam().set(nullptr);
        IFlashUpgradeLink::set(nullptr);
        selection().init();
        BoardModelTest::TearDown();
    }
    static CUpgradeFileProcess& selection()
    {
        return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getUpgradeFileProcess();
    }

    CTestCard* addCard(uint16_t slot)
    {
        CTestCard* card = putInService<CTestCard>(slot, kTestBoardType, BoardSet_Input);
        if (card != nullptr) {
            tagSEachFpgaVersion* v = chipRecord(*card, SAllChipIdx(0));
            v->majorVersion = 1;
            v->value32 = kFlashStart;
            // Merely indexing the map creates the entry, with the defaults of a card that
            // succeeds.
            link.chips[slot];
        }
        return card;
    }

    // A block of `length` bytes for the FPGA 0 of the cards, in a package file.
    tagSFirmwarePack* block(uint32_t length)
    {
        data = fwpackage::pattern(length, 3);
        // Built by size, not by insert: gcc 12 reports a false -Warray-bounds on the insert.
        std::vector<uint8_t> file(1000 + data.size(), 0xEE);
        // The block starts at offset 1000 behind filler bytes of 0xEE, so reading from a wrong
        // offset would bring in bytes that differ from the pattern.
        std::copy(data.begin(), data.end(), file.begin() + 1000);
        fwpackage::write(root / "p.fw", file);
        pack.header.boardType = kTestBoardType;
        pack.header.chipType = 1;
        pack.header.dataLen = length;
        pack.dataStartOffset = 1000;
        // The end offset is exclusive: it points just behind the last byte of the block.
        pack.dataEndOffset = 1000 + length;
        pack.filePath = (root / "p.fw").string();
        return &pack;
    }

    static SRkUpgradeProcessor chipOf(uint16_t slot)
    {
        SRkUpgradeProcessor chip;
        chip.slot = slot;
        chip.boardType = kTestBoardType;
        chip.chipType = BoardChipType_FPGA;
        return chip;
    }

    CFakeFlashLink link;
    TempRoot root;
    tagSFirmwarePack pack;
    std::vector<uint8_t> data;
    int sleeps = 0;
    tagSInterface from;
};

TEST_F(FlashBoardFwUpgradeTest, AnFpgaIsErasedWrittenVerifiedAndAwaitedInWhole64KiBBlocks)
{
    ASSERT_NE(addCard(4001), nullptr);
    // 106496 bytes are one whole block of 65536 plus 40960 more. Just the whole block is expected
    // on the card: one erase of 65536 bytes and 256 writes of 256 bytes each.
    CFlashBoardFwUpgrade event({chipOf(4001)}, block(106496), 9, from, nullptr);
    event.upgrade();

    EXPECT_EQ(event.getSlotResults(), (std::map<uint16_t, uint8_t>{{4001, 0}}));
    ASSERT_EQ(link.count(0x32), 1u);
    EXPECT_EQ(link.frames.front().value1, kFlashStart);
    EXPECT_EQ(link.frames.front().value2, 65536u);
    EXPECT_EQ(link.count(0x86), 256u);
    ASSERT_EQ(link.frames.back().subCmd, 0x87);
    EXPECT_EQ(link.frames.back().value2, 65536u);
    // Every written byte is the block's, in order.
    const std::vector<uint8_t>& lastSector = link.chips[4001].flash.at(kFlashStart + 65280);
    EXPECT_EQ(lastSector, std::vector<uint8_t>(data.begin() + 65280, data.begin() + 65536));
    // The event counts progress in hundredths of a percent, so 10000 here matches the 100 in the
    // table.
    EXPECT_EQ(event.getUpgradePercent(), 10000);
    const auto table = selection().getUpgrade();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.begin()->second, (tagSUpgradeProcess{100, 0}));
    // Detection paused around the erase and from the writing until the check was sent.
    EXPECT_EQ(link.pauses, (std::vector<bool>{true, false, true, false}));
}

TEST_F(FlashBoardFwUpgradeTest, FailuresEndWithTheirResultAtFullProgress)
{
    struct Case {
        std::string name;
        CFakeFlashLink::SChipPlay play;
        uint8_t result;
        bool written;
    };
    auto play = [](bool erases, bool checksRight, bool reportsAfterReset) {
        CFakeFlashLink::SChipPlay p;
        p.erases = erases;
        p.checksRight = checksRight;
        p.reportsAfterReset = reportsAfterReset;
        return p;
    };
    // Result 1 stands for a failed erase, after which nothing may be written. A failed check and a
    // missing version both end in 2, and by then the data has been sent.
    const std::vector<Case> cases{
        {"never erased", play(false, true, true), 1, false},
        {"the check fails", play(true, false, true), 2, true},
        {"no version after the reset", play(true, true, false), 2, true},
    };
    CTestCard* card = addCard(4001);
    ASSERT_NE(card, nullptr);
    for (const Case& c : cases) {
        link.frames.clear();
        selection().init();
        // Replacing the whole entry also drops the flash content and status bits of the case
        // before.
        link.chips[4001] = c.play;
        tagSEachFpgaVersion* v = chipRecord(*card, SAllChipIdx(0));
        // An earlier round may have left the record at version 2 or without a version, so it is
        // set back to a card that has reported version 1.
        v->majorVersion = 1;
        v->updated = 1;
        CFlashBoardFwUpgrade event({chipOf(4001)}, block(65536), 9, from, nullptr);
        event.upgrade();
        EXPECT_EQ(event.getSlotResults().at(4001), c.result) << c.name;
        EXPECT_EQ(link.count(0x86) != 0, c.written) << c.name;
        EXPECT_EQ(event.getUpgradePercent(), 10000) << c.name;
        EXPECT_EQ(selection().getUpgrade().begin()->second, (tagSUpgradeProcess{100, c.result})) << c.name;
    }
}

TEST_F(FlashBoardFwUpgradeTest, SeveralSlotsShareEachCommandAndKeepTheirOwnResults)
{
    ASSERT_NE(addCard(4001), nullptr);
    ASSERT_NE(addCard(4002), nullptr);
    // Just the second card's check fails, which must not spoil the first card's result.
    link.chips[4002].checksRight = false;
    CFlashBoardFwUpgrade event({chipOf(4001), chipOf(4002)}, block(65536), 9, from, nullptr);
    event.upgrade();
    EXPECT_EQ(event.getSlotResults(), (std::map<uint16_t, uint8_t>{{4001, 0}, {4002, 2}}));
    EXPECT_EQ(link.count(0x32), 1u);
    EXPECT_EQ(link.count(0x86), 256u);
    for (const auto& frame : link.frames) {
        // With more than one slot the commands go to the common address 0xFFFF, so one erase and
        // one set of 256 writes serve both cards.
        EXPECT_EQ(frame.slot, 0xFFFF);
    }
}

TEST_F(FlashBoardFwUpgradeTest, EachSlotsOwnBoardIsResetAndAwaitedAfterItsCheck)
{
    // The card that stays silent after its reset fails; the other succeeds, whichever comes first.
    struct Case {
        uint16_t silent;
        std::map<uint16_t, uint8_t> results;
    };
    // The silent card is once the last and once the first in the list, so a wait that stops at the
    // first failure or looks at one card alone would be noticed.
    const Case cases[] = {{4002, {{4001, 0}, {4002, 2}}}, {4001, {{4001, 2}, {4002, 0}}}};
    CTestCard* first = addCard(4001);
    CTestCard* second = addCard(4002);
    ASSERT_TRUE(first && second);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silent);
        for (CTestCard* card : {first, second}) {
            tagSEachFpgaVersion* v = chipRecord(*card, SAllChipIdx(0));
            v->majorVersion = 1;
            v->updated = 1;
        }
        link.chips[4001] = {};
        link.chips[4002] = {};
        link.chips[c.silent].reportsAfterReset = false;
        CFlashBoardFwUpgrade event({chipOf(4001), chipOf(4002)}, block(65536), 9, from, nullptr);
        event.upgrade();
        EXPECT_EQ(event.getSlotResults(), c.results);
        // Both boards were reset: the silent one still has no version.
        CTestCard* silent = c.silent == 4001 ? first : second;
        CTestCard* other = c.silent == 4001 ? second : first;
        // The mark was set to 1 before the upgrade, so 0 proves that the silent card was reset.
        // The other card can have version 2 just through a report that followed its own reset.
        EXPECT_EQ(chipRecord(*silent, SAllChipIdx(0))->updated, 0);
        EXPECT_EQ(chipRecord(*other, SAllChipIdx(0))->majorVersion, 2);
    }
}

TEST_F(FlashBoardFwUpgradeTest, AChipWithoutAFlashAddressIsNotTouched)
{
    // No card was added in slot 4003, so there is no chip record to give a flash address. The
    // event must end with result 2 and full progress without sending a frame.
    CFlashBoardFwUpgrade event({chipOf(4003)}, block(65536), 9, from, nullptr);
    event.upgrade();
    EXPECT_EQ(event.getSlotResults().at(4003), 2);
    EXPECT_TRUE(link.frames.empty());
    EXPECT_EQ(event.getUpgradePercent(), 10000);
}

}  // namespace
