#pragma once

// A road for paced answers (CAtfilePacedAnswer) that a test drives: it records every packet
// queued, keeps the pieces (whose frames hold their bytes) until the test lets them leave, and
// reports what waits on the requester's connection. Its clock moves only when the answer pauses.
#include "core/interface/SAnswerPace.h"
#include "core/output/COutputBaseFrame.h"
#include "core/vprotocal/atf_frame/CAtfileFrame.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace answerroad {

using Bytes = std::vector<uint8_t>;

inline uint32_t le(const Bytes& bytes, std::size_t offset, std::size_t width)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<uint32_t>(bytes.at(offset + i)) << (8 * i);
    }
    return value;
}

class FakeAnswerRoad : public CAtfilePacedAnswer::IRoad {
public:
    // Pieces leave at once (false: they stay until leave()).
    bool leaveAtOnce = true;
    // Pieces are dropped like frames past a full output bound.
    bool dropPieces = false;
    // Each pause sleeps a millisecond and moves the road's clock by this much.
    std::chrono::milliseconds pauseStep{0};
    // Called at each pause after the clock moved, with the bytes waiting on the connection, which
    // it may change: a host that takes its answer in step with the road's clock.
    std::function<void(std::optional<std::size_t>& waiting)> onPause;

    void queue(const std::shared_ptr<COutputBaseFrame>& piece) override
    {
        std::lock_guard lock(m_mutex);
        if (dropPieces) {
            return;
        }
        std::size_t bytes = 0;
        for (const auto& wrapper : piece->getFrameWrappers()) {
            m_packets.emplace_back(wrapper->data.get(), wrapper->data.get() + wrapper->bufferSize);
            bytes += wrapper->bufferSize;
            if (SAnswerPace* pace = pacedAnswerOf(wrapper)) {
                pace->admitted = true;
            }
        }
        ++m_pieces;
        if (!leaveAtOnce) {
            m_held.push_back(piece);
            m_heldBytes += bytes;
            m_mostHeldBytes = std::max(m_mostHeldBytes, m_heldBytes);
        }
        m_changed.notify_all();
    }
    std::optional<std::size_t> waitingOutput(const tagSInterface&) override
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    void close(const tagSInterface&, const std::string& reason) override
    {
        std::lock_guard lock(m_mutex);
        m_closeReasons.push_back(reason);
    }
    void pause() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lock(m_mutex);
        m_now += pauseStep;
        if (onPause) {
            onPause(m_waiting);
        }
    }
    std::chrono::steady_clock::time_point now() override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }

    // The oldest held piece leaves; false when none is held.
    bool leave()
    {
        std::lock_guard lock(m_mutex);
        if (m_held.empty()) {
            return false;
        }
        for (const auto& wrapper : m_held.front()->getFrameWrappers()) {
            m_heldBytes -= wrapper->bufferSize;
        }
        m_held.pop_front();
        return true;
    }
    void setWaiting(std::optional<std::size_t> waiting)
    {
        std::lock_guard lock(m_mutex);
        m_waiting = waiting;
    }
    // Waits until `count` pieces were queued in all.
    bool waitForPieces(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_pieces >= count; });
    }

    std::vector<Bytes> packets() const
    {
        std::lock_guard lock(m_mutex);
        return m_packets;
    }
    std::size_t pieces() const
    {
        std::lock_guard lock(m_mutex);
        return m_pieces;
    }
    std::size_t mostHeldBytes() const
    {
        std::lock_guard lock(m_mutex);
        return m_mostHeldBytes;
    }
    std::vector<std::string> closeReasons() const
    {
        std::lock_guard lock(m_mutex);
        return m_closeReasons;
    }

    // The answers made of the 0x00FB packets, each the data of its packets joined, by the value the
    // packets carry (bytes 16-17), once its last packet (index count - 1) was queued. A packet's
    // layout: 0x00FB, sub-command 1, its length at 3, the total at 8, count at 12, index at 14.
    std::map<uint16_t, std::vector<Bytes>> answers(std::vector<std::string>* faults = nullptr) const
    {
        std::map<uint16_t, std::vector<Bytes>> done;
        std::map<uint16_t, Bytes> open;
        std::map<uint16_t, uint32_t> nextIndex;
        for (const Bytes& packet : packets()) {
            if (le(packet, 0, 2) != 0x00FB) {
                continue;
            }
            const auto value = static_cast<uint16_t>(le(packet, 16, 2));
            const uint32_t count = le(packet, 12, 2);
            const uint32_t index = le(packet, 14, 2);
            if (faults != nullptr && (index != nextIndex[value] || le(packet, 3, 2) != packet.size())) {
                faults->push_back("packet " + std::to_string(index) + " of answer " + std::to_string(value) +
                                  " out of order or of a wrong length");
            }
            nextIndex[value] = index + 1;
            Bytes& data = open[value];
            data.insert(data.end(), packet.begin() + 26, packet.end());
            if (index + 1 == count) {
                if (faults != nullptr && le(packet, 8, 4) != data.size() + 26 * count) {
                    faults->push_back("total of answer " + std::to_string(value) + " wrong");
                }
                done[value].push_back(std::move(data));
                open.erase(value);
                nextIndex.erase(value);
            }
        }
        return done;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Bytes> m_packets;
    std::deque<std::shared_ptr<COutputBaseFrame>> m_held;
    std::size_t m_pieces = 0;
    std::size_t m_heldBytes = 0;
    std::size_t m_mostHeldBytes = 0;
    std::optional<std::size_t> m_waiting = 0;
    std::vector<std::string> m_closeReasons;
    std::chrono::steady_clock::time_point m_now{};
};

}  // namespace answerroad
