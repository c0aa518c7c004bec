/*
 * Drives single cards through their life on a device root: parameter file, error codes, start,
 * pull-out and slot check, and ends with the static classification tables. A card notes changes as
 * flags in a set of its own, and starting or pulling it out publishes a "board_hot_plug" message
 * that the capture below collects. The tests therefore compare two things, the flags still on the
 * card and the flags in the message. The capture has to be subscribed before the call that
 * publishes.
 */
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/ChipVersionCopy.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "runtime/message/SelfMessager.h"
#include "support/ChipRecord.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/support/BoardTestKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

using boardkit::BoardModelTest;
using boardkit::CScopedDeviceId;
using boardkit::CTestCard;
using boardkit::kTestBoardType;
using hostframe_test::LogCapture;

namespace {

// Collects the "board_hot_plug" messages for the scope.
class HotPlugCapture {
public:
    // Subscribes with this object as the owner, which is the key the destructor uses to take the
    // subscription back. The callback holds a bare this pointer, so the object must stay at its
    // address for as long as it is subscribed.
    HotPlugCapture()
    {
        SMsgObj<Message::tagSBoardHotPlug> subscription;
        subscription.owner = this;
        subscription.callback = [this](Message::tagSBoardHotPlug& message) {
            // The message may be delivered on another thread than the one waiting in waitFor, so
            // the list is only touched under the mutex.
            std::lock_guard lock(m_mutex);
            m_messages.push_back(message);
            m_changed.notify_all();
        };
        SelfMessager::subcribeObj<Message::tagSBoardHotPlug>("board_hot_plug", subscription);
    }
    ~HotPlugCapture()
    {
        SMsgObj<Message::tagSBoardHotPlug> subscription;
        subscription.owner = this;
        SelfMessager::unSubscribe<Message::tagSBoardHotPlug>("board_hot_plug", subscription);
    }
    // Returns a copy of what has come so far, even when the ten seconds run out first. A caller
    // must check the size before it indexes, and a larger size than asked for shows up as well.
    std::vector<Message::tagSBoardHotPlug> waitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_messages.size() >= count; });
        return m_messages;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Message::tagSBoardHotPlug> m_messages;
};

using SubBoard = BoardModelTest;

}  // namespace

TEST_F(SubBoard, ParameterFileIsNamedBySlotAndTypeUnderTheProductDirectory)
{
    // Slot 3 and type 193 both go into the file name in decimal, which gives "s3b193param".
    CTestCard* card = putInService<CTestCard>(3, static_cast<ESubBoardID>(193), BoardSet_Preview);
    ASSERT_NE(card, nullptr);
    const std::string dir = device()->getDeviceSimulatorHelper()->getStoreDir() + "/subBoard";
    EXPECT_EQ(card->getStorePath(), dir + "/s3b193param");
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

// A header that is complete but names another slot or type, or gives the slot as a string, is
// refused silently. A missing header, a header without the type, or a root that is no object is
// refused with one warning.
TEST_F(SubBoard, HeaderMustNameThisCard)
{
    CTestCard* card = putInService<CTestCard>(3, static_cast<ESubBoardID>(17), BoardSet_Input);
    ASSERT_NE(card, nullptr);
    struct Case {
        const char* json;
        bool loads;
        std::size_t warnings;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"subBoardInfo":{"boardHeader":{"boardSlot":3,"boardType":17}}})", true, 0},
             {R"({"subBoardInfo":{"boardHeader":{"boardSlot":4,"boardType":17}}})", false, 0},
             {R"({"subBoardInfo":{"boardHeader":{"boardSlot":3,"boardType":18}}})", false, 0},
             {R"({"subBoardInfo":{"boardHeader":{"boardSlot":"3","boardType":17}}})", false, 0},
             {R"({"subBoardInfo":{}})", false, 1},
             {R"({"subBoardInfo":{"boardHeader":{"boardSlot":3}}})", false, 1},
             {R"([1,2])", false, 1},
         }) {
        LogCapture log;
        EXPECT_EQ(card->loadParamFromJson(nlohmann::json::parse(c.json)), c.loads) << c.json;
        EXPECT_EQ(log.count(spdlog::level::warn, "loadParamFromJson jsRootData is not exist!!!"), c.warnings) << c.json;
    }
    // The round trip shows that the written form carries a header the same card accepts.
    nlohmann::json written;
    ASSERT_TRUE(card->paramToJson(written));
    EXPECT_TRUE(card->loadParamFromJson(written));
}

// Both calls return whether the set of codes really changed: adding "none", adding a code twice
// and removing an absent code all give false. Only a real change notes the flag.
TEST_F(SubBoard, ErrorCodesNoteFlag16OnlyOnChange)
{
    CTestCard* card = putInService<CTestCard>(boardkit::kTestSlot, kTestBoardType, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->addErrorCode(BoardError_None));
    EXPECT_EQ(card->getChangeFlags().count(SubBoardChange_ErrorCode), 0u);
    EXPECT_TRUE(card->addErrorCode(BoardError_TypeRefusedInSlot));
    EXPECT_FALSE(card->addErrorCode(BoardError_TypeRefusedInSlot));
    EXPECT_EQ(card->getErrorCode(), std::set<EBoardErrorCode>{BoardError_TypeRefusedInSlot});
    EXPECT_EQ(card->getChangeFlags().count(SubBoardChange_ErrorCode), 1u);
    EXPECT_FALSE(card->removeErrorCode(BoardError_SlotMismatch));
    EXPECT_TRUE(card->removeErrorCode(BoardError_TypeRefusedInSlot));
    EXPECT_TRUE(card->getErrorCode().empty());
}

TEST_F(SubBoard, StartPublishesTheNotedChangesAndLoadsTheSavedFile)
{
    // The last argument 0 puts the card in as not yet valid, so that the validity seen after
    // startDone comes from the start itself.
    CTestCard* card = putInService<CTestCard>(boardkit::kTestSlot, kTestBoardType, BoardSet_Input, 0);
    ASSERT_NE(card, nullptr);
    // The file must exist before the start, because startDone returns false when there is nothing
    // to load.
    ASSERT_FALSE(card->saveParam().empty());
    card->UpdateChipVersionInfo(tagSEachFpgaVersion{});  // no chip matches: nothing noted
    tagSEachFpgaVersion v;
    v.chipType = BoardChipType_ARM;
    v.allChipIdx = 2;
    v.majorVersion = 1;
    card->UpdateChipVersionInfo(v);

    HotPlugCapture capture;
    EXPECT_TRUE(card->startDone());
    EXPECT_TRUE(card->isReady());
    EXPECT_TRUE(card->isBoardValid());
    // Publishing empties the card's own set; the flags are found in the message instead.
    EXPECT_TRUE(card->getChangeFlags().empty());
    const auto messages = capture.waitFor(1);
    ASSERT_EQ(messages.size(), 1u);
    // One message is a map keyed by slot and type, so the card's entry has to be looked up rather
    // than taken by position.
    const auto entry = messages[0].find(SBoard{boardkit::kTestSlot, kTestBoardType});
    ASSERT_NE(entry, messages[0].end());
    EXPECT_EQ(entry->second.flags, (std::set<ESubBoardChangeFlag>{SubBoardChange_Temperature, SubBoardChange_Version,
                                                                  SubBoardChange_VideoInfo, SubBoardChange_StartDone}));
    EXPECT_EQ(entry->second.boardSet, BoardSet_Input);
}

TEST_F(SubBoard, StartWithoutAFileStillRunsAndWarnsOnlyOfADamagedOne)
{
    CTestCard* card = putInService<CTestCard>(4094, kTestBoardType, BoardSet_Input, 0);
    ASSERT_NE(card, nullptr);
    // A file left in the store would make the start succeed. Removing a file that is not there is
    // no error for this call.
    std::filesystem::remove(card->getStorePath());
    LogCapture log;
    // A card started for the first time has no file yet: its defaults, and no warning.
    EXPECT_FALSE(card->startDone());
    // The false above speaks of the file only; the card is in service all the same.
    EXPECT_TRUE(card->isReady());
    EXPECT_EQ(log.count(spdlog::level::warn, "slot4094"), 0u);
    EXPECT_EQ(log.count(spdlog::level::debug, "no file yet slot4094"), 1u);
    // A file that is there and does not read is a fault someone should look at.
    std::ofstream(card->getStorePath()) << "{ not json";
    // Drops the lines of the start, so that the one warning counted comes from this load.
    log.clear();
    EXPECT_FALSE(card->loadParam());
    EXPECT_EQ(log.count(spdlog::level::warn, "loadParamFromFile failed slot4094"), 1u);
}

// Pulling out clears the error codes and the validity, but leaves the noted change flags and the
// chip records on the card. The message carries the pull-out flag alone, not the flags noted
// earlier.
TEST_F(SubBoard, PullOutPublishesOnlyItsOwnEntryAndKeepsTheNotedChanges)
{
    CTestCard* card = putInService<CTestCard>(boardkit::kTestSlot, kTestBoardType, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    tagSEachFpgaVersion v;
    v.chipType = BoardChipType_FPGA;
    v.majorVersion = 4;
    ASSERT_TRUE(card->UpdateChipVersionInfo(v));
    card->addErrorCode(BoardError_FpgaLinkDown);
    // Taken as a copy before the pull-out, to be compared with the set afterwards.
    const auto noted = card->getChangeFlags();

    HotPlugCapture capture;
    card->pullOut();
    EXPECT_FALSE(card->isBoardValid());
    EXPECT_FALSE(card->isReady());
    EXPECT_TRUE(card->getErrorCode().empty());
    // The copy now refuses, while the record behind it still holds the chip type set above.
    EXPECT_FALSE(chipVersionCopy(*card, SAllChipIdx(0), true));
    EXPECT_EQ(chipRecord(*card, SAllChipIdx(0))->chipType, BoardChipType_FPGA);
    EXPECT_EQ(card->getChangeFlags(), noted);
    EXPECT_EQ(card->pulls, 1);
    const auto messages = capture.waitFor(1);
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(messages[0].size(), 1u);
    EXPECT_EQ(messages[0].begin()->first, (SBoard{boardkit::kTestSlot, kTestBoardType}));
    EXPECT_EQ(messages[0].begin()->second.flags, std::set<ESubBoardChangeFlag>{SubBoardChange_PullOut});
}

TEST_F(SubBoard, ACardCheckingFirmwareStaysValid)
{
    CTestCard* card = putInService<CTestCard>(boardkit::kTestSlot, kTestBoardType, BoardSet_Input, 0);
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->isBoardValid());
    // A running check on one chip is enough: the card was put in with 0 and becomes valid without
    // a start.
    card->GetChipSimluator(SAllChipIdx(1))->setUpgradeCheckCrcIng(true);
    EXPECT_TRUE(card->isBoardValid());
    EXPECT_TRUE(card->isBoardAvailable());
}

// The refusal depends on product, slot and type together. Quillon refuses type 0x10 in slot 4097
// but takes 0x12 there, and Tessel takes type 0x27 in 4103 but not in 4104.
TEST(SubBoardSlotCheck, Error5FollowsTheProductsRefusals)
{
    struct Case {
        EDeviceID product;
        uint16_t slot;
        uint8_t type;
        bool refused;
    };
    for (const Case& c : std::vector<Case>{{EDeviceID::Quillon, 4097, 0x10, true},
                                           {EDeviceID::Quillon, 4097, 0x12, false},
                                           {EDeviceID::Tessel, 4103, 0x27, false},
                                           {EDeviceID::Tessel, 4104, 0x27, true},
                                           {EDeviceID::Moraine, 4104, 0x10, false},
                                           {EDeviceID::Larkin, 4104, 0x10, false}}) {
        // Set before the root and the card are built, so that both come up under this product.
        CScopedDeviceId product(c.product);
        CDeviceSimulator root;
        CTestCard card(c.slot, static_cast<ESubBoardID>(c.type), BoardSet_Input, 1, &root);
        card.SetBoardKey(c.slot, static_cast<ESubBoardID>(c.type), BoardSet_Input, 1);
        // checkSlot returns whether the error set changed, not whether the card is refused. For a
        // refused card the first call gives true and the second false, with the error still there.
        EXPECT_EQ(card.checkSlot(), c.refused) << int(c.product) << " " << c.slot;
        EXPECT_EQ(card.getErrorCode().count(BoardError_TypeRefusedInSlot), c.refused ? 1u : 0u);
        // Checking again changes nothing.
        EXPECT_FALSE(card.checkSlot());
    }
}

TEST(SubBoardSlotCheck, ThreeGSdiCardsAreExemptAndAMovedCardLosesTheError)
{
    CScopedDeviceId product(EDeviceID::Quillon);
    CDeviceSimulator root;
    CTestCard sdi(4097, Board_3GSDIx4In, BoardSet_Input, 1, &root);
    // The error is planted by hand to show that an exempt card is left alone entirely: the check
    // neither adds the code nor removes it.
    sdi.addErrorCode(BoardError_TypeRefusedInSlot);
    EXPECT_FALSE(sdi.checkSlot());
    EXPECT_EQ(sdi.getErrorCode().count(BoardError_TypeRefusedInSlot), 1u);

    CScopedDeviceId tessel(EDeviceID::Tessel);
    CDeviceSimulator tesselRoot;
    CTestCard card(4104, EBoard_12GSDIx2In, BoardSet_Input, 1, &tesselRoot);
    EXPECT_TRUE(card.checkSlot());
    card.SetBoardKey(4100, EBoard_12GSDIx2In, BoardSet_Input, 1);
    // True once more, because taking the error away is a change too: slot 4104 set it, and under
    // the new key 4100 it goes.
    EXPECT_TRUE(card.checkSlot());
    EXPECT_TRUE(card.getErrorCode().empty());
}

// The level depends on type, port and speed together. Port 129 at speed 5 gives 0 for type 128 but
// 255 for type 132, and port 17 with type 0 gives 0 at speed 0 but 1 at speed 3. In these rows 255
// stands for a combination without a level.
TEST(SubBoardClassification, PortSpeedAndEdidTables)
{
    struct Speed {
        uint8_t type;
        uint8_t port;
        uint8_t speed;
        uint8_t level;
    };
    for (const Speed& c : std::vector<Speed>{{131, 130, 0, 1},
                                             {128, 129, 5, 0},
                                             {132, 129, 5, 255},
                                             {200, 130, 0, 255},
                                             {143, 130, 0, 3},
                                             {130, 130, 1, 0},
                                             {0, 17, 0, 0},
                                             {0, 17, 3, 1},
                                             {0, 34, 1, 2},
                                             {0, 16, 9, 0},
                                             {0, 162, 1, 1},
                                             {0, 99, 1, 255}}) {
        EXPECT_EQ(
            CSubBoardSimulator::TransFpgaPortSpeedToSoftwareNeed(static_cast<ESubBoardID>(c.type), c.port, c.speed),
            c.level)
            << int(c.type) << "/" << int(c.port) << "/" << int(c.speed);
    }
    struct Edid {
        uint8_t port;
        uint8_t flag;
        uint8_t type;
    };
    // The flag matters for port 178, which gives 3 with it and 2 without; port 18 yields 0.
    for (const Edid& c : std::vector<Edid>{{16, 0, 2},
                                           {17, 0, 2},
                                           {32, 0, 3},
                                           {42, 0, 3},
                                           {176, 0, 3},
                                           {33, 0, 6},
                                           {35, 0, 4},
                                           {178, 1, 3},
                                           {178, 0, 2},
                                           {18, 0, 0}}) {
        // The cast makes the message print a number, since a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(CSubBoardSimulator::getVideoEdidType(c.port, c.flag), c.type) << int(c.port);
    }
    EXPECT_TRUE(CSubBoardSimulator::isUnsharedBandwidthBoardType(Board_Back));
    EXPECT_FALSE(CSubBoardSimulator::isUnsharedBandwidthBoardType(Board_FrontPanel));
    EXPECT_TRUE(CSubBoardSimulator::isIpInputBoard(EBoard_IPx2In));
    EXPECT_TRUE(CSubBoardSimulator::isVideoOutputBoard(static_cast<ESubBoardID>(178)));
    EXPECT_FALSE(CSubBoardSimulator::isVideoOutputBoard(static_cast<ESubBoardID>(162)));
}
