// The power module of each product: its supply bays, their bus addresses and the readers it owns.
#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/powerModule/CPowerModuleBase.h"
#include "module/powerModule/CPowerSimulator.h"
#include "module/subBoard/mainBoard/CMainBoardSimulator.h"
#include "productTypeConfig/Moraine/powerModule/CPowerModule.h"
#include "productTypeConfig/Tessel/powerModule/CPowerModule.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/utils/CRkVendorStorage.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/powerModule/PowerSupplyKit.h"
#include "tests/runtime/configure/LogCapture.h"
#include "tests/support/BoardTestKit.h"
#include "tests/support/CapturedPushes.h"
#include "tests/support/FileText.h"
#include "tests/support/ScopedSysRoot.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using boardkit::CScopedDeviceId;

TEST(PowerModule, EachProductsBaysAndAddresses)
{
    // A product's expected bay count and its table from bay number to the supply's 8-bit bus
    // address.
    struct Case {
        EDeviceID id;
        uint8_t bays;
        CPowerModuleBase::JDInfoMap addresses;
    };
    // Larkin lists its addresses the other way round, bay 0 at 0xB2 and bay 1 at 0xB0, so a bay's
    // address cannot be worked out from its number.
    const Case cases[] = {
        {EDeviceID::Quillon, 4, {{0, 0xB0}, {1, 0xB2}, {2, 0xB4}, {3, 0xB6}}},
        {EDeviceID::Tessel, 4, {{0, 0xB0}, {1, 0xB2}, {2, 0xB4}, {3, 0xB6}}},
        {EDeviceID::Larkin, 2, {{0, 0xB2}, {1, 0xB0}}},
        {EDeviceID::Moraine, 2, {{0, 0xB0}, {1, 0xB2}}},
    };
    for (const Case& c : cases) {
        // The factory call below passes only a class name, so the product has to be in force
        // through this scoped id before it.
        CScopedDeviceId product(c.id);
        std::unique_ptr<CPowerModuleBase> power =
            CDifferenceTypeFactory::createDifferenceTypeObj<CPowerModuleBase*>("CPowerModule");
        ASSERT_NE(power, nullptr) << int(c.id);
        EXPECT_EQ(power->GetDifferenceType(), c.id);
        EXPECT_EQ(power->getDevicePowerCount(), c.bays);
        EXPECT_EQ(power->getJDInfoMap(), c.addresses);
        const std::map<int, CPowerSimulator*> readers = power->getPowerMap();
        // Before a refresh each bay already has its entry, holding null. As keys are unique, a
        // size equal to the bay count with each key below it leaves no bay out.
        ASSERT_EQ(readers.size(), c.bays) << int(c.id);
        for (const auto& [bay, reader] : readers) {
            EXPECT_LT(bay, c.bays);
            EXPECT_EQ(reader, nullptr);
        }
    }
}

namespace {

// Kept outside the readers because their destructors write to it and it is read once they are
// gone.
std::set<int> g_deleted;

// Notes its bay number in g_deleted when it is destroyed. The address is the same for each bay,
// since nothing here reads the bus.
class CountedReader : public CPowerSimulator {
public:
    explicit CountedReader(int bay) : CPowerSimulator("JD" + std::to_string(bay), 0xB0), m_bay(bay) {}
    ~CountedReader() override { g_deleted.insert(m_bay); }

private:
    int m_bay;
};

// A product module whose bays a test can fill, as the base's refresh would.
class FilledPowerModule : public Tessel::CPowerModule {
public:
    using Tessel::CPowerModule::CPowerModule;
    // The raw pointer passes to the module, which deletes it. Fill a bay once only: the assignment
    // does not delete a reader that was there before.
    void putReader(int bay) { m_powerMap[bay] = new CountedReader(bay); }
};

}  // namespace

TEST(PowerModule, DestroyingTheModuleDeletesExactlyTheReadersItHolds)
{
    // The set is shared by the whole run, so it is emptied first. The inner block then ends the
    // module's life before the check.
    g_deleted.clear();
    {
        FilledPowerModule power(EDeviceID::Tessel, "CPowerModule");
        power.putReader(1);
        power.putReader(3);
    }
    // Bays 0 and 2 were not filled, so the destructor also has to cope with bays that hold no
    // reader.
    EXPECT_EQ(g_deleted, (std::set<int>{1, 3}));
}

namespace {

using powerkit::Bytes;
using powerkit::linear11;
using powerkit::mfrId;

// A supply of the given maker text at `address`, drawing `watts` (Vin 200 V) with its fan at
// `rpm` (a multiple of 8) and 30 degrees on each sensor.
void plugSupply(powerkit::CPmbusDevices& bus, uint8_t address, const std::string& maker, int watts, int rpm)
{
    // Registers of the supply plugged before are dropped first, so a swap leaves no mixture of the
    // two.
    bus.clear(address);
    bus.set(address, CPowerSimulator::kMfrId, mfrId(maker));
    bus.set(address, CPowerSimulator::kReadVin, linear11(200, 0));
    // Current is given in quarter amperes: 500 W gives mantissa 500 * 4 / 200 = 10, and 10 * 2^-2
    // = 2.5 A, which at 200 V is 500 W again. Integer division makes this exact only for multiples
    // of 50 W.
    bus.set(address, CPowerSimulator::kReadIin, linear11(watts * 4 / 200, -2));
    // 6000 rpm is sent as 750 * 2^3. The division keeps the mantissa within its 11 signed bits,
    // whose largest value is 1023, so up to 8184 rpm fits.
    bus.set(address, CPowerSimulator::kReadFanSpeed1, linear11(rpm / 8, 3));
    for (uint8_t command :
         {CPowerSimulator::kReadTemperature1, CPowerSimulator::kReadTemperature2, CPowerSimulator::kReadTemperature3}) {
        bus.set(address, command, linear11(30, 0));
    }
}

// Reads the two stored bytes past the module, so a test compares what was really kept and not what
// a module object remembers.
Bytes powerItem()
{
    Bytes item(2, 0);
    CRkVendorStorage::readVendorStorage(EVendorType::PowerStateVendorItem, item.data(), item.size());
    return item;
}

// Takes the mode as stored, that is inverted: 1 here means mode 0. Call it before building a
// module, because the constructor reads the mode and clears the boot flag.
void setPowerItem(uint8_t storedMode, uint8_t bootFlag)
{
    const Bytes item{storedMode, bootFlag};
    ASSERT_EQ(CRkVendorStorage::writeVendorStorage(EVendorType::PowerStateVendorItem, item.data(), item.size()), 0);
}

// Puts the fake buses in place for each test with no registers set. Modules are locals of the test
// bodies, so they are gone before the buses are.
class PowerSlots : public ::testing::Test {
protected:
    powerkit::CScopedPowerBuses buses;
    // Must stay declared after buses, because members are initialised in order and this one refers
    // into it.
    powerkit::CPmbusDevices& bus = *buses.devices;
};

}  // namespace

TEST_F(PowerSlots, EachSlotsSupplyIsRecognisedAndReported)
{
    Tessel::CPowerModule power(EDeviceID::Tessel, "CPowerModule");
    plugSupply(bus, 0xB0, "Great Wall", 500, 6000);
    plugSupply(bus, 0xB2, "FSP-GROUP", 250, 0);
    plugSupply(bus, 0xB4, "DELTA", 300, 5000);  // a maker not known: as empty
    LogCapture log;
    ASSERT_TRUE(power.refreshPowerStatus());
    // The text is matched as the module logs it, spelling included.
    EXPECT_EQ(log.count("wuq JD0 recognieze GreadWallCRPS800N2"), 1U) << log.text();
    EXPECT_EQ(log.count("wuq JD1 recognieze FSPGroup2Q01A"), 1U) << log.text();

    const auto readers = power.getPowerMap();
    EXPECT_NE(dynamic_cast<CPowerGreadWallCRPS800N2*>(readers.at(0)), nullptr);
    EXPECT_EQ(readers.at(0)->getName(), "JD0");
    EXPECT_EQ(readers.at(0)->getAddress(), 0xB0);
    EXPECT_NE(dynamic_cast<CPowerFSPGroup2Q01A*>(readers.at(1)), nullptr);
    EXPECT_EQ(readers.at(2), nullptr);
    EXPECT_EQ(readers.at(3), nullptr);

    EXPECT_EQ(power.getPowerConnected(), (std::map<PowerID, bool>{{0, true}, {1, true}, {2, false}, {3, false}}));
    // Bay 2 reports 0 W although registers for 300 W answer at its address: without a recognised
    // maker there is no reader to fetch them.
    EXPECT_EQ(power.getPowerSupply(), (std::map<PowerID, uint16_t>{{0, 500}, {1, 250}, {2, 0}, {3, 0}}));
    // Each row ends with its bay number and a 2. The first value is 1 only where the fan turns, so
    // bay 1 has 0 there even though a supply is connected.
    EXPECT_EQ(power.getPowerFanSpeed(),
              (std::map<PowerID, tagSDeviceFanData>{
                  {0, {1, 6000, 0, 2}}, {1, {0, 0, 1, 2}}, {2, {0, 0, 2, 2}}, {3, {0, 0, 3, 2}}}));
    const auto temperatures = power.getPowerTemperature();
    ASSERT_EQ(temperatures.size(), 4U);
    // Both supplies answer all three temperature registers, but the reader for bay 1 reports one
    // point and the one for bay 0 three.
    EXPECT_EQ(temperatures.at(0).size(), 3U);
    EXPECT_EQ(temperatures.at(1), (std::map<powerTemperaturePoint, float>{{0, 30.F}}));
    EXPECT_TRUE(temperatures.at(2).empty());
}

TEST_F(PowerSlots, ASwapTakesEffectInOneRefreshAndAPullDropsTheReader)
{
    Tessel::CPowerModule power(EDeviceID::Tessel, "CPowerModule");
    plugSupply(bus, 0xB0, "Great Wall", 500, 6000);
    ASSERT_TRUE(power.refreshPowerStatus());
    const CPowerSimulator* first = power.getPowerMap().at(0);

    // Still the same supply: the reader stays.
    ASSERT_TRUE(power.refreshPowerStatus());
    // Comparing pointers, not types, shows that the reader was kept and not replaced by another of
    // the same kind.
    EXPECT_EQ(power.getPowerMap().at(0), first);

    // No refresh runs between the old supply going and the new one coming, so the module never
    // sees the slot empty and has to notice the change from the maker alone.
    plugSupply(bus, 0xB0, "FSP-GROUP", 100, 0);
    ASSERT_TRUE(power.refreshPowerStatus());
    EXPECT_NE(dynamic_cast<CPowerFSPGroup2Q01A*>(power.getPowerMap().at(0)), nullptr);
    EXPECT_EQ(power.getPowerSupply().at(0), 100);

    bus.clear(0xB0);
    LogCapture log;
    ASSERT_TRUE(power.refreshPowerStatus());
    // The bay keeps its entry with a null reader; at() would throw if the entry had been erased.
    EXPECT_EQ(power.getPowerMap().at(0), nullptr);
    EXPECT_EQ(log.count("wuq power JD0 is pull out!!!"), 1U) << log.text();
    EXPECT_FALSE(power.getPowerConnected().at(0));
}

namespace {
// A product whose slot table names a slot its reader map lacks.
class MisconfiguredPowerModule : public Tessel::CPowerModule {
public:
    using Tessel::CPowerModule::CPowerModule;
    // Slots 0 and 1 are among the four bays of this product and 7 is not. Slot 1 is moved to 0xB4,
    // which is why the test plugs its second supply there.
    JDInfoMap getJDInfoMap() override { return {{0, 0xB0}, {1, 0xB4}, {7, 0xB2}}; }
};
}  // namespace

TEST_F(PowerSlots, ASlotMissingFromTheReaderMapEndsTheRefreshWithFalse)
{
    MisconfiguredPowerModule power(EDeviceID::Tessel, "CPowerModule");
    plugSupply(bus, 0xB0, "Great Wall", 500, 6000);
    plugSupply(bus, 0xB4, "Great Wall", 500, 6000);
    LogCapture log;
    EXPECT_FALSE(power.refreshPowerStatus());
    EXPECT_EQ(log.count("wuq powerModel exec error"), 1U) << log.text();
    // The slots before the missing one keep their new state.
    EXPECT_NE(power.getPowerMap().at(0), nullptr);
    EXPECT_NE(power.getPowerMap().at(1), nullptr);
}

TEST_F(PowerSlots, ATwoSupplyProductReportsTwoEntries)
{
    Moraine::CPowerModule power(EDeviceID::Moraine, "CPowerModule");
    // Only bay 1 is filled, so the empty bay 0 has to appear in the results with false and 0
    // instead of being left out.
    plugSupply(bus, 0xB2, "Great Wall", 400, 3000);
    ASSERT_TRUE(power.refreshPowerStatus());
    EXPECT_EQ(power.getPowerConnected(), (std::map<PowerID, bool>{{0, false}, {1, true}}));
    EXPECT_EQ(power.getPowerSupply(), (std::map<PowerID, uint16_t>{{0, 0}, {1, 400}}));
    EXPECT_EQ(power.getPowerFanSpeed().size(), 2U);
    EXPECT_EQ(power.getPowerTemperature().size(), 2U);
}

class PowerOnMode : public PowerSlots {
protected:
    // The levels are static and would carry over into later tests. An empty list puts the mode
    // back in vendor storage.
    void TearDown() override { CMainBoardSimulator::setNowGPIOForTesting({}); }
};

TEST_F(PowerOnMode, VendorStorageKeepsTheModeInvertedInByteZeroAndTheBootFlagInByteOne)
{
    // The boot flag starts at 1 so that its clearing by the constructor can be seen.
    setPowerItem(1, 1);
    Tessel::CPowerModule power(EDeviceID::Tessel, "CPowerModule");
    // Construction clears the boot flag and reads the mode.
    EXPECT_EQ(powerItem(), (Bytes{1, 0}));
    EXPECT_EQ(power.getDevicePowerOnMode(), 0);

    // The flag is raised again so that the mode changes below can show they rewrite byte zero and
    // leave byte one alone.
    ASSERT_TRUE(CPowerModuleBase::setPowerBootFlag(true));
    ASSERT_TRUE(power.setDevicePowerOnMode(1));
    EXPECT_EQ(powerItem(), (Bytes{0, 1}));
    EXPECT_EQ(power.getDevicePowerOnMode(), 1);
    ASSERT_TRUE(power.setDevicePowerOnMode(0));
    EXPECT_EQ(powerItem(), (Bytes{1, 1}));
    EXPECT_EQ(power.getDevicePowerOnMode(), 0);

    // Only 0 and 1 are modes: anything else is refused and nothing changes.
    for (uint8_t mode : {2, 0xFF}) {
        EXPECT_FALSE(power.setDevicePowerOnMode(mode));
        EXPECT_EQ(powerItem(), (Bytes{1, 1}));
        EXPECT_EQ(power.getDevicePowerOnMode(), 0);
    }

    // A module built later reads the stored mode.
    ASSERT_TRUE(power.setDevicePowerOnMode(1));
    Tessel::CPowerModule next(EDeviceID::Tessel, "CPowerModule");
    EXPECT_EQ(next.getDevicePowerOnMode(), 1);
}

TEST_F(PowerOnMode, TheBoardRevisionChoosesTheArmChip)
{
    struct Case {
        std::vector<uint8_t> levels;
        bool arm;
    };
    // The chip is chosen when the first level is 0 and the third is 1, whatever the second is.
    // Fewer than three levels choose vendor storage.
    const Case cases[] = {
        {{0, 0, 1}, true}, {{0, 1, 1}, true}, {{1, 0, 1}, false}, {{0, 0, 0}, false}, {{}, false}, {{0, 0}, false},
    };
    for (const Case& c : cases) {
        CMainBoardSimulator::setNowGPIOForTesting(c.levels);
        EXPECT_EQ(CPowerModuleBase::modeLivesInArmChip(), c.arm) << testing::PrintToString(c.levels);
    }
}

TEST_F(PowerOnMode, TheArmChipTakesTheModeAndIsReadBack)
{
    CMainBoardSimulator::setNowGPIOForTesting({0, 1, 1});
    setPowerItem(1, 0);
    // The two places disagree on purpose: vendor storage says mode 0 (stored as 1) and the chip
    // says mode 1, which it holds without inversion. The mode is read from register 0x0E but
    // written to 0x0B.
    bus.set(0x48, 0x0E, {1});
    Tessel::CPowerModule power(EDeviceID::Tessel, "CPowerModule");
    EXPECT_EQ(power.getDevicePowerOnMode(), 1);  // the chip's, not the vendor storage's

    ASSERT_TRUE(power.setDevicePowerOnMode(0));
    const auto writes = bus.writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().first, "/dev/i2c-7");
    // The register number comes first, then the mode. Only the last message is compared, as
    // earlier ones may have been sent.
    EXPECT_EQ(writes.back().second, (Bytes{0x0B, 0}));
    EXPECT_EQ(power.getDevicePowerOnMode(), 0);
    EXPECT_EQ(powerItem()[0], 1);  // the vendor storage is left alone

    // A chip that does not take the mode: the set fails and the mode stays.
    bus.ignoreArmWrites(true);
    // The fake still reports the write as sent, so the failure can only come from reading the mode
    // back and finding 0 where 1 was asked for.
    EXPECT_FALSE(power.setDevicePowerOnMode(1));
    EXPECT_EQ(power.getDevicePowerOnMode(), 0);
    // An unreadable chip reads as mode 0.
    bus.clear(0x48);
    EXPECT_EQ(CPowerModuleBase::getDevicePowerOnModeFromArm(), 0);
}

TEST(PowerRails, BothRailsAreDrivenAndAMissingDeviceFails)
{
    ScopedSysRoot root;
    {
        LogCapture log;
        EXPECT_FALSE(CPowerModuleBase::setDevicePower(true));
        // A machine without the node: said (once for the run), not as an error.
        EXPECT_EQ(log.count(" open gpio_ctrl_power error"), 1U) << log.text();
        // The text counted above is also the tail of this one, so this zero shows that the message
        // came without the error prefix.
        EXPECT_EQ(log.count("error open gpio_ctrl_power error"), 0U) << log.text();
    }

    // The filler 7 is neither of the levels written, so a byte that was not touched can be told
    // from one that was.
    filetext::writeFile((root.path() / "dev" / "gpio_ctrl_power").string(), std::string(64, '\x07'));
    for (bool on : {false, true}) {
        ASSERT_TRUE(CPowerModuleBase::setDevicePower(on));
        const std::string levels = filetext::readFile((root.path() / "dev" / "gpio_ctrl_power").string());
        ASSERT_GE(levels.size(), 45U);
        // The levels are inverted: on writes 0 and off writes 1. Bytes 43 and 44 are the two
        // rails, and byte 42 shows that the write does not spill over in front of them.
        EXPECT_EQ(levels[43], on ? 0 : 1);
        EXPECT_EQ(levels[44], on ? 0 : 1);
        EXPECT_EQ(levels[42], 7);
    }
}

TEST(PowerProgramFiles, RemoveAndRecoverCopyTheFileAndNeedASource)
{
    ScopedSysRoot root;
    const std::string source = (root.path() / "prog.bak").string();
    const std::string target = (root.path() / "prog").string();
    powerkit::CScopedPowerBuses buses;
    Tessel::CPowerModule power(EDeviceID::Tessel, "CPowerModule");

    // With no source file both calls fail, whatever process name they are given.
    EXPECT_FALSE(power.removeProgram(source, target, "no-such-process-here"));
    EXPECT_FALSE(power.recoverProgram(source, target, ""));

    filetext::writeFile(source, "new");
    filetext::writeFile(target, "old");
    ASSERT_TRUE(power.recoverProgram(source, target, ""));
    EXPECT_EQ(filetext::readFile(target), "new");
    EXPECT_TRUE(std::filesystem::exists(source));

    filetext::writeFile(target, "old");
    // Like recoverProgram it copies the source over the target, but it then deletes the source.
    // The target was set back to "old" so that this second copy is visible.
    ASSERT_TRUE(power.removeProgram(source, target, "no-such-process-here"));
    EXPECT_EQ(filetext::readFile(target), "new");
    EXPECT_FALSE(std::filesystem::exists(source));
}

namespace {

// Builds a host request, hands it to the handler for `sub` (anything but 1 and 2 goes to the a403
// one) and returns the frames it answers with.
CBaseFrame::FrameList powerOnCommand(uint8_t sub, const Bytes& payload)
{
    hostframe_test::SHostFrame request;
    request.cmd = 0x00A4;
    request.sub = sub;
    request.flags = 0x04;  // answer wanted: none comes all the same
    request.sn = 0x321;
    request.payload = payload;
    auto handler = CObjectFactory::createSharedPtrObject<CBaseFrame>(
        sub == 1 ? "CHostToArmFrame00a401" : (sub == 2 ? "CHostToArmFrame00a402" : "CHostToArmFrame00a403"));
    // ASSERT_NE cannot be used in a function that returns a value. The failure has to be recorded
    // here, since the empty list returned below looks just like the expected silence.
    EXPECT_NE(handler, nullptr);
    if (!handler) {
        return {};
    }
    handler->setFrameWrapper(hostframe_test::makeFrame(request.bytes()));
    return handler->process();
}

// Works on the module of the shared device, not on one of its own, so mode 0 is set both before
// and after each test. Both calls need the device, hence after the base SetUp and before the base
// TearDown.
class PowerOnByPlugging : public boardkit::BoardModelTest {
protected:
    void SetUp() override
    {
        BoardModelTest::SetUp();
        power()->setDevicePowerOnMode(0);
    }
    void TearDown() override
    {
        power()->setDevicePowerOnMode(0);
        BoardModelTest::TearDown();
    }
    static CPowerModuleBase* power() { return device()->getDeviceSimulatorHelper()->getPowerModule(); }
    static bool reportedOnByPlugging()
    {
        return device()->getDeviceSimulatorHelper()->getMonitoringData()->GetDevicePowerOnByPlugging();
    }
};

}  // namespace

TEST_F(PowerOnByPlugging, TheModeIsStoredAndThePowerStatePushedWithoutAnAnswer)
{
    CapturedPushes pushes;
    EXPECT_TRUE(powerOnCommand(0x03, {1}).empty());
    EXPECT_EQ(power()->getDevicePowerOnMode(), 1);
    EXPECT_EQ(powerItem()[0], 0);
    EXPECT_TRUE(reportedOnByPlugging());
    ASSERT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{{"CDetect0089"}}));
    EXPECT_EQ(pushes.methods(), std::vector<EUploadMethod>{UploadMethod_Active});
    // The push carries the serial number of the request that caused it.
    EXPECT_EQ(pushes.objects()[0][0]->getCmdID(), 0x321);

    // An empty payload is mode 0.
    pushes.clear();
    EXPECT_TRUE(powerOnCommand(0x03, {}).empty());
    EXPECT_FALSE(reportedOnByPlugging());
    EXPECT_EQ(pushes.names().size(), 1U);
}

TEST_F(PowerOnByPlugging, ARefusedModeAndTheOtherCommandsChangeAndPushNothing)
{
    // Mode 1 is the starting point because the other two commands below carry payload 0. Had they
    // been taken as a mode, it would fall to 0.
    ASSERT_TRUE(power()->setDevicePowerOnMode(1));
    CapturedPushes pushes;
    const struct {
        uint8_t sub;
        Bytes payload;
    } cases[] = {{0x03, {2}}, {0x03, {0xFF}}, {0x01, {0}}, {0x02, {0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.sub));
        EXPECT_TRUE(powerOnCommand(c.sub, c.payload).empty());
        EXPECT_EQ(power()->getDevicePowerOnMode(), 1);
        EXPECT_EQ(powerItem()[0], 0);
    }
    // Checked once after the loop, so it covers all four requests together.
    EXPECT_TRUE(pushes.names().empty());
}
