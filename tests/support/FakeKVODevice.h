#pragma once

// A scripted device library for the receiving-card capture: ports with chains of card blocks,
// port marks by absolute port index, and a log of every call in the order made.

#include "platform/device/IKVODevice.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class FakeKVODevice : public IKVODevice {
public:
    using Block = std::array<uint8_t, KVORcvCardLayout::kSize>;
    struct Card {
        Block block{};
        int32_t result = 0;      // a negative result ends the chain
        bool nullBlock = false;  // answers without a block: ends the chain as well
    };
    struct Mark {
        int32_t result = 0;
        KVOPortMark mark{};
    };

    // A card of the port at `absolutePort` with its receiver index; further fields with `set`.
    static Card card(int32_t absolutePort, int32_t receiver)
    {
        Card made;
        set(made.block, KVORcvCardLayout::kAbsolutePortIndex, absolutePort);
        set(made.block, KVORcvCardLayout::kReceiverIndex, receiver);
        return made;
    }
    template <class T>
    static void set(Block& block, std::size_t offset, T value)
    {
        std::memcpy(block.data() + offset, &value, sizeof(value));
    }

    // --- the script; set it before the capture runs, or under lock() ---
    // Results of KVOGetDeviceCounts, one per call; the last one repeats.
    std::deque<int32_t> deviceCounts{1};
    int32_t portCount = 0;
    std::vector<std::vector<Card>> chains;  // by port index
    std::map<int32_t, Mark> marks;          // by absolute port index; absent: result -1
    // Called at the start of every KVOReceiverDetectOneFast with its number (from 0), unlocked.
    std::function<void(int)> onDetect;

    std::unique_lock<std::mutex> lock() { return std::unique_lock(m_mutex); }
    std::vector<std::string> calls()
    {
        std::lock_guard guard(m_mutex);
        return m_calls;
    }
    void clearCalls()
    {
        std::lock_guard guard(m_mutex);
        m_calls.clear();
    }
    // Waits until `count` port-count queries were made (each cycle makes at least one).
    bool waitForPortCountQueries(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock guard(m_mutex);
        return m_changed.wait_for(guard, timeout, [&] { return m_portCountQueries >= count; });
    }
    // The library's own block: every answer is written into it, as the library reuses its memory.
    const Block& libraryBlock() const { return m_block; }

    int32_t KVOSetIsUseLoopbackIP(int32_t use) override { return note("KVOSetIsUseLoopbackIP(" + str(use) + ")", 0); }
    int32_t KVOSearchAllDeviceWithObject(int32_t kind) override
    {
        return note("KVOSearchAllDeviceWithObject(" + str(kind) + ")", 0);
    }
    int32_t KVOGetDeviceCounts() override
    {
        std::lock_guard guard(m_mutex);
        const int32_t count = deviceCounts.front();
        if (deviceCounts.size() > 1) {
            deviceCounts.pop_front();
        }
        m_calls.push_back("KVOGetDeviceCounts()");
        return count;
    }
    int32_t KVOProcessorVDetectBoardCountInfo(int32_t device) override
    {
        return note("KVOProcessorVDetectBoardCountInfo(" + str(device) + ")", 0);
    }
    int32_t KVOProcessorVDetectAllOutputPortInfo(int32_t device) override
    {
        return note("KVOProcessorVDetectAllOutputPortInfo(" + str(device) + ")", 0);
    }
    int32_t KVOProcessorVGetPortCount(int32_t device, int32_t kind) override
    {
        std::lock_guard guard(m_mutex);
        m_calls.push_back("KVOProcessorVGetPortCount(" + str(device) + "," + str(kind) + ")");
        ++m_portCountQueries;
        m_changed.notify_all();
        return portCount;
    }
    int32_t KVOReceiverDetectOneFast(int32_t device, int32_t port, int32_t receiver, const uint8_t** cardInfo) override
    {
        std::function<void(int)> hook;
        int number = 0;
        {
            std::lock_guard guard(m_mutex);
            hook = onDetect;
            number = m_detectCalls++;
        }
        if (hook) {
            hook(number);
        }
        std::lock_guard guard(m_mutex);
        m_calls.push_back("KVOReceiverDetectOneFast(" + str(device) + "," + str(port) + "," + str(receiver) + ")");
        if (port < 0 || static_cast<std::size_t>(port) >= chains.size() || receiver < 0 ||
            static_cast<std::size_t>(receiver) >= chains[port].size()) {
            return -1;
        }
        const Card& card = chains[port][receiver];
        m_block = card.block;
        *cardInfo = card.nullBlock ? nullptr : m_block.data();
        return card.result;
    }
    int32_t KVOProcessorVGetPortMarkByAbsPortIndex(int32_t device, int32_t absolutePort, KVOPortMark& mark) override
    {
        std::lock_guard guard(m_mutex);
        m_calls.push_back("KVOProcessorVGetPortMarkByAbsPortIndex(" + str(device) + "," + str(absolutePort) + ")");
        const auto found = marks.find(absolutePort);
        if (found == marks.end()) {
            return -1;
        }
        if (found->second.result >= 0) {
            mark = found->second.mark;
        }
        return found->second.result;
    }

private:
    static std::string str(int32_t value) { return std::to_string(value); }
    int32_t note(std::string call, int32_t result)
    {
        std::lock_guard guard(m_mutex);
        m_calls.push_back(std::move(call));
        return result;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    int m_detectCalls = 0;
    int m_portCountQueries = 0;
    Block m_block{};
};
