// The factory reset of the device model: every card (pulled ones too) and every screen back to
// defaults, the FPGAs cleared in order, the keep flags, and the fans of each product.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"
#include "tests/module/subBoard/preview/AtpCapture.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using boardkit::CScopedDeviceId;
using boardkit::CTestCard;
using boardkit::kTestBoardType;
using boardkit::kTestSlot;

namespace fs = std::filesystem;

class FactoryReset : public framekit::FrameModelTest {
protected:
    void SetUp() override { framekit::FrameModelTest::SetUp(); }
    static CDeviceSimulatorHelper* hub() { return device()->getDeviceSimulatorHelper(); }
    static fs::path backupFile()
    {
        return fs::path(hub()->getParamBackUpManger()->getStoreDir()) / "manualBackup/a.zip";
    }
    static void writeBackupFile()
    {
        fs::create_directories(backupFile().parent_path());
        std::ofstream(backupFile()) << "archive";
    }
};

TEST_F(FactoryReset, CardsScreensAndFpgasGoBackToDefaultsInOrder)
{
    CTestCard* inService = putInService<CTestCard>(kTestSlot, kTestBoardType, BoardSet_Input);
    CTestCard* pulled = putInService<CTestCard>(kTestSlot - 1, kTestBoardType, BoardSet_Input);
    ASSERT_NE(inService, nullptr);
    ASSERT_NE(pulled, nullptr);
    device()->RemoveSubBoardSimulator(pulled);
    auto* card = netportCard(4106, {{0, 0}, {0, 1}});
    ASSERT_NE(card, nullptr);
    ASSERT_NE(listedScreenOf(1, {card}), nullptr);
    ASSERT_NE(listedScreenOf(2, {card}), nullptr);
    // A preview card without outputs: what its program and the echo sampling are told.
    ASSERT_NE(putInService<CPreviewBoardRK3588Simulator>(224, static_cast<ESubBoardID>(0xC1), BoardSet_Preview),
              nullptr);
    previewkit::AtpCapture atp;
    FpgaLogCapture log;

    hub()->restorefactorysettings(1, 0, 1, 0, 1);

    // A card plugged in again after the reset must come back with defaults too.
    EXPECT_EQ(inService->inits.load(), 1);
    EXPECT_EQ(pulled->inits.load(), 1);
    EXPECT_EQ(ogManager()->getOutputGroupCnt(), 0u);

    const std::string text = log.text();
    const std::vector<std::string> inOrder = {
        "tarvik restorefactorysettings sub slot" + std::to_string(kTestSlot) + " board" +
            std::to_string(static_cast<int>(kTestBoardType)),
        "deleteOutputPortArea_ex",
        "deleteOutputVideoArea",
        "deleteInputVideo_ex",
        "deleteScalerParam_ex",
    };
    std::size_t at = 0;
    for (const std::string& step : inOrder) {
        const std::size_t found = text.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << " missing or out of order";
        at = found;
    }
    // Only cards in the list are logged; the pulled one is reset silently.
    EXPECT_EQ(text.find("sub slot" + std::to_string(kTestSlot - 1) + " "), std::string::npos);

    // The preview card's program gets, in order, the preview part of the power-on set (its mosaics
    // and the screens' names) and last an empty echo mosaic.
    EXPECT_EQ(atp.commands(), (std::vector<int>{1, 2, 4, 2}));
    // The echo sampling of both screens is switched off (their cards are already cleared, so no
    // frame goes).
    for (int id : {1, 2}) {
        EXPECT_NE(text.find("setEchoSample std::shared_ptr<COutputGroup> " + std::to_string(id) + ",enable false"),
                  std::string::npos)
            << id;
    }
}

TEST_F(FactoryReset, KeepFlagsDecideWhatSurvives)
{
    struct Case {
        int a1, a2, a3, a4, a5;
        bool networkKept, edidKept, backupsKept;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 1, true, false, true},
        {0, 0, 1, 0, 0, false, true, false},
        {0, 0, 0, 0, 0, false, false, false},
        // The second and fourth arguments change nothing.
        {1, 1, 1, 1, 1, true, true, true},
        {0, 1, 0, 1, 0, false, false, false},
    };
    CBasicData* basic = hub()->getBasicData();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a1 << c.a2 << c.a3 << c.a4 << c.a5);
        basic->BasicDataInit(0, 0);
        const tagSNetworkSetting defaultNetwork = basic->GetDeviceNetWork();
        const tagSDeviceEDID defaultEdid = basic->GetDeviceOutputEdid();
        tagSNetworkSetting network = defaultNetwork;
        network.ip[3] = static_cast<uint8_t>(network.ip[3] + 7);
        basic->SetDeviceNetwork(network);
        tagSDeviceEDID edid = defaultEdid;
        edid.width = static_cast<uint16_t>(edid.width + 16);
        edid.height = static_cast<uint16_t>(edid.height + 8);
        basic->SetDeviceOutputEdid(edid);
        writeBackupFile();
        CMonitoringData* monitoring = hub()->getMonitoringData();
        constexpr uint64_t quota = CMonitoringData::kManualBackupQuota;
        monitoring->setStorageForTesting(MonitorFile_ManualBackup, {123, quota, quota - 123});

        hub()->restorefactorysettings(c.a1, c.a2, c.a3, c.a4, c.a5);

        EXPECT_EQ(basic->GetDeviceNetWork().ip[3], c.networkKept ? network.ip[3] : defaultNetwork.ip[3]);
        EXPECT_EQ(basic->GetDeviceOutputEdid().width, c.edidKept ? edid.width : defaultEdid.width);
        EXPECT_EQ(fs::exists(backupFile()), c.backupsKept);
        // The root itself is there again, empty, when the backups went.
        EXPECT_TRUE(fs::is_directory(hub()->getParamBackUpManger()->getStoreDir()));
        // The manual backups' share is counted again only when they went.
        EXPECT_EQ(monitoring->getSpecialFileMonitoringState()[MonitorFile_ManualBackup].used,
                  c.backupsKept ? 123u : 0u);
    }
}

TEST_F(FactoryReset, FansOfTheLargeChassisHangOnTheBackBoard)
{
    struct Case {
        EDeviceID product;
        bool backBoardReset;
    };
    const Case cases[] = {{EDeviceID::Larkin, true}, {EDeviceID::Moraine, false}, {EDeviceID::Tessel, false}};
    uint16_t slot = 230;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.product));
        CScopedDeviceId product(c.product);
        // Fresh boards in each round, in slots of their own.
        CBackBoardSimulator* back = backBoard(slot++);
        auto* fans = putInService<CFanCtrlBoardSimulator>(slot++, Board_FanControl, BoardSet_FanControl);
        ASSERT_NE(back, nullptr);
        ASSERT_NE(fans, nullptr);
        // Only the large chassis' back board carries fans of its own (fan type 3).
        const bool backFans = back->GetBackBoardFanGroupSize() != 0;
        EXPECT_EQ(backFans, c.backBoardReset);
        if (backFans) {
            EXPECT_TRUE(back->SetFanWorkMode(3, 2));
        }
        EXPECT_TRUE(fans->SetFanWorkMode(3, 2));

        hub()->restorefactorysettings(1, 0, 1, 0, 1);

        if (backFans) {
            EXPECT_EQ(back->GetFanByFansInterface(3, 3)->GetFanWorkMode(), 0);
        }
        EXPECT_EQ(fans->GetFanByFansInterface(0, 3)->GetFanWorkMode(), c.backBoardReset ? 2 : 0);
    }
}

}  // namespace
