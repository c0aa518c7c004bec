// The device information answers (device name, serial number and flags, custom product type in
// its two forms, serial-line parameters) as a host reads them through the query command.
#include "core/interface/CObjectFactory.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame000100.h"
#include "module/base/detectAnswer/CDetect007c.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"
#include "support/QueryFrame.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
using hostframe_test::LogCapture;
using hostframe_test::makeFrame;

// Flag bit of a query that asks for the large form of the answer, whose packets have another
// header length than the short frame.
constexpr uint8_t kLargeForm = 0x40;

// Writes the low bytes of the value, lowest first: 12 in four bytes becomes 12, 0, 0, 0. Higher
// bytes that do not fit the width are dropped.
void put(Bytes& bytes, std::size_t offset, uint32_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) {
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Writes neither a terminator nor a length and does not check the room, so the record must be
// large enough already.
void putText(Bytes& bytes, std::size_t offset, const std::string& text)
{
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<long>(offset));
}

// A zeroed answer with its eight header bytes filled in. The length counts the header as well, and
// a test then adds only the bytes it expects to differ from 0.
Bytes record(uint16_t id, std::size_t length)
{
    Bytes bytes(length, 0);
    put(bytes, 0, 0xABABABAB, 4);
    put(bytes, 4, id, 2);
    put(bytes, 6, static_cast<uint32_t>(length), 2);
    return bytes;
}

CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

// The answer bytes the query command sends back for `id`, in the short answer frame or in the
// answer packets of the large form.
Bytes query(uint16_t id, uint8_t flags = 0)
{
    CHostToArmFrame000100 handler("CHostToArmFrame000100");
    handler.setFrameWrapper(makeFrame(queryFrame(id, flags, 0x1234)));
    EXPECT_TRUE(handler.isReady());
    Bytes answer;
    // An answer may arrive in several frames. Each loses its header, and the rest is joined in the
    // order of sending; a frame shorter than its header adds nothing.
    for (const auto& frame : handler.process()) {
        const Bytes bytes = hostframe_test::frameBytes(*frame);
        const std::size_t header = (flags & kLargeForm) != 0 ? CHostToArmFrame000100::kAnswerPacketHeaderLength
                                                             : CHostToArmFrame000100::kShortAnswerHeaderLength;
        if (bytes.size() >= header) {
            answer.insert(answer.end(), bytes.begin() + static_cast<long>(header), bytes.end());
        }
    }
    return answer;
}

class DeviceInfoAnswersTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Both records belong to the one simulator of the process, so they are set back before and
    // after each test.
    static void reset()
    {
        hub()->getBasicData()->BasicDataInit(0, 0);
        hub()->getSecurityData()->SecurityDataInit();
    }
    static void setName(const std::string& name)
    {
        tagSDeviceName record{name};
        hub()->getBasicData()->SetDeviceName(record);
    }
    static void setProductType(uint8_t enable, const std::string& name)
    {
        hub()->getSecurityData()->EnableCustomProductType(enable);
        hub()->getSecurityData()->SetCustomProductTypeName(tagSCustomProductType{0, name});
    }
};

TEST_F(DeviceInfoAnswersTest, DeviceName)
{
    struct Case {
        const char* what;
        std::string name;
        uint8_t flags;
        std::size_t length;  // of the record; the name is in it when it fits
    };
    const std::string longName(2000, 'L');
    // The record is 8 header bytes, a four-byte name length and the name: "Hall A" gives 12 + 6 =
    // 18, and 2000 letters give 2012. A name that does not fit is not cut but left out, and the
    // answer then looks like that of an empty name.
    const Case cases[] = {
        {"usual name", "Hall A", 0, 18},
        {"empty name", "", 0, 12},
        {"too long for the short answer: left out", longName, 0, 12},
        {"the large answer carries it", longName, kLargeForm, 2012},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setName(c.name);
        Bytes expected = record(0x30B1, c.length);
        // For the 12-byte records the name length stays 0, also where the stored name has 2000
        // characters.
        if (c.length > 12) {
            put(expected, 8, static_cast<uint32_t>(c.name.size()), 4);
            putText(expected, 12, c.name);
        }
        EXPECT_EQ(query(0x30B1, c.flags), expected);
    }
}

TEST_F(DeviceInfoAnswersTest, SerialNumberAndFlags)
{
    tagSSerialNum serial{};
    for (std::size_t i = 0; i < serial.size(); ++i) {
        serial[i] = static_cast<uint8_t>(0xC0 + i);
    }
    struct Case {
        uint8_t miscFlags;
        uint8_t reported;
        bool withSerial;
    };
    // Only bits 1, 4 and 5 of the flags reach the host; the record never changes its size.
    const Case cases[] = {{0x10, 0x10, false}, {0xFF, 0x32, true}, {0xCD, 0x00, true}, {0x22, 0x22, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.miscFlags));
        hub()->getBasicData()->loadParamFromJson({{"misc", {{"misc_flag", c.miscFlags}}}});
        // An empty number is written as well, since otherwise the last case would still find the
        // number set by the case before it.
        hub()->getSecurityData()->SetSerialNum(c.withSerial ? serial : tagSSerialNum{});
        Bytes expected = record(0x0067, 108);
        expected[12] = c.reported;
        if (c.withSerial) {
            std::copy(serial.begin(), serial.end(), expected.begin() + 76);
        }
        EXPECT_EQ(query(0x0067), expected);
    }
}

TEST_F(DeviceInfoAnswersTest, CustomProductTypeInBothForms)
{
    struct Case {
        const char* what;
        uint8_t enable;
        std::string name;
    };
    const Case cases[] = {
        {"none", 0, ""},
        {"short name", 1, "LED-7"},
        {"17 bytes: no terminator in the fixed form", 1, std::string(17, 'S')},
        {"20 bytes: cut in the fixed form", 0, "ABCDEFGHIJKLMNOPQRST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setProductType(c.enable, c.name);

        // The variable form has 20 bytes before the name, whose length stands at 16, so the text
        // needs no terminator and is sent in full.
        Bytes variable = record(0x31B1, 20 + c.name.size());
        put(variable, 8, 4, 4);
        variable[12] = c.enable;
        put(variable, 16, static_cast<uint32_t>(c.name.size()), 4);
        putText(variable, 20, c.name);
        EXPECT_EQ(query(0x31B1), variable);

        // The fixed form keeps 50 bytes for any name. The 18 at offset 8 covers the enable byte at
        // 32 and the 17 name bytes behind it, and 32 + 18 = 50. The 20-letter name is cut after Q.
        Bytes fixed = record(0x007E, 50);
        put(fixed, 8, 18, 4);
        fixed[32] = c.enable;
        putText(fixed, 33, c.name.substr(0, 17));
        EXPECT_EQ(query(0x007E), fixed);
    }
}

TEST_F(DeviceInfoAnswersTest, SerialLinesInKeyOrder)
{
    // Both lines run at 115200 baud, 8 data bits, the further values 0 and 10.
    Bytes expected = record(0x007C, 56);
    // 12 is the size of one line entry and the 2 at offset 12 their number, so the record has 32 +
    // 2 * 12 = 56 bytes.
    put(expected, 8, 12, 4);
    expected[12] = 2;
    for (uint8_t selector = 0; selector < 2; ++selector) {
        const std::size_t entry = 32 + 12 * selector;
        expected[entry] = selector;
        put(expected, entry + 4, 115200, 4);
        expected[entry + 8] = 0;
        expected[entry + 9] = 8;
        expected[entry + 10] = 10;
        expected[entry + 11] = 2;
    }
    EXPECT_EQ(query(0x007C), expected);
}

// Lines with speeds the table knows and one it does not.
class CLinesUnderTest : public CDetect007c {
public:
    using CDetect007c::CDetect007c;
    // Replaces the source of the line settings, so that the test decides which speeds the answer
    // meets.
    std::map<uint8_t, tagSUartParam> getSerialParam() override { return lines; }
    std::map<uint8_t, tagSUartParam> lines;
};

TEST_F(DeviceInfoAnswersTest, AnUnknownLineSpeedLeavesItsEntryEmpty)
{
    LogCapture logs;
    CLinesUnderTest answer("CDetect007c");
    // Key 2 is listed first, but the map sorts by key, so key 1 takes the first entry.
    answer.lines = {{2, {4108, 7, 0x1A2, 0x3B4}}, {1, {13, 8, 1, 2}}};
    // 0xEE behind the 56 bytes of the record shows any write past its end.
    Bytes buffer(256, 0xEE);
    std::fill(buffer.begin(), buffer.begin() + 56, 0);  // the query command zeroes its buffer
    answer.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    ASSERT_EQ(answer.doDetect(), 56u);
    EXPECT_EQ(Bytes(buffer.begin() + 56, buffer.end()), Bytes(200, 0xEE));  // nothing past the record
    buffer.resize(56);

    Bytes expected = record(0x007C, 56);
    put(expected, 8, 12, 4);
    expected[12] = 2;
    // Key 1 (speed code 13) stays zeros; key 2 follows in the second entry with only the low
    // bytes of its settings.
    expected[44] = 1;
    put(expected, 48, 2500000, 4);
    expected[52] = 0xA2;
    expected[53] = 7;
    expected[54] = 0xB4;
    expected[55] = 2;
    EXPECT_EQ(buffer, expected);
    // Counts exactly one error, so the known speed 4108, sent as 2500000, must not log one.
    EXPECT_EQ(logs.count(spdlog::level::err, "baudRateSwitch is not record 13"), 1u);
}

// The answers are looked up by text, so a missing or misspelt registration would show only at run
// time; comparing the class name also catches a name bound to another class.
TEST_F(DeviceInfoAnswersTest, EveryAnswerIsCreatedByItsName)
{
    for (const char* name : {"CDetect30b1", "CDetect0067", "CDetect31b1", "CDetect007e", "CDetect007c"}) {
        SCOPED_TRACE(name);
        const auto answer = CObjectFactory::createSharedPtrObject<IDataToHost>(name);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->getClassName(), name);
    }
    // The two variable-length answers carry their number as their command; the others none.
    EXPECT_EQ(CObjectFactory::createSharedPtrObject<IDataToHost>("CDetect30b1")->getCmdID(), 0x30B1);
    EXPECT_EQ(CObjectFactory::createSharedPtrObject<IDataToHost>("CDetect31b1")->getCmdID(), 0x31B1);
    EXPECT_EQ(CObjectFactory::createSharedPtrObject<IDataToHost>("CDetect0067")->getCmdID(), 0);
}
}  // namespace
