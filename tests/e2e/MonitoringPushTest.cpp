// The device-state sampler in the whole program: it reads the kernel's memory figures (here a /proc
// fixture under VORA_SYS_ROOT) each second, and a change beyond its margin reaches a subscribed host
// as a 0x0089 push at once, long before the forced push of every 15 s.
#include "support/LittleEndianBytes.h"
#include "support/PushFrames.h"
#include "support/ScopedSysRoot.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

constexpr uint64_t kGiBInKb = 1024 * 1024;
constexpr std::size_t kMemUsedAt = 68;  // hundredths of a GiB, in the answer 0x0089

// The memory figures of /proc/meminfo, replaced whole so that the sampler never reads half a file.
void writeMemInfo(const std::filesystem::path& sysRoot, uint64_t totalKb, uint64_t availableKb)
{
    const std::filesystem::path file = sysRoot / "proc" / "meminfo";
    std::filesystem::create_directories(file.parent_path());
    const std::filesystem::path next = file.string() + ".next";
    std::ofstream(next) << "MemTotal:       " << totalKb << " kB\nMemFree:        " << availableKb
                        << " kB\nMemAvailable:   " << availableKb << " kB\n";
    std::filesystem::rename(next, file);
}

// The memory used that the next 0x0089 push within `within` carries; none when none comes.
std::optional<uint16_t> nextMemUsed(HostConnection& host, std::chrono::steady_clock::time_point until)
{
    while (std::chrono::steady_clock::now() < until) {
        const std::vector<pushframes::Packet> batch = pushframes::readBatch(host);
        Bytes data;
        for (const auto& packet : batch) {
            data.insert(data.end(), packet.data.begin(), packet.data.end());
        }
        const Bytes answer = pushframes::answerIn(data, 0x0089);
        if (answer.size() > kMemUsedAt + 1) {
            return static_cast<uint16_t>(lebytes::le(answer, kMemUsedAt, 2));
        }
    }
    return std::nullopt;
}
}  // namespace

TEST(MonitoringPush, AMemoryChangeBeyondTheMarginIsPushedAtOnce)
{
    ScopedSysRoot sys;
    writeMemInfo(sys.path(), 4 * kGiBInKb, 3 * kGiBInKb);  // 1 GiB used: 100
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    HostConnection host(port);
    ASSERT_TRUE(pushframes::subscribe(host, 2, 0x01)) << service.output();

    // The first push with the fixture's figure: the sampler's first change, or the forced push.
    std::optional<uint16_t> used;
    const auto firstUntil = std::chrono::steady_clock::now() + 40s;
    while (used != 100 && std::chrono::steady_clock::now() < firstUntil) {
        used = nextMemUsed(host, firstUntil);
    }
    ASSERT_EQ(used, 100) << service.output();

    // Right after a push the forced one is 15 s away: a push within 10 s is the margin's.
    const auto changed = std::chrono::steady_clock::now();
    writeMemInfo(sys.path(), 4 * kGiBInKb, 2 * kGiBInKb);  // 2 GiB used: 200
    const auto until = changed + 10s;
    do {
        used = nextMemUsed(host, until);
    } while (used.has_value() && used != 200);
    EXPECT_EQ(used, 200) << service.output();
    EXPECT_EQ(service.stop(), 0) << service.output();
}
