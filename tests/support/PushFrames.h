#pragma once

// The host side of pushed state: the subscription command 0x0082 and the
// upload packets (0x00F8) in which the service pushes answers.
#include "support/ServiceProcess.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pushframes {
using Bytes = std::vector<uint8_t>;

inline uint16_t u16(const Bytes& b, std::size_t at)
{
    return uint16_t(b[at] | (b[at + 1] << 8));
}

// A host command frame addressed to every unit.
inline Bytes hostFrame(uint16_t cmd, uint8_t sub, uint16_t sn, const Bytes& payload, uint8_t flags = 0)
{
    Bytes bytes(16 + payload.size(), 0);
    std::copy(payload.begin(), payload.end(), bytes.begin() + 16);
    bytes[0] = uint8_t(cmd);
    bytes[1] = uint8_t(cmd >> 8);
    bytes[2] = sub;
    bytes[7] = 0xFF;
    bytes[8] = 0xFF;  // every unit
    bytes[9] = flags;
    bytes[12] = uint8_t(sn);
    bytes[13] = uint8_t(sn >> 8);
    bytes[3] = uint8_t(bytes.size());
    bytes[4] = uint8_t(bytes.size() >> 8);
    return bytes;
}

inline Bytes subscription(uint8_t source, uint8_t flags)
{
    return hostFrame(0x0082, 0x00, 1, {source, 0, 0, 0, flags});
}

// Sends the subscription, then a query that is answered on the same
// connection: once the answer is there, the subscription is in force. Pushes
// may come before the answer on a device that is busy: they are passed over.
inline bool subscribe(HostConnection& host, uint8_t source, uint8_t flags)
{
    if (!host.send(subscription(source, flags))) {
        return false;
    }
    Bytes query = hostFrame(0x0001, 0x00, 2, Bytes(24, 0));
    query[16 + 6] = 0xff;
    query[16 + 7] = 0x7f;  // an answer id nobody serves: the empty 8-byte answer
    if (!host.send(query)) {
        return false;
    }
    for (;;) {
        const Bytes head = host.receive(8);
        if (head.size() != 8) {
            return false;
        }
        if (u16(head, 0) == 0x00F1) {
            return true;
        }
        if (u16(head, 0) != 0x00F8 || u16(head, 3) < 32) {
            return false;
        }
        const std::size_t rest = u16(head, 3) - 8;
        if (host.receive(rest).size() != rest) {
            return false;
        }
    }
}

struct Packet {
    Bytes header;
    Bytes data;
    uint16_t updateIdx() const { return u16(header, 10); }
    bool last() const { return header[12] == 1; }
    uint16_t cmdId() const { return u16(header, 13); }
};

// One upload packet, or nothing within the bound.
inline std::optional<Packet> readPacket(HostConnection& host)
{
    Packet p;
    p.header = host.receive(32);
    if (p.header.size() != 32 || u16(p.header, 0) != 0x00F8 || u16(p.header, 3) < 32) {
        return std::nullopt;
    }
    const std::size_t rest = u16(p.header, 3) - 32;
    p.data = host.receive(rest);
    if (p.data.size() != rest) {
        return std::nullopt;
    }
    return p;
}

// The packets of one batch, up to and including its terminator.
inline std::vector<Packet> readBatch(HostConnection& host)
{
    std::vector<Packet> batch;
    while (auto p = readPacket(host)) {
        batch.push_back(*p);
        if (p->last()) {
            break;
        }
    }
    return batch;
}

// The marker and id that begin answer `answerId`.
inline Bytes answerMarker(uint16_t answerId)
{
    return Bytes{0xAB, 0xAB, 0xAB, 0xAB, static_cast<uint8_t>(answerId), static_cast<uint8_t>(answerId >> 8)};
}

// The data of the next pushed batch that holds answer `answerId`, within 30 s (the other batches,
// such as the device's own pushes each second, passed over).
inline std::optional<Bytes> batchWith(HostConnection& host, uint16_t answerId)
{
    const Bytes marker = answerMarker(answerId);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        Bytes data;
        const auto packets = readBatch(host);
        if (packets.empty()) {
            return std::nullopt;
        }
        for (const auto& packet : packets) {
            data.insert(data.end(), packet.data.begin(), packet.data.end());
        }
        if (std::search(data.begin(), data.end(), marker.begin(), marker.end()) != data.end()) {
            return data;
        }
    }
    return std::nullopt;
}

// The first answer `answerId` within `data`; empty when there is none.
inline Bytes answerIn(const Bytes& data, uint16_t answerId)
{
    const Bytes marker = answerMarker(answerId);
    const auto at = std::search(data.begin(), data.end(), marker.begin(), marker.end());
    if (at == data.end() || data.end() - at < 8) {
        return {};
    }
    const std::size_t length = u16(Bytes(at + 6, at + 8), 0);
    return Bytes(at, at + std::min<long>(static_cast<long>(length), data.end() - at));
}

// The data of the next pushed answer `answerId` within 30 s (other pushes passed over).
inline std::optional<Bytes> pushed(HostConnection& host, uint16_t answerId)
{
    const std::optional<Bytes> batch = batchWith(host, answerId);
    if (!batch) {
        return std::nullopt;
    }
    return answerIn(*batch, answerId);
}

// The pushed data of the batches up to the one that holds `last` (at most twelve batches).
inline Bytes pushesUntil(HostConnection& host, uint16_t last)
{
    Bytes all;
    const Bytes marker = answerMarker(last);
    for (int batch = 0; batch < 12; ++batch) {
        const auto packets = readBatch(host);
        if (packets.empty()) {
            break;
        }
        for (const auto& p : packets) {
            all.insert(all.end(), p.data.begin(), p.data.end());
        }
        if (std::search(all.begin(), all.end(), marker.begin(), marker.end()) != all.end()) {
            break;
        }
    }
    return all;
}

// Where answer `answerId` first begins in `data` from `from` on; -1 when it does not.
inline std::ptrdiff_t positionOf(const Bytes& data, uint16_t answerId, std::ptrdiff_t from = 0)
{
    const Bytes marker = answerMarker(answerId);
    const auto at =
        std::search(data.begin() + std::max<std::ptrdiff_t>(from, 0), data.end(), marker.begin(), marker.end());
    return at == data.end() ? -1 : at - data.begin();
}

// The device pushes its monitoring answer 0x0089 on its own whenever its state moves (and at least
// every 15 s); tests about other pushes pass over those batches.
inline bool isMonitoringPush(const Bytes& data)
{
    const Bytes marker = answerMarker(0x0089);
    return data.size() >= marker.size() && std::equal(marker.begin(), marker.end(), data.begin());
}

// Whether nothing but pushed packets that `passOver` accepts arrives within `window`.
template <typename PassOver>
bool silentBesides(HostConnection& host, std::chrono::milliseconds window, PassOver passOver)
{
    const auto deadline = std::chrono::steady_clock::now() + window;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return true;
        }
        const Bytes header = host.receive(32, left);
        if (header.empty()) {
            return true;
        }
        if (header.size() != 32 || u16(header, 0) != 0x00F8 || u16(header, 3) < 32) {
            return false;
        }
        const Bytes data = host.receive(u16(header, 3) - 32u);
        if (!data.empty() && !passOver(data)) {
            return false;
        }
    }
}

// Whether no answer arrives within `window`: a subscribed host may get any push meanwhile.
inline bool noAnswerWithin(HostConnection& host, std::chrono::milliseconds window)
{
    return silentBesides(host, window, [](const Bytes&) { return true; });
}

}  // namespace pushframes

namespace pushframes {

// The device's own pushes: its monitoring answer and the start-up records (0x0080) it pushes each
// second while it starts.
inline bool isOwnPush(const Bytes& data)
{
    const Bytes startup = answerMarker(0x0080);
    return isMonitoringPush(data) ||
           (data.size() >= startup.size() && std::equal(startup.begin(), startup.end(), data.begin()));
}

// The next batch besides the device's own pushes; `skipped` counts the batches passed over.
inline std::vector<Packet> readBatchBesidesOwnPushes(HostConnection& host, std::size_t* skipped = nullptr)
{
    for (;;) {
        std::vector<Packet> batch = readBatch(host);
        if (batch.empty() || !isOwnPush(batch.front().data)) {
            return batch;
        }
        if (skipped != nullptr) {
            ++*skipped;
        }
    }
}

// Whether nothing but the device's own pushes (and their terminators) arrives within `window`.
inline bool silentBesidesOwnPushes(HostConnection& host, std::chrono::milliseconds window)
{
    return silentBesides(host, window, isOwnPush);
}

}  // namespace pushframes
