/*
 * Exercises the root object of the device model, both while it is being constructed and while its
 * boards come and go. The construction tests prepare files, a product id or fake network
 * interfaces first and build a root afterwards, because the constructor itself creates the fixed
 * boards, moves old parameter folders and checks eth0. The fixture tests work on one shared
 * device: cards are put in service, removed into a pool of retired objects and taken out again
 * under another slot. Several tests leave files in the shared save directory and clear them at the
 * end, since a root built later would react to them.
 */
#include "module/base/network/CNetworkUtils.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"
#include "platform/CPlatformPaths.h"
#include "platform/system/CMachineActions.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/timer/CTimer1s.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/network/NetworkTestSupport.h"
#include "tests/support/BoardTestKit.h"
#include "tests/support/FlushWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

using boardkit::BoardModelTest;
using boardkit::CScopedBoardRegistration;
using boardkit::CScopedDeviceId;
using boardkit::CTestCard;
using boardkit::kTestBoardType;
using boardkit::kTestSlot;
using hostframe_test::LogCapture;

namespace fs = std::filesystem;

namespace {

// The defaulted equality compares all four fields, so one vector comparison checks a whole board
// list.
struct FixedBoard {
    uint16_t slot;
    ESubBoardID type;
    EBoardSET set;
    bool valid;
    bool operator==(const FixedBoard&) const = default;
};

// Keeps the order of the root's list, so a comparison with the result also fails when the right
// boards appear in another sequence.
std::vector<FixedBoard> boardsOf(CDeviceSimulator& root)
{
    std::vector<FixedBoard> boards;
    for (CSubBoardSimulator* board : root.getBoardListForTesting()) {
        boards.push_back({board->GetSlot(), board->GetBoardType(), board->GetBoardSet(), board->isBoardValid()});
    }
    return boards;
}

// Creates missing parent folders and replaces existing content. The stream is a temporary that
// closes at the end of its statement, so the content has been handed to the file system before the
// caller goes on.
void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

using DeviceRoot = BoardModelTest;

}  // namespace

TEST(DeviceRootConstruction, FixedBoardsPerProduct)
{
    const std::vector<FixedBoard> common = {{248, Board_FrontPanel, BoardSet_FrontPanel, true},
                                            {240, Board_Main, BoardSet_Main, true},
                                            {252, Board_FrontLight, BoardSet_FrontLight, true}};
    std::vector<FixedBoard> larkin = common;
    // Larkin is expected to carry two fan boards behind the three common ones, five entries in
    // total.
    larkin.push_back({8192, Board_FanControl, BoardSet_FanControl, true});
    larkin.push_back({8193, Board_FanControl, BoardSet_FanControl, true});
    struct Case {
        EDeviceID id;
        std::vector<FixedBoard> boards;
    };
    for (const Case& c : std::vector<Case>{{EDeviceID::Moraine, common},
                                           {EDeviceID::Tessel, common},
                                           {EDeviceID::Quillon, common},
                                           {EDeviceID::Larkin, larkin}}) {
        // Must come before the root, whose constructor picks the boards by product. Being declared
        // first, it is also destroyed last, so the id holds for the root's whole life.
        CScopedDeviceId product(c.id);
        CDeviceSimulator root;
        EXPECT_EQ(boardsOf(root), c.boards) << int(c.id);
        ASSERT_NE(root.getSlotConfig(), nullptr);
        EXPECT_EQ(root.getSlotConfig()->GetDifferenceType(), c.id);
        EXPECT_EQ(root.getSlotConfig()->getDeviceSimulator(), &root);
        EXPECT_NE(root.getUDiskMng(), nullptr);
        // The state before a back board has reported; hot-plug messages later turn it into 0 or
        // 512.
        EXPECT_EQ(root.getBackBoardState(), 0xFFFF);
        EXPECT_EQ(root.getStoreDir(), CPlatformPaths::rootPath("/data/local/videoProcessor/saveParam"));
    }
}

TEST(DeviceRootConstruction, LegacyBoardFoldersMoveUnderTheProductDirectory)
{
    const std::string saveRoot = CConfigure().getSaveProcessorParamPath();
    // The legacy files have to exist before the root is built, because the move happens in its
    // constructor. The second file sits one level deeper to show that nested folders move as well.
    writeFile(fs::path(saveRoot) / "outputBoard" / "s4106b132param", "out");
    writeFile(fs::path(saveRoot) / "subBoard" / "deeper" / "s3b17param", "in");
    // Covers a legacy folder that is absent: the last check expects that no empty counterpart
    // appears under the product directory.
    fs::remove_all(fs::path(saveRoot) / "inputBoard");

    CDeviceSimulator root;
    const fs::path product = root.getDeviceSimulatorHelper()->getStoreDir();
    EXPECT_TRUE(fs::exists(product / "outputBoard" / "s4106b132param"));
    EXPECT_TRUE(fs::exists(product / "subBoard" / "deeper" / "s3b17param"));
    EXPECT_FALSE(fs::exists(fs::path(saveRoot) / "outputBoard"));
    EXPECT_FALSE(fs::exists(fs::path(saveRoot) / "subBoard"));
    EXPECT_FALSE(fs::exists(product / "inputBoard"));
}

TEST(DeviceRootConstruction, LegacyFolderStaysWhenItsCopyFails)
{
    const std::string saveRoot = CConfigure().getSaveProcessorParamPath();
    std::string productDir;
    {
        // Learns the product folder before the legacy file exists (a root moves it at construction).
        CDeviceSimulator probe;
        productDir = probe.getDeviceSimulatorHelper()->getStoreDir();
    }
    writeFile(fs::path(saveRoot) / "inputBoard" / "s4096b16param", "keep me");
    // A file where the copy's destination folder would go makes the copy fail.
    fs::remove_all(fs::path(productDir) / "inputBoard");
    // A regular file now holds the name the destination folder needs, so inputBoard cannot be
    // created there.
    writeFile(fs::path(productDir) / "inputBoard", "in the way");

    LogCapture log;
    CDeviceSimulator root;
    EXPECT_TRUE(fs::exists(fs::path(saveRoot) / "inputBoard" / "s4096b16param"));
    EXPECT_EQ(log.count(spdlog::level::err, "the old folder is kept"), 1u);
    // The kept folder would otherwise be picked up by the next root that is constructed.
    fs::remove_all(fs::path(saveRoot) / "inputBoard");
    fs::remove(fs::path(productDir) / "inputBoard");
}

TEST(DeviceRootConstruction, LegacyFolderGoesOnlyOnceItsCopyIsOnTheDisk)
{
    const std::string saveRoot = CConfigure().getSaveProcessorParamPath();
    std::string productDir;
    {
        // The probe lives in its own block and is gone before the legacy file is written, so only
        // the root under test can move that file.
        CDeviceSimulator probe;
        productDir = probe.getDeviceSimulatorHelper()->getStoreDir();
    }
    const fs::path oldFolder = fs::path(saveRoot) / "outputBoard";
    const fs::path copiedFolder = fs::path(productDir) / "outputBoard";
    // The failing round runs second, when the copy from the first round is already in place. It
    // therefore also covers copying over an existing file.
    for (const bool flushFails : {false, true}) {
        SCOPED_TRACE(flushFails ? "the flush fails" : "the flush succeeds");
        writeFile(oldFolder / "s4106b132param", "out");
        LogCapture log;
        {
            // Has to be in place before the root is constructed, as the copy and its flush happen
            // there. The copied folder is passed as third argument only in the failing round.
            CScopedFlushWatch flushes(copiedFolder / "s4106b132param", oldFolder, flushFails ? copiedFolder : "");
            CDeviceSimulator root;
            EXPECT_TRUE(flushes.copyFlushedWhileOldThere());
        }
        EXPECT_TRUE(fs::exists(copiedFolder / "s4106b132param"));
        // The old file survives exactly when the flush failed, although the copy itself exists in
        // both rounds.
        EXPECT_EQ(fs::exists(oldFolder / "s4106b132param"), flushFails);
        EXPECT_EQ(log.count(spdlog::level::err, "cannot be flushed, the old folder is kept"), flushFails ? 1u : 0u);
    }
    fs::remove_all(oldFolder);
}

TEST(DeviceRootConstruction, MachineWideRepairsAreRecordedNotDone)
{
    // Stops the test if machine actions are live, because the calls below would then really
    // remount and kill instead of only being recorded.
    ASSERT_FALSE(CMachineActions::enabled());
    const std::string installed = CPlatformPaths::rootPath("/system/bin/kvoprocessortools");
    const std::string backup = CPlatformPaths::rootPath("/data/local/videoProcessor/kvoprocessortools.backup");
    // With the installed file gone and a backup present, the first call has to restore it.
    fs::remove(installed);
    writeFile(backup, "tools");

    CMachineActions::clearRecordedForTesting();
    CDeviceSimulator::detectKvoprocessTools();
    EXPECT_EQ(CMachineActions::recorded(),
              (std::vector<std::string>{"remount-rw /", "kill kvoprocess", "chmod-rwx " + installed}));
    // The restore itself is a real file operation under the test root; only the machine-wide steps
    // are merely recorded.
    EXPECT_TRUE(fs::exists(installed));

    CMachineActions::clearRecordedForTesting();
    CDeviceSimulator::detectKvoprocessTools();
    // The file is present now, so the remount and the kill drop out and only the permission step
    // remains.
    EXPECT_EQ(CMachineActions::recorded(), (std::vector<std::string>{"chmod-rwx " + installed}));
    fs::remove(backup);
}

// The address check at start: an eth0 without an address gets the factory-default setting,
// one with an address is left alone.
TEST(DeviceRootConstruction, Eth0WithoutAddressGetsTheDefaultSetting)
{
    for (const bool hasAddress : {false, true}) {
        SCOPED_TRACE(hasAddress ? "eth0 has an address" : "eth0 has none");
        network_test::CFakeInterfaces interfaces;
        interfaces.set("eth0", {INetInterfaceSocket::kFlagUp, hasAddress, {10, 0, 5, 20}});
        network_test::CScopedNetworkSeams seams(interfaces);
        {
            // Constructing the root triggers the address check; the block ends its life before the
            // recorded commands are read.
            CDeviceSimulator root;
        }
        const auto commands = seams.recorder().recorded();
        if (hasAddress) {
            EXPECT_TRUE(commands.empty());
        } else {
            // Calling front() or back() on an empty vector is undefined, so the test must stop
            // here if nothing was recorded.
            ASSERT_FALSE(commands.empty());
            EXPECT_EQ(commands.front(), CNetworkUtils::intentCommand(CNetworkUtils::getDefalutIpAddress(), "eth0"));
            EXPECT_EQ(commands.back(),
                      (std::vector<std::string>{"ip", "route", "add", "default", "via", "192.168.1.1", "dev", "eth0"}));
        }
    }
}

TEST_F(DeviceRoot, CardsAreCreatedRemovedAndRevivedFromThePool)
{
    CTestCard* card = putInService<CTestCard>(4100, kTestBoardType, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->GetSlotToFPGA(), 4100);
    EXPECT_EQ(device()->getSubBoardSimulator<CTestCard*>(4100, kTestBoardType, 1), card);

    device()->RemoveSubBoardSimulator(card);
    EXPECT_EQ(device()->getSubBoardSimulator<CTestCard*>(4100, kTestBoardType, 0), nullptr);
    // The removed card is kept in the pool as the same pointer, which is what allows it to be
    // revived below.
    EXPECT_EQ(device()->getInvaildSubBoardSimulators<CSubBoardSimulator*>(), std::list<CSubBoardSimulator*>{card});
    // Removing it again changes nothing.
    device()->RemoveSubBoardSimulator(card);
    EXPECT_EQ(device()->getInvaildSubBoardSimulators<CSubBoardSimulator*>().size(), 1u);

    // The same object comes back under the new key, whatever slot it had.
    card->SetBoardValid(0);
    // Validity was cleared just above, so the later isBoardValid check proves that revival sets it
    // again.
    EXPECT_EQ(device()->createSubBoardSimulator(4102, kTestBoardType, BoardSet_Input, 0), card);
    EXPECT_EQ(card->GetSlot(), 4102);
    EXPECT_TRUE(card->isBoardValid());
    EXPECT_EQ(card->inits, 1);
    // The store path follows the new slot: 4102 appears in it, not the 4100 the card started with.
    EXPECT_NE(card->getStorePath().find("/s4102b231param"), std::string::npos);
    EXPECT_TRUE(device()->getInvaildSubBoardSimulators<CSubBoardSimulator*>().empty());
    EXPECT_EQ(device()->getSubBoardSimulators<CTestCard*>(0).size(), 1u);

    device()->RemoveSubBoardSimulator(card);
    EXPECT_TRUE(device()->ReuseSubBoardSimulator(4103, kTestBoardType, BoardSet_Input));
    EXPECT_EQ(card->GetSlot(), 4103);
    EXPECT_EQ(card->inits, 2);
    // The only pooled card went back into service at 4103, so there is nothing left to reuse.
    EXPECT_FALSE(device()->ReuseSubBoardSimulator(4104, kTestBoardType, BoardSet_Input));
}

TEST_F(DeviceRoot, TheMainBoardNeverEntersThePool)
{
    auto* mainBoard = device()->getSubBoardSimulator<CSubBoardSimulator*>(240, Board_Main, 0);
    ASSERT_NE(mainBoard, nullptr);
    device()->RemoveSubBoardSimulator(mainBoard);
    EXPECT_EQ(device()->getSubBoardSimulator<CSubBoardSimulator*>(240, Board_Main, 0), mainBoard);
    EXPECT_TRUE(device()->getInvaildSubBoardSimulators<CSubBoardSimulator*>().empty());

    CTestCard* card = putInService<CTestCard>(4100, kTestBoardType, BoardSet_Input);
    device()->RemoveSubBoardSimulator(card);
    // A card of the matching type is waiting in the pool, yet the main board's slot 240 is refused
    // and the card stays pooled.
    EXPECT_FALSE(device()->ReuseSubBoardSimulator(240, kTestBoardType, BoardSet_Input));
    EXPECT_EQ(device()->getInvaildSubBoardSimulators<CSubBoardSimulator*>().size(), 1u);
}

TEST_F(DeviceRoot, ATypeWithoutAClassCreatesNothing)
{
    // A copy taken before the attempt, since plain auto drops any reference; comparing against it
    // shows the list is untouched.
    const auto before = device()->getBoardListForTesting();
    LogCapture log;
    EXPECT_EQ(device()->createSubBoardSimulator(4100, kTestBoardType, BoardSet_Input, 1), nullptr);
    EXPECT_EQ(device()->getBoardListForTesting(), before);
    EXPECT_EQ(log.count(spdlog::level::err, "createSubBoardObj nullptr!!!"), 1u);
}

TEST_F(DeviceRoot, TheRegisteredSetKeysTheNewBoard)
{
    CScopedBoardRegistration registration(kTestBoardType, BoardSet_Audio,
                                          CScopedBoardRegistration::creatorOf<CTestCard>());
    // Asks for BoardSet_Input while the type is registered with BoardSet_Audio; the registered set
    // wins.
    CSubBoardSimulator* board = device()->createSubBoardSimulator(4100, kTestBoardType, BoardSet_Input, 1);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->GetBoardSet(), BoardSet_Audio);
}

TEST_F(DeviceRoot, RetiredBoardsStayValidObjects)
{
    CTestCard* card = putInService<CTestCard>(4100, kTestBoardType, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    device()->RemoveSubBoardSimulator(card);
    // The kit empties both lists as between tests; the object lives on.
    TearDown();
    // Pairs with the manual TearDown, so the fixture's own teardown after the test finds a set-up
    // state again.
    SetUp();
    EXPECT_TRUE(device()->getInvaildSubBoardSimulators<CSubBoardSimulator*>().empty());
    EXPECT_EQ(card->GetSlot(), 4100);
    EXPECT_EQ(card->name(), "TEST_CARD");
}

TEST_F(DeviceRoot, BackBoardStateFollowsItsHotPlugMessages)
{
    struct Case {
        std::set<ESubBoardChangeFlag> flags;
        EBoardSET set;
        uint16_t state;
    };
    // The rows run in sequence on one device and build on each other. StartDone alone gives 0, and
    // PullOut together with StartDone gives 512. The last two rows must leave that 512 alone: one
    // has StartDone but the wrong board set, the other has the right set but only a version
    // change.
    for (const Case& c : std::vector<Case>{{{SubBoardChange_StartDone}, BoardSet_Back, 0},
                                           {{SubBoardChange_PullOut, SubBoardChange_StartDone}, BoardSet_Back, 512},
                                           {{SubBoardChange_StartDone}, BoardSet_Input, 512},
                                           {{SubBoardChange_Version}, BoardSet_Back, 512}}) {
        // A fresh message per row, so each one carries a single entry for slot 241.
        Message::tagSBoardHotPlug message;
        message[SBoard{241, Board_Back}] = {c.flags, c.set};
        device()->onBoardHotPlug(message);
        EXPECT_EQ(device()->getBackBoardState(), c.state);
    }
}
