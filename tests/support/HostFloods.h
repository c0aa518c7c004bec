#pragma once

// What the floods of hosts against the whole program share (the road tests and the benchmarks):
// the large answer they ask for, reading frames whole, room for many sockets, and waiting until the
// answers the service was given to make sit in its memory.

#include "sim/CChassis.h"
#include "support/LittleEndianBytes.h"
#include "support/NetworkHost.h"
#include "support/PeakMemory.h"
#include "support/QueryFrame.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace hostfloods {

using Bytes = std::vector<uint8_t>;

// The text-logo settings of every input port of the chassis (0x0001 asking for 0x0005, flags bit
// 6): one large answer in packets of command 0x00F9, about 20 KB for the demo chassis.
inline Bytes logoQuery(const CChassis& chassis, uint16_t sn)
{
    Bytes cards = {static_cast<uint8_t>(chassis.slots.size()), 0, 0, 0};
    for (const auto& [slot, card] : chassis.slots) {
        cards.insert(cards.end(), {uint8_t(slot), uint8_t(slot >> 8), card.boardType, 0});
    }
    Bytes query = queryFrameCarrying(0x0005, sn, cards);
    query[9] = 0x40;  // the large answer, in answer packets
    return query;
}

// One frame as it arrives: its length at [3-4]. Empty when the connection ends or stays silent.
inline Bytes readFrame(int fd)
{
    Bytes frame = networkhost::receiveAll(fd, 5);
    if (frame.size() != 5 || lebytes::le(frame, 3, 2) < 5) {
        return {};
    }
    const Bytes rest = networkhost::receiveAll(fd, lebytes::le(frame, 3, 2) - 5);
    frame.insert(frame.end(), rest.begin(), rest.end());
    return frame;
}

// Room for `descriptors` open files in this process: a flood's hosts are sockets of its own.
inline void allowDescriptors(rlim_t descriptors)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < descriptors) {
        limit.rlim_cur = std::min(descriptors, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Waits (at most `bound`) until the service's resident size has grown by at least `growth` over
// `idle` and then holds still (four looks 300 ms apart within 512 KiB of each other): the answers
// it was given to make wait in its memory, and it makes no more. The growth reached.
inline uint64_t waitForResidentGrowth(pid_t pid, uint64_t idle, uint64_t growth, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::vector<uint64_t> looks;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        looks.push_back(peakmemory::residentBytes(pid));
        const auto [low, high] = std::minmax_element(looks.end() - std::min<std::size_t>(looks.size(), 4), looks.end());
        const bool still = looks.size() >= 4 && *high - *low < (512u << 10);
        if ((looks.back() >= idle + growth && still) || std::chrono::steady_clock::now() > deadline) {
            return looks.back() > idle ? looks.back() - idle : 0;
        }
    }
}

// The service's resident memory once it has held still (four looks 300 ms apart within 512 KiB),
// or as it is at `bound`: a sanitized service gives back what it freed only over a second or two,
// which would hide a growth measured from before.
inline uint64_t settledResidentBytes(pid_t pid, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::vector<uint64_t> looks;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        looks.push_back(peakmemory::residentBytes(pid));
        const auto [low, high] = std::minmax_element(looks.end() - std::min<std::size_t>(looks.size(), 4), looks.end());
        if ((looks.size() >= 4 && *high - *low < (512u << 10)) || std::chrono::steady_clock::now() > deadline) {
            return looks.back();
        }
    }
}

// Gives the private network's loopback the address of the reading host, 10.77.0.30, and those of
// the never-reading hosts, 10.77.0.40 on, one for each place of `deaf`. Call it only inside
// runInPrivateNetwork. The reason when an address cannot be made.
inline std::string addReaderAndDeafHosts(in_addr_t& reader, std::vector<in_addr_t>& deaf)
{
    std::string skipped = networkhost::addNetworkAddress(reader, 30);
    for (unsigned i = 0; i < deaf.size() && skipped.empty(); ++i) {
        skipped = networkhost::addNetworkAddress(deaf[i], 40 + i);
    }
    return skipped;
}

}  // namespace hostfloods
