#pragma once

#include <chrono>

// A sanitizer build runs the program several times slower (ThreadSanitizer five to fifteen times,
// AddressSanitizer two to three), the more so beside the other test programs. The bounds of waits
// that only a failing test reaches are stretched by this factor there; what the tests assert stays.
namespace sanitizer {

#if defined(__SANITIZE_THREAD__)
inline constexpr int kSlowdown = 5;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kSlowdown = 2;
#else
inline constexpr int kSlowdown = 1;
#endif

template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> stretched(std::chrono::duration<Rep, Period> bound)
{
    return bound * kSlowdown;
}

// Memory a sanitizer build holds beyond the program's own: shadow memory for every byte touched,
// and (AddressSanitizer) freed blocks kept in quarantine before they are reused. A bound on a rise of
// the service's memory is multiplied by this factor there.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kMemoryFactor = 8;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kMemoryFactor = 4;
#else
inline constexpr int kMemoryFactor = 1;
#endif

template <class Bytes>
constexpr Bytes stretchedMemory(Bytes bound)
{
    return bound * kMemoryFactor;
}

}  // namespace sanitizer
