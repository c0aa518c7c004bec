/*
 * Checks how boards are made from the factory's two registries, one keyed by board type alone and
 * one keyed by device id and then by type. Each test asks the factory for a board by type and
 * looks at the class, set, slot and validity of what comes back, or at the null. The registries
 * belong to the whole process, so an entry added here must be gone before the next test, which
 * counts on the test type being unknown. Captured log lines show which calls speak up and at what
 * level.
 */
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"
#include "module/subBoard/frontLight/CFrontLightSimulator.h"
#include "module/subBoard/frontPanel/CFrontPanelSimulator.h"
#include "module/subBoard/mainBoard/CMainBoardSimulator.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/support/BoardTestKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

using boardkit::CScopedBoardRegistration;
using boardkit::CTestCard;
using boardkit::kTestBoardType;
using hostframe_test::LogCapture;

TEST(SubBoardFactory, CreatesEachRegisteredBoardWithItsRegisteredSet)
{
    struct Case {
        ESubBoardID type;
        EBoardSET set;
        const std::type_info& cls;
    };
    for (const Case& c : {Case{Board_Main, BoardSet_Main, typeid(CMainBoardSimulator)},
                          Case{Board_FrontPanel, BoardSet_FrontPanel, typeid(CFrontPanelSimulator)},
                          Case{Board_FanControl, BoardSet_FanControl, typeid(CFanCtrlBoardSimulator)},
                          Case{Board_FrontLight, BoardSet_FrontLight, typeid(CFrontLightSimulator)}}) {
        // The caller's set is overruled by the registered one.
        std::unique_ptr<CSubBoardSimulator> board(
            CSubBoardFactory::createSubBoardObj(4096, c.type, BoardSet_Audio, 1, nullptr));
        // Stops the test here on null, because typeid on a dereferenced null pointer would throw
        // instead of reporting a failure.
        ASSERT_NE(board, nullptr) << int(c.type);
        EXPECT_EQ(typeid(*board), c.cls);
        EXPECT_EQ(board->GetBoardSet(), c.set);
        EXPECT_EQ(board->GetSlot(), 4096);
        EXPECT_TRUE(board->isBoardValid());
    }
}

TEST(SubBoardFactory, RepeatedRegistrationKeepsOneEntry)
{
    // The count is relative, since the number of boards already registered depends on what is
    // linked into the test program.
    const std::size_t before = CSubBoardFactory::getConstructorMap().size();
    CScopedBoardRegistration first(kTestBoardType, BoardSet_Input, CScopedBoardRegistration::creatorOf<CTestCard>());
    // The capture starts after the first registration, so the single debug line counted below
    // belongs to the repeat: it is logged although the map does not grow.
    LogCapture log;
    CSubBoardFactory::registerBoard(kTestBoardType, BoardSet_Input, CScopedBoardRegistration::creatorOf<CTestCard>());
    EXPECT_EQ(CSubBoardFactory::getConstructorMap().size(), before + 1);
    // Several hundred classes register before main: their lines are for debugging only.
    EXPECT_EQ(log.count(spdlog::level::debug, "tarvik Register SubBoardID " + std::to_string(int(kTestBoardType))), 1u);
    EXPECT_EQ(log.count(spdlog::level::info, "tarvik Register"), 0u);
    std::unique_ptr<CSubBoardSimulator> board(
        CSubBoardFactory::createSubBoardObj(1, kTestBoardType, BoardSet_Unknown, 0, nullptr));
    EXPECT_NE(dynamic_cast<CTestCard*>(board.get()), nullptr);
    // The fourth argument decides this: 0 gives a board that is not yet valid, while the boards
    // created with 1 above are valid at once.
    EXPECT_FALSE(board->isBoardValid());
}

TEST(SubBoardFactory, UnknownTypesAndProductsGiveNull)
{
    LogCapture log;
    // The general lookup returns null without a log line, unlike the product lookup below, which
    // reports the id, slot and type at error level.
    EXPECT_EQ(CSubBoardFactory::createSubBoardObj(1, kTestBoardType, BoardSet_Input, 1, nullptr), nullptr);
    EXPECT_EQ(log.count("createSubBoardObj"), 0u);
    // The back board is a product board: never in the general registry.
    EXPECT_EQ(CSubBoardFactory::getConstructorMap().count(Board_Back), 0u);
    EXPECT_EQ(
        CSubBoardFactory::createSubBoardObj(static_cast<EDeviceID>(40), 241, Board_Back, BoardSet_Back, 1, nullptr),
        nullptr);
    EXPECT_EQ(log.count(spdlog::level::err,
                        "tarvik CSubBoardSimulator* createSubBoardObj nullptr!!! id:40, "
                        "slot:241, boardType:241"),
              1u);
}

TEST(SubBoardFactory, ProductRegistryIsKeyedByDeviceId)
{
    LogCapture log;
    CSubBoardFactory::registerBoard(EDeviceID::Larkin, kTestBoardType, BoardSet_Back,
                                    CScopedBoardRegistration::creatorOf<CTestCard>());
    EXPECT_EQ(log.count(spdlog::level::debug, " SubBoardID " + std::to_string(int(kTestBoardType))), 1u);
    EXPECT_EQ(log.count(spdlog::level::info, "tarvik Register"), 0u);
    std::unique_ptr<CSubBoardSimulator> board(
        CSubBoardFactory::createSubBoardObj(EDeviceID::Larkin, 241, kTestBoardType, BoardSet_Input, 1, nullptr));
    std::unique_ptr<CSubBoardSimulator> elsewhere(
        CSubBoardFactory::createSubBoardObj(EDeviceID::Tessel, 241, kTestBoardType, BoardSet_Input, 1, nullptr));
    // Both maps are cleaned before the first ASSERT, which would leave the function on failure and
    // let the entries leak into later tests. The boards are already built, so they no longer need
    // the creator.
    CSubBoardFactory::getConstructorMap1()[EDeviceID::Larkin].erase(kTestBoardType);
    CSubBoardFactory::getBoardIdBindBoardSetMap1()[EDeviceID::Larkin].erase(kTestBoardType);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->GetBoardSet(), BoardSet_Back);
    EXPECT_EQ(elsewhere, nullptr);
}
