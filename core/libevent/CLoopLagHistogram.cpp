/*
 * Counts delays in log-linear buckets and answers percentiles from the counters alone. bucketOf
 * and upperBoundOf must stay counterparts, because percentile turns the bucket where its upward
 * walk stops back into a delay. Nothing here locks, so a shared instance needs its owner's lock.
 */
#include "core/libevent/CLoopLagHistogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

std::size_t CLoopLagHistogram::bucketOf(uint64_t value)
{
    // Values with the same top six bits share a bucket: index = 32 * shift + (value >> shift).
    const int width = std::bit_width(value);
    const int shift = std::clamp(width - 6, 0, kMaxShift);
    // 100 has 7 bits: shift 1, index 32 + 50 = 82, and upperBoundOf(82) answers 101.
    return std::size_t(kSubBuckets) * std::size_t(shift) + std::size_t(value >> shift);
}

uint64_t CLoopLagHistogram::upperBoundOf(std::size_t bucket)
{
    if (bucket < 2 * kSubBuckets) {
        return bucket;
    }
    const std::size_t shift = bucket / kSubBuckets - 1;
    const uint64_t top = bucket - kSubBuckets * shift;
    return ((top + 1) << shift) - 1;
}

void CLoopLagHistogram::add(int64_t microseconds)
{
    // A timer that fires early counts as 0; the cap keeps the index inside the array.
    const uint64_t value = std::min<uint64_t>(uint64_t(std::max<int64_t>(microseconds, 0)), (uint64_t(1) << 45) - 1);
    ++m_buckets[bucketOf(value)];
    ++m_count;
    m_max = std::max<int64_t>(m_max, int64_t(value));
}

void CLoopLagHistogram::clear()
{
    m_buckets.fill(0);
    m_count = 0;
    m_max = 0;
}

int64_t CLoopLagHistogram::percentile(double fraction) const
{
    if (m_count == 0) {
        return 0;
    }
    // The 1e-9 absorbs rounding: 0.07 * 100 comes out just above 7 and would otherwise become rank
    // 8.
    const auto rank =
        std::max<uint64_t>(1, uint64_t(std::ceil(std::clamp(fraction, 0.0, 1.0) * double(m_count) - 1e-9)));
    uint64_t seen = 0;
    for (std::size_t bucket = 0; bucket < m_buckets.size(); ++bucket) {
        seen += m_buckets[bucket];
        if (seen >= rank) {
            return std::min<int64_t>(int64_t(upperBoundOf(bucket)), m_max);
        }
    }
    return m_max;
}
