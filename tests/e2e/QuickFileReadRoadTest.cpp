// Reads of a 64 MiB quick file against the real service: one, two and four hosts read the whole
// file at once, each on its own connection, and each gets the whole answer (or a refusal before
// any byte of it) while the service's peak memory grows by at most 64 MiB per read; a host that
// reads at 4 MB/s gets its whole answer too.
#include "support/NetportScreenRoad.h"
#include "support/QuickFileHost.h"
#include "support/SanitizerSlowdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using lebytes::le;
using netportroad::Bytes;
using netportroad::createScreen;
using netportroad::receiveFrame;
using quickfilehost::kHead;
using quickfilehost::readAnswer;
using quickfilehost::record;
using quickfilehost::SReadResult;
using namespace std::chrono_literals;

constexpr uint32_t kFileSize = 64U << 20;
constexpr uint32_t kTail = 60000;  // bytes written at the end of the file
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kBoundPerRead = 8 * (64ull << 20);
#else
constexpr uint64_t kBoundPerRead = 64ull << 20;
#endif

uint64_t peakResidentBytes(pid_t pid)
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

Bytes tailData()
{
    Bytes data(kTail);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i * 13 + 1);
    }
    return data;
}

void expectWholeAnswer(const SReadResult& result, uint8_t screen)
{
    ASSERT_TRUE(result.fault.empty()) << result.fault;
    ASSERT_EQ(result.answer.size(), kFileSize + kHead);
    const Bytes& a = result.answer;
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], screen);
    EXPECT_EQ(le(a, 24, 4), kFileSize);
    EXPECT_EQ(le(a, 28, 4), 0u);
    EXPECT_EQ(le(a, 32, 4), kFileSize);
    const Bytes tail = tailData();
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), a.end() - kTail)) << "the data written at the end";
    EXPECT_EQ(std::count(a.begin() + kHead, a.end() - kTail, 0), std::ptrdiff_t(kFileSize - kTail));
}

class QuickFileReadRoad : public netportroad::DemoChassisRoad {
protected:
    // A screen with a 64 MiB quick file, zero but for its last kTail bytes; the screen's id.
    uint8_t prepare(HostConnection& host, const ServiceProcess& service)
    {
        if (!host.send(createScreen())) {
            ADD_FAILURE() << "the screen request was not sent";
            return 0;
        }
        const Bytes created = receiveFrame(host);
        if (created.size() != 36u) {
            ADD_FAILURE() << "no answer to the screen request: " << service.output();
            return 0;
        }
        const auto screen = static_cast<uint8_t>(le(created, 16, 4));
        EXPECT_TRUE(host.send(
            pushframes::hostFrame(0x0008, 0x02, 3, record(screen, kFileSize - kTail, kTail, kFileSize, tailData()))));
        // Written once the file has its size and the write has let go of it.
        if (!quickfilehost::waitForFile(host, screen, kFileSize)) {
            ADD_FAILURE() << "the quick file was not written: " << service.output();
            return 0;
        }
        return screen;
    }
};

}  // namespace

TEST_F(QuickFileReadRoad, HostsReadingAtOnceEachGetTheWholeAnswerInBoundedMemory)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    HostConnection host(port);
    const uint8_t screen = prepare(host, service);
    ASSERT_FALSE(HasFailure());

    for (const std::size_t readers : {1u, 2u, 4u}) {
        const uint64_t before = peakResidentBytes(service.pid());
        std::vector<std::unique_ptr<HostConnection>> hosts;
        for (std::size_t i = 0; i < readers; ++i) {
            hosts.push_back(std::make_unique<HostConnection>(port));
        }
        std::vector<SReadResult> results(readers);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < readers; ++i) {
            threads.emplace_back([&, i] {
                const auto sn = static_cast<uint16_t>(100 + i);
                if (hosts[i]->send(pushframes::hostFrame(0x0008, 0x04, sn, record(screen, 0, kFileSize)))) {
                    results[i] = readAnswer(*hosts[i], sn);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        const uint64_t growth = peakResidentBytes(service.pid()) - before;
        std::size_t whole = 0;
        for (std::size_t i = 0; i < readers; ++i) {
            if (results[i].refused) {
                EXPECT_TRUE(results[i].fault.empty()) << results[i].fault;
                EXPECT_EQ(results[i].refusalStatus, 13u) << "busy";
                continue;
            }
            expectWholeAnswer(results[i], screen);
            if (results[i].fault.empty() && results[i].answer.size() == kFileSize + kHead) {
                ++whole;
            }
        }
        EXPECT_GE(whole, 1u) << readers << " readers";
        EXPECT_LE(growth, readers * kBoundPerRead) << readers << " readers";
        std::printf("quick-file read: %zu readers, %zu whole answers of %u bytes, peak grew by %.1f MiB\n", readers,
                    whole, kFileSize + unsigned(kHead), double(growth) / (1 << 20));
    }
}

TEST_F(QuickFileReadRoad, AHostReadingAtFourMegabytesASecondGetsTheWholeAnswer)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    HostConnection host(port);
    const uint8_t screen = prepare(host, service);
    ASSERT_FALSE(HasFailure());

    const uint64_t before = peakResidentBytes(service.pid());
    HostConnection slow(port);
    ASSERT_TRUE(slow.send(pushframes::hostFrame(0x0008, 0x04, 200, record(screen, 0, kFileSize))));
    // 64 KiB every 16 ms: about 4 MB/s, 17 s for the answer.
    const auto start = std::chrono::steady_clock::now();
    const SReadResult result = readAnswer(slow, 200, 64 * 1024);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(result.refused);
    if (!result.fault.empty()) {
        // Why the service ended the answer is in its last lines.
        const std::string output = service.output();
        ADD_FAILURE() << "the service's last lines:\n"
                      << output.substr(output.size() - std::min<std::size_t>(output.size(), 6000));
    }
    expectWholeAnswer(result, screen);
    const uint64_t growth = peakResidentBytes(service.pid()) - before;
    EXPECT_LE(growth, kBoundPerRead);
    std::printf("quick-file read at 4 MB/s: %zu bytes in %.1f s, peak grew by %.1f MiB\n", result.answer.size(),
                seconds, double(growth) / (1 << 20));
}
