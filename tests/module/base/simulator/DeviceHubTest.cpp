// The device hub: the product directory and its clean-up, the owned objects, the save and load
// order through the dual-backup store, the flags, the device work status and the device queries.
#include "core/interface/CAbsDetect.h"
#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"
#include "module/base/simulator/CijettySimulator.h"
#include "module/boot/CDeviceBootManger.h"
#include "module/boot/CDeviceStarting.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/powerModule/CPowerModuleBase.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorFiberx4_10G.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/mainBoard/CMainBoardSimulator.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "support/ChipRecord.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/paramStore/ParamStoreTestSupport.h"
#include "tests/support/BoardInfoPackets.h"
#include "tests/support/BoardTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using boardkit::BoardModelTest;
using boardkit::CScopedDeviceId;
using boardkit::CTestCard;
using boardkit::kTestBoardType;
using boardkit::kTestSlot;
using hostframe_test::LogCapture;
using paramtest::readFile;
using paramtest::writeFile;

namespace fs = std::filesystem;

namespace {

// The paths built from this rely on there being no trailing separator: the backup root is this
// text with "Backup" appended, a sibling directory and not a folder inside.
std::string saveRoot()
{
    return CConfigure().getSaveProcessorParamPath();
}

// The other products' folders go only when the product was really read from the pins.
class ScopedPinRead {
public:
    // The factory is a singleton, so both of its flags are read before they are overwritten.
    // Create the guard before the device, because the device decides about the clean-up while it
    // is being constructed.
    explicit ScopedPinRead(bool failed, bool nodeAbsent = false)
        : m_old(CDifferenceTypeFactory::getInstance()->hardwareIdReadFailed()),
          m_oldAbsent(CDifferenceTypeFactory::getInstance()->hardwareIdNodeAbsent())
    {
        CDifferenceTypeFactory::getInstance()->setHardwareIdReadFailedForTesting(failed, nodeAbsent);
    }
    // Puts both flags back together, even when an assertion leaves the test early, so the next
    // test sees the factory as it was.
    ~ScopedPinRead() { CDifferenceTypeFactory::getInstance()->setHardwareIdReadFailedForTesting(m_old, m_oldAbsent); }
    // A copy would restore the same old values a second time, possibly over a state set in
    // between.
    ScopedPinRead(const ScopedPinRead&) = delete;
    ScopedPinRead& operator=(const ScopedPinRead&) = delete;

private:
    bool m_old;
    bool m_oldAbsent;
};

// The paths the plain store wrote, in the order of the log.
std::vector<std::string> savedFiles(const LogCapture& log)
{
    static const std::string marker = "IBaseStoreParam::saveParam";
    std::vector<std::string> files;
    for (const auto& [level, line] : log.lines()) {
        const std::size_t at = line.find(marker);
        if (at != std::string::npos) {
            std::string path = line.substr(at + marker.size());
            // Cuts trailing spaces. If nothing but spaces follows the marker, find_last_not_of
            // returns npos, npos + 1 wraps to 0 and the whole text is erased, which yields an
            // empty name and not an exception.
            path.erase(path.find_last_not_of(' ') + 1);
            // Only the file name is kept, so the order checks do not depend on the directories or
            // on doubled separators in the path.
            files.push_back(fs::path(path).filename().string());
        }
    }
    return files;
}

// A name that was not saved gives files.size(). Comparing the result with the size therefore tests
// presence, and that has to come before an order check that has the name on its right side, where
// a missing file would look like the last one.
std::size_t indexOf(const std::vector<std::string>& files, const std::string& name)
{
    return static_cast<std::size_t>(std::find(files.begin(), files.end(), name) - files.begin());
}

}  // namespace

// The clean-up removes directories only by known product names, so an unknown folder survives in
// each case. It also depends on a reliable product id: with unread pins the id may be wrong, and
// deleting on its word could destroy the real product's parameters.
TEST(DeviceHub, ProductDirectoryReplacesTheOtherProductsOnlyWhenThePinsWereRead)
{
    CScopedDeviceId product(EDeviceID::Tessel);
    const fs::path root = saveRoot();
    // Run again before each device, since a device built with readable pins removes three of the
    // four folders.
    const auto seed = [&] {
        for (const char* name : {"Moraine", "Larkin", "Quillon", "notAProduct"}) {
            writeFile(root / name / "basicParam", "{}");
        }
    };

    seed();
    {
        ScopedPinRead pins(false);
        // Construction alone creates the product's own directory and removes the others; no load
        // or save is needed.
        CDeviceSimulator device;
        EXPECT_EQ(device.getDeviceSimulatorHelper()->getStoreDir(), (root / "Tessel").string());
        EXPECT_TRUE(fs::is_directory(root / "Tessel"));
        for (const char* gone : {"Moraine", "Larkin", "Quillon"}) {
            EXPECT_FALSE(fs::exists(root / gone)) << gone;
        }
        EXPECT_TRUE(fs::exists(root / "notAProduct" / "basicParam"));
    }

    // Pins that could not be read keep every directory: an error where the GPIO node is there, said
    // at info where the machine has none (the factory has warned of that already).
    for (const bool nodeAbsent : {false, true}) {
        SCOPED_TRACE(nodeAbsent ? "no node" : "node there");
        seed();
        ScopedPinRead pins(true, nodeAbsent);
        LogCapture log;
        CDeviceSimulator device;
        for (const char* kept : {"Moraine", "Larkin", "Quillon", "notAProduct"}) {
            EXPECT_TRUE(fs::exists(root / kept / "basicParam")) << kept;
        }
        EXPECT_EQ(log.count(nodeAbsent ? spdlog::level::info : spdlog::level::err, "hardware id could not be read"),
                  1u);
        // Counts the message at every level, so together with the check above it shows that it was
        // not logged a second time at another level.
        EXPECT_EQ(log.count("hardware id could not be read"), 1u);
    }
    for (const char* name : {"Moraine", "Larkin", "Quillon", "notAProduct"}) {
        fs::remove_all(root / name);
    }
}

// Builds a full device per product and checks that the objects refer to each other and not to
// copies: the power module points back to this hub, and the monitoring data uses the hub's own
// power module.
TEST(DeviceHub, OwnsEveryObjectAndTheProductsPowerModule)
{
    struct Case {
        EDeviceID id;
        uint8_t supplies;
    };
    for (const Case& c : {Case{EDeviceID::Moraine, 2}, Case{EDeviceID::Tessel, 4}, Case{EDeviceID::Quillon, 4},
                          Case{EDeviceID::Larkin, 2}}) {
        // The product id must be in place before the device is constructed, because the power
        // module is chosen then. Each pass ends with the device destroyed before the id is
        // restored.
        CScopedDeviceId product(c.id);
        CDeviceSimulator device;
        CDeviceSimulatorHelper* hub = device.getDeviceSimulatorHelper();
        ASSERT_NE(hub, nullptr);
        EXPECT_EQ(hub->getDeviceSimulator(), &device);
        EXPECT_NE(hub->getSecurityData(), nullptr);
        EXPECT_NE(hub->getBasicData(), nullptr);
        EXPECT_NE(hub->getParamBackUpManger(), nullptr);
        EXPECT_NE(hub->getIpcHandle(), nullptr);
        EXPECT_NE(hub->getIjettySimulator(), nullptr);
        EXPECT_NE(hub->getArmToFpgaFrame(), nullptr);
        EXPECT_NE(hub->getDeviceBootManger(), nullptr);
        EXPECT_NE(hub->getDualMachineHoStandby(), nullptr);
        EXPECT_NE(hub->getAudioManger(), nullptr);
        // The two spellings of the getter must return the same object.
        EXPECT_EQ(hub->getOgManger(), hub->getOgManager());
        ASSERT_NE(hub->getPowerModule(), nullptr);
        EXPECT_EQ(hub->getPowerModule()->GetDifferenceType(), c.id);
        EXPECT_EQ(hub->getPowerModule()->getDevicePowerCount(), c.supplies);
        EXPECT_EQ(hub->getPowerModule()->getDeviceSimulatorHelper(), hub);
        ASSERT_NE(hub->getMonitoringData(), nullptr);
        EXPECT_EQ(hub->getMonitoringData()->getPowerModule(), hub->getPowerModule());
        EXPECT_EQ(hub->getIjettySimulator()->getStoreDir(), hub->getStoreDir() + "/backup_sql");
    }
}

// An id without a power module makes the constructor throw after a critical log entry, so no
// half-built device can be used.
TEST(DeviceHub, AProductWithoutPowerModuleDoesNotStart)
{
    CScopedDeviceId product(static_cast<EDeviceID>(0x50));
    LogCapture log;
    EXPECT_THROW(CDeviceSimulator device, std::runtime_error);
    EXPECT_EQ(log.count(spdlog::level::critical, "has no power module"), 1u);
}

TEST(DeviceHub, FlagsAndTheEndOfParameterInitialisation)
{
    CDeviceSimulator device;
    CDeviceSimulatorHelper* hub = device.getDeviceSimulatorHelper();
    EXPECT_FALSE(hub->GetDeviceParamReady());
    // The setter takes a number and any non-zero value counts as ready, which 5 shows better than
    // 1 would.
    hub->SetDeviceParamReady(5);
    EXPECT_TRUE(hub->GetDeviceParamReady());
    hub->SetDeviceParamReady(0);
    EXPECT_FALSE(hub->GetDeviceParamReady());

    // The hub receives the end of all kinds of events here; only the end of the parameter
    // initialisation may raise the flag.
    hub->eventDone(std::make_shared<CBaseEvent>(EVENT_TYPE_UPGRADE, hub));
    EXPECT_FALSE(hub->getInitThreadFlag());
    hub->eventDone(std::make_shared<CBaseEvent>(EVENT_TYPE_PARAM_INIT, hub));
    EXPECT_TRUE(hub->getInitThreadFlag());
}

// Every status can be set and read back, but only some appear in the mask, each at the bit of its
// own number. Status 18 gives 1 << 18, while 19 reads back as set and leaves the mask at 0.
TEST(DeviceHub, WorkStatusMaskShowsOnlyTheReportedStatuses)
{
    CDeviceSimulator device;
    CDeviceSimulatorHelper* hub = device.getDeviceSimulatorHelper();
    // The device is starting from construction on.
    EXPECT_EQ(hub->getDevicesWorkStatusBits(), 0x2u);
    EXPECT_TRUE(hub->getDevicesWorkStatus(DeviceWorkStatus_Starting));
    EXPECT_FALSE(hub->getDevicesWorkStatus(static_cast<EDeviceWorkStatus>(7)));
    // Clears the status left by construction; otherwise bit 1 would be part of every mask compared
    // below.
    hub->setDeviceWorkStatus(DeviceWorkStatus_Starting, 0);

    struct Case {
        unsigned status;
        uint32_t mask;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1U << 1}, Case{2, 1U << 2}, Case{18, 1U << 18}, Case{19, 0},
                          Case{20, 1U << 20}, Case{21, 1U << 21}, Case{22, 0}, Case{30, 0}}) {
        const auto status = static_cast<EDeviceWorkStatus>(c.status);
        // The value 7 is reduced to set or not set. It must not leak into the mask, where it would
        // cover three bits.
        hub->setDeviceWorkStatus(status, 7);
        EXPECT_TRUE(hub->getDevicesWorkStatus(status)) << c.status;
        EXPECT_EQ(hub->getDevicesWorkStatusBits(), c.mask) << c.status;
        hub->setDeviceWorkStatus(status, 0);
        EXPECT_EQ(hub->getDevicesWorkStatusBits(), 0u) << c.status;
    }
}

// Long operations take their flag through this one step: racing claims must give the flag to one
// caller only, and a blocker that is set must keep the flag clear.
TEST(DeviceHub, WorkStatusClaimIsOneStepAndHonoursBlockers)
{
    CDeviceSimulator device;
    CDeviceSimulatorHelper* hub = device.getDeviceSimulatorHelper();
    // Starts with a status that takes no part in the claim, so the check below proves that the
    // call wrote the blocker it found.
    EDeviceWorkStatus busy = DeviceWorkStatus_OsdEvent;
    hub->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 1);
    // The first blocker in the list is clear and the second is set, so the whole list has to be
    // searched and the one that is really set has to be named.
    EXPECT_FALSE(hub->testAndSetDeviceWorkStatus(
        DeviceWorkStatus_FirmwareUpgrade, {DeviceWorkStatus_EdidSetting, DeviceWorkStatus_FileImportExport}, &busy));
    EXPECT_EQ(busy, DeviceWorkStatus_FileImportExport);
    EXPECT_FALSE(hub->getDevicesWorkStatus(DeviceWorkStatus_FirmwareUpgrade));
    hub->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0);

    // Eight threads claim the same flag and none releases it, so exactly one may succeed. If
    // checking and setting were two steps, two threads could both find the flag clear.
    std::atomic<int> winners{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i) {
        racers.emplace_back([&] {
            if (hub->testAndSetDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade,
                                                {DeviceWorkStatus_FileImportExport})) {
                ++winners;
            }
        });
    }
    for (std::thread& racer : racers) {
        racer.join();
    }
    EXPECT_EQ(winners.load(), 1);
    // The status itself is named before the blockers.
    hub->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 1);
    // The winner of the race still holds the flag, so the claim fails on the status itself as well
    // as on the blocker just set, and this shows which of the two is reported.
    EXPECT_FALSE(
        hub->testAndSetDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, {DeviceWorkStatus_FileImportExport}, &busy));
    EXPECT_EQ(busy, DeviceWorkStatus_FirmwareUpgrade);
}

// The rules are a static function of five counts, so they can be tried without cards. In the row
// with 2 net ports on each of 4 slots the ports come to 8, and the second figure is raised to 4 *
// 4 = 16. With no output card the ports in use are those of the screen, and with 0 boards every
// figure is 0 whatever the other counts say.
TEST(DeviceHub, OutputPortCountRules)
{
    struct Case {
        const char* what;
        uint16_t boards;
        uint8_t netportBoardPorts;
        uint16_t fiberPorts;
        uint8_t fiberNetports;
        uint32_t screenPorts;
        SOutputPortCntInfo expected;
    };
    const Case cases[] = {
        {"net-port cards of 16 ports, 2 slots", 2, 16, 0, 0, 0, {32, 32, 32, 0}},
        {"a fibre card of 2 fibre and 8 net ports, 1 slot", 1, 0, 2, 8, 0, {16, 16, 16, 2}},
        {"no output card, 3 slots", 3, 0, 0, 0, 0, {0, 12, 0, 0}},
        {"no output card, the screen's ports", 3, 0, 0, 0, 6, {0, 12, 6, 0}},
        {"both kinds of card, 1 slot", 1, 10, 2, 8, 0, {16, 16, 10, 2}},
        {"few net ports, at least four per slot", 4, 2, 0, 0, 0, {8, 16, 8, 0}},
        {"no back board", 0, 16, 2, 8, 5, {0, 0, 0, 0}},
    };
    // Arguments go in the order of the Case fields, several of them plain integers, so swapping
    // two would still compile.
    for (const Case& c : cases) {
        EXPECT_EQ(CDeviceSimulatorHelper::countOutputPorts(c.boards, c.netportBoardPorts, c.fiberPorts, c.fiberNetports,
                                                           c.screenPorts),
                  c.expected)
            << c.what;
    }
}

// The four products are accepted and an id outside them is refused. The slot queries must agree
// with the device's slot configuration.
TEST(DeviceHub, SupportedDevicesAreTheFactorysProducts)
{
    CDeviceSimulator device;
    CDeviceSimulatorHelper* hub = device.getDeviceSimulatorHelper();
    for (EDeviceID id : {EDeviceID::Moraine, EDeviceID::Tessel, EDeviceID::Quillon, EDeviceID::Larkin}) {
        EXPECT_TRUE(hub->isSupportDevice(id)) << int(id);
    }
    EXPECT_FALSE(hub->isSupportDevice(static_cast<EDeviceID>(36)));
    EXPECT_EQ(hub->GetInputSlotCnt(), device.getSlotConfig()->GetInputSlotCnt());
    EXPECT_EQ(hub->GetOutputSlots(), device.getSlotConfig()->GetOutputSlots());
}

namespace {

// Gives the hub tests real cards in service on the fixture's device, and removes what they leave
// in memory and on disk.
class DeviceHubWithCards : public BoardModelTest {
protected:
    static CDeviceSimulatorHelper* hub() { return device()->getDeviceSimulatorHelper(); }

    // The hub's data and paths are needed for the clean-up, so the base class tears down last.
    void TearDown() override
    {
        hub()->getSecurityData()->SecurityDataInit();
        hub()->getBasicData()->BasicDataInit(0, 0);
        std::error_code ec;
        const std::string basicParam = hub()->getBasicData()->getStorePath();
        const std::string basicBackup = CDualBackupParamStore(hub()->getBasicData()).getBackupDir();
        // Each store has a main file and two backup names. Security data has its backups under the
        // sibling "Backup" root, and the basic data's backup base is asked from the store itself.
        // A file left here could be loaded by a later test as if it were its own.
        for (const std::string& base : {saveRoot() + "//secureParam", saveRoot() + "Backup//secureParam", basicParam,
                                        basicBackup, saveRoot() + "/ipConfig.json"}) {
            for (const char* suffix : {"", "_backup", "_backup1"}) {
                // The error-code form does not throw, so one file that cannot be removed does not
                // stop the rest of the clean-up.
                fs::remove(base + suffix, ec);
            }
        }
        fs::remove(cardFile(), ec);
        BoardModelTest::TearDown();
    }

    // The name is built from slot and board type, for example s4095b231param for slot 4095 and
    // type 231. It must stay in step with the name the card uses when it saves itself.
    std::string cardFile() const
    {
        return hub()->getStoreDir() + "/subBoard/s" + std::to_string(kTestSlot) + "b" +
               std::to_string(static_cast<int>(kTestBoardType)) + "param";
    }
};

}  // namespace

// The save order is read from the log: card, basicParam, ipConfig.json, secureParam, profile.json.
// Each comparison overlaps the next, so together they fix the whole chain.
TEST_F(DeviceHubWithCards, SavesCardsThenSecurityDataThenTheProfileWithTheirBackups)
{
    ASSERT_NE(putInService<CTestCard>(kTestSlot, kTestBoardType, BoardSet_Input), nullptr);
    tagSSerialNum serial{};
    serial[0] = 'S';
    hub()->getSecurityData()->SetSerialNum(serial);

    LogCapture log;
    EXPECT_EQ(hub()->saveParam(), "");

    const std::vector<std::string> files = savedFiles(log);
    const std::string card = fs::path(cardFile()).filename().string();
    // These checks come first because indexOf gives a missing file the largest index, and a
    // comparison with it on the right would then pass. ipConfig.json needs no check of its own:
    // standing before secureParam already proves it was saved.
    ASSERT_LT(indexOf(files, card), files.size());
    ASSERT_LT(indexOf(files, "secureParam"), files.size());
    ASSERT_LT(indexOf(files, "profile.json"), files.size());
    ASSERT_LT(indexOf(files, "basicParam"), files.size());
    EXPECT_LT(indexOf(files, card), indexOf(files, "basicParam"));
    EXPECT_LT(indexOf(files, "basicParam"), indexOf(files, "ipConfig.json"));
    EXPECT_LT(indexOf(files, "ipConfig.json"), indexOf(files, "secureParam"));
    EXPECT_LT(indexOf(files, "secureParam"), indexOf(files, "profile.json"));
    // The hub itself has no file.
    EXPECT_EQ(log.count(spdlog::level::warn, "cant saveParam path"), 1u);

    // The backup directory text is a base name to which the suffix is added, not a folder to look
    // into.
    const std::string cardBackup =
        CDualBackupParamStore(device()->getSubBoardSimulator<CSubBoardSimulator*>(kTestSlot, kTestBoardType, 1))
            .getBackupDir();
    const std::string primary = readFile(cardFile());
    ASSERT_FALSE(primary.empty());
    // The card's copy may be in either backup slot, so the test accepts the one that matches and
    // does not depend on which was written.
    EXPECT_TRUE(readFile(cardBackup + "_backup") == primary || readFile(cardBackup + "_backup1") == primary);
    EXPECT_EQ(readFile(saveRoot() + "Backup//secureParam_backup1"), readFile(saveRoot() + "//secureParam"));
    EXPECT_TRUE(fs::exists(hub()->getStoreDir() + "/profile.json"));
}

// After one good save, three main files are cut off in mid-JSON and the values in memory are
// reset. Whatever is right after the load can then only have come from the backups.
TEST_F(DeviceHubWithCards, LoadRestoresDamagedFilesFromTheirBackups)
{
    CTestCard* card = putInService<CTestCard>(kTestSlot, kTestBoardType, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    tagSSerialNum serial{};
    serial[0] = 'B';
    serial[1] = '7';
    hub()->getSecurityData()->SetSerialNum(serial);
    tagSDeviceName name{"Hall B"};
    hub()->getBasicData()->SetDeviceName(name);
    hub()->saveParam();
    const std::string goodCard = readFile(cardFile());
    ASSERT_FALSE(goodCard.empty());

    // A cut write leaves damaged primaries; the backups written with the save are intact.
    writeFile(cardFile(), "{\"subBoardInfo\":");
    writeFile(saveRoot() + "//secureParam", "{\"securityInfo\"");
    // Without this reset the serial number would still be in memory, and the check after loading
    // would pass even if nothing had been read.
    hub()->getSecurityData()->SecurityDataInit();
    writeFile(hub()->getBasicData()->getStorePath(), "{\"basic\":");
    // The device name is reset for the same reason; "Hall B" has to come back from the file.
    hub()->getBasicData()->BasicDataInit(0, 0);

    LogCapture log;
    EXPECT_TRUE(hub()->loadParam());
    EXPECT_EQ(hub()->getSecurityData()->GetSerialNum(), serial);
    EXPECT_EQ(hub()->getBasicData()->GetDeviceName(), "Hall B");
    // The load also repairs the damaged main file on disk, byte for byte as it was saved, and does
    // not merely read the values from the backup.
    EXPECT_EQ(readFile(cardFile()), goodCard);
    EXPECT_EQ(log.count(spdlog::level::info, "CDeviceSimulatorHelper::loadParam() done"), 1u);
}

// Covers the path of one card that starts on its own, without a load by the hub. The save writes
// both copies, only the main file is deleted, and startDone must succeed and bring the file back.
TEST_F(DeviceHubWithCards, AStartingCardFallsBackToItsBackupCopy)
{
    CTestCard* card = putInService<CTestCard>(kTestSlot, kTestBoardType, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    hub()->saveParam();
    fs::remove(cardFile());
    EXPECT_TRUE(card->startDone());
    EXPECT_TRUE(fs::exists(cardFile()));
    // Deliveries caused by the start are finished here, before TearDown changes the cards they may
    // refer to.
    boardkit::drainHotPlugDeliveries();
}

// Per-card figures are taken from the first matching card and multiplied by the slot count of the
// back board. They are not summed over the cards present.
TEST_F(DeviceHubWithCards, PortCountsAndBoardRecordComeFromTheFirstCardsAndTheBackBoard)
{
    auto* backBoard = putInService<CBackBoardSimulator>(241, Board_Back, BoardSet_Back);
    ASSERT_NE(backBoard, nullptr);
    // The second word, 2, is the slot count that the port rules use; the test without output cards
    // puts 3 there and gets 3 * 4 = 12.
    const CBackBoardSimulator::BoardCntAndSlot record{0, 2, 0, 4096, 4115, 4106, 4115, 0, 0};
    backBoard->setBoardCntAndSlot(record);
    // Two cards with 16 ports each: the hub must report 16 per card and 2 * 16 = 32 in total. A
    // sum over the cards would give 32 already in the per-card query and 64 after the
    // multiplication.
    for (uint16_t slot : {4106, 4107}) {
        auto* card = putInService<CNetportBoardSimulator>(slot, static_cast<ESubBoardID>(0x84), BoardSet_Output);
        ASSERT_NE(card, nullptr);
        for (uint16_t port = 0; port < 16; ++port) {
            card->createPortSimulator<CNetportSimulator>(SAllChipIdx(0), SFpgaChipPort(port), SGlobalPort(port));
        }
    }

    EXPECT_EQ(hub()->getBoardCntAndSlot(), record);
    EXPECT_EQ(hub()->getNetportCntOfNetportBoard(), 16);
    EXPECT_EQ(hub()->getFiberPortSimulatorCnt(), 0);
    EXPECT_EQ(hub()->getOutputBoardTypes(), std::set<ESubBoardID>{static_cast<ESubBoardID>(0x84)});
    EXPECT_TRUE(hub()->getInputBoardTypes().empty());
    // Both cards are net-port cards without fibre, so the last figure is 0, and 32 is already
    // above the minimum of 2 * 4 = 8.
    EXPECT_EQ(hub()->getOutputPortCntInfo(), (SOutputPortCntInfo{32, 32, 32, 0}));

    // The answers read the same counts: 0x0060 the ports in use and the fibre ports, 0x0065 the
    // net ports with at least four per slot.
    const auto run = [](const std::string& name, uint32_t size) {
        auto detect = CObjectFactory::createSharedPtrObject<CAbsDetect>(name);
        std::vector<uint8_t> buffer(size, 0);
        detect->setAnswerData(buffer.data(), size);
        detect->doDetect();
        // Detaches the buffer before it is returned. The detect object is destroyed after the
        // local vector and would otherwise still hold a pointer into it.
        detect->setAnswerData(nullptr, 0);
        return buffer;
    };
    const std::vector<uint8_t> basic = run("CDetect0060", 300);
    // Values in the answers are two bytes with the low byte first, so they are put together by
    // hand and the check does not depend on the byte order of the machine.
    EXPECT_EQ(basic[42] | (basic[43] << 8), 32);
    EXPECT_EQ(basic[32], 0);
    EXPECT_EQ(basic[230] | (basic[231] << 8), 0) << "record word 0";
    // The record's words are not stored in their own order: word 3 stands at offset 228, ahead of
    // word 0 at 230 and word 1 at 234.
    EXPECT_EQ(basic[228] | (basic[229] << 8), 4096) << "record word 3";
    EXPECT_EQ(basic[234] | (basic[235] << 8), 2) << "record word 1";
    const std::vector<uint8_t> status = run("CDetect0065", 248);
    EXPECT_EQ(status[66] | (status[67] << 8), 32);
}

// One fibre port on each of two chips with four net ports under each gives 2 fibre ports and 2 * 4
// = 8 net ports. The net ports hang below the fibre ports and are not created on the card
// directly.
TEST_F(DeviceHubWithCards, FibrePortsAndTheirNetPortsAreCountedOnTheFirstFibreCard)
{
    auto* card = putInService<COutputBoardSimulatorFiberx4_10G>(4106, static_cast<ESubBoardID>(0x92), BoardSet_Output);
    ASSERT_NE(card, nullptr);
    for (uint8_t chip = 0; chip < 2; ++chip) {
        auto* fibre = card->createPortSimulator<CFiberPortSimulator>(SAllChipIdx(chip), SFpgaChipPort(0),
                                                                     SGlobalPort(100 + chip));
        for (uint8_t i = 0; i < 4; ++i) {
            // Numbers the net ports across both chips from 0 to 7; port 2 of chip 1 becomes 1 * 4
            // + 2 = 6. The fibre ports use 100 and 101 and so do not collide with them.
            const auto global = static_cast<uint16_t>(chip * 4 + i);
            fibre->addSubPort(new CNetportSimulator(SAllChipIdx(chip), SFpgaChipPort(i), SGlobalPort(global)));
        }
    }
    EXPECT_EQ(hub()->getFiberPortSimulatorCnt(), 2);
    EXPECT_EQ(hub()->getNetportCntOfFiberPort(), 8);
}

TEST_F(DeviceHubWithCards, MainBoardQueries)
{
    // The main board is already part of the fixture's device, so it is looked up and not put in
    // service.
    auto* mainBoard = device()->getFirstSubBoardSimulator<CMainBoardSimulator*>(1);
    ASSERT_NE(mainBoard, nullptr);
    // The main board has no output of its own and takes 96 layers.
    EXPECT_EQ(hub()->GetOutputType(), 0);
    EXPECT_EQ(hub()->getMaxLayerCnt(), 96);
}

// The operation gets no device, so the test works on the device singleton and both sides see the
// same flags. updateProcessInfo blocks until the parameters are ready or the wait is stopped,
// which is why it runs in its own thread.
TEST(DeviceHub, TheStartUpOperationKeepsTheDeviceStartingUntilTheParametersAreReady)
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    CDeviceBootManger* boot = hub->getDeviceBootManger();
    // The flag belongs to the shared device and is put back at the end for the tests that follow.
    const bool wasReady = hub->GetDeviceParamReady();
    hub->SetDeviceParamReady(0);
    // With the status cleared first, seeing it set later proves that the thread has entered the
    // operation.
    hub->setDeviceWorkStatus(DeviceWorkStatus_Starting, 0);
    // Polls every 5 ms for at most 30 seconds. The condition is evaluated once more at the end, so
    // a timeout comes back as false and a change in the last interval still counts.
    const auto waitUntil = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };

    // It never makes the parameters ready itself; it ends once somebody else has.
    std::atomic<bool> ended{false};
    std::thread first([&] {
        CDeviceStarting(0, tagSInterface{}, nullptr).updateProcessInfo();
        ended = true;
    });
    ASSERT_TRUE(waitUntil([&] { return hub->getDevicesWorkStatus(DeviceWorkStatus_Starting); }));
    // Reporting a running step must not end the wait; only the ready flag or the stop call may do
    // that.
    boot->setDeviceStartupStepInfo(DeviceStartupStep_FpgaInterface, ReturnStatus_Running);
    EXPECT_FALSE(ended);
    EXPECT_FALSE(hub->GetDeviceParamReady());
    // This releases the first thread. The join then waits until the operation has returned, so the
    // status check after it cannot run too early.
    hub->SetDeviceParamReady(1);
    first.join();
    EXPECT_FALSE(hub->getDevicesWorkStatus(DeviceWorkStatus_Starting));

    // Without parameters, only the end of the event loop ends it; the device stays starting.
    hub->SetDeviceParamReady(0);
    std::thread second([] { CDeviceStarting(0, tagSInterface{}, nullptr).updateProcessInfo(); });
    // The first operation left the status clear, so finding it set again shows that the second
    // thread is waiting. Stopping earlier could miss it.
    ASSERT_TRUE(waitUntil([&] { return hub->getDevicesWorkStatus(DeviceWorkStatus_Starting); }));
    boot->stopStartupWait();
    second.join();
    // A stopped wait is not a finished start, so the status stays set, unlike after the first
    // operation.
    EXPECT_TRUE(hub->getDevicesWorkStatus(DeviceWorkStatus_Starting));
    EXPECT_FALSE(hub->GetDeviceParamReady());
    hub->SetDeviceParamReady(wasReady);
}

// Reads and clears the flags through the hub, which finds the chip by slot, board type, chip type
// and index among chips of that type. The test writes the byte straight into the version record.
TEST_F(DeviceHubWithCards, UpgradeStateOfAChipReadsItsUpgradeFlagByte)
{
    CTestCard* card = putInService<CTestCard>(kTestSlot, kTestBoardType, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    const SSameTypeChipIdx second(1);
    tagSEachFpgaVersion* version = chipRecord(*card, BoardChipType_FPGA, second);
    ASSERT_NE(version, nullptr);
    version->majorVersion = 2;

    struct Case {
        uint8_t flags;
        // The states do not follow the bit order: states 0 to 3 read 0x08, 0x04, 0x01 and 0x02.
        // The single-bit rows show that no state reads its neighbour's bit.
        std::vector<bool> states;  // erase done, check done, check succeeded, written
    };
    for (const Case& c : {Case{0x08, {true, false, false, false}}, Case{0x04, {false, true, false, false}},
                          Case{0x01, {false, false, true, false}}, Case{0x02, {false, false, false, true}},
                          Case{0x0F, {true, true, true, true}}}) {
        version->upgradeStatus = c.flags;
        for (uint8_t state = 0; state < 4; ++state) {
            EXPECT_EQ(hub()->GetUpgradeStatus(kTestSlot, kTestBoardType, BoardChipType_FPGA, second,
                                              static_cast<ECheckUpgradeState>(state)),
                      c.states[state])
                << int(c.flags) << " state " << int(state);
        }
        // State 4 is past the last known one and must be false for each flag value, including 0x0F
        // where every known state is true.
        EXPECT_FALSE(hub()->GetUpgradeStatus(kTestSlot, kTestBoardType, BoardChipType_FPGA, second,
                                             static_cast<ECheckUpgradeState>(4)));
    }

    LogCapture log;
    // An unknown chip and an unknown card both answer false, as a state not yet reached would.
    // Only the warning tells a caller's mistake from an upgrade that is still running.
    EXPECT_FALSE(
        hub()->GetUpgradeStatus(kTestSlot, kTestBoardType, BoardChipType_ARM, second, CheckUpgradeState_EraseDone));
    EXPECT_EQ(log.count(spdlog::level::warn, "Can't find chip index: 0x01 type: 0x02"), 1u);
    EXPECT_FALSE(hub()->GetUpgradeStatus(kTestSlot - 1, kTestBoardType, BoardChipType_FPGA, second,
                                         CheckUpgradeState_EraseDone));
    EXPECT_EQ(log.count(spdlog::level::warn, "Can't find subboard slot"), 1u);

    // The last case left 0x0F in the byte, so the clear has all four bits to remove.
    hub()->ClearUpgradeFlag(kTestSlot, kTestBoardType, BoardChipType_FPGA, second);
    EXPECT_EQ(version->upgradeStatus, 0);
}

// With 3 slots and no card the second figure is the minimum of 3 * 4 = 12. The screen's ports
// change only the third figure, the ports in use, from 0 to 6.
TEST_F(DeviceHubWithCards, WithoutOutputCardsThePortsInUseAreTheCurrentScreens)
{
    auto* backBoard = putInService<CBackBoardSimulator>(241, Board_Back, BoardSet_Back);
    ASSERT_NE(backBoard, nullptr);
    backBoard->setBoardCntAndSlot({0, 3, 0, 4096, 4115, 4106, 4115, 0, 0});
    EXPECT_EQ(hub()->getOutputPortCntInfo(), (SOutputPortCntInfo{0, 12, 0, 0}));

    auto screen = hub()->getOgManger()->NewOutputGroup(SScreenGroupId(0), OgScreenType_VideoPort);
    ASSERT_NE(screen, nullptr);
    // The six areas name a card in slot 4106 that is not in service. They are counted from the
    // screen alone.
    for (uint8_t port = 0; port < 6; ++port) {
        screen->getOutputPort()->addOutputPortArea(tagSOutputPortArea{{4106, 0x84, 0, 0, port}, {}});
    }
    EXPECT_EQ(hub()->getOutputPortCntInfo(), (SOutputPortCntInfo{0, 12, 6, 0}));
    // Removes the screen so that its six ports cannot enter a later port count.
    hub()->getOgManger()->ClearOutputGroupVector();
}

// Only output cards whose first chip reports audio output count.
TEST_F(DeviceHubWithCards, AudioOutputTypesAreTheOutputCardsReportingAudioOut)
{
    constexpr uint8_t kAudioOut = 0x80;
    // Takes the same way as a real report: the record is turned into bytes, parsed as board
    // information and handed to the card, so the capability is not set behind the card's back.
    const auto report = [](CSubBoardSimulator* card, uint8_t capabilities) {
        boardinfo::SRecord r;
        r.slot = card->GetSlot();
        r.boardType = static_cast<uint8_t>(card->GetBoardType());
        r.inPlace = false;
        r.capabilities = capabilities;
        const std::vector<uint8_t> bytes = boardinfo::recordBytes(r);
        card->updateSingle(F2A::tagSBoardInfo(bytes.data(), bytes.size()));
    };
    auto* silent = putInService<CNetportBoardSimulator>(4106, static_cast<ESubBoardID>(0x84), BoardSet_Output);
    auto* sounding = putInService<CNetportBoardSimulator>(4107, static_cast<ESubBoardID>(0x82), BoardSet_Output);
    ASSERT_TRUE(silent && sounding);
    // Before a report arrives neither card counts, although both are output cards.
    EXPECT_TRUE(hub()->getAudioOutputBoardTypes().empty());
    report(sounding, kAudioOut);
    // The silent card has the lower slot and does report, but with another capability bit. Only
    // the 0x82 card may appear, so the filter has to look at the bit and not just at whether a
    // report came in.
    report(silent, 0x08);  // audio in only
    EXPECT_EQ(hub()->getAudioOutputBoardTypes(), std::set<ESubBoardID>{static_cast<ESubBoardID>(0x82)});
}
