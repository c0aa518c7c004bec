// The host-frame thread: each connection's commands in the order read, the connections in turn,
// and a stop that lets the running command end and drops the rest with one log line.
#include "core/libevent/CHostFrameThread.h"
#include "core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace std::chrono_literals;

// Holds the first task that enters it until opened; counts the tasks that ran, in order.
class Recorder {
public:
    void closeGate() { m_open = false; }
    void openGate()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    std::function<void()> task(std::string name, bool held = false)
    {
        return [this, name = std::move(name), held] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_entered = m_entered || held;
            m_changed.notify_all();
            if (held) {
                m_changed.wait(lock, [this] { return m_open; });
            }
            m_ran.push_back(name);
            m_changed.notify_all();
        };
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [this] { return m_entered; });
    }
    bool waitRan(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_ran.size() >= count; });
    }
    std::vector<std::string> ran()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ran;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    bool m_entered = false;
    std::vector<std::string> m_ran;
};

}  // namespace

// A host with 20 commands queued delays another host's single command by at most one of its own
// (beyond the one running); each host's commands keep their order.
TEST(CHostFrameThread, AConnectionsBurstDelaysAnotherConnectionByOneCommandAtMost)
{
    Recorder recorder;
    CHostFrameThread thread;
    thread.start();
    recorder.closeGate();
    ASSERT_TRUE(thread.post(1, recorder.task("a0", true)));
    ASSERT_TRUE(recorder.waitEntered());
    for (int i = 1; i < 20; ++i) {
        ASSERT_TRUE(thread.post(1, recorder.task("a" + std::to_string(i))));
    }
    ASSERT_TRUE(thread.post(2, recorder.task("b0")));
    ASSERT_TRUE(thread.post(3, recorder.task("c0")));
    ASSERT_TRUE(thread.post(2, recorder.task("b1")));
    recorder.openGate();
    ASSERT_TRUE(recorder.waitRan(23));

    const std::vector<std::string> ran = recorder.ran();
    const auto at = [&](const std::string& name) { return std::find(ran.begin(), ran.end(), name) - ran.begin(); };
    // a0 was running; a1 had its turn before the others came.
    EXPECT_EQ(at("b0"), 2);
    EXPECT_EQ(at("c0"), 3);
    EXPECT_LE(at("b1"), 5);
    for (int i = 1; i < 20; ++i) {
        EXPECT_LT(at("a" + std::to_string(i - 1)), at("a" + std::to_string(i))) << "a host's order";
    }
    EXPECT_LT(at("b0"), at("b1"));
}

TEST(CHostFrameThread, AStopLetsTheRunningCommandEndAndDropsTheQueuedOnesWithOneLine)
{
    Recorder recorder;
    CHostFrameThread thread;
    thread.start();
    recorder.closeGate();
    ASSERT_TRUE(thread.post(1, recorder.task("running", true)));
    ASSERT_TRUE(recorder.waitEntered());
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(thread.post(static_cast<CHostFrameThread::Key>(1 + i % 2), recorder.task("queued")));
    }
    // A connection's close notice is no command: not counted.
    ASSERT_TRUE(thread.post(2, recorder.task("notice"), CHostFrameThread::EKind::Notice));

    hostframe_test::LogCapture log;
    std::size_t dropped = 0;
    std::thread stopper([&] { dropped = thread.stop(); });
    // The stop waits for the running command, which still runs to its end.
    std::this_thread::sleep_for(20ms);
    recorder.openGate();
    stopper.join();

    EXPECT_EQ(recorder.ran(), std::vector<std::string>{"running"});
    EXPECT_EQ(dropped, 5u);
    EXPECT_EQ(log.count(spdlog::level::info, "5 queued host commands dropped"), 1u);
    EXPECT_FALSE(thread.post(1, recorder.task("late"))) << "nothing runs after the stop";
    EXPECT_EQ(thread.stop(), 0u);
    EXPECT_EQ(log.count("queued host commands dropped"), 1u) << "one line";
}
