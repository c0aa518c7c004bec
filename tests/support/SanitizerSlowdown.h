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

}  // namespace sanitizer
