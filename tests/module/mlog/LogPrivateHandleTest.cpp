// The device event texts: what each device event reads like in the pushed device log.
#include "module/mlog/LogPrivateHandle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// A start value that none of the expected texts equals, so a call that writes nothing can be told
// from one that clears the output or writes an empty text.
const std::string kUntouched = "untouched";

// One row of the table: an event goes in and the exact text must come out, down to its spaces and
// brackets.
struct TextCase {
    const char* name;
    // Kept as raw text and not as a parsed object, so that a row can also hold cut-off JSON, a
    // root that is an array, or nothing at all.
    std::string eventJson;
    std::string expected;  // kUntouched: the output is left as it was
};
}  // namespace

// The rows fix the number format as well as the words. Usages keep six significant digits, so
// 80.987654 reads 80.9877 and 1234567 reads 1.23457e+06. Temperatures arrive in hundredths of a
// degree: 8523 reads 85.23 and 6000 reads 60, without trailing zeros.
TEST(DeviceEventText, EventsAsTable)
{
    // A missing or mistyped field falls back to a default and still gives a text, while an unknown
    // subType or an unreadable root gives none. A missing path leaves two spaces in "Disk  usage".
    const std::vector<TextCase> cases = {
        {"cpu alarm",
         R"({"eventType":1179664,"subType":"cpuUsage","eventMessage":{"value":92.5,"type":1,"threshold":90.0}})",
         "[Alarm] CPU usage: 92.5%(High)"},
        {"cpu recovery, integral value", R"({"subType":"cpuUsage","eventMessage":{"value":40,"type":2}})",
         "[Recovery] CPU usage: 40%"},
        {"disk alarm with its path",
         R"({"subType":"diskUsage","eventMessage":{"value":91.25,"type":1,"path":"/data"}})",
         "[Alarm] Disk /data usage: 91.25%(High)"},
        {"disk without a path", R"({"subType":"diskUsage","eventMessage":{"value":91.25,"type":1}})",
         "[Alarm] Disk  usage: 91.25%(High)"},
        {"memory, six significant digits", R"({"subType":"memoryUsage","eventMessage":{"value":33.333333,"type":1}})",
         "[Alarm] Memory usage: 33.3333%(High)"},
        {"rounded through a 32-bit float", R"({"subType":"cpuUsage","eventMessage":{"value":80.987654,"type":1}})",
         "[Alarm] CPU usage: 80.9877%(High)"},
        {"tiny value in exponent form", R"({"subType":"cpuUsage","eventMessage":{"value":0.00005,"type":1}})",
         "[Alarm] CPU usage: 5e-05%(High)"},
        {"huge value in exponent form", R"({"subType":"cpuUsage","eventMessage":{"value":1234567,"type":2}})",
         "[Recovery] CPU usage: 1.23457e+06%"},
        {"temperature alarm", R"({"subType":"temp","eventMessage":{"value":8523,"type":1}})",
         "[Alarm] Board temperature: 85.23\u00b0C (High)"},
        {"temperature recovery", R"({"subType":"temp","eventMessage":{"value":6000,"type":2}})",
         "[Recovery] Board temperature: 60\u00b0C"},
        {"temperature as a fraction", R"({"subType":"temp","eventMessage":{"value":4520.0,"type":1}})",
         "[Alarm] Board temperature: 45.2\u00b0C (High)"},
        // Without a type the usages read as recoveries and the temperature as an alarm.
        {"usage without type", R"({"subType":"cpuUsage","eventMessage":{"value":92.5}})",
         "[Recovery] CPU usage: 92.5%"},
        {"temperature without type", R"({"subType":"temp","eventMessage":{"value":4500}})",
         "[Alarm] Board temperature: 45\u00b0C (High)"},
        {"type of another JSON type is missing", R"({"subType":"cpuUsage","eventMessage":{"value":92.5,"type":"1"}})",
         "[Recovery] CPU usage: 92.5%"},
        {"fractional type is no integer", R"({"subType":"cpuUsage","eventMessage":{"value":92.5,"type":1.0}})",
         "[Recovery] CPU usage: 92.5%"},
        {"value of another JSON type is 0", R"({"subType":"cpuUsage","eventMessage":{"value":"92.5","type":1}})",
         "[Alarm] CPU usage: 0%(High)"},
        {"eventMessage not an object", R"({"subType":"memoryUsage","eventMessage":[1,2]})",
         "[Recovery] Memory usage: 0%"},
        {"unknown reading", R"({"subType":"humidity","eventMessage":{"value":50,"type":1}})", kUntouched},
        {"subType of another JSON type", R"({"subType":7,"eventMessage":{"value":50,"type":1}})", kUntouched},
        {"not JSON", R"({"subType":"cpuUsage",)", kUntouched},
        {"root not an object", R"(["cpuUsage"])", kUntouched},
        {"empty text", "", kUntouched},
    };
    // One object serves all rows, so each text has to depend on its own event alone.
    LogPrivateHandle texts;
    for (const TextCase& c : cases) {
        // Set anew for each row; otherwise a row that expects no text would find the one written
        // by the row before.
        std::string output = kUntouched;
        texts.DeviceEventInfo(c.eventJson, output);
        // A mismatch does not end the loop, so one run reports every failing row by its name.
        EXPECT_EQ(output, c.expected) << c.name;
    }
}

TEST(DeviceEventText, OnlyTheDeviceCategoryWritesText)
{
    using Slot = void (ILogPrivateHandle::*)(std::string, std::string&);
    // DeviceEventInfo is left out because it is the one that writes. The order matters only for
    // reading a failure: slot 0 is the input source, slot 9 the custom kind.
    const std::vector<Slot> silent = {
        &ILogPrivateHandle::InputSourceEventInfo, &ILogPrivateHandle::FiberOutEventInfo,
        &ILogPrivateHandle::ProcessorEventInfo,   &ILogPrivateHandle::NetportEventInfo,
        &ILogPrivateHandle::GenlockEventInfo,     &ILogPrivateHandle::InputBoardEventInfo,
        &ILogPrivateHandle::OutPutBoardEventInfo, &ILogPrivateHandle::BackBoardEventInfo,
        &ILogPrivateHandle::MainBoardEventInfo,   &ILogPrivateHandle::CustomEventInfo,
    };
    // The device handler turns such an event into "[Alarm] CPU usage: 92.5%(High)", so silence
    // here comes from the category and not from unreadable JSON.
    const std::string alarm = R"({"subType":"cpuUsage","eventMessage":{"value":92.5,"type":1}})";
    LogPrivateHandle texts;
    // The member pointers belong to the interface, so they are called through a reference to it;
    // virtual dispatch still picks the overrides of LogPrivateHandle.
    ILogPrivateHandle& handle = texts;
    for (std::size_t i = 0; i < silent.size(); ++i) {
        std::string output = kUntouched;
        (handle.*silent[i])(alarm, output);
        EXPECT_EQ(output, kUntouched) << "slot " << i;
    }
}
