// Reads of a 64 MiB quick file against the real service: one, two and four hosts read the whole
// file at once, each on its own connection, and each gets the whole answer (or a refusal before
// any byte of it) while the service's peak memory grows by at most 64 MiB per read; a host that
// reads at 4 MB/s gets its whole answer too.
#include "support/NetportScreenRoad.h"
#include "support/SanitizerSlowdown.h"

#include <gtest/gtest.h>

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
using namespace std::chrono_literals;

constexpr uint32_t kFileSize = 64U << 20;
constexpr uint32_t kTail = 60000;  // bytes written at the end of the file
// A read answer: a 40-byte head ([0] file type, [1-15] feature, [24-27] file size, [28-31] start,
// [32-35] length, [36-39] CRC-32 of the range), then the range.
constexpr std::size_t kHead = 40;
// Packets of command 0x00FB: a 26-byte header ([3-4] packet length, [8-11] total = data length +
// 26 x count, [12-13] count, [14-15] index, [16-17] the request's sequence number), then at most
// 1400 bytes of the answer.
constexpr std::size_t kPacketHeader = 26;
constexpr std::size_t kChunk = 1400;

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

// The 32-byte quick-file record of screen `screen`: start at 24, length at 28, then `third` (the
// file size of a write) at 32 and the data.
Bytes record(uint8_t screen, uint32_t start, uint32_t length, uint32_t third = 0, const Bytes& data = {})
{
    Bytes p(36, 0);
    p[1] = screen;
    lebytes::put(p, 24, start, 4);
    lebytes::put(p, 28, length, 4);
    lebytes::put(p, 32, third, 4);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// Answer 0x008d of the screen's quick file: [32] exists, [33] in use, [35-38] size.
Bytes quickFileState(HostConnection& host, uint8_t screen)
{
    Bytes params(16, 0);
    params[1] = screen;  // type 0 at payload 18, the feature from 19
    Bytes query = pushframes::hostFrame(0x0001, 0x00, 9, Bytes(18, 0));
    query.insert(query.end(), params.begin(), params.end());
    query[16 + 6] = 0x8D;
    query[3] = uint8_t(query.size());
    query[4] = uint8_t(query.size() >> 8);
    if (!host.send(query)) {
        return {};
    }
    const Bytes answer = receiveFrame(host);
    return answer.size() >= 8 + 39 ? Bytes(answer.begin() + 8, answer.end()) : Bytes{};
}

struct SReadResult {
    bool refused = false;
    uint16_t refusalStatus = 0;
    Bytes answer;  // the answer's data, packets joined
    std::string fault;
};

// Reads one whole answer: every packet in order with the count and total of the whole answer, or
// the 0x00EF refusal as the first bytes. `pace`: bytes per 16 ms (0: as fast as it comes).
SReadResult readAnswer(HostConnection& host, uint16_t sn, std::size_t pace = 0)
{
    SReadResult result;
    const Bytes first = host.receive(kPacketHeader, sanitizer::stretched(60s));
    if (first.size() != kPacketHeader) {
        result.fault = "no answer";
        return result;
    }
    if (le(first, 0, 2) == 0x00EF) {
        const Bytes rest = host.receive(36 - kPacketHeader);
        result.refused = true;
        result.refusalStatus = static_cast<uint16_t>(le(first, 20, 2));
        if (le(first, 8, 2) != sn || le(first, 10, 2) != 0x0008 || first[12] != 0x04) {
            result.fault = "a refusal of another request";
        }
        return result;
    }
    const std::size_t total = le(first, 8, 4);
    Bytes stream = first;
    while (stream.size() < total) {
        const std::size_t want = pace != 0 ? std::min(pace, total - stream.size()) : total - stream.size();
        const Bytes got = host.receive(want, sanitizer::stretched(60s));
        if (got.empty()) {
            break;
        }
        stream.insert(stream.end(), got.begin(), got.end());
        if (pace != 0) {
            std::this_thread::sleep_for(16ms);
        }
    }
    if (stream.size() != total) {
        result.fault = "the answer stopped after " + std::to_string(stream.size()) + " of " + std::to_string(total);
        return result;
    }
    const std::size_t count = le(first, 12, 2);
    std::size_t at = 0;
    for (std::size_t index = 0; index < count; ++index) {
        if (at + kPacketHeader > stream.size()) {
            result.fault = "packet " + std::to_string(index) + " missing";
            return result;
        }
        const std::size_t length = le(stream, at + 3, 2);
        if (le(stream, at, 2) != 0x00FB || le(stream, at + 14, 2) != index || le(stream, at + 12, 2) != count ||
            le(stream, at + 8, 4) != total || le(stream, at + 16, 2) != sn || length > kPacketHeader + kChunk ||
            at + length > stream.size()) {
            result.fault = "packet " + std::to_string(index) + " is not the next one of the answer";
            return result;
        }
        result.answer.insert(result.answer.end(), stream.begin() + at + kPacketHeader, stream.begin() + at + length);
        at += length;
    }
    if (at != stream.size() || total != result.answer.size() + kPacketHeader * count) {
        result.fault = "the packets do not make up the total";
    }
    return result;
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
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            const Bytes state = quickFileState(host, screen);
            if (state.size() >= 39 && state[32] == 1 && state[33] == 0 && le(state, 35, 4) == kFileSize) {
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the quick file was not written: " << service.output();
                return 0;
            }
            std::this_thread::sleep_for(50ms);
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
    expectWholeAnswer(result, screen);
    const uint64_t growth = peakResidentBytes(service.pid()) - before;
    EXPECT_LE(growth, kBoundPerRead);
    std::printf("quick-file read at 4 MB/s: %zu bytes in %.1f s, peak grew by %.1f MiB\n", result.answer.size(),
                seconds, double(growth) / (1 << 20));
}
