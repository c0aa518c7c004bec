#pragma once

#include "support/LogTap.h"

// Test doubles for the output path: a log capture, an output environment with
// a hand-set clock and a recording sender, and an output manager whose
// sequence counter a test may set.

#include "core/interface/SFrameWrapper.h"
#include "core/output/COutputManager.h"
#include "core/output/IOutputEnvironment.h"
#include "runtime/utils/CShareBudget.h"

#include <pthread.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace outputtest {

// Upper bound of every wait: only reached when a test fails.
inline constexpr std::chrono::seconds kBound{10};
inline constexpr std::chrono::seconds kHoldBound{300};

// Waits until `done` holds, yielding in between; false after the bound.
inline bool spinUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Every line the program logs while it lives, at every level.
class LogCapture {
public:
    std::size_t count(spdlog::level::level_enum level, const std::string& text) const
    {
        return m_capture.count(level, text);
    }
    bool waitFor(spdlog::level::level_enum level, const std::string& text) const
    {
        return m_capture.waitFor(
            [&](const std::vector<LogTap::Line>& lines) {
                return std::any_of(lines.begin(), lines.end(), [&](const LogTap::Line& line) {
                    return line.level == level && line.text.find(text) != std::string::npos;
                });
            },
            kBound);
    }

private:
    LogTap::Capture m_capture;
};

inline std::string currentThreadName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

struct SentFrame {
    std::shared_ptr<SFrameWrapper> wrapper;
    std::string threadName;
};

struct SpiWrite {
    std::vector<uint8_t> bytes;
    std::string threadName;
};

// Output environment with a clock the test sets and a sender that records
// every wrapper with the name of the thread that sent it. A held frame keeps
// its sender inside sendData until the test releases it.
class FakeOutputEnvironment : public IOutputEnvironment {
public:
    std::atomic<bool> upgrading{false};
    // The answers waiting per host (1 MiB each, 4 MiB in all), and a bound per connection on what
    // waits for it (0: none) with what the thread said it holds for the connection at each ask.
    CShareBudget answers{1 << 20, 4 << 20};
    std::atomic<std::size_t> connectionBound{0};
    // Trims of the allocator asked for.
    std::atomic<std::size_t> trims{0};

    void trimMemory() override { ++trims; }

    CShareBudget* hostAnswers() override { return &answers; }
    bool admitsHostOutput(const tagSInterface& connection, std::size_t ahead, std::size_t length,
                          uint64_t& host) override
    {
        IOutputEnvironment::admitsHostOutput(connection, ahead, length, host);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_aheads.push_back(ahead);
        return connectionBound == 0 || ahead + length <= connectionBound;
    }
    std::vector<std::size_t> aheads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_aheads;
    }

    void setNow(uint64_t now)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_now = now;
    }

    uint64_t getTimeStamp() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_clockReads;
        m_condition.notify_all();
        return m_now;
    }

    bool isFontPanelUpgrading() override { return upgrading; }

    void sendData(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_sent.push_back({frame, currentThreadName()});
        m_condition.notify_all();
        // Held until the test releases it: a bound of its own, far past any step of a test on a
        // loaded machine (a sanitizer build is many times slower), kept only so that a test that
        // failed before its release still ends.
        m_condition.wait_for(lock, kHoldBound, [&] { return !frame || m_held.count(frame->frameKey) == 0; });
    }

    // Records every SPI transfer with the name of the thread that wrote it.
    void sendDataToFpgaSpi(uint8_t* data, uint16_t length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spiWrites.push_back({std::vector<uint8_t>(data, data + length), currentThreadName()});
        m_condition.notify_all();
    }

    bool waitForSpiWrites(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, kBound, [&] { return m_spiWrites.size() >= count; });
    }

    std::vector<SpiWrite> spiWrites()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_spiWrites;
    }

    void hold(uint64_t frameKey)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.insert(frameKey);
    }

    void release(uint64_t frameKey)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.erase(frameKey);
        m_condition.notify_all();
    }

    bool waitForSent(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, kBound, [&] { return m_sent.size() >= count; });
    }

    // Waits until the clock has been read `reads` more times than `since`.
    bool waitForClockReads(uint64_t since, uint64_t reads)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, kBound, [&] { return m_clockReads >= since + reads; });
    }

    uint64_t clockReads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_clockReads;
    }

    std::vector<SentFrame> sent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }

    std::vector<uint64_t> sentKeys()
    {
        std::vector<uint64_t> keys;
        for (const auto& frame : sent()) {
            keys.push_back(frame.wrapper ? frame.wrapper->frameKey : 0);
        }
        return keys;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    uint64_t m_now = 0;
    uint64_t m_clockReads = 0;
    std::set<uint64_t> m_held;
    std::vector<SentFrame> m_sent;
    std::vector<SpiWrite> m_spiWrites;
    std::vector<std::size_t> m_aheads;
};

// Lets a test set and read the process-wide sequence counter.
class TestOutputManager : public COutputManager {
public:
    using COutputManager::COutputManager;
    using COutputManager::frameSquence;
};

inline std::shared_ptr<SFrameWrapper> makeWrapper(EFrameChannelType channel, std::size_t size = 0)
{
    auto wrapper = std::make_shared<SFrameWrapper>();
    wrapper->channelType = channel;
    if (size != 0) {
        std::vector<uint8_t> bytes(size, 0x5A);
        wrapper->setData(bytes.data(), bytes.size());
    }
    return wrapper;
}

}  // namespace outputtest
