// The device basic answers 0x0060, 0x0061, 0x0065 and 0x0089 written into an
// answer buffer as the query command hands it, against device-model values
// set through the model's setters.
#include "core/interface/CObjectFactory.h"
#include "core/libevent/CLibevent.h"
#include "module/base/detectAnswer/CDetect0060.h"
#include "module/base/network/CNetworkUtils.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/og/outputGroup/CDetect0065.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/powerModule/CPowerModuleBase.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/config/CConfigParamManager.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "support/LogTap.h"
#include "support/ScreenLayers.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// Assembles the value low byte first, so 0x34 0x12 reads as 0x1234. The answers put words at
// unaligned offsets such as 23 or 203, which is why the bytes are joined one by one instead of
// read through a cast pointer. The width may be 4 at most, because a larger one would shift past
// the 32-bit value. An offset beyond the end makes at() throw, which fails the test rather than
// reading stray memory.
uint32_t le(const Bytes& bytes, std::size_t offset, std::size_t width)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<uint32_t>(bytes.at(offset + i)) << (8 * i);
    }
    return value;
}

// Copies the range without a bounds check, unlike le(), so a test has to assert the length of the
// answer before it slices. The casts only match the signed offset type of the iterators.
Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t size)
{
    return Bytes(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + size));
}

// Compares raw bytes, so text is found at any offset and without a terminator behind it.
bool containsText(const Bytes& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// What fakeReader reports. resetModel lowers the two flags but leaves the states as they are, so a
// test that raises a flag has to fill the matching state itself.
tagSNetworkState g_eth0;
tagSNetworkState g_eth1;
bool g_eth0Readable = false;
bool g_eth1Readable = false;

// Replaces the reading of the network interfaces. Whatever the name, the state first receives the
// eth0 values, and the eth1 values replace them only when eth1 is readable. A failed eth1 read
// therefore returns false together with plausible eth0 addresses, so an answer that ignored the
// result would show bytes the tests do not expect.
bool fakeReader(tagSNetworkState& state, const std::string& name)
{
    // A failed read leaves what it had: the answers must not use it.
    state = g_eth0;
    if (name == "eth0") {
        return g_eth0Readable;
    }
    if (name == "eth1" && g_eth1Readable) {
        state = g_eth1;
        return true;
    }
    return false;
}

// Fills the fields with one run of consecutive values, so that a swapped or shifted copy shows in
// the answer. Seed 10 gives ip 10-13, mask 14-17, gateway 18-21 and mac 22-27; seed 40 gives ip
// 40-43, mask 44-47 and gateway 48-51.
tagSNetworkState makeState(uint8_t seed)
{
    tagSNetworkState state;
    state.running = 1;
    for (int i = 0; i < 4; ++i) {
        state.ip[i] = static_cast<uint8_t>(seed + i);
        state.mask[i] = static_cast<uint8_t>(seed + 4 + i);
        state.gateway[i] = static_cast<uint8_t>(seed + 8 + i);
    }
    for (int i = 0; i < 6; ++i) {
        state.mac[i] = static_cast<uint8_t>(seed + 12 + i);
    }
    return state;
}

// The model, the settings and the product choice are reached through process-wide instances, so a
// value set by one test would still be there for the next. The reset runs on both sides: before a
// test so that it does not depend on what ran earlier, and after it so that other suites in the
// same program do not inherit its values.
class BasicAnswersTest : public ::testing::Test {
protected:
    void SetUp() override { resetModel(); }
    void TearDown() override { resetModel(); }

    static void resetModel()
    {
        CNetworkUtils::setStateReaderForTesting(nullptr);
        g_eth0Readable = false;
        g_eth1Readable = false;
        basic()->BasicDataInit(0, 0);
        basic()->setFunctionSupportFlagForTesting({});
        basic()->SetObtainFrontInfo(0);
        basic()->setUDiskConnectInfo(0, USBID_1);
        basic()->setUDiskConnectInfo(0, USBID_2);
        tagSDeviceName empty;
        basic()->SetDeviceName(empty);
        basic()->SetDeviceNetwork({});
        security()->SecurityDataInit();
        hub()->getMonitoringData()->setCurrentStateForTesting({});
        hub()->getPowerModule()->setDevicePowerOnMode(0);
        hub()->getOgManger()->ClearOutputGroupVector();
        // Tests switch to other products, and the word table ends on Larkin, so the product has to
        // be put back to one fixed choice for tests that do not pick their own.
        CDifferenceTypeFactory::updateConfigJson(EDeviceID::Moraine, false);
        settings()->set("calibrateDownInterval", "");
        settings()->set("calibrateUpInterval", "");
    }

    static CDeviceSimulatorHelper* hub() { return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper(); }
    static CBasicData* basic() { return hub()->getBasicData(); }
    static CSecurityData* security() { return hub()->getSecurityData(); }
    static CConfigParamManager* settings() { return CCenterManager::getInstance()->getConfigParamManager(); }

    // Runs answer `name` into a zeroed buffer as the query command does.
    static Bytes answer(const std::string& name, uint32_t capacity = 1536)
    {
        auto detect = CObjectFactory::createSharedPtrObject<CAbsDetect>(name);
        EXPECT_NE(detect, nullptr) << name;
        // EXPECT_NE does not leave the function, and the ASSERT forms cannot be used in a function
        // that returns a value. The explicit return keeps a null object from being used below; the
        // caller's size check then fails as well.
        if (!detect) {
            return {};
        }
        Bytes buffer(capacity, 0);
        detect->setAnswerData(buffer.data(), capacity);
        const uint32_t length = detect->doDetect();
        // The answer object was given a bare pointer into the local buffer, so the pointer is
        // withdrawn before the buffer is resized and handed to the caller.
        detect->setAnswerData(nullptr, 0);
        EXPECT_LE(length, capacity) << name;
        // Cutting the buffer to the reported length lets a test compare the exact size of an
        // answer. A length of 0 gives an empty vector, and min() keeps a length above the
        // capacity, already reported by the check before, from growing the buffer with zeros.
        buffer.resize(std::min(length, capacity));
        return buffer;
    }

    // The pattern keeps the bare message without level or time. The capture is a member, so it
    // exists before SetUp runs and covers the whole test.
    std::string logText() { return m_logs.text("%v"); }

private:
    LogTap::Capture m_logs;
};

// Checks the eight bytes that open an answer: a four-byte marker, the id, and the length of the
// whole answer with these eight bytes counted in. The ASSERT leaves only this helper and not the
// calling test, so callers assert the full size before they read further offsets.
void expectSubHeader(const Bytes& bytes, uint16_t id, uint16_t length)
{
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(le(bytes, 0, 4), 0xABABABABu);
    EXPECT_EQ(le(bytes, 4, 2), id);
    EXPECT_EQ(le(bytes, 6, 2), length);
}
}  // namespace

// Device-id dependent words, with an empty and with a full function-support record.
TEST_F(BasicAnswersTest, Answer0060WordsFollowTheProductAndTheSupportRecord)
{
    // Columns hold what depends on the product: word6 is expected at offset 286 with either
    // support record, zeroWord3 at 203 with the empty record, and fullWord2 at 52 with the full
    // one. Quillon and Larkin differ from the other two in bit 31 of fullWord2, which is clear for
    // them, and in bit 21 of zeroWord3, which they have set even when the record supports nothing.
    struct Case {
        EDeviceID device;
        uint32_t word6;
        uint32_t zeroWord3;
        uint32_t fullWord2;
    };
    const Case cases[] = {
        {EDeviceID::Moraine, 0x01000798, 0x60000000, 0xD820D4F0},
        {EDeviceID::Tessel, 0x01000398, 0x60000000, 0xD820D4F0},
        {EDeviceID::Quillon, 0x01000298, 0x60200000, 0x5820D4F0},
        {EDeviceID::Larkin, 0x01000298, 0x60200000, 0x5820D4F0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.device));
        CDifferenceTypeFactory::updateConfigJson(c.device, false);
        // With an empty record, the bits still expected below are those that do not come from the
        // record, such as 0x10 at offset 23 and 0x4400 at offset 52.
        basic()->setFunctionSupportFlagForTesting({});
        Bytes bytes = answer("CDetect0060");
        ASSERT_EQ(bytes.size(), 300u);
        expectSubHeader(bytes, 0x0060, 300);
        EXPECT_EQ(bytes[16], static_cast<uint8_t>(c.device));
        EXPECT_EQ(le(bytes, 23, 4), 0x00000010u);
        EXPECT_EQ(le(bytes, 52, 4), 0x00004400u);
        EXPECT_EQ(le(bytes, 203, 4), c.zeroWord3);
        EXPECT_EQ(le(bytes, 244, 4), 0x5A201400u);
        EXPECT_EQ(le(bytes, 282, 4), 0x0C2E2DA7u);
        EXPECT_EQ(le(bytes, 286, 4), c.word6);
        EXPECT_EQ(le(bytes, 256, 2), 0u);

        CBasicData::FunctionSupport full;
        // Sets all bits of the record, so a bit that is still 0 in the words below is one the
        // answer does not take from the record. The word at 203 then reads the same for the four
        // products, because bit 21 is set either way.
        full.fill(0xFF);
        basic()->setFunctionSupportFlagForTesting(full);
        bytes = answer("CDetect0060");
        ASSERT_EQ(bytes.size(), 300u);
        EXPECT_EQ(le(bytes, 23, 4), 0x485BFFFFu);  // no main board: output type 0 keeps bit 13
        EXPECT_EQ(le(bytes, 52, 4), c.fullWord2);
        EXPECT_EQ(le(bytes, 203, 4), 0x6075FFFEu);
        EXPECT_EQ(le(bytes, 244, 4), 0x5A201FFEu);
        EXPECT_EQ(le(bytes, 256, 2), 1u);
        EXPECT_EQ(le(bytes, 286, 4), c.word6);
    }
    // Bit 13 of word 1 follows the support record only while bit 0 of the output type is 0.
    EXPECT_EQ(CDetect0060::capabilityWord1(0xFFFFFFFF, 1), 0x485BDFFFu);
    EXPECT_EQ(CDetect0060::capabilityWord1(0xFFFFFFFF, 2), 0x485BFFFFu);
    // Word 2 takes bit 27 from bit 26 only.
    EXPECT_EQ(CDetect0060::capabilityWord2(1U << 26, 35), (1U << 27) | 0x4400u);
    EXPECT_EQ(CDetect0060::capabilityWord2(1U << 27, 35), 0x4400u);
}

TEST_F(BasicAnswersTest, Answer0060NeverCarriesThePassword)
{
    const std::string account = "administrator";
    const std::string password = "S3cretPassw0rd!";
    // The login flag and the account do go out, at byte 57 and from byte 58, so the test can tell
    // an answer that blanks the password from one that skips the login part altogether.
    security()->SetDeviceLoginFlag(1);
    ASSERT_TRUE(security()->SetDeviceUserAccountPassword(account, password));

    const Bytes bytes = answer("CDetect0060");
    ASSERT_EQ(bytes.size(), 300u);
    EXPECT_EQ(bytes[57], 1);
    // The account field is 32 bytes wide and padded with zeros; the 13 characters used here leave
    // 19 zeros, and the comparison covers them too.
    Bytes expectedAccount(32, 0);
    std::copy(account.begin(), account.end(), expectedAccount.begin());
    EXPECT_EQ(slice(bytes, 58, 32), expectedAccount);
    // These 16 bytes lie between the account and the device name. They have to stay in the answer
    // as zeros, because dropping them would move the fields behind them.
    EXPECT_EQ(slice(bytes, 90, 16), Bytes(16, 0));
    EXPECT_EQ(le(bytes, 106, 1), 0u);  // the device name still begins where it did
    // Searching for the first six characters instead of the whole password also catches a
    // shortened copy, at any offset.
    EXPECT_FALSE(containsText(bytes, "S3cret"));

    // The push twin writes the same answer, inside its upload packets.
    auto upload = std::make_shared<CUpload0060>(0x0060, tagSInterface{});
    const auto packets = upload->fillFrame(true);
    ASSERT_EQ(packets.size(), 1u);
    // Copies the packet out of the shared frame so that it can be sliced like an answer. A header
    // of 32 bytes comes before the 300 answer bytes, with the id at offset 13.
    const Bytes packet(packets[0]->data.get(), packets[0]->data.get() + packets[0]->bufferSize);
    ASSERT_EQ(packet.size(), 32u + 300u);
    EXPECT_EQ(slice(packet, 32, 300), bytes);
    EXPECT_EQ(le(packet, 13, 2), 0x0060u);
    EXPECT_FALSE(containsText(packet, "S3cret"));

    EXPECT_EQ(logText().find("S3cret"), std::string::npos);
    // The login is still the device's own.
    EXPECT_TRUE(security()->VerifyDeviceUserAccountPassword(account, password));
}

TEST_F(BasicAnswersTest, Answer0060IdentityClockAndStatus)
{
    // Six characters longer than the 64-byte name field at offset 106. The checks below expect 64
    // letters and then zeros from 170 on, so the surplus is dropped and does not spill into the
    // following field.
    tagSDeviceName name{std::string(70, 'N')};
    basic()->SetDeviceName(name);
    basic()->SetObtainFrontInfo(1);
    // Both switch bits stored; the answer takes bit 0 only.
    basic()->loadParamFromJson(nlohmann::json::parse(R"({"basic":{"basic_UFuncSwitchFlag":3}})"));
    basic()->setUDiskConnectInfo(1, USBID_2);
    g_eth0 = makeState(10);
    g_eth0Readable = true;
    CNetworkUtils::setStateReaderForTesting(&fakeReader);
    auto screen = hub()->getOgManger()->NewOutputGroup(SScreenGroupId(0), OgScreenType_VideoPort);
    ASSERT_NE(screen, nullptr);
    // Three default layers are enough, since only their number is looked at, in byte 41.
    setLayers(*screen->getLayer(), std::vector<SOGLayerInfoData>(3));

    // The answer reads the real clock, so its time cannot be known beforehand. Reading the clock
    // on both sides gives a range that holds in whole seconds, with both ends included.
    const std::time_t before = std::time(nullptr);
    const Bytes bytes = answer("CDetect0060");
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(bytes.size(), 300u);

    EXPECT_EQ(slice(bytes, 8, 8), (Bytes{0, 0, 0, 0, 0, 0, 0, 0xFF}));
    EXPECT_EQ(bytes[17], 0);  // sub version
    EXPECT_EQ(bytes[18], 1);  // main version
    // Bit 4 of the real-time flags (always set), front panel reported (11), eth0 running (7), USB
    // disk 2 (13).
    EXPECT_EQ(le(bytes, 19, 2), (1u << 4) | (1u << 7) | (1u << 11) | (1u << 13));
    EXPECT_EQ(slice(bytes, 33, 5), (Bytes{40, 9, 9, 0xD0, 0x07}));
    EXPECT_EQ(bytes[28], 10);  // screens the product allows
    EXPECT_EQ(bytes[40], 1);   // screens
    EXPECT_EQ(bytes[41], 3);   // layers of the current screen
    EXPECT_EQ(slice(bytes, 106, 64), Bytes(64, 'N'));
    EXPECT_EQ(slice(bytes, 170, 15), Bytes(15, 0));
    EXPECT_EQ(le(bytes, 185, 2), 0x10A0u);
    EXPECT_EQ(bytes[201], 0x01);  // function switch bit 0; not in a hot-standby pair
    EXPECT_EQ(bytes[207], 3);
    EXPECT_EQ(slice(bytes, 228, 12), Bytes(12, 0));  // no back board
    EXPECT_EQ(le(bytes, 254, 2), 0x000Au);

    // The clock fields name a second between the two reads.
    std::tm tm{};
    // Turns the sent fields back into a time. The answer carries the full year and months from 1,
    // while tm counts years from 1900 and months from 0, so 2026 becomes 126 and January 0.
    tm.tm_year = static_cast<int>(le(bytes, 189, 2)) - 1900;
    tm.tm_mon = bytes[191] - 1;
    tm.tm_mday = bytes[192];
    tm.tm_hour = bytes[193];
    tm.tm_min = bytes[194];
    tm.tm_sec = bytes[195];
    // With -1, mktime works out by itself whether daylight saving applies. A fixed 0 would shift
    // the result by an hour in summer in zones that use it, and the range check would fail.
    tm.tm_isdst = -1;
    const std::time_t stamped = std::mktime(&tm);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
}

TEST_F(BasicAnswersTest, Answer0060CalibrationIntervalsHaveAFloorAndAreKept)
{
    // An empty setting stands for 1000 in both directions. The down interval is raised to at least
    // 100 and sent with 200 added, so "50" becomes 100 and goes out as 300, while "101" passes the
    // floor and goes out as 301. The up interval goes out without an addition.
    struct Case {
        const char* down;
        const char* up;
        uint16_t downSent;
        uint16_t upSent;
    };
    const Case cases[] = {
        {"", "", 1200, 1000},
        {"50", "100", 300, 100},
        {"101", "2500", 301, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.down);
        settings()->set("calibrateDownInterval", c.down);
        settings()->set("calibrateUpInterval", c.up);
        const Bytes bytes = answer("CDetect0060");
        ASSERT_EQ(bytes.size(), 300u);
        EXPECT_EQ(le(bytes, 258, 2), c.downSent);
        EXPECT_EQ(le(bytes, 260, 2), c.upSent);
        // The kept down interval is the one without the added 200: 1000, 100 and 101 for the three
        // cases.
        EXPECT_EQ(CLibevent::m_calibrateDownInterval, c.downSent - 200);
        EXPECT_EQ(CLibevent::m_calibrateUpInterval, c.upSent);
    }
    const std::string logs = logText();
    EXPECT_NE(logs.find("11CDetect0060::doDetect, calibrateDownInterval=100"), std::string::npos) << logs;
    EXPECT_NE(logs.find("11CDetect0060::doDetect, support_CalibrationSpeedup=1"), std::string::npos);
    EXPECT_NE(logs.find("doDetect ProcessorBasicInfo is 300? it's 300"), std::string::npos);
}

TEST_F(BasicAnswersTest, Answer0061OverlaysTheLiveStateOnTheStoredSettings)
{
    // Each stored byte holds 0x80 plus its own offset, so a byte in the answer tells which record
    // byte it came from. Copying the bytes into the struct avoids naming its fields and fills the
    // whole record.
    std::array<uint8_t, sizeof(tagSNetworkSetting)> stored{};
    for (std::size_t i = 0; i < stored.size(); ++i) {
        stored[i] = static_cast<uint8_t>(0x80 + i);
    }
    tagSNetworkSetting setting;
    std::memcpy(&setting, stored.data(), sizeof(setting));
    ASSERT_TRUE(basic()->SetDeviceNetwork(setting));
    CNetworkUtils::setStateReaderForTesting(&fakeReader);
    g_eth0 = makeState(10);
    g_eth1 = makeState(40);

    struct Case {
        bool eth0;
        bool eth1;
    };
    // Runs the four combinations of readable interfaces. With eth0 alone, the failed eth1 read
    // hands over valid eth0 addresses, which makes it the case where a misused result would show.
    // The trace prints the flags as digits, so "10" means eth0 only.
    for (const Case& c : {Case{false, false}, Case{true, false}, Case{true, true}, Case{false, true}}) {
        SCOPED_TRACE(std::to_string(c.eth0) + std::to_string(c.eth1));
        g_eth0Readable = c.eth0;
        g_eth1Readable = c.eth1;
        const Bytes bytes = answer("CDetect0061");
        ASSERT_EQ(bytes.size(), 160u);
        expectSubHeader(bytes, 0x0061, 160);
        EXPECT_EQ(slice(bytes, 8, 24), Bytes(24, 0));

        // The record is sent whole from offset 32, with one replacement: a readable eth0 puts its
        // live mac over record bytes 15-20, so the values 22-27 land at answer bytes 47-52.
        Bytes record(stored.begin(), stored.end());
        if (c.eth0) {
            std::copy(g_eth0.mac, g_eth0.mac + 6, record.begin() + 15);
        }
        EXPECT_EQ(slice(bytes, 32, 32), record);
        if (c.eth0) {
            EXPECT_EQ(bytes[64], 1);
            EXPECT_EQ(slice(bytes, 65, 8), (Bytes{10, 11, 12, 13, 14, 15, 16, 17}));
        } else {
            // Without a live state the flag is 0, and the address and mask come from record bytes
            // 1-8, that is 0x81 to 0x88.
            EXPECT_EQ(bytes[64], 0);
            EXPECT_EQ(slice(bytes, 65, 8), slice(record, 1, 8));
        }
        // The eth0 gateway comes from the stored record even while eth0 is readable: 0x89 to 0x8C
        // is expected, and not the live 18-21. For eth1 below, the live gateway 48-51 is sent.
        EXPECT_EQ(slice(bytes, 73, 4), slice(record, 9, 4));
        EXPECT_EQ(slice(bytes, 77, 2), slice(record, 13, 2));
        EXPECT_EQ(slice(bytes, 79, 49), Bytes(49, 0));
        if (c.eth1) {
            EXPECT_EQ(bytes[128], 1);
            EXPECT_EQ(slice(bytes, 129, 12), (Bytes{40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51}));
        } else {
            EXPECT_EQ(slice(bytes, 128, 13), Bytes(13, 0));  // never what the eth0 read left
        }
        // The same two stored bytes, 0x8D and 0x8E, are sent for both interfaces, and for eth1
        // even when it cannot be read.
        EXPECT_EQ(slice(bytes, 141, 2), slice(record, 13, 2));
        EXPECT_EQ(slice(bytes, 143, 17), Bytes(17, 0));
    }
}

TEST_F(BasicAnswersTest, Answer0065WithAndWithoutACurrentScreen)
{
    tagSSerialNum serial{};
    for (std::size_t i = 0; i < serial.size(); ++i) {
        serial[i] = static_cast<uint8_t>('A' + i % 26);
    }
    security()->SetSerialNum(serial);
    CDifferenceTypeFactory::updateConfigJson(EDeviceID::Tessel, false);
    g_eth0 = makeState(10);
    g_eth0Readable = true;
    CNetworkUtils::setStateReaderForTesting(&fakeReader);

    Bytes bytes = answer("CDetect0065");
    ASSERT_EQ(bytes.size(), 248u);
    expectSubHeader(bytes, 0x0065, 248);
    // The expectation covers all 248 bytes, so a stray write anywhere fails the test. The header
    // is copied from the answer because expectSubHeader has just checked it.
    Bytes expected(248, 0);
    std::copy(bytes.begin(), bytes.begin() + 8, expected.begin());
    expected[16] = 38;
    expected[18] = 1;
    // The running flag followed by the live address, mask and gateway of eth0. Unlike answer
    // 0x0061, this one takes the gateway from the live state as well.
    const Bytes eth0{1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    std::copy(eth0.begin(), eth0.end(), expected.begin() + 42);
    std::copy(serial.begin(), serial.end(), expected.begin() + 90);
    EXPECT_EQ(bytes, expected);  // no screen: every screen byte 0

    auto screen = hub()->getOgManger()->NewOutputGroup(SScreenGroupId(0), OgScreenType_VideoPort);
    ASSERT_NE(screen, nullptr);
    // The values set from here on differ from one another, so a field written to the wrong place
    // can be recognised. Some are there to be left out: the enable value 5 of the colour
    // management and the fifth adjustment word 0x0A09 have no place in the expected bytes.
    screen->getRealTimeParam()->EnableScreen(0x03);
    screen->getRealTimeParam()->FreezeScreen(0x01);
    screen->getRealTimeParam()->SetTestMode(0x5C, 0);
    screen->getColor()->SetOGBright(0x1234);
    screen->getColor()->SetOGColorTemperatureInfo({9, 0x4321, 0x0707, 0x0707, 0x0707});
    tagSOGPreciseColorManagement precise;
    precise.enable = 5;
    precise.outputColorSpaceMode = 0x66;
    screen->getColor()->SetOGPreciseColorManagement(precise);
    screen->getColor()->SetOGColorAdjustInfo({0x0201, 0x0403, 0x0605, 0x0807, 0x0A09});
    SOGLayerInfoData first = layerOn(0x0002, 0x11, 0x03);
    first.OGLayerVideo.boardIdx = 0x00;
    // The second layer is filled with nines that must not appear, since the answer describes the
    // first layer's source.
    setLayers(*screen->getLayer(), {first, layerOn(0x0909, 9, 9)});

    bytes = answer("CDetect0065");
    ASSERT_EQ(bytes.size(), 248u);
    // From here on expected keeps the bytes of the first half and changes only what the screen
    // adds. Byte 58 gains bits 2 and 3 for a screen that was enabled with 3 and frozen with 1.
    expected[58] = 0x0C;
    expected[76] = 0x5C;
    expected[86] = 0x34;
    expected[87] = 0x12;
    expected[88] = 0x21;
    expected[89] = 0x43;
    expected[150] = 0x66;
    // The first four adjustment words were chosen so that, low byte first, they read 1 to 8 in a
    // row: 0x0201 gives 1, 2 and 0x0403 gives 3, 4.
    for (int i = 0; i < 8; ++i) {
        expected[151 + i] = static_cast<uint8_t>(i + 1);
    }
    const Bytes source{0x02, 0x00, 0x11, 0x00, 0x00, 0x03};
    std::copy(source.begin(), source.end(), expected.begin() + 168);
    // The six source bytes are sent twice in succession, at 168 and again at 174.
    std::copy(source.begin(), source.end(), expected.begin() + 174);
    // Slot 2 holds no input card: the signal fields stay 0.
    EXPECT_EQ(bytes, expected);
}

namespace {
// Makes writeSignalInfo callable from the test, so that signal records can be tried without an
// input card in the model.
class SignalFields : public CDetect0065 {
public:
    SignalFields() : CDetect0065("CDetect0065") {}
    using CDetect0065::writeSignalInfo;
};

// Builds a 32-byte signal record around the given rate. Bytes the test does not set hold 0xEE, so
// one that is copied by mistake stands out against the zeroed buffer.
std::array<uint8_t, 32> signalWithRate(float rate)
{
    std::array<uint8_t, 32> signal{};
    signal.fill(0xEE);
    signal[0] = 0x03;  // signal present, and a bit the answer drops
    signal[1] = 0x42;
    signal[7] = 0x80;
    signal[8] = 0x07;
    signal[9] = 0x38;
    signal[10] = 0x04;
    uint32_t raw = 0;
    // Takes the float's bit pattern without converting its value, then stores it low byte first at
    // 15-18.
    std::memcpy(&raw, &rate, sizeof(raw));
    for (int i = 0; i < 4; ++i) {
        signal[15 + i] = static_cast<uint8_t>(raw >> (8 * i));
    }
    signal[19] = 0x09;
    return signal;
}
}  // namespace

TEST_F(BasicAnswersTest, Answer0065SignalFieldsOfTheFirstLayersSource)
{
    struct Case {
        float rate;
        uint16_t sent;
    };
    // The rate is cut toward zero to a signed 16-bit number: 59.94 gives 59, and -3.9 gives -3,
    // sent as 0xFFFD. NaN and 1e20 do not fit such a number, where a plain conversion would be
    // undefined, and are sent as 0.
    const Case cases[] = {{59.94f, 59}, {-3.9f, 0xFFFD}, {std::nanf(""), 0}, {1e20f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Bytes buffer(1536, 0);
        SignalFields fields;
        fields.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
        fields.writeSignalInfo(signalWithRate(c.rate));
        fields.setAnswerData(nullptr, 0);

        // Record byte i lands at 180 + i up to the rate. The rate shrinks from four bytes to two,
        // so record byte 19 lands at 197 and not at 199. Byte 180 drops from 3 to 1 because only
        // bit 0 passes.
        Bytes expected(1536, 0);
        expected[180] = 0x01;
        expected[181] = 0x42;
        expected[187] = 0x80;
        expected[188] = 0x07;
        expected[189] = 0x38;
        expected[190] = 0x04;
        expected[195] = static_cast<uint8_t>(c.sent);
        expected[196] = static_cast<uint8_t>(c.sent >> 8);
        expected[197] = 0x09;
        EXPECT_EQ(buffer, expected);
    }
}

TEST_F(BasicAnswersTest, Answer0089WithNothingMonitoredIsTheShortForm)
{
    const Bytes bytes = answer("CDetect0089");
    ASSERT_EQ(bytes.size(), 159u);
    Bytes expected(159, 0);
    // The total length 159 stands at offset 6, and at offset 8 the length behind the first eight
    // bytes, 159 - 8 = 151.
    const Bytes head{0xAB, 0xAB, 0xAB, 0xAB, 0x89, 0x00, 159, 0x00, 151, 0, 0, 0};
    std::copy(head.begin(), head.end(), expected.begin());
    expected[46] = 1;
    // Byte 126 counts the power records, which are 16 bytes each and start at 127 and 143, so the
    // answer ends at 127 + 32 = 159.
    expected[126] = 2;  // power supplies 0 and 1, as zeros
    expected[127] = 0;  // power id 0
    expected[143] = 1;  // power id 1
    EXPECT_EQ(bytes, expected);
    // The monitoring data itself gained no power supplies.
    EXPECT_TRUE(hub()->getMonitoringData()->GetDevicePowerState().empty());
}

TEST_F(BasicAnswersTest, Answer0089Sections)
{
    constexpr uint64_t MiB = 1024 * 1024;
    CMonitoringData::SState state;
    state.deviceTempState = 0x1203;
    // Supplies 0 and 2 are left out on purpose. The answer adds a zero record for the missing 0
    // but none for 2, so three records go out: 0, 1 and 3.
    state.power[1] = {1, 1, 1, 1, 0x1234, 0x5678};
    state.power[3] = {3, 0, 0x22, 0x33, 0x0201, 0x0403};
    hub()->getPowerModule()->setDevicePowerOnMode(1);
    state.mainBoard = {0x0201, 0x0403, 0x0605, 0x0807, 1, {{0x0102, 0x0304}}};
    state.fans = {{1, 0x0BB8, 2, 3}, {2, 0x0FA0, 4, 5}};
    // Sizes go out in hundredths of a MiB: 0.30 MiB, 25.00 MiB, 700 MiB and 0.05 MiB.
    state.storage[MonitorFile_ManualBackup] = {314573, 2621440, 0};
    state.storage[MonitorFile_BackgroundImage] = {700 * MiB, 52429, 0};
    state.powerTemp[1] = {{0, -12.345f}, {1, 40.5f}};
    state.powerTemp[0] = {{3, 25.0f}};
    hub()->getMonitoringData()->setCurrentStateForTesting(state);

    const Bytes bytes = answer("CDetect0089");
    // 73 + 4 main-board bytes, 2 fans, 2 storage records, 3 points, 3 power records.
    const std::size_t Z = 77, E = Z + 17 + 16, G = E + 9 + 16, K = G + 18 + 24, T = K + 10 + 48;
    ASSERT_EQ(bytes.size(), T);
    EXPECT_EQ(le(bytes, 6, 2), T);
    EXPECT_EQ(le(bytes, 8, 4), T - 8);
    EXPECT_EQ(bytes[36], 0x03);
    EXPECT_EQ(le(bytes, 37, 2), 0x12u);
    // Power 0 missing; power 1 states 1, 2, 3 set; plugged in.
    EXPECT_EQ(bytes[47], (1 << 2) | (1 << 3) | (1 << 4) | (1 << 6));
    // Supply 0 has four zero bytes, then supply 1 has its two words low byte first.
    EXPECT_EQ(slice(bytes, 48, 8), (Bytes{0, 0, 0, 0, 0x34, 0x12, 0x78, 0x56}));
    EXPECT_EQ(slice(bytes, 64, 13), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 1, 0x02, 0x01, 0x04, 0x03}));

    EXPECT_EQ(bytes[Z + 16], 2);
    // A fan takes eight bytes: its number, the 16-bit value low byte first (0x0BB8 as 0xB8 0x0B),
    // two single bytes and three zeros.
    EXPECT_EQ(slice(bytes, Z + 17, 16), (Bytes{1, 0xB8, 0x0B, 2, 3, 0, 0, 0, 2, 0xA0, 0x0F, 4, 5, 0, 0, 0}));
    EXPECT_EQ(bytes[E + 8], 2);
    // Kind 1 as it is, saturated at the field's limit; kind 2 divided by 100,
    // a small use still shown as 1 and 2.5 rounded away from zero.
    EXPECT_EQ(slice(bytes, E + 9, 16), (Bytes{1, 0, 0, 0, 0xFF, 0xFF, 5, 0, 2, 2, 0, 0, 1, 0, 3, 0}));
    EXPECT_EQ(bytes[G + 17], 3);
    // A point holds a sign byte, the size in hundredths of a degree, the supply and the point
    // number. Supply 0 comes first although it was entered last.
    EXPECT_EQ(slice(bytes, G + 18, 24), (Bytes{0, 0xC4, 0x09, 0, 3, 0, 0, 0,     // 25.00, power 0 point 3
                                               1, 0xD2, 0x04, 1, 0, 0, 0, 0,     // -12.34 (truncated)
                                               0, 0xD2, 0x0F, 1, 1, 0, 0, 0}));  // 40.50
    EXPECT_EQ(bytes[K + 8], 1);
    EXPECT_EQ(bytes[K + 9], 3);
    // Only the first eight bytes of a 16-byte power record are filled, starting with the supply's
    // number.
    Bytes records(48, 0);
    records[16] = 1;
    const Bytes p1{1, 1, 1, 0x34, 0x12, 0x78, 0x56};
    std::copy(p1.begin(), p1.end(), records.begin() + 17);
    const Bytes p3{3, 0, 0x22, 0x33, 1, 2, 3, 4};
    std::copy(p3.begin(), p3.end(), records.begin() + 32);
    EXPECT_EQ(slice(bytes, K + 10, 48), records);
}

TEST_F(BasicAnswersTest, Answer0089ThatDoesNotFitItsBufferIsNotCut)
{
    CMonitoringData::SState state;
    // 200 fans of 8 bytes on top of the 159 bytes make 1759, which is more than 1536. The answer
    // then reports length 0 and logs it instead of sending a part, and the same state goes out
    // whole with the larger buffer.
    state.fans.resize(200, tagSDeviceFanData{0, 0, 0, 0});
    hub()->getMonitoringData()->setCurrentStateForTesting(state);
    EXPECT_EQ(answer("CDetect0089", 1536).size(), 0u);
    EXPECT_NE(logText().find("does not fit"), std::string::npos);
    EXPECT_EQ(answer("CDetect0089", 65000).size(), 159u + 8u * 200u);
}

// The genlock answer reads the back board's record as the board-information road left it.
TEST_F(BasicAnswersTest, Answer0066CarriesTheGenlockState)
{
    struct Case {
        const char* name;
        tagSGenlockInfo genlock;
        Bytes tail;  // bytes 64-72
    };
    // The first number is the state byte, which is split up: bit 0 goes to byte 64, bit 5 to byte
    // 71 and bits 1-4 to byte 72, so 0x23 gives 1, 1, 1 and 0x1E gives 0, 0, 15. The rate follows
    // byte 64 in hundredths: 50 Hz is 5000, or 0x88 0x13, and -1 is -100, or 0x9C 0xFF.
    const Case cases[] = {
        {"connected at 50 Hz", {0x23, 50.0F, 1125, 5000.5F}, {1, 0x88, 0x13, 0x20, 0xA1, 0x07, 0x00, 1, 1}},
        {"not connected", {0x00, 0.0F, 0, 0.0F}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"state bits only", {0x1E, 0.0F, 0, 0.0F}, {0, 0, 0, 0, 0, 0, 0, 0, 15}},
        // A rate beyond the integer ranges saturates instead of wrapping.
        {"vertical count 1", {0x01, 125000000.0F, 1, 0.0F}, {1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
        {"negative rate", {0x01, -1.0F, 0, 0.0F}, {1, 0x9C, 0xFF, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        basic()->SetGenlockInfo(c.genlock);
        const Bytes bytes = answer("CDetect0066");
        ASSERT_EQ(bytes.size(), 73u);
        expectSubHeader(bytes, 0x0066, 73);
        EXPECT_TRUE(std::all_of(bytes.begin() + 8, bytes.begin() + 64, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(Bytes(bytes.begin() + 64, bytes.end()), c.tail);
    }
    // resetModel has no genlock call of its own, so the record is put back here.
    basic()->SetGenlockInfo({});
}
