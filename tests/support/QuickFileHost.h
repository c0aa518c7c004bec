#pragma once
// A host's side of the quick-file commands in the whole-program tests: the record of a read, CRC
// check or write, the quick-file state of answer 0x008d, a read answer taken in and checked
// packet by packet, and a host that takes its answer slowly on a thread of its own.
#include "support/LittleEndianBytes.h"
#include "support/NetportScreenRoad.h"
#include "support/PushFrames.h"
#include "support/SanitizerSlowdown.h"
#include "support/ServiceProcess.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quickfilehost {

using Bytes = std::vector<uint8_t>;
using lebytes::le;

// A read answer: a 40-byte head ([0] file type, [1-15] feature, [24-27] file size, [28-31] start,
// [32-35] length, [36-39] CRC-32 of the range), then the range.
inline constexpr std::size_t kHead = 40;
// Packets of command 0x00FB: a 26-byte header ([3-4] packet length, [8-11] total = data length +
// 26 x count, [12-13] count, [14-15] index, [16-17] the request's sequence number), then at most
// 1400 bytes of the answer.
inline constexpr std::size_t kPacketHeader = 26;
inline constexpr std::size_t kChunk = 1400;

// The 32-byte quick-file record of screen `screen`: start at 24, length at 28, then `third` (the
// file size of a write) at 32 and the data.
inline Bytes record(uint8_t screen, uint32_t start, uint32_t length, uint32_t third = 0, const Bytes& data = {})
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
inline Bytes quickFileState(HostConnection& host, uint8_t screen)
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
    const Bytes answer = netportroad::receiveFrame(host);
    return answer.size() >= 8 + 39 ? Bytes(answer.begin() + 8, answer.end()) : Bytes{};
}

// Waits until the screen's quick file exists with `size` bytes and nothing uses it.
inline bool waitForFile(HostConnection& host, uint8_t screen, uint32_t size)
{
    const auto deadline = std::chrono::steady_clock::now() + sanitizer::stretched(std::chrono::seconds(60));
    for (;;) {
        const Bytes state = quickFileState(host, screen);
        if (state.size() >= 39 && state[32] == 1 && state[33] == 0 && le(state, 35, 4) == size) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

struct SReadResult {
    bool refused = false;
    uint16_t refusalStatus = 0;
    Bytes answer;  // the answer's data, packets joined
    std::string fault;
};

// The answer in `stream`, the bytes of its packets as they arrived: every packet in order with the
// count and total of the whole answer.
inline SReadResult parseAnswer(const Bytes& stream, uint16_t sn)
{
    SReadResult result;
    if (stream.size() < kPacketHeader) {
        result.fault = "no answer";
        return result;
    }
    const std::size_t total = le(stream, 8, 4);
    if (stream.size() != total) {
        result.fault = "the answer stopped after " + std::to_string(stream.size()) + " of " + std::to_string(total);
        return result;
    }
    const std::size_t count = le(stream, 12, 2);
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

// A heartbeat and the service's reply to it.
inline const Bytes kHeartbeat{0x99, 0x99, 0x00, 0x08, 0x01, 0x02, 0x03, 0x04};
inline const Bytes kHeartbeatReply{0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};

// Sends a heartbeat on `host` each second from a thread of its own while it lives, as hosts do: the
// idle rule counts what the host sends, and the beats must not wait for the thread that takes the
// answer, which a large answer can hold up for seconds at a time (a sanitizer on a loaded machine).
class HeartbeatSender {
public:
    explicit HeartbeatSender(HostConnection& host) : m_thread([this, &host] { beat(host); }) {}
    ~HeartbeatSender()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    HeartbeatSender(const HeartbeatSender&) = delete;
    HeartbeatSender& operator=(const HeartbeatSender&) = delete;

private:
    void beat(HostConnection& host)
    {
        using namespace std::chrono_literals;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, 1s, [this] { return m_stop; })) {
            lock.unlock();
            const bool sent = host.send(kHeartbeat);
            lock.lock();
            if (!sent) {
                return;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;  // last: it starts once the rest is there
};

// Reads one whole answer, or the 0x00EF refusal, as a host that keeps its connection alive while
// it waits: a heartbeat each second from a thread of its own (the replies skipped), until the
// answer is whole, `giveUp()` holds after a quiet second, or nothing came for a failing test's
// bound. `pace`: at most that many bytes taken per 16 ms (0: as fast as they come).
template <class GiveUp>
SReadResult readAnswerAlive(HostConnection& host, uint16_t sn, GiveUp giveUp, std::size_t pace = 0)
{
    using namespace std::chrono_literals;
    const HeartbeatSender heartbeats(host);
    Bytes stream;
    std::size_t takenSincePause = 0;
    auto lastByte = std::chrono::steady_clock::now();
    for (;;) {
        if (host.silentFor(1s)) {
            if (giveUp() || std::chrono::steady_clock::now() - lastByte > sanitizer::stretched(60s)) {
                break;
            }
            continue;
        }
        // Frames come whole: a packet or refusal gives its length at [3-4], a reply is 8 bytes.
        Bytes frame = host.receive(5, sanitizer::stretched(60s));
        if (frame.size() != 5) {
            break;
        }
        const std::size_t length = frame[0] == 0x99 ? kHeartbeatReply.size() : le(frame, 3, 2);
        const Bytes rest = host.receive(length - std::min<std::size_t>(length, 5), sanitizer::stretched(60s));
        frame.insert(frame.end(), rest.begin(), rest.end());
        lastByte = std::chrono::steady_clock::now();
        if (frame == kHeartbeatReply) {
            continue;
        }
        if (stream.empty() && le(frame, 0, 2) == 0x00EF) {
            SReadResult refusal;
            refusal.refused = true;
            refusal.refusalStatus = frame.size() >= 22 ? static_cast<uint16_t>(le(frame, 20, 2)) : 0;
            if (frame.size() < 13 || le(frame, 8, 2) != sn || le(frame, 10, 2) != 0x0008 || frame[12] != 0x04) {
                refusal.fault = "a refusal of another request";
            }
            return refusal;
        }
        stream.insert(stream.end(), frame.begin(), frame.end());
        if (stream.size() >= kPacketHeader && stream.size() >= le(stream, 8, 4)) {
            break;
        }
        takenSincePause += frame.size();
        if (pace != 0 && takenSincePause >= pace) {
            std::this_thread::sleep_for(16ms);
            takenSincePause = 0;
        }
    }
    return parseAnswer(stream, sn);
}

// Reads one whole answer, or the 0x00EF refusal as the first bytes, as a host does: a heartbeat
// each second, so that the service does not close it as silent while the answer takes long (a
// loaded machine, a sanitizer). `pace`: bytes per 16 ms (0: as fast as they come).
inline SReadResult readAnswer(HostConnection& host, uint16_t sn, std::size_t pace = 0)
{
    return readAnswerAlive(
        host, sn, [] { return false; }, pace);
}

// A host that takes a read answer at a pace of its own, on a thread of its own, until it is told to
// hurry. Its receive buffer is fixed (the kernel never grows it), so that what the service has sent
// and the host not yet taken is bounded by that buffer, the service's send buffer and its output.
class PacedReader {
public:
    PacedReader(uint16_t port, int receiveBuffer)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        if (m_fd >= 0 && (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0 ||
                          ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
                          ::connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~PacedReader()
    {
        finish();
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    PacedReader(const PacedReader&) = delete;
    PacedReader& operator=(const PacedReader&) = delete;

    // A blocking socket: the request goes whole or not at all.
    bool send(const Bytes& bytes)
    {
        return m_fd >= 0 && ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    // Takes `chunk` bytes every `period` until the answer is whole, the service closes, nothing
    // comes for a minute or hurry() is called; then the rest as fast as it comes.
    void start(std::size_t chunk, std::chrono::milliseconds period)
    {
        m_thread = std::thread([this, chunk, period] {
            take(chunk, period);
            m_done = true;
        });
    }
    void hurry() { m_hurry = true; }
    // Bytes of the answer taken so far.
    std::size_t taken() const { return m_taken; }
    // The answer's total from its first packet, 0 before it.
    std::size_t total() const { return m_total; }
    // The taking has ended: the answer is whole, or the service closed or fell silent.
    bool done() const { return m_done; }
    // Waits for the taking to end: the bytes taken.
    Bytes finish()
    {
        m_hurry = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_stream;
    }

private:
    void take(std::size_t chunk, std::chrono::milliseconds period)
    {
        using namespace std::chrono_literals;
        std::size_t wanted = chunk;
        while (m_fd >= 0) {
            const std::size_t total = m_total;
            if (total != 0 && m_stream.size() >= total) {
                return;
            }
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, int(sanitizer::stretched(60000ms).count())) <= 0) {
                return;
            }
            // The first packet's header first: it names the answer's total.
            const std::size_t room = (total != 0 ? total : kPacketHeader) - m_stream.size();
            uint8_t buffer[16384];
            const ssize_t n = ::recv(m_fd, buffer, std::min({sizeof buffer, room, m_hurry ? room : wanted}), 0);
            if (n <= 0) {
                return;
            }
            m_stream.insert(m_stream.end(), buffer, buffer + n);
            if (total == 0 && m_stream.size() >= kPacketHeader) {
                m_total = le(m_stream, 8, 4);
            }
            m_taken = m_stream.size();
            wanted -= std::min(wanted, std::size_t(n));
            if (wanted == 0) {
                wanted = chunk;
                if (!m_hurry) {
                    std::this_thread::sleep_for(period);
                }
            }
        }
    }

    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_hurry{false};
    std::atomic<std::size_t> m_taken{0};
    std::atomic<std::size_t> m_total{0};
    std::atomic<bool> m_done{false};
    Bytes m_stream;  // the reading thread's until it ends
};

}  // namespace quickfilehost
