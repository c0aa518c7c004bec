// The analysis pipelines: the threshold filters on a hand-moved clock, the device source's sample
// text, the sink's "mlog_event" publication, and the manager that builds, changes and runs the
// pipelines every 10 s.
#include "module/deviceMonitor/MonitorManager.h"
#include "module/deviceMonitor/monitoring/DataAnlyzePipeline.h"
#include "module/deviceMonitor/monitoring/DataFilterCommon.h"
#include "module/deviceMonitor/monitoring/DataFilterDiskUsage.h"
#include "module/deviceMonitor/monitoring/DataSinkToMLOG.h"
#include "module/deviceMonitor/monitoring/DataSrcDevice.h"
#include "module/deviceMonitor/monitoring/MonitorDataAnlyzeManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataStorageManager.h"
#include "module/mlog/MLogEventData.h"
#include "runtime/message/SelfMessager.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using MonitorMessage::PipelineType;
using MonitorMessage::tagMonitorPipelineSettings;

namespace {

// The JSON literals in the tests spell this number out as 1179664, so a change here must be made
// in those texts as well.
constexpr int32_t kDeviceEvent = 1179664;
// The four types share their first number and rise in the second: temperature, CPU, memory, disk.
// PassRunsThePipelinesInTypeOrder expects its events in exactly this order.
const PipelineType kTemp{0x150010, 0x160001};
const PipelineType kCpu{0x150010, 0x160002};
const PipelineType kMemory{0x150010, 0x160003};
const PipelineType kDisk{0x150010, 0x160004};

// A monotonic clock moved by the test. Its wait returns once the test has moved the time past the
// deadline. holdNextRead() makes the next now() block until release(), so a test can stop a filter
// in the middle of a pass.
class ManualClock : public AnalyzeClock {
public:
    time_point now() override
    {
        std::unique_lock lock(m_mutex);
        if (m_hold) {
            // Cleared before blocking, so one holdNextRead() stops one read; reads that come later
            // pass straight through.
            m_hold = false;
            m_held = true;
            m_changed.notify_all();
            // The wait gives up m_mutex while it blocks, so advance(), waitHeld() and release()
            // can still be called from the test thread. The time is read after the wait, so a move
            // made during the hold is seen.
            m_changed.wait(lock, [this] { return !m_held; });
        }
        return m_now;
    }

    bool waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, time_point deadline,
                   const std::function<bool()>& done) override
    {
        // The deadline is already fixed when this count rises. A test that sees waiting() > 0 can
        // therefore move the clock and know the step counts towards that deadline.
        ++m_waiting;
        // Reads the time through current(), not now(): an armed hold must stay for the filter's
        // read and must not be used up by this loop.
        while (!done() && current() < deadline) {
            // advance() does not notify the caller's condition, so the loop looks at the time
            // again after at most 1 ms of real time. The caller's lock is released during each
            // short wait, which lets other threads change what done() checks.
            condition.wait_for(lock, 1ms);
        }
        --m_waiting;
        // True means the caller's condition holds, even if the deadline has passed too; false
        // means only the time ran out.
        return done();
    }

    void advance(std::chrono::nanoseconds step)
    {
        std::lock_guard lock(m_mutex);
        m_now += step;
    }
    int waiting() const { return m_waiting.load(); }

    // Arm this while the check thread is inside waitUntil() and before the advance() that ends the
    // wait; the next now() is then one made by the pass.
    void holdNextRead()
    {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    bool waitHeld()
    {
        std::unique_lock lock(m_mutex);
        // Returns false after 3 s of real time if no thread has reached now(), so a pass that
        // never reads the clock fails the test instead of hanging it.
        return m_changed.wait_for(lock, 3s, [this] { return m_held; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
        // The thread in now() and a caller of waitHeld() share one condition variable, so all
        // waiters are woken and each checks its own predicate.
        m_changed.notify_all();
    }

private:
    time_point current()
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    time_point m_now{std::chrono::hours(1000)};
    bool m_hold = false;
    bool m_held = false;
    // Atomic because the check thread changes it while the test thread polls it without m_mutex.
    std::atomic<int> m_waiting{0};
};

// The end of a test chain: keeps every text handed to it.
class Recorder : public DataAnlyzeBase {
public:
    Recorder() : DataAnlyzeBase(nullptr) {}
    // There is no lock here, so a Recorder fits only chains that run on the test's own thread, as
    // the filter and source tests do.
    void transferData(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> take()
    {
        auto out = std::move(texts);
        // A moved-from vector has no guaranteed content; clearing it makes the next take() return
        // only texts that came after this one.
        texts.clear();
        return out;
    }
    std::vector<std::string> texts;
};

// Everything published on "mlog_event" while it lives.
class EventCollector {
public:
    EventCollector()
    {
        // The callback captures this and writes to the members, so the subscription must not
        // outlive the object.
        SelfMessager::subcribeObj<EventData>("mlog_event", SMsgObj<EventData>{{1, 1}, this, [this](EventData& data) {
                                                                                  // Events can be delivered on another thread than the
                                                                                  // one that reads them, so both sides take m_mutex.
                                                                                  std::lock_guard lock(m_mutex);
                                                                                  m_events.push_back(data);
                                                                              }});
    }
    // Names the subscription by the same {1, 1} and object pointer as the constructor, without a
    // callback. The destructor body runs before the members are destroyed, so the mutex and the
    // vector still exist here.
    ~EventCollector() { SelfMessager::unSubscribe<EventData>("mlog_event", SMsgObj<EventData>{{1, 1}, this, nullptr}); }

    std::vector<EventData> events()
    {
        std::lock_guard lock(m_mutex);
        // Hands out a copy made under the lock; the caller can walk through it while further
        // events arrive.
        return m_events;
    }
    std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        for (const auto& event : events()) {
            out.push_back(event.message);
        }
        return out;
    }
    bool waitCount(std::size_t count)
    {
        // Satisfied by count or more events. A test that needs an exact number sleeps briefly
        // afterwards and then compares the size.
        return eventually([&] { return events().size() >= count; });
    }

private:
    std::mutex m_mutex;
    std::vector<EventData> m_events;
};

// std::to_string writes six decimals, so 40 becomes 40.000000, which is still a valid JSON number
// for the filter to parse.
std::string cpuSample(double value)
{
    return R"({"eventType":1179664,"subType":"cpuUsage","currentValue":)" + std::to_string(value) + "}";
}

// Value and threshold come in as text because the comparison is on the exact string: the filter
// writes 50.0, whereas std::to_string would give 50.000000.
std::string cpuEvent(const std::string& value, int type, const std::string& threshold)
{
    return R"({"eventType":1179664,"subType":"cpuUsage","eventMessage":{"value":)" + value +
           ",\"type\":" + std::to_string(type) + ",\"threshold\":" + threshold + "}}";
}

std::string condition(double threshold, int interval)
{
    return R"({"isCheck":true,"threshold":)" + std::to_string(threshold) +
           ",\"warningInterval\":" + std::to_string(interval) + "}";
}

// Each chain has its own clock and its own filter state, so chains in one test do not influence
// each other. The clock is declared first because members are built in declaration order and the
// filter's initializer uses it.
template <class Filter>
struct FilterChain {
    ManualClock clock;
    Filter filter{nullptr, clock};
    Recorder out;
    FilterChain() { filter.setNextAnlyzeBase(&out); }
};

}  // namespace

// One filter through the whole state table: threshold 50, interval 300 s, samples mostly 10 s apart.
TEST(DataFilterCommon, AlarmAndRecoveryFollowTheStateTableAndTheInterval)
{
    FilterChain<DataFilterCommon> chain;
    chain.filter.setCondition(condition(50, 300));
    struct Step {
        std::chrono::milliseconds advance;
        double value;
        std::string event;  // empty: none
        const char* why;
    };
    // On a running clock the alarm is at 10 s, the first recovery at 30 s, and the return above
    // the threshold at 50 s is silent. It still puts the filter back in alarm, so the dip at 60 s
    // sends a recovery. The value is above again at 70 s; 239.999 s later it is 309.999 s, still
    // silent, and at 310 s exactly 300 s have passed since the alarm at 10 s.
    const std::vector<Step> steps = {
        {0ms, 40, "", "below in the very first sample"},
        {10s, 50, cpuEvent("50.0", 1, "50.0"), "equal to the threshold raises the alarm"},
        {10s, 70, "", "still above, inside the interval"},
        {10s, 30, cpuEvent("30.0", 2, "50.0"), "recovery at once"},
        {10s, 20, "", "recovery stays quiet"},
        {10s, 60, "", "back above: the interval counts from the last alarm"},
        {10s, 10, cpuEvent("10.0", 2, "50.0"), "the next dip recovers again"},
        {10s, 60, "", "above again, 60 s after the alarm"},
        {239999ms, 60, "", "a millisecond short of 300 s since the alarm"},
        {1ms, 60, cpuEvent("60.0", 1, "50.0"), "300 s after the last alarm"},
        {10s, 75.5, "", "the interval starts anew"},
    };
    for (const auto& step : steps) {
        // The step's time passes before its sample, so advance is the gap since the previous
        // sample.
        chain.clock.advance(step.advance);
        chain.filter.transferData(cpuSample(step.value));
        const auto texts = chain.out.take();
        if (step.event.empty()) {
            EXPECT_TRUE(texts.empty()) << step.why << ": " << (texts.empty() ? "" : texts.front());
        } else {
            EXPECT_EQ(texts, std::vector<std::string>{step.event}) << step.why;
        }
    }
}

TEST(DataFilterCommon, EventTextCarriesTheValuesThroughThirtyTwoBitFloats)
{
    FilterChain<DataFilterCommon> chain;
    chain.filter.setCondition(R"({"isCheck":true,"threshold":90,"warningInterval":60})");
    chain.filter.transferData(R"({"eventType":1179664,"subType":"cpuUsage","currentValue":92.5})");
    EXPECT_EQ(
        chain.out.take(),
        std::vector<std::string>{
            R"({"eventType":1179664,"subType":"cpuUsage","eventMessage":{"value":92.5,"type":1,"threshold":90.0}})"});

    FilterChain<DataFilterCommon> temp;
    // 80.1 has no exact 32-bit form; the nearest float, printed as a double, is the
    // 80.0999984741211 expected below. 92.5 and 90 above are exact and come out unchanged. This
    // condition also has no isCheck, and the filter takes it all the same.
    temp.filter.setCondition(R"({"threshold":80.1,"warningInterval":60})");
    temp.filter.transferData(R"({"eventType":1179664,"subType":"temp","currentValue":4500})");
    EXPECT_EQ(
        temp.out.take(),
        std::vector<std::string>{
            R"({"eventType":1179664,"subType":"temp","eventMessage":{"value":4500.0,"type":1,"threshold":80.0999984741211}})"});

    // A sample without eventType or subType still makes a complete event.
    FilterChain<DataFilterCommon> bare;
    bare.filter.setCondition(condition(1, 60));
    bare.filter.transferData(R"({"currentValue":2})");
    EXPECT_EQ(bare.out.take(),
              std::vector<std::string>{
                  R"({"eventType":0,"subType":"","eventMessage":{"value":2.0,"type":1,"threshold":1.0}})"});
}

TEST(DataFilterCommon, UnusableConditionsChangeNothingAndANewOneKeepsTheState)
{
    FilterChain<DataFilterCommon> chain;
    // Both keys must be present and numeric, the interval a whole number. One good key is not
    // applied alone: {"threshold":10} has to leave the threshold at 0.
    for (const char* unusable :
         {"not json", "[]", R"({"threshold":10})", R"({"warningInterval":5})",
          R"({"threshold":"10","warningInterval":5})", R"({"threshold":10,"warningInterval":"5"})",
          R"({"threshold":10,"warningInterval":2.5})"}) {
        chain.filter.setCondition(unusable);
        EXPECT_EQ(chain.filter.checkThreshold(), 0.0F) << unusable;
        EXPECT_EQ(chain.filter.warningInterval(), 300) << unusable;
    }
    // Until a usable condition arrives every non-negative value is an alarm.
    chain.filter.transferData(cpuSample(0));
    // The threshold is still 0 and the comparison includes equality, so even a value of 0 raises
    // the alarm.
    EXPECT_EQ(chain.out.take(), std::vector<std::string>{cpuEvent("0.0", 1, "0.0")});

    // Raising the threshold above the current value keeps the alarm state: the next pass recovers.
    chain.filter.setCondition(condition(20, 300));
    chain.clock.advance(10s);
    chain.filter.transferData(cpuSample(5));
    // 5 lies below the new threshold of 20 while the filter is still in alarm, which gives type 2.
    // Had setCondition() reset the state, a value below the threshold would send nothing.
    EXPECT_EQ(chain.out.take(), std::vector<std::string>{cpuEvent("5.0", 2, "20.0")});
}

TEST(DataFilterCommon, IntervalOfZeroOrLessAlarmsOnEveryPass)
{
    for (int interval : {0, -5}) {
        FilterChain<DataFilterCommon> chain;
        chain.filter.setCondition(condition(10, interval));
        for (int pass = 0; pass < 3; ++pass) {
            // The clock is not moved between the passes, so the time since the last alarm is 0 s
            // each time. That already reaches an interval of 0 or -5.
            chain.filter.transferData(cpuSample(11));
            EXPECT_EQ(chain.out.take().size(), 1U) << "interval " << interval << " pass " << pass;
        }
    }
}

TEST(DataFilterCommon, BrokenSamplesNeitherSendNorChangeTheState)
{
    FilterChain<DataFilterCommon> chain;
    chain.filter.setCondition(condition(50, 300));
    for (const char* broken : {"", "not json", "[1]", R"({"subType":"cpuUsage"})", R"({"currentValue":"99"})"}) {
        chain.filter.transferData(broken);
    }
    EXPECT_TRUE(chain.out.take().empty());
    chain.filter.transferData(cpuSample(40));
    EXPECT_TRUE(chain.out.take().empty()) << "a broken sample must not have put the filter in alarm";

    chain.filter.transferData(cpuSample(60));
    ASSERT_EQ(chain.out.take().size(), 1U);
    // The same check from the alarm side: if the broken text cleared the alarm, the 40 that
    // follows would send no recovery.
    chain.filter.transferData("not json");
    chain.filter.transferData(cpuSample(40));
    EXPECT_EQ(chain.out.take(), std::vector<std::string>{cpuEvent("40.0", 2, "50.0")});
}

TEST(DataFilterDiskUsage, EveryPathHasItsOwnStateAndInterval)
{
    FilterChain<DataFilterDiskUsage> chain;
    chain.filter.setCondition(condition(80, 300));
    // Disk samples carry an array with one entry per path, and the filter judges each entry
    // separately. One sample can thus lead to several events or none.
    const auto sample = [](double root, double data) {
        return R"({"eventType":1179664,"subType":"diskUsage","currentValue":[{"path":"/","currentValue":)" +
               std::to_string(root) + R"(},{"path":"/data","currentValue":)" + std::to_string(data) + "}]}";
    };
    // A disk event has the path as an additional last field. The threshold is written out as 80.0
    // to match the condition set above.
    const auto event = [](const std::string& value, int type, const std::string& path) {
        return R"({"eventType":1179664,"subType":"diskUsage","eventMessage":{"value":)" + value +
               ",\"type\":" + std::to_string(type) + R"(,"threshold":80.0,"path":")" + path + "\"}}";
    };
    struct Step {
        std::chrono::seconds advance;
        double root;
        double data;
        std::vector<std::string> events;
    };
    // The alarms are at 0 s for "/" and at 10 s for "/data". Both paths are above again at 50 s,
    // silently. "/" may alarm at 0 + 300 = 300 s, reached by the 250 s step, and "/data" at 10 +
    // 300 = 310 s, one step later. With a shared interval the last two events would not come apart
    // like this.
    const std::vector<Step> steps = {
        {0s, 90, 10, {event("90.0", 1, "/")}},
        {10s, 90, 85, {event("85.0", 1, "/data")}},
        {10s, 50, 85, {event("50.0", 2, "/")}},
        {10s, 50, 50, {event("50.0", 2, "/data")}},
        {10s, 50, 50, {}},
        {10s, 80, 81, {}},                        // both back in alarm inside their intervals
        {250s, 80, 81, {event("80.0", 1, "/")}},  // 300 s after the alarm of "/"
        {10s, 80, 81, {event("81.0", 1, "/data")}},
    };
    int index = 0;
    for (const auto& step : steps) {
        chain.clock.advance(step.advance);
        chain.filter.transferData(sample(step.root, step.data));
        EXPECT_EQ(chain.out.take(), step.events) << "step " << index;
        ++index;
    }

    for (const char* nothing : {R"({"subType":"diskUsage","currentValue":[]})", R"({"currentValue":12})", "not json"}) {
        chain.filter.transferData(nothing);
        EXPECT_TRUE(chain.out.take().empty()) << nothing;
    }
}

class MonitorAnalyzeTest : public ::testing::Test {
protected:
    // Declared before the collector, so it is destroyed after it: the collector has unsubscribed
    // by the time the monitor goes away. The deleter is given explicitly because the object comes
    // from createMonitorManager().
    std::unique_ptr<MonitorManager, void (*)(MonitorManager*)> monitor{createMonitorManager(), deleteMonitorManager};
    EventCollector collector;

    void store(const MonitorModel::__DeviceMonitorData& record)
    {
        monitor->getMonitorDataStorageManager()->storageDeviceMonitorData(record);
    }

    static MonitorModel::__DeviceMonitorData record()
    {
        MonitorModel::__DeviceMonitorData data;
        data.temperature = 4500;
        data.memoryUsage = 62.5F;
        // As a 32-bit float 7.1 becomes 7.099999904632568 when written as a double, the text the
        // CPU expectations use.
        data.cpuUsage = 7.1F;
        // "/data" is listed first here, yet the expected sample starts with "/"; the output order
        // does not follow the order of this list.
        data.diskUsage = {{"/data", 7.25}, {"/", 42.5}};
        return data;
    }

    // check decides between creating or changing a pipeline and removing it. It is separate from
    // the isCheck inside the text, and a removal works with a bare {}.
    static tagMonitorPipelineSettings setting(PipelineType type, bool check, std::string text)
    {
        tagMonitorPipelineSettings settings;
        settings.checkFlag = check;
        settings.type = type;
        settings.condition = std::move(text);
        return settings;
    }
};

TEST_F(MonitorAnalyzeTest, DeviceSourceWritesTheSampleOfItsSubType)
{
    store(record());
    // A subtype the source has no value for still gives a sample, only without currentValue. The
    // threshold filter drops such a text, as the broken-sample test shows.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"temp", R"({"eventType":1179664,"subType":"temp","currentValue":4500})"},
        {"cpuUsage", R"({"eventType":1179664,"subType":"cpuUsage","currentValue":7.099999904632568})"},
        {"memoryUsage", R"({"eventType":1179664,"subType":"memoryUsage","currentValue":62.5})"},
        {"diskUsage",
         R"({"eventType":1179664,"subType":"diskUsage","currentValue":[{"path":"/","currentValue":42.5},{"path":"/data","currentValue":7.25}]})"},
        {"fanSpeed", R"({"eventType":1179664,"subType":"fanSpeed"})"},
    };
    for (const auto& [subType, expected] : cases) {
        DataSrcDevice source(monitor.get());
        source.setEventType(kDeviceEvent, subType);
        Recorder out;
        source.setNextAnlyzeBase(&out);
        // The sample reaches the recorder before start() returns, so the result can be read
        // without waiting.
        source.start(10000);
        EXPECT_EQ(out.take(), std::vector<std::string>{expected}) << subType;
    }

    // Before the first capture the disk array is empty, and the disk filter sends nothing for it.
    store({});
    DataSrcDevice disk(monitor.get());
    disk.setEventType(kDeviceEvent, "diskUsage");
    Recorder out;
    disk.setNextAnlyzeBase(&out);
    disk.start(10000);
    EXPECT_EQ(out.take(), std::vector<std::string>{R"({"eventType":1179664,"subType":"diskUsage","currentValue":[]})"});

    // Reuses out, which the take() above has emptied; anything found in it now could only come
    // from this source.
    DataSrcDevice orphan(nullptr);
    orphan.setEventType(kDeviceEvent, "temp");
    orphan.setNextAnlyzeBase(&out);
    orphan.start(10000);
    EXPECT_TRUE(out.take().empty()) << "no storage, no sample";
}

TEST_F(MonitorAnalyzeTest, SinkPublishesEventsAndDropsTextsWithoutEventType)
{
    DataSinkToMLOG sink(monitor.get());
    for (const char* dropped : {"not json", R"({"subType":"cpuUsage"})", "[]"}) {
        sink.transferData(dropped);
    }
    const std::string event = cpuEvent("92.5", 1, "90.0");
    sink.transferData(event);
    ASSERT_TRUE(collector.waitCount(1));
    // Leaves time for a late event from one of the dropped texts, so that the size check below
    // would notice it.
    std::this_thread::sleep_for(20ms);
    const auto events = collector.events();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].eventType, kDeviceEvent);
    // The event type is lifted out into its own field, while the message stays the complete text,
    // unchanged.
    EXPECT_EQ(events[0].message, event);
}

TEST_F(MonitorAnalyzeTest, PipelineChainsSourceFilterAndSink)
{
    store(record());
    DataAnlyzePipeline pipeline(kTemp);
    pipeline.add_data_source(DataSrcBaseType_Device, monitor.get())
        .add_data_filter(DataFilterBaseType_Common, monitor.get())
        .add_data_sink(DataSinkBaseType_MLOG, monitor.get());
    // Set only after source, filter and sink are all in place, since an incomplete chain ignores
    // the condition. The stored 4500 is above 4000, so one start() gives one alarm.
    pipeline.setFilterCondition(R"({"threshold":4000,"warningInterval":300})");
    pipeline.start(10000);
    ASSERT_TRUE(collector.waitCount(1));
    EXPECT_EQ(
        collector.messages(),
        std::vector<std::string>{
            R"({"eventType":1179664,"subType":"temp","eventMessage":{"value":4500.0,"type":1,"threshold":4000.0}})"});

    // An incomplete chain takes no condition.
    DataAnlyzePipeline partial(kCpu);
    // The sink is left out on purpose, which makes two elements instead of three.
    partial.add_data_source(DataSrcBaseType_Device, monitor.get()).add_data_filter(DataFilterBaseType_Common, nullptr);
    partial.setFilterCondition(condition(10, 5));
    ASSERT_EQ(partial.elements().size(), 2U);
    // Elements keep the order in which they were added, so index 1 is the filter. Its threshold is
    // still the default 0, not 10. The size assertion above must come first, as it guards this
    // index.
    EXPECT_EQ(dynamic_cast<DataFilterBase&>(*partial.elements()[1]).checkThreshold(), 0.0F);
}

class AnalyzeManagerTest : public MonitorAnalyzeTest {
protected:
    ManualClock clock;
    // Takes the monitor and the clock, so it is declared after both and destroyed before them.
    MonitorDataAnlyzeManager analyze{monitor.get(), clock};

    // Also runs after a failed assertion has left the test body early, so the check thread is told
    // to stop before the fixture's members are destroyed.
    void TearDown() override { analyze.monitorSwitch(false); }

    // Moves the clock to the next pass once the check thread waits for it.
    void nextPass()
    {
        // A failed ASSERT here leaves only this helper, not the calling test; the test goes on and
        // fails at its own checks.
        ASSERT_TRUE(eventually([&] { return clock.waiting() > 0; }));
        clock.advance(MonitorDataAnlyzeManager::kPassPeriod);
    }
};

TEST_F(AnalyzeManagerTest, PassesRunEveryTenSecondsWhileSwitchedOn)
{
    store(record());
    analyze.pipelineInfo(setting(kCpu, true, condition(5, 0)));  // every pass alarms
    // Even an hour, far more than one period, must not lead to a pass while monitoring is off.
    clock.advance(1h);
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(collector.events().empty()) << "a pipeline created while monitoring is off does not run";

    analyze.monitorSwitch(true);
    // The clock may move only once the thread waits. If the thread took its deadline after the
    // advance, 9999 ms and 1 ms would no longer add up to that deadline.
    ASSERT_TRUE(eventually([&] { return clock.waiting() > 0; }));
    clock.advance(9999ms);
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(collector.events().empty()) << "no pass before 10 s";
    clock.advance(1ms);
    EXPECT_TRUE(collector.waitCount(1));
    nextPass();
    EXPECT_TRUE(collector.waitCount(2));

    // Switching off during the wait ends the thread at once, without a pass.
    const auto start = std::chrono::steady_clock::now();
    analyze.monitorSwitch(false);
    // Measured on the real clock. The manual one stands still here, so the wait can end only
    // through its condition and not through its deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(analyze.checkThreadRunning());
    clock.advance(1h);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(collector.events().size(), 2U);

    // The pipeline and its condition survive the switch.
    analyze.monitorSwitch(true);
    nextPass();
    EXPECT_TRUE(collector.waitCount(3));
}

TEST_F(AnalyzeManagerTest, PassRunsThePipelinesInTypeOrder)
{
    auto data = record();
    // Reduced to one path so that the disk pipeline sends one event. With the two paths of
    // record() and a threshold of 0 there would be five events instead of four.
    data.diskUsage = {{"/", 99}};
    store(data);
    // Created in the order disk, memory, temperature, CPU, so a pass in order of creation would
    // not match the expectation.
    for (PipelineType type : {kDisk, kMemory, kTemp, kCpu}) {
        analyze.pipelineInfo(setting(type, true, condition(0, 300)));
    }
    analyze.pipelineInfo(setting({0x150010, 0x160005}, true, condition(0, 300)));  // not a pipeline
    analyze.monitorSwitch(true);
    nextPass();
    ASSERT_TRUE(collector.waitCount(4));
    std::vector<std::string> order;
    for (const auto& message : collector.messages()) {
        // Cuts before the quote that closes the subtype, leaving for example
        // {"eventType":1179664,"subType":"temp. This is why the prefix below ends in an opening
        // quote and the names have no closing one.
        order.push_back(message.substr(0, message.find("\",\"eventMessage")));
    }
    const std::string prefix = R"({"eventType":1179664,"subType":")";
    EXPECT_EQ(order, (std::vector<std::string>{prefix + "temp", prefix + "cpuUsage", prefix + "memoryUsage",
                                               prefix + "diskUsage"}));
}

TEST_F(AnalyzeManagerTest, SettingsUpdateRemoveAndRecreatePipelines)
{
    store(record());  // CPU 7.1 %, disk "/" 42.5 %
    analyze.pipelineInfo(setting(kCpu, true, condition(5, 300)));
    analyze.pipelineInfo(setting(kDisk, true, condition(40, 300)));
    analyze.monitorSwitch(true);
    nextPass();
    // CPU 7.1 reaches 5 and "/" 42.5 reaches 40, while "/data" at 7.25 stays below: two events in
    // the first pass.
    ASSERT_TRUE(collector.waitCount(2));  // CPU and "/" in alarm

    // A new condition for the running CPU pipeline keeps its alarm state: raised above, it recovers.
    analyze.pipelineInfo(setting(kCpu, true, condition(50, 300)));
    nextPass();
    ASSERT_TRUE(collector.waitCount(3));
    EXPECT_NE(collector.messages()[2].find(R"("type":2)"), std::string::npos) << collector.messages()[2];

    // Removed and created again: a new filter, never alarmed, alarms at once inside the old interval.
    analyze.pipelineInfo(setting(kCpu, false, "{}"));
    analyze.pipelineInfo(setting(kCpu, true, condition(5, 300)));
    // Removing the disk pipeline leaves the CPU pipeline running.
    analyze.pipelineInfo(setting(kDisk, false, R"({"isCheck":false})"));
    analyze.pipelineInfo(setting(kMemory, false, "{}"));  // not running: nothing
    nextPass();
    ASSERT_TRUE(collector.waitCount(4));
    // Two more passes within 300 s of the new CPU alarm must stay silent, so the total remains
    // four.
    nextPass();
    nextPass();
    std::this_thread::sleep_for(30ms);
    const auto messages = collector.messages();
    ASSERT_EQ(messages.size(), 4U);
    EXPECT_EQ(messages[3], cpuEvent("7.099999904632568", 1, "5.0"));
}

// A setting that switches a pipeline on must carry a threshold and an interval: without them the
// filter's defaults would raise an alarm for every value.
TEST_F(AnalyzeManagerTest, SwitchingOnWithoutThresholdOrIntervalCreatesNothing)
{
    store(record());
    // Each text lacks a usable threshold or interval. A pipeline created from one of them would
    // compare 7.1 with the default threshold of 0 and raise an alarm.
    for (const char* unusable : {R"({"isCheck":true})", R"({"isCheck":true,"threshold":5})",
                                 R"({"isCheck":true,"warningInterval":0})", "not json"}) {
        analyze.pipelineInfo(setting(kCpu, true, unusable));
    }
    analyze.monitorSwitch(true);
    nextPass();
    nextPass();
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(collector.events().empty());

    // Nor does it change a running pipeline.
    analyze.pipelineInfo(setting(kCpu, true, condition(50, 0)));
    analyze.pipelineInfo(setting(kCpu, true, R"({"isCheck":true,"threshold":1})"));
    nextPass();
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(collector.events().empty()) << "the threshold of 50 must still hold";
}

// A setting that arrives during a pass waits for it: the pipeline it removes is not destroyed under
// the running filter.
TEST_F(AnalyzeManagerTest, SettingWaitsForTheRunningPass)
{
    store(record());
    analyze.pipelineInfo(setting(kCpu, true, condition(5, 0)));
    analyze.monitorSwitch(true);
    ASSERT_TRUE(eventually([&] { return clock.waiting() > 0; }));
    clock.holdNextRead();  // the filter's look at the clock, in the middle of the pass
    clock.advance(MonitorDataAnlyzeManager::kPassPeriod);
    ASSERT_TRUE(clock.waitHeld());

    std::atomic<bool> applied{false};
    // Needs its own thread: pipelineInfo() blocks until the pass ends, and the pass ends only
    // after the test thread calls release().
    std::thread settings([&] {
        analyze.pipelineInfo(setting(kCpu, false, "{}"));
        applied = true;
    });
    std::this_thread::sleep_for(100ms);
    // An EXPECT and not an ASSERT, because the test must go on to release() and join(). Returning
    // early would destroy a joinable std::thread, which terminates the program.
    EXPECT_FALSE(applied) << "the removal ran during the pass";
    clock.release();
    settings.join();
    EXPECT_TRUE(applied);
    ASSERT_TRUE(collector.waitCount(1)) << "the pass finished with its event";
    nextPass();
    std::this_thread::sleep_for(30ms);
    // The interval is 0, so a pipeline that still existed would have added a second event in the
    // extra pass.
    EXPECT_EQ(collector.events().size(), 1U) << "the pipeline was removed after the pass";
}

TEST_F(AnalyzeManagerTest, SettingsArriveOnTheMonitorPipelineTopic)
{
    store(record());
    auto settings = setting(kCpu, true, condition(5, 300));
    // The setting goes through the topic instead of a direct pipelineInfo() call, and it is
    // published before monitoring starts so that the first pass already finds the pipeline.
    SelfMessager::publish_sync(MonitorMessage::getMonitorMap().at(MonitorMessage::MonitorOP_Pipeline), settings);
    analyze.monitorSwitch(true);
    nextPass();
    ASSERT_TRUE(collector.waitCount(1));
    EXPECT_EQ(collector.messages()[0], cpuEvent("7.099999904632568", 1, "5.0"));
}
