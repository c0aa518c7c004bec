#include "runtime/log/CQueuedSink.h"

#include <gtest/gtest.h>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
// The test's thread logs as the event loop does.
class QueuedOnThisThread {
public:
    QueuedOnThisThread() { CQueuedSink::setQueuedOnThisThread(true); }
    ~QueuedOnThisThread() { CQueuedSink::setQueuedOnThisThread(false); }
};

// A console that takes nothing until the test opens its gate.
class GatedSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_gateMutex);
            m_open = true;
        }
        m_gate.notify_all();
    }
    // Under the gate's mutex, not the sink's: the writer holds the sink's own while it waits at the
    // shut gate, and a test that looked then would wait for ever.
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        return m_lines;
    }
    std::vector<std::thread::id> threads()
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        return m_threads;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        std::unique_lock<std::mutex> lock(m_gateMutex);
        m_gate.wait(lock, [this] { return m_open; });
        m_lines.emplace_back(msg.payload.begin(), msg.payload.end());
        m_threads.push_back(std::this_thread::get_id());
    }
    void flush_() override {}

private:
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_open = false;
    std::vector<std::string> m_lines;
    std::vector<std::thread::id> m_threads;
};
}  // namespace

// The thread that logs goes on while the console takes nothing; the lines reach it later, in order,
// written by the sink's own thread.
TEST(CQueuedSink, TheLoggingThreadNeverWaitsForTheConsole)
{
    QueuedOnThisThread loop;
    auto console = std::make_shared<GatedSink>();
    auto queued = std::make_shared<CQueuedSink>(console);
    spdlog::logger logger("test", queued);
    for (int i = 0; i < 3; ++i) {
        logger.info("line {}", i);  // would block here if written in place
    }
    EXPECT_TRUE(console->lines().empty());
    console->open();
    queued->drain();
    EXPECT_EQ(console->lines(), (std::vector<std::string>{"line 0", "line 1", "line 2"}));
    for (const std::thread::id& writer : console->threads()) {
        EXPECT_NE(writer, std::this_thread::get_id());
    }
}

// A console stuck for good costs lines, never memory without end: past the bound they are counted,
// and the count is written once the console takes lines again. What is queued at the end is written.
TEST(CQueuedSink, PastItsBoundLinesAreCountedAndTheRestIsWrittenAtTheEnd)
{
    QueuedOnThisThread loop;
    auto console = std::make_shared<GatedSink>();
    {
        auto queued = std::make_shared<CQueuedSink>(console);
        spdlog::logger logger("test", queued);
        // The writer may hold one batch (up to the bound) while the gate is shut, beside a full queue:
        // twice the bound and more always drops some.
        const std::size_t sent = 2 * CQueuedSink::kMaxQueued + 100;
        for (std::size_t i = 0; i < sent; ++i) {
            logger.info("line {}", i);
        }
        console->open();
        queued->drain();
        logger.info("after");
        // The logger and the sink end here, with "after" perhaps still queued.
    }
    const std::vector<std::string> lines = console->lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "line 0");
    EXPECT_EQ(lines.back(), "after");
    // A count is written after the batch the writer held when it took it: where it falls, and
    // whether a second one follows, depends on when the writer first ran (a late one finds the queue
    // full and lines already counted, and the queue may fill again while it waits).
    std::size_t counts = 0;
    std::size_t dropped = 0;
    for (const std::string& line : lines) {
        if (line.find("log lines dropped") != std::string::npos) {
            ++counts;
            dropped += std::stoul(line);
        }
    }
    EXPECT_GE(counts, 1u);
    EXPECT_EQ(lines.size() - 1 - counts + dropped, 2 * CQueuedSink::kMaxQueued + 100)
        << "every line written or counted";
    EXPECT_GE(dropped, 100u);
}

// Other threads write in place: their line is there when the call returns.
TEST(CQueuedSink, OtherThreadsWriteInPlace)
{
    auto console = std::make_shared<GatedSink>();
    console->open();
    auto queued = std::make_shared<CQueuedSink>(console);
    spdlog::logger logger("test", queued);
    logger.info("in place");
    EXPECT_EQ(console->lines(), std::vector<std::string>{"in place"});
    EXPECT_EQ(console->threads(), std::vector<std::thread::id>{std::this_thread::get_id()});
}
