// The pushed device log: events on "mlog_event" become time-stamped lines of pushlog.log and of the
// push sinks, whatever the ordinary logs' level; no other log record does, marker or not.
#include "module/mlog/LogPrivateHandle.h"
#include "module/mlog/MLogManager.h"
#include "runtime/message/SelfMessager.h"
#include "support/FileText.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {
const std::string kMarker = MLogManager::kMarker;
const std::string kCpuAlarm =
    R"({"eventType":1179664,"subType":"cpuUsage","eventMessage":{"value":92.5,"type":1,"threshold":90.0}})";
const std::regex kStamp(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] )");

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = 5s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

spdlog::details::log_msg record(std::string_view text, std::chrono::system_clock::time_point time)
{
    return spdlog::details::log_msg(time, spdlog::source_loc{}, "test", spdlog::level::info, text);
}

// 2024-05-01 10:00:00 on this machine's local clock.
std::chrono::system_clock::time_point localMorning()
{
    std::tm local{};
    local.tm_year = 124;
    local.tm_mon = 4;
    local.tm_mday = 1;
    local.tm_hour = 10;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// The event texts, and for the custom kind the event text itself, so that a test can choose it.
class EchoingTexts : public LogPrivateHandle {
public:
    void CustomEventInfo(std::string eventJson, std::string& output) override { output = eventJson; }
};

// Waits until every subscriber of "mlog_event" that comes before it has handled an event.
class DeliveryProbe {
public:
    DeliveryProbe()
    {
        SelfMessager::subcribeObj<EventData>("mlog_event",
                                             SMsgObj<EventData>{{9, 9}, this, [this](EventData&) { ++m_seen; }});
    }
    ~DeliveryProbe() { SelfMessager::unSubscribe<EventData>("mlog_event", SMsgObj<EventData>{{9, 9}, this, nullptr}); }
    int seen() const { return m_seen; }

private:
    std::atomic<int> m_seen{0};
};

class PushedDeviceLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager->addFileSink((root / "pushlog.log").string(), 8388608, 60);
        manager->registerEventHandleObj(&texts);
        manager->addTcpSink([this](const std::string& text) { received("tcp", text); });
        manager->addWebSocketSink([this](const std::string& text) { received("websocket", text); });
    }

    void received(const std::string& sink, const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        m_received.push_back({sink, text});
    }
    std::vector<std::pair<std::string, std::string>> receivedSoFar()
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    std::string pushLog() { return filetext::readFile(root / "pushlog.log"); }

    TempRoot root;
    EchoingTexts texts;

    // Taken before the manager is made.
    const std::shared_ptr<spdlog::logger> defaultLogger = spdlog::default_logger();

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_received;

protected:
    std::unique_ptr<MLogManager, void (*)(IMLogManager*)> manager{createMLogManager(), deleteMLogManager};
};
}  // namespace

TEST(PushedLogFilter, MarkerSearchAndLine)
{
    struct Case {
        const char* name;
        std::string payload;
        bool pushed;
        std::string rest;  // the line after "[time] "
    };
    const std::string fill1010(1010, 'x');
    const std::vector<Case> cases = {
        {"marker at the end", "[Alarm] CPU usage: 92.5%(High)" + kMarker, true, "[Alarm] CPU usage: 92.5%(High)"},
        {"marker in the middle", "before " + kMarker + " after", true, "before  after"},
        {"only the first marker goes", "a" + kMarker + "b" + kMarker, true, "ab" + kMarker},
        {"marker alone", kMarker, true, ""},
        {"no marker", "an ordinary line", false, ""},
        {"cut marker", "AABB_MLOG_AAB", false, ""},
        {"marker ends at byte 1024", fill1010 + kMarker, true, fill1010},
        {"marker ends at byte 1025", fill1010 + "y" + kMarker, false, ""},
        {"text after the 1024 bytes is cut", fill1010 + kMarker + "tail", true, fill1010},
        {"marker after a NUL byte", std::string("head\0", 5) + kMarker, false, ""},
    };
    const std::string stamp = "[2024-05-01 10:00:00] ";
    for (const Case& c : cases) {
        std::string line = "unchanged";
        const bool pushed = MLogManager::filterMLogInfo(record(c.payload, localMorning()), line);
        EXPECT_EQ(pushed, c.pushed) << c.name;
        if (c.pushed) {
            EXPECT_EQ(line, stamp + c.rest) << c.name;
        }
    }
}

TEST(PushedLogFilter, PushJsonCarriesTheLineEscaped)
{
    EXPECT_EQ(MLogManager::packageToJsonStr("[2024-05-01 10:00:00] say \"60\u00b0C\""),
              "{\"data\":{\"history_log_infos\":[\"[2024-05-01 10:00:00] say \\\"60\u00b0C\\\"\"]},\"status\":true,"
              "\"command\":\"/push/project/logChange\",\"type\":\"active_push\",\"code\":200,\"msg\":\"ok\"}");
}

TEST_F(PushedDeviceLog, EventOnTheTopicReachesFileAndSinks)
{
    SelfMessager::publish("mlog_event", EventData{MLOG_EVENT_DEVICE, kCpuAlarm});
    // The sinks get the line before the file does: both are waited for.
    ASSERT_TRUE(eventually([&] {
        const std::string file = pushLog();
        return receivedSoFar().size() >= 2 && !file.empty() && file.back() == '\n';
    }));

    // Another pushed log of this process (the centre's, when a test made it) handles the event as
    // well, through its own sinks.
    const std::regex pushedLine(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[Alarm\] CPU usage: 92\.5%\(High\))");
    const std::string file = pushLog();
    ASSERT_TRUE(std::regex_match(file, std::regex("(" + std::string(R"(\[[^\n]*)") + "\n)+"))) << file;
    std::istringstream lines(file);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_match(line, pushedLine)) << "the file holds the bare line only: " << line;
    }
    const auto sent = receivedSoFar();
    EXPECT_EQ(sent[0].first, "tcp");
    EXPECT_TRUE(std::regex_match(sent[0].second, pushedLine)) << sent[0].second;
    EXPECT_EQ(sent[1], std::make_pair(std::string("websocket"), MLogManager::packageToJsonStr(sent[0].second)));
    EXPECT_EQ(file.substr(0, file.find('\n')), sent[0].second);
}

TEST_F(PushedDeviceLog, KindsWithoutTextAndUnknownKinds)
{
    // 0x12000A is no kind (the device kind is 0x120010): dropped without a line.
    manager->subcribeEventMessage(EventData{0x12000A, kCpuAlarm});
    EXPECT_EQ(pushLog(), "");
    // A kind whose handler writes nothing still pushes its time stamp.
    manager->subcribeEventMessage(EventData{MLOG_EVENT_INPUT_SOURCE, kCpuAlarm});
    const std::string file = pushLog();
    ASSERT_EQ(file.size(), std::string("[2024-05-01 10:00:00] \n").size()) << file;
    EXPECT_TRUE(std::regex_search(file, kStamp));
    // An event JSON the device texts cannot read pushes the stamp alone as well.
    manager->subcribeEventMessage(EventData{MLOG_EVENT_DEVICE, "not json"});
    EXPECT_EQ(pushLog().size(), 2 * file.size());
}

TEST_F(PushedDeviceLog, LongEventTextsPushNothing)
{
    // The marker follows the text: past 1010 bytes of text it lies beyond the 1024 searched.
    manager->subcribeEventMessage(EventData{MLOG_EVENT_CUSTOM, std::string(1011, 'b')});
    EXPECT_EQ(pushLog(), "");
    manager->subcribeEventMessage(EventData{MLOG_EVENT_CUSTOM, std::string(1010, 'a')});
    const std::string file = pushLog();
    ASSERT_FALSE(file.empty());
    const std::string tail = "] " + std::string(1010, 'a') + "\n";
    EXPECT_EQ(file.substr(file.size() - tail.size()), tail);
}

// Program lines may quote what a client sent (a check route's condition is logged as it came):
// carrying the marker makes none of them a device event.
TEST_F(PushedDeviceLog, OrdinaryRecordsAreNeverPushedMarkerOrNot)
{
    spdlog::info("plain line {} of the program", kMarker);
    spdlog::warn("setCondition:{{\"isCheck\":true,\"note\":\"{}\"}}", kMarker);
    spdlog::error("{}", kMarker);
    spdlog::default_logger()->flush();
    EXPECT_EQ(pushLog(), "");
    EXPECT_TRUE(receivedSoFar().empty());

    manager->subcribeEventMessage(EventData{MLOG_EVENT_DEVICE, kCpuAlarm});
    EXPECT_TRUE(std::regex_match(pushLog(), std::regex(R"(\[[^\]]+\] \[Alarm\] CPU usage: 92\.5%\(High\)\n)")))
        << pushLog();
}

// The console's verbosity is set on every logger of the library's registry; device events do not
// depend on it, up to logging switched off altogether.
TEST_F(PushedDeviceLog, EventsArePushedWhateverTheLogLevel)
{
    const spdlog::level::level_enum before = spdlog::default_logger()->level();
    for (const auto level : {spdlog::level::warn, spdlog::level::off}) {
        spdlog::set_level(level);
        manager->subcribeEventMessage(EventData{MLOG_EVENT_CUSTOM, spdlog::level::to_string_view(level).data()});
    }
    spdlog::set_level(before);
    const std::string file = pushLog();
    EXPECT_TRUE(std::regex_match(file, std::regex(R"(\[[^\]]+\] warning\n\[[^\]]+\] off\n)"))) << file;
}

TEST_F(PushedDeviceLog, EventsBeforeTheHandlerAreDroppedAndANewHandlerTakesOver)
{
    manager->registerEventHandleObj(nullptr);
    manager->subcribeEventMessage(EventData{MLOG_EVENT_DEVICE, kCpuAlarm});
    EXPECT_EQ(pushLog(), "");

    LogPrivateHandle other;
    manager->registerEventHandleObj(&other);
    manager->subcribeEventMessage(EventData{MLOG_EVENT_CUSTOM, "custom text"});
    EXPECT_TRUE(std::regex_match(pushLog(), std::regex(R"(\[[^\]]+\] \n)")))
        << "the plain texts write nothing for the custom kind: " << pushLog();
    manager->subcribeEventMessage(EventData{MLOG_EVENT_DEVICE, kCpuAlarm});
    EXPECT_NE(pushLog().find("] [Alarm] CPU usage: 92.5%(High)\n"), std::string::npos);
}

// Every other thread reaches the default logger through a pointer it reads without a lock: the
// manager joins it and leaves it, and never puts another logger in its place.
TEST_F(PushedDeviceLog, TheManagerLeavesTheDefaultLoggerInPlace)
{
    // Other threads log through the default logger without a lock: replacing it races with them.
    EXPECT_EQ(spdlog::default_logger(), defaultLogger);
    manager.reset();
    EXPECT_EQ(spdlog::default_logger(), defaultLogger);
}

TEST_F(PushedDeviceLog, AddingASinkAgainReplacesIt)
{
    std::atomic<int> replacement{0};
    manager->addTcpSink([&](const std::string&) { ++replacement; });
    manager->subcribeEventMessage(EventData{MLOG_EVENT_CUSTOM, "one"});
    EXPECT_EQ(replacement, 1);
    const auto sent = receivedSoFar();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "websocket");
}

TEST_F(PushedDeviceLog, NothingReachesADeletedManager)
{
    auto calls = std::make_shared<std::atomic<int>>(0);
    manager->addTcpSink([calls](const std::string&) { ++*calls; });
    manager.reset();

    DeliveryProbe probe;
    SelfMessager::publish("mlog_event", EventData{MLOG_EVENT_DEVICE, kCpuAlarm});
    ASSERT_TRUE(eventually([&] { return probe.seen() == 1; }));
    spdlog::info("after the end {}", kMarker);
    EXPECT_EQ(*calls, 0);
    EXPECT_EQ(pushLog(), "");
}

TEST_F(PushedDeviceLog, AnUnopenablePushLogLeavesThePushSinks)
{
    filetext::writeFile(root / "plain", "a file, not a folder");
    manager->addFileSink((root / "plain" / "pushlog.log").string(), 8388608, 60);
    manager->subcribeEventMessage(EventData{MLOG_EVENT_CUSTOM, "one"});
    EXPECT_EQ(receivedSoFar().size(), 2u);
}
