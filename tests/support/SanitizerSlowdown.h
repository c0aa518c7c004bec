#pragma once

#include <chrono>
#include <cstdlib>
#include <string>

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

// A time a test asserts while other hosts keep the service's threads busy: an answer there waits its
// turn behind a command of each of them, and pays the sanitizer's cost for every command ahead, on
// a machine that the sanitized test programs beside it load more too. A host's small query beside
// ten hosts filling the answers' total took at worst 20 ms in the plain build at a load of 10 to
// 22 on 8 cores, 20 to 400 ms with AddressSanitizer at 10 to 23, and 250 to 400 ms at 12 to 560 ms
// at 30 with ThreadSanitizer (most queries 40 to 250 ms there). The bound of such a time is
// multiplied by this factor there; the plain build keeps the bound as it is promised.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kBusySlowdown = 20;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kBusySlowdown = 10;
#else
inline constexpr int kBusySlowdown = 1;
#endif

template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> stretchedBusy(std::chrono::duration<Rep, Period> bound)
{
    return bound * kBusySlowdown;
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

// A sanitized child process keeps freed memory that the plain program gives back: AddressSanitizer
// holds freed blocks in its quarantine (256 MiB by default) to catch late uses, and both return free
// pages to the system only now and then. A test that watches a child's memory come back starts it
// with these options (in the variable named, added to what it holds already): a small quarantine and
// free pages returned within a tenth of a second. Empty in a plain build.
#if defined(__SANITIZE_THREAD__)
inline constexpr const char* kOptionsVariable = "TSAN_OPTIONS";
inline constexpr const char* kMemoryReturned = "allocator_release_to_os_interval_ms=100";
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr const char* kOptionsVariable = "ASAN_OPTIONS";
inline constexpr const char* kMemoryReturned =
    "quarantine_size_mb=16:thread_local_quarantine_size_kb=256:allocator_release_to_os_interval_ms=100";
#else
inline constexpr const char* kOptionsVariable = "";
inline constexpr const char* kMemoryReturned = "";
#endif

// ThreadSanitizer's allocator keeps the pages of small freed blocks (a program's many small records,
// freed out of order) with their shadow, whatever its options say: a service that held 350 to 600 MB
// more for a quarter of a million held packets still held 290 to 590 MB of it minutes after they
// were freed. A test that watches such memory come back cannot see it there; it still checks the
// rise.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kSmallBlocksReturned = false;
#else
inline constexpr bool kSmallBlocksReturned = true;
#endif

// Freed memory a child started with withMemoryReturned() still holds by design: AddressSanitizer's
// quarantine, 16 MiB shared and 256 KiB for each thread (34 MiB for the service's some 70 threads).
// A bound on memory that comes back allows it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr unsigned long long kQuarantineBytes = 48ull << 20;
#else
inline constexpr unsigned long long kQuarantineBytes = 0;
#endif

// The value to give kOptionsVariable: what it holds now, then kMemoryReturned.
inline std::string withMemoryReturned()
{
    const char* previous = *kOptionsVariable != '\0' ? std::getenv(kOptionsVariable) : nullptr;
    if (previous == nullptr || *previous == '\0') {
        return kMemoryReturned;
    }
    return std::string(previous) + ":" + kMemoryReturned;
}

// UndefinedBehaviorSanitizer checks the object type of a virtual call (when its cache of types
// misses) by reading the object through a pipe it opens for the purpose. A program with no
// descriptor left cannot open one: the check then reports the call as one on an object of the wrong
// type ("invalid vptr", "memory cannot be printed") and stops the program, whatever the call, and no
// suppression helps (they are not read then either). A test that holds the service at its
// descriptor limit for seconds cannot run where this check is built in (`--sanitize` builds it with
// AddressSanitizer); it runs in the plain and the ThreadSanitizer builds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kTypeCheckNeedsDescriptors = true;
#else
inline constexpr bool kTypeCheckNeedsDescriptors = false;
#endif

}  // namespace sanitizer
