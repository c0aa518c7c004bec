#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>

// The descriptors the service may have open at once, and how its limit is made to cover them: each
// host connection allowed takes two (its socket and the watch on its end while its reading is
// paused), the files, links and watches it keeps take a fixed number (51 open when idle, with
// room for the device links, serial lines and files being read or written), and a reserve stays
// free so that the listener's next accept never fails for want of one.
namespace descriptorbudget {

inline constexpr std::size_t kPerConnection = 2;
inline constexpr std::size_t kKept = 128;
inline constexpr std::size_t kListenerReserve = 16;

// What covers `connections`: the soft limit to set (raised up to `hard` when lower) and the
// connection limit that fits under it (lowered only when `hard` is too low).
struct SPlan {
    rlim_t soft = 0;
    std::size_t connections = 0;
};

inline rlim_t needed(std::size_t connections)
{
    return static_cast<rlim_t>(kPerConnection * connections + kKept + kListenerReserve);
}

inline SPlan plan(std::size_t connections, rlim_t soft, rlim_t hard)
{
    const rlim_t wanted = needed(connections);
    if (soft == RLIM_INFINITY || soft >= wanted) {
        return {soft, connections};
    }
    if (hard == RLIM_INFINITY || hard >= wanted) {
        return {wanted, connections};
    }
    const rlim_t overhead = kKept + kListenerReserve;
    const std::size_t fit = hard > overhead ? static_cast<std::size_t>((hard - overhead) / kPerConnection) : 0;
    return {hard, std::min(connections, fit)};
}

}  // namespace descriptorbudget
