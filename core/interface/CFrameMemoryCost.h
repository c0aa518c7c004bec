#pragma once

#include "core/interface/SFrameWrapper.h"

#include <algorithm>
#include <cstddef>

// What a frame kept in memory really costs, for the bounds on what hosts make the service hold
// (commands waiting to run, packets waiting to be joined): a 20-byte frame takes far more than its
// 20 bytes, and a bound on wire bytes lets a host hold ten times what the bound says.
class CFrameMemoryCost {
public:
    // A block of `bytes` as the allocator hands it out: its size word in front, rounded up to 16
    // bytes, 32 at least.
    static constexpr std::size_t block(std::size_t bytes)
    {
        return std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t(15));
    }

    // One frame of `length` bytes: its bytes and its wrapper, which shares its block with the
    // shared pointer's counts (make_shared).
    static constexpr std::size_t frame(std::size_t length)
    {
        return block(length) + block(sizeof(SFrameWrapper) + kSharedCounts);
    }

private:
    static constexpr std::size_t kSharedCounts = 16;
};
