#pragma once

// The memory a service process holds and has held at most, for whole-program tests of the device's
// bound on what one command may cost and of the memory it gets back.

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace peakmemory {

// A "Vm...:" line of the process's status file, in bytes; 0 when it cannot be read.
inline std::uint64_t statusBytes(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stoull(line.substr(field.size())) * 1024;
        }
    }
    return 0;
}

// The most memory the process has held (VmHWM) since it started or since the last resetPeak.
inline std::uint64_t peakResidentBytes(pid_t pid)
{
    return statusBytes(pid, "VmHWM:");
}

// The memory the process holds now (VmRSS).
inline std::uint64_t residentBytes(pid_t pid)
{
    return statusBytes(pid, "VmRSS:");
}

// Sets the process's peak back to what it holds now, so that the next peak shows what the work in
// between cost instead of hiding under an earlier, higher one. Returns the resident bytes at the
// reset; 0 when the kernel refused it.
inline std::uint64_t resetPeak(pid_t pid)
{
    std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
    out << "5\n";
    out.flush();
    return out ? peakResidentBytes(pid) : 0;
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
