#pragma once

#include <array>
#include <cstdint>

// Delays in microseconds, counted in buckets a thirty-second of a power of two wide: exact below
// 64 us, within about 3 % above, in a fixed 5 KB whatever the number of samples, so that a minute
// of samples costs the loop neither allocation nor sorting.
class CLoopLagHistogram {
public:
    void add(int64_t microseconds);
    void clear();

    uint64_t count() const { return m_count; }
    int64_t max() const { return m_max; }
    // The smallest recorded delay that `fraction` of the samples do not exceed, to the resolution
    // of its bucket (never above the largest sample); 0 when empty.
    int64_t percentile(double fraction) const;

private:
    static constexpr int kSubBuckets = 32;
    static constexpr int kMaxShift = 40;
    static constexpr std::size_t kBuckets = std::size_t(kSubBuckets) * kMaxShift + 2 * kSubBuckets;

    static std::size_t bucketOf(uint64_t value);
    static uint64_t upperBoundOf(std::size_t bucket);

    std::array<uint32_t, kBuckets> m_buckets{};
    uint64_t m_count = 0;
    int64_t m_max = 0;
};
