#pragma once

// The memory a service process has held at most, for whole-program tests of the device's bound on
// what one command may cost.

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace peakmemory {

// The most memory the process has held, from its status file (VmHWM); 0 when it cannot be read.
inline std::uint64_t peakResidentBytes(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

// The device's bound for one command. A sanitizer's shadow multiplies a process's memory (up to
// eight times under ThreadSanitizer), so a sanitizer build holds the service to eight times the
// bound: still far below what the faults it guards against took.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr std::uint64_t kMemoryBound = 8 * (64ull << 20);
#else
inline constexpr std::uint64_t kMemoryBound = 64ull << 20;
#endif

}  // namespace peakmemory
