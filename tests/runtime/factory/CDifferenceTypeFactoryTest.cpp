/*
 * Tests how the product is found from four strapping pins or a recorded id, and how items are then
 * created for that product. Constructing a factory reads the pins, stores the resulting id in a
 * static cache and in defaultConfig.json, and sets the board version. Without a factory, the first
 * query for the id reads the file instead. The cache outlives a single test, so the fixture clears
 * it and the file before each one, and pins or file must be prepared before the factory is built
 * or the id is asked for.
 */
#include "runtime/factory/CDifferenceTypeFactory.h"

#include "platform/process/CProcessPlatform.h"
#include "platform/process/IProcessControl.h"
#include "platform/properties/CSystemProperties.h"
#include "support/TempRoot.h"
#include "tests/runtime/configure/GpioNodeFixture.h"
#include "tests/runtime/configure/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Item kinds as the product variants define them: an interface per kind and a
// class per product.
class ITestKind : public IDifferenceTypeItem {
public:
    using IDifferenceTypeItem::IDifferenceTypeItem;
    virtual int answer() const = 0;
};

// Its answer of 38 should not come out of the factory, since a later registration takes its place.
class TesselTestKind : public ITestKind {
public:
    using ITestKind::ITestKind;
    int answer() const override { return 38; }
};

// Answers 380, which tells it apart from the class it replaces.
class TesselTestKindReplaced : public ITestKind {
public:
    using ITestKind::ITestKind;
    int answer() const override { return 380; }
};

class LarkinTestKind : public ITestKind {
public:
    using ITestKind::ITestKind;
    int answer() const override { return 41; }
};

// Unrelated to ITestKind, so no class registered here can be converted to it.
class IOtherKind {
public:
    virtual ~IOtherKind() = default;
};

// These objects register their classes while they are initialised, before the tests run. Within
// one source file that happens in order of definition, so swapping the two Tessel lines would
// change which class is created.
const CDifferenceTypeFactory::Register<TesselTestKind> g_tesselKind(EDeviceID::Tessel, "CTestKind");
// Registered later under the same pair: this one is created.
const CDifferenceTypeFactory::Register<TesselTestKindReplaced> g_tesselKindAgain(EDeviceID::Tessel, "CTestKind");
const CDifferenceTypeFactory::Register<LarkinTestKind> g_larkinKind(EDeviceID::Larkin, "CTestKind");

// The program reaches the factory through getInstance(); tests construct their
// own so that each can start from pins of its choice.
class TestFactory : public CDifferenceTypeFactory {
public:
    // Runs the base constructor, which reads the pins at once; levels set afterwards do not affect
    // the product it found.
    TestFactory() = default;
};

// Knows one program name and notes the pids it is told to kill, so a restart can be checked
// without ending a process.
class FakeProcessControl : public IProcessControl {
public:
    int findPidByName(const std::string& name) override { return name == "VoraService" ? 4242 : -1; }
    bool killProcess(int pid) override
    {
        killed.push_back(pid);
        return true;
    }
    std::vector<int> killed;
};

class CDifferenceTypeFactoryTest : public ::testing::Test {
protected:
    CDifferenceTypeFactoryTest()
    {
        // The directory has to exist first, because updating the id does not create it and the
        // file could then not be written.
        fs::create_directories(root / "data/local/videoProcessor");
        CProcessPlatform::setProcessControl(processes);
        forgetDeviceId();
    }
    // The process control is set for the whole program, so the fake is taken out again before
    // other tests run.
    ~CDifferenceTypeFactoryTest() override { CProcessPlatform::setProcessControl(nullptr); }

    // Back to "device id not known yet", with no device id file.
    void forgetDeviceId()
    {
        // The update writes the file as well as the cache, so the file has to be removed after it
        // and not before.
        CDifferenceTypeFactory::updateConfigJson(EDeviceID::Unknown, false);
        fs::remove(deviceIdFile());
    }

    fs::path deviceIdFile() const { return root / "data/local/videoProcessor/defaultConfig.json"; }

    std::string deviceIdFileText() const
    {
        std::ifstream file(deviceIdFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    void writeDeviceIdFile(const std::string& text) const
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the code under test reads it.
        std::ofstream(deviceIdFile(), std::ios::binary | std::ios::trunc) << text;
    }

    // Levels of GPIO 83, 84, 85 and 86.
    void setPins(std::uint8_t p83, std::uint8_t p84, std::uint8_t p85, std::uint8_t p86)
    {
        gpio.setLevels({{83, p83}, {84, p84}, {85, p85}, {86, p86}});
    }

    // The data files live below root, while gpio keeps its device node in a folder of its own. As
    // the later member, gpio is destroyed first and puts VORA_SYS_ROOT back while root still
    // exists.
    TempRoot root{true};
    GpioNodeFixture gpio;
    std::shared_ptr<FakeProcessControl> processes = std::make_shared<FakeProcessControl>();
};

TEST_F(CDifferenceTypeFactoryTest, StrappingPinsDecideTheProduct)
{
    struct SCase {
        std::uint8_t pins[4];
        unsigned hardwareId;
        EDeviceID deviceId;
        const char* name;
        int pcb;
    };
    // Pin 83 is the highest of four bits and pin 86 the lowest: 1, 0, 1, 1 gives 8 + 0 + 2 + 1 =
    // 11, or 0xB. The ids 0x0, 0x6 and 0xE are not in the hardware table and fall back to Moraine
    // with board version 0.
    const SCase cases[] = {
        {{1, 0, 1, 1}, 0xB, EDeviceID::Tessel, "Tessel", 0},   {{0, 1, 1, 1}, 0x7, EDeviceID::Moraine, "Moraine", 2},
        {{1, 1, 0, 1}, 0xD, EDeviceID::Quillon, "Quillon", 1}, {{1, 0, 0, 1}, 0x9, EDeviceID::Larkin, "Larkin", 1},
        {{1, 1, 1, 1}, 0xF, EDeviceID::Moraine, "Moraine", 1}, {{0, 0, 0, 0}, 0x0, EDeviceID::Moraine, "Moraine", 0},
        {{0, 1, 1, 0}, 0x6, EDeviceID::Moraine, "Moraine", 0}, {{1, 1, 1, 0}, 0xE, EDeviceID::Moraine, "Moraine", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hardwareId);
        // Without this, the id cached and stored by the previous row would still be there.
        forgetDeviceId();
        setPins(c.pins[0], c.pins[1], c.pins[2], c.pins[3]);
        // Opened before the factory, since the line checked below is logged during construction.
        LogCapture log;
        TestFactory factory;

        const unsigned id = static_cast<unsigned>(c.deviceId);
        EXPECT_TRUE(factory.getConfigFlag());
        EXPECT_EQ(CDifferenceTypeFactory::getNowDeviceIDByJson(), c.deviceId);
        EXPECT_EQ(factory.getDeviceName(), c.name);
        EXPECT_EQ(factory.getBackActualPCBId_int(), c.pcb);
        EXPECT_EQ(factory.getBackActualPCBId(), std::to_string(c.pcb));
        EXPECT_EQ(CSystemProperties::get("rw.kvo.back_board_pcb_version"), std::to_string(c.pcb));
        EXPECT_EQ(deviceIdFileText(), "{\"deviceId\":" + std::to_string(id) + "}");
        // The newline at the end makes the match exact: without it, hardId1 would also be found in
        // hardId11. For the first row the text ends in getNowDeviceIDByJson:38 hardId11.
        EXPECT_EQ(
            log.count("info CDifferenceTypeFactory getDeviceIDByHardId:" + std::to_string(id) +
                      ",getNowDeviceIDByJson:" + std::to_string(id) + " hardId" + std::to_string(c.hardwareId) + "\n"),
            1U);
    }
}

TEST_F(CDifferenceTypeFactoryTest, UnreadablePinsReadAsOnesAndGiveMoraine)
{
    // All four reads fail and each counts as a 1 bit, so the hardware id becomes 8 + 4 + 2 + 1 =
    // 15.
    gpio.removeNode();
    TestFactory factory;
    EXPECT_TRUE(factory.hardwareIdReadFailed());
    EXPECT_EQ(CDifferenceTypeFactory::getNowDeviceIDByJson(), EDeviceID::Moraine);
    EXPECT_EQ(factory.getDeviceName(), "Moraine");
    EXPECT_EQ(factory.getBackActualPCBId_int(), 1);  // hardware id 0xF
}

// Pins 83-85 read 1, 0, 1 and pin 86 cannot be read: taken as a 1 bit it would make the
// hardware id 0xB, another product, and store it for every later start.
// A pin that cannot be read is an error where the node is there; a machine without the node (a
// development host) has none to read, which is said as a warning.
TEST_F(CDifferenceTypeFactoryTest, AnUnreadablePinRunsAsMoraineAndKeepsTheRecordedProduct)
{
    struct SCase {
        const char* name;
        const char* recorded;  // nullptr: no file
        bool node;
        const char* line;
    };
    const SCase cases[] = {
        {"recorded product", "{\"deviceId\":41}", true,
         "error CDifferenceTypeFactory a strapping pin could not be read (hardId11)"},
        {"no record", nullptr, true, "error CDifferenceTypeFactory a strapping pin could not be read (hardId11)"},
        {"no node", "{\"deviceId\":41}", false,
         "info CDifferenceTypeFactory a strapping pin could not be read (hardId15)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetDeviceId();
        if (c.recorded != nullptr) {
            writeDeviceIdFile(c.recorded);
        }
        gpio.setLevels({{83, 1}, {85, 1}}, 86);
        if (!c.node) {
            gpio.removeNode();
        }
        LogCapture log;
        TestFactory factory;

        EXPECT_TRUE(factory.hardwareIdReadFailed());
        EXPECT_EQ(factory.hardwareIdNodeAbsent(), !c.node);
        EXPECT_EQ(CDifferenceTypeFactory::getNowDeviceIDByJson(), EDeviceID::Moraine);
        EXPECT_EQ(factory.getDeviceName(), "Moraine");
        // The fallback to Moraine is not written: a recorded product stays as it was, and where
        // there was no file none appears.
        EXPECT_EQ(fs::exists(deviceIdFile()), c.recorded != nullptr);
        if (c.recorded != nullptr) {
            EXPECT_EQ(deviceIdFileText(), c.recorded);
        }
        EXPECT_EQ(log.count(c.line), 1U) << log.text();
        // Counts by the common prefix, so any further error from the factory would also fail the
        // row.
        EXPECT_EQ(log.count("error CDifferenceTypeFactory"), c.node ? 1U : 0U) << log.text();
    }
}

TEST_F(CDifferenceTypeFactoryTest, StartUpReplacesTheIdAnotherProgramRecorded)
{
    writeDeviceIdFile("{\"deviceId\":38}");
    // This query also fills the cache, so the factory built below has to replace both the cached
    // id and the file.
    EXPECT_EQ(CDifferenceTypeFactory::getNowDeviceIDByJson(), EDeviceID::Tessel);
    setPins(1, 1, 0, 1);
    TestFactory factory;
    EXPECT_EQ(deviceIdFileText(), "{\"deviceId\":39}");
    EXPECT_EQ(CDifferenceTypeFactory::getNowDeviceIDByJson(), EDeviceID::Quillon);
    EXPECT_EQ(factory.getDeviceName(), "Quillon");
}

TEST_F(CDifferenceTypeFactoryTest, SupportedDevicesAndTableFollowHardwareIdOrder)
{
    setPins(1, 1, 1, 1);
    TestFactory factory;
    // Moraine is listed twice because two hardware ids, 0x7 and 0xF, lead to it; the list has one
    // entry per hardware id and not per product.
    EXPECT_EQ(factory.getSupportDevices(),
              (std::vector<EDeviceID>{EDeviceID::Moraine, EDeviceID::Larkin, EDeviceID::Tessel, EDeviceID::Quillon,
                                      EDeviceID::Moraine}));
    const CDifferenceTypeFactory::HardwareIdMap table = factory.getHardwareIdMap();
    // Rebuilt with the bare number as key, so the result can be compared with a table written in
    // plain numbers.
    std::map<unsigned, std::pair<EDeviceID, std::string>> plain;
    for (const auto& [hardwareId, product] : table) {
        plain.emplace(hardwareId.value, product);
    }
    const std::map<unsigned, std::pair<EDeviceID, std::string>> expected = {
        {0x7, {EDeviceID::Moraine, "Moraine"}}, {0x9, {EDeviceID::Larkin, "Larkin"}},
        {0xB, {EDeviceID::Tessel, "Tessel"}},   {0xD, {EDeviceID::Quillon, "Quillon"}},
        {0xF, {EDeviceID::Moraine, "Moraine"}},
    };
    EXPECT_EQ(plain, expected);
}

TEST_F(CDifferenceTypeFactoryTest, NameOfADeviceIdOutsideTheTableIsP)
{
    setPins(1, 0, 1, 1);
    TestFactory factory;
    // 36 lies between the ids of Moraine (35) and Tessel (38), and 42 is one past Larkin (41).
    for (const unsigned id : {42U, 36U, 0xFFU}) {
        SCOPED_TRACE(id);
        CDifferenceTypeFactory::updateConfigJson(static_cast<EDeviceID>(id), false);
        EXPECT_EQ(factory.getDeviceName(), "P");
    }
    // The pins gave Tessel when this factory was built, yet the name changes: it follows the
    // cached id, not the pins.
    CDifferenceTypeFactory::updateConfigJson(EDeviceID::Larkin, false);
    EXPECT_EQ(factory.getDeviceName(), "Larkin");
}

TEST_F(CDifferenceTypeFactoryTest, FirstReadTakesTheIdFromTheFile)
{
    struct SCase {
        const char* name;
        const char* content;  // nullptr: no file
        EDeviceID expected;
        const char* fileAfter;  // nullptr: unchanged
    };
    // Numbers are cut to a whole number and then to 8 bits: 39.7 gives 39, 297 - 256 gives 41, and
    // -218 + 256 gives 38. A missing file or one that does not parse is replaced by Moraine's id,
    // 35. A file that parses but holds no usable number yields Unknown and is left alone.
    const SCase cases[] = {
        {"missing", nullptr, EDeviceID::Moraine, "{\"deviceId\":35}"},
        {"unsigned", "{\"deviceId\":38}", EDeviceID::Tessel, nullptr},
        {"other members ignored", "{ \"x\": [1], \"deviceId\": 41 }\n", EDeviceID::Larkin, nullptr},
        {"floating", "{\"deviceId\":39.7}", EDeviceID::Quillon, nullptr},
        {"cut to 8 bits", "{\"deviceId\":297}", EDeviceID::Larkin, nullptr},
        {"negative", "{\"deviceId\":-218}", EDeviceID::Tessel, nullptr},
        {"string", "{\"deviceId\":\"38\"}", EDeviceID::Unknown, nullptr},
        {"no member", "{\"device\":38}", EDeviceID::Unknown, nullptr},
        {"not an object", "[38]", EDeviceID::Unknown, nullptr},
        {"huge floating", "{\"deviceId\":1e300}", EDeviceID::Unknown, nullptr},
        {"damaged", "{\"deviceId\":3", EDeviceID::Moraine, "{\"deviceId\":35}"},
        {"empty", "", EDeviceID::Moraine, "{\"deviceId\":35}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetDeviceId();
        if (c.content != nullptr) {
            writeDeviceIdFile(c.content);
        }
        LogCapture log;
        EXPECT_EQ(CDifferenceTypeFactory::getNowDeviceIDByJson(), c.expected);
        // Every row sets content or fileAfter, so the text is not compared with a null pointer.
        EXPECT_EQ(deviceIdFileText(), c.fileAfter != nullptr ? c.fileAfter : c.content);
        // A file that was there and got replaced counts as damaged and logs one error; a missing
        // file is replaced without one.
        const bool damaged = c.content != nullptr && c.fileAfter != nullptr;
        EXPECT_EQ(log.count("error CDifferenceTypeFactory"), damaged ? 1U : 0U) << log.text();
    }
}

TEST_F(CDifferenceTypeFactoryTest, FileWithoutANumericIdIsReadAgainAtTheNextCall)
{
    writeDeviceIdFile("{\"deviceId\":\"38\"}");
    // Unknown also serves as the mark for an id not yet known, so this result is not kept and the
    // next call goes back to the file.
    EXPECT_EQ(CDifferenceTypeFactory::getNowDeviceIDByJson(), EDeviceID::Unknown);
    writeDeviceIdFile("{\"deviceId\":38}");
    EXPECT_EQ(CDifferenceTypeFactory::getNowDeviceIDByJson(), EDeviceID::Tessel);
    // Once known, the file is not read any more.
    writeDeviceIdFile("{\"deviceId\":41}");
    EXPECT_EQ(CDifferenceTypeFactory::getNowDeviceIDByJson(), EDeviceID::Tessel);
}

TEST_F(CDifferenceTypeFactoryTest, UpdateRecordsTheIdAndKillsTheProgramOnlyForARestart)
{
    CDifferenceTypeFactory::updateConfigJson(EDeviceID::Larkin, false);
    EXPECT_EQ(deviceIdFileText(), "{\"deviceId\":41}");
    EXPECT_EQ(CDifferenceTypeFactory::getNowDeviceIDByJson(), EDeviceID::Larkin);
    // Without the restart flag the id is recorded but no process is killed.
    EXPECT_TRUE(processes->killed.empty());

    CDifferenceTypeFactory::updateConfigJson(EDeviceID::Tessel, true);
    EXPECT_EQ(deviceIdFileText(), "{\"deviceId\":38}");
    EXPECT_EQ(CDifferenceTypeFactory::getNowDeviceIDByJson(), EDeviceID::Tessel);
    // The pid is the one the fake returns for VoraService, and it must be killed exactly once.
    EXPECT_EQ(processes->killed, std::vector<int>{4242});
}

TEST_F(CDifferenceTypeFactoryTest, UnwritableFileStillChangesTheCachedId)
{
    // With its directory gone the file cannot be written. The update neither creates the directory
    // nor logs anything, so the cached id is the sole trace of the change.
    fs::remove_all(root / "data/local/videoProcessor");
    LogCapture log;
    CDifferenceTypeFactory::updateConfigJson(EDeviceID::Quillon, false);
    EXPECT_EQ(CDifferenceTypeFactory::getNowDeviceIDByJson(), EDeviceID::Quillon);
    EXPECT_FALSE(fs::exists(root / "data/local/videoProcessor"));
    EXPECT_EQ(log.text(), "");
}

TEST_F(CDifferenceTypeFactoryTest, ItemsAreCreatedForTheCurrentDeviceId)
{
    CDifferenceTypeFactory::updateConfigJson(EDeviceID::Tessel, false);
    // The kind is given as a pointer type, and the result is held by a unique_ptr, so the test
    // owns the item. For Tessel the class registered last has to answer.
    std::unique_ptr<ITestKind> tessel = CDifferenceTypeFactory::createDifferenceTypeObj<ITestKind*>("CTestKind");
    ASSERT_NE(tessel, nullptr);
    EXPECT_EQ(tessel->answer(), 380);
    EXPECT_EQ(tessel->GetDifferenceType(), EDeviceID::Tessel);
    EXPECT_EQ(tessel->getClassName(), "CTestKind");

    // The class name stays the same below; the changed device id alone selects the other class.
    CDifferenceTypeFactory::updateConfigJson(EDeviceID::Larkin, false);
    std::unique_ptr<ITestKind> larkin = CDifferenceTypeFactory::createDifferenceTypeObj<ITestKind*>("CTestKind");
    ASSERT_NE(larkin, nullptr);
    EXPECT_EQ(larkin->answer(), 41);
    EXPECT_EQ(larkin->GetDifferenceType(), EDeviceID::Larkin);

    // Each call makes a new item owned by the caller.
    auto again = CDifferenceTypeFactory::createDifferenceTypeObj<ITestKind*>("CTestKind");
    EXPECT_NE(again.get(), larkin.get());
}

TEST_F(CDifferenceTypeFactoryTest, UnregisteredPairIsNullWithOneErrorPerCall)
{
    CDifferenceTypeFactory::updateConfigJson(EDeviceID::Quillon, false);
    // The capture spans the whole test, so the two counts are kept apart by device id and class
    // name: 39 for Quillon, 38 for Tessel.
    LogCapture log;
    EXPECT_EQ(CDifferenceTypeFactory::createDifferenceTypeObj<ITestKind*>("CTestKind"), nullptr);
    EXPECT_EQ(CDifferenceTypeFactory::createDifferenceTypeObj<ITestKind*>("CTestKind"), nullptr);
    EXPECT_EQ(log.count("error cant find deviceID:39 className:CTestKind CDifferenceTypeFactory.cpp "), 2U)
        << log.text();

    CDifferenceTypeFactory::updateConfigJson(EDeviceID::Tessel, false);
    // The device id has a registered class here, but not under this name; both parts of the pair
    // must match.
    EXPECT_EQ(CDifferenceTypeFactory::createDifferenceTypeObj<ITestKind*>("CNoSuchKind"), nullptr);
    EXPECT_EQ(log.count("error cant find deviceID:38 className:CNoSuchKind "), 1U);

    // A registered class that is not of the kind asked for is no answer either.
    EXPECT_EQ(CDifferenceTypeFactory::createDifferenceTypeObj<IOtherKind*>("CTestKind"), nullptr);
}

}  // namespace
