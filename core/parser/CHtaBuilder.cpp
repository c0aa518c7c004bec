#include "core/parser/CHtaBuilder.h"

#include "core/vprotocal/hta_frame/CHostFrameHeader.h"

#include <netinet/in.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <tuple>
#include <vector>

namespace {
using H = CHostFrameHeader;

constexpr std::size_t kSubHeaderLengthOffset = 0;
constexpr std::size_t kSubHeaderTotalOffset = 4;
constexpr std::size_t kSubHeaderCountOffset = 8;
constexpr std::size_t kSubHeaderIndexOffset = 10;
// Shortest packet accepted with a unit bitmap (checked before the sub-header rule).
constexpr std::size_t kMinBitmapPacketLength = 50;

void assertPrintf(int line)
{
    spdlog::error("ASSERT_PRINTF: {} {}:{}", "", "core/parser/htaParser", line);
}

// The host behind a UDP sender: its address, and for a loopback sender (a
// program on this device) its port as well, so that each local program is a
// peer of its own.
uint64_t udpPeerOf(const tagSInterface& interface)
{
    sockaddr_in address{};
    std::memcpy(&address, interface.peerAddress, sizeof(address));
    const uint32_t host = ntohl(address.sin_addr.s_addr);
    const bool loopback = (host >> 24) == 127;
    return (uint64_t{host} << 16) | (loopback ? ntohs(address.sin_port) : 0u);
}
}  // namespace

CHtaBuilder* CHtaBuilder::m_pInstance = nullptr;
std::mutex CHtaBuilder::s_mutex;

CHtaBuilder::CHtaBuilder() = default;

CHtaBuilder::~CHtaBuilder() = default;

CHtaBuilder* CHtaBuilder::getInstance()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (m_pInstance == nullptr) {
        m_pInstance = new CHtaBuilder;
    }
    return m_pInstance;
}

void CHtaBuilder::releaseInstance()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    delete m_pInstance;
    m_pInstance = nullptr;
}

std::size_t CHtaBuilder::pendingSenders(bool udpOnly)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (m_pInstance == nullptr) {
        return 0;
    }
    return udpOnly ? m_pInstance->m_udpSenders : m_pInstance->m_pending.size();
}

std::size_t CHtaBuilder::pendingBytes()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    std::size_t bytes = 0;
    if (m_pInstance != nullptr) {
        for (const auto& entry : m_pInstance->m_pending) {
            bytes += entry.second.bytes;
        }
    }
    return bytes;
}

void CHtaBuilder::dropPending(bufferevent* bev, uint64_t generation)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (m_pInstance == nullptr || bev == nullptr) {
        return;
    }
    auto& pending = m_pInstance->m_pending;
    for (auto it = pending.begin(); it != pending.end();) {
        it = it->first.bev == bev && it->first.generation == generation ? m_pInstance->erase(it) : std::next(it);
    }
}

CHtaBuilder::ESender CHtaBuilder::senderOf(const SFrameWrapper& frame)
{
    if (frame.interface.bev != nullptr) {
        return ESender::Connection;
    }
    return frame.channelType == FrameChannelType_HTA_LAN ? ESender::Udp : ESender::Line;
}

CHtaBuilder::PendingMap::iterator CHtaBuilder::erase(PendingMap::iterator entry)
{
    if (entry->second.sender == ESender::Connection) {
        m_connectionBytes -= entry->second.bytes;
    } else if (entry->second.sender == ESender::Udp) {
        --m_udpSenders;
    }
    return m_pending.erase(entry);
}

bool CHtaBuilder::SInterfaceLess::operator()(const tagSInterface& a, const tagSInterface& b) const
{
    if (a.handle != b.handle) {
        return a.handle < b.handle;
    }
    const int peer = std::memcmp(a.peerAddress, b.peerAddress, sizeof(a.peerAddress));
    if (peer != 0) {
        return peer < 0;
    }
    return std::tie(a.bev, a.generation, a.source) < std::tie(b.bev, b.generation, b.source);
}

bool CHtaBuilder::setCompleteFrame(std::shared_ptr<SFrameWrapper>& frame)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!frame) {
        return false;
    }
    updateParams(frame);
    if (!m_parsed) {
        assertPrintf(__LINE__);
        return false;
    }
    dropExpired(CBaseFrame::now());
    if (!addIncompleteSfw(frame)) {
        return false;
    }
    return reassemblePackets(frame);
}

void CHtaBuilder::updateParams(const std::shared_ptr<SFrameWrapper>& frame)
{
    m_interface = frame->interface;
    m_parsed = false;

    const std::size_t size = frame->data ? frame->bufferSize : 0;
    if (size < H::kHeaderLength) {
        assertPrintf(__LINE__);
        return;
    }
    const bool bitmap = (H::flags(*frame) & H::kFlagUnitBitmap) != 0;
    if (bitmap && size < kMinBitmapPacketLength) {
        assertPrintf(__LINE__);
        return;
    }
    const uint16_t headerLength = H::headerLength(*frame);
    if (size < headerLength + kMinBytesAfterHeader) {
        assertPrintf(__LINE__);
        return;
    }
    const uint16_t subHeaderLength = H::u16(*frame, headerLength + kSubHeaderLengthOffset);
    // The payload part must start inside the packet.
    if (static_cast<std::size_t>(headerLength) + subHeaderLength > size) {
        assertPrintf(__LINE__);
        return;
    }
    m_subHeaderLength = subHeaderLength;
    m_payloadOffset = static_cast<uint32_t>(headerLength) + subHeaderLength;
    m_total = H::u32(*frame, headerLength + kSubHeaderTotalOffset);
    m_packetCount = H::u16(*frame, headerLength + kSubHeaderCountOffset);
    m_packetIndex = H::u16(*frame, headerLength + kSubHeaderIndexOffset);
    m_parsed = true;
}

void CHtaBuilder::dropExpired(CBaseFrame::SteadyClock::time_point now)
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (now - it->second.last < kPendingTimeout) {
            ++it;
            continue;
        }
        spdlog::warn("channel:{} split command dropped: {} packets, no further packet for {} s",
                     SFrameWrapper::channelTypeToString(it->second.channel), it->second.packets.size(),
                     kPendingTimeout.count());
        it = erase(it);
    }
}

void CHtaBuilder::dropUdpSender()
{
    // The peer that holds the most commands gives one up: its longest waiting.
    std::map<uint64_t, std::pair<std::size_t, PendingMap::iterator>> peers;
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->second.sender != ESender::Udp) {
            continue;
        }
        auto& [count, oldest] = peers.try_emplace(udpPeerOf(it->first), 0, it).first->second;
        ++count;
        if (it->second.last < oldest->second.last) {
            oldest = it;
        }
    }
    const std::pair<std::size_t, PendingMap::iterator>* chosen = nullptr;
    for (const auto& [peer, held] : peers) {
        if (chosen == nullptr || held.first > chosen->first ||
            (held.first == chosen->first && held.second->second.last < chosen->second->second.last)) {
            chosen = &held;
        }
    }
    if (chosen == nullptr) {
        return;
    }
    spdlog::warn("channel:{} split command dropped: {} UDP senders have split commands pending, {} from its host",
                 SFrameWrapper::channelTypeToString(chosen->second->second.channel), kMaxPendingUdpSenders,
                 chosen->first);
    erase(chosen->second);
}

bool CHtaBuilder::addIncompleteSfw(const std::shared_ptr<SFrameWrapper>& frame)
{
    const ESender sender = senderOf(*frame);
    auto entry = m_pending.find(m_interface);
    if (entry == m_pending.end()) {
        if (sender == ESender::Udp && m_udpSenders >= kMaxPendingUdpSenders) {
            dropUdpSender();
        }
        entry = m_pending.emplace(m_interface, SPending{}).first;
        entry->second.sender = sender;
        if (sender == ESender::Udp) {
            ++m_udpSenders;
        }
    }
    SPending& pending = entry->second;
    PacketList& packets = pending.packets;
    if (!packets.empty()) {
        const SFrameWrapper& last = *packets.back();
        // A packet of another command starts over.
        for (std::size_t i = 0; i < 3; ++i) {
            if (H::u8(last, i) != H::u8(*frame, i)) {
                packets.clear();
                break;
            }
        }
        // So does a packet out of sequence.
        if (!packets.empty() && m_packetIndex != packets.size()) {
            packets.clear();
        }
        if (packets.empty()) {
            if (sender == ESender::Connection) {
                m_connectionBytes -= pending.bytes;
            }
            pending.bytes = 0;
        }
    }
    if (pending.bytes + frame->bufferSize > kMaxPendingBytes) {
        spdlog::error("channel:{} split command dropped: more than {} bytes pending",
                      SFrameWrapper::channelTypeToString(frame->channelType), kMaxPendingBytes);
        erase(entry);
        return false;
    }
    if (sender == ESender::Connection && m_connectionBytes + frame->bufferSize > kMaxConnectionBytes) {
        spdlog::error("channel:{} split command dropped: host connections hold {} bytes of split commands",
                      SFrameWrapper::channelTypeToString(frame->channelType), m_connectionBytes);
        erase(entry);
        return false;
    }
    packets.push_back(frame);
    pending.bytes += frame->bufferSize;
    if (sender == ESender::Connection) {
        m_connectionBytes += frame->bufferSize;
    }
    pending.channel = frame->channelType;
    pending.last = CBaseFrame::now();
    return true;
}

bool CHtaBuilder::reassemblePackets(std::shared_ptr<SFrameWrapper>& frame)
{
    auto entry = m_pending.find(m_interface);
    if (entry == m_pending.end()) {
        return false;
    }
    const PacketList& packets = entry->second.packets;
    if (packets.size() != m_packetCount) {
        return false;
    }
    const std::string channel = SFrameWrapper::channelTypeToString(frame->channelType);

    uint32_t sum = 0;
    for (const auto& packet : packets) {
        sum += static_cast<uint32_t>(packet->bufferSize);
    }
    if (sum != m_total) {
        erase(entry);
        spdlog::error("channel:{} data length mismatch", channel);
        return false;
    }
    const uint32_t joinedLength =
        m_total - static_cast<uint32_t>(m_packetCount - 1) * m_payloadOffset - m_subHeaderLength;
    if (joinedLength > kMaxJoinedLength) {
        erase(entry);
        spdlog::error("channel:{} data over buffer", channel);
        return false;
    }
    // Every packet is cut at the payload offset of the last one; a packet
    // shorter than that, or parts that do not add up to the joined length,
    // cannot be joined without reading outside a packet.
    const uint32_t headerLength = m_payloadOffset - m_subHeaderLength;
    std::size_t parts = headerLength;
    bool fits = joinedLength >= headerLength;
    for (const auto& packet : packets) {
        if (packet->bufferSize < m_payloadOffset) {
            fits = false;
            break;
        }
        parts += packet->bufferSize - m_payloadOffset;
    }
    if (!fits || parts != joinedLength) {
        erase(entry);
        spdlog::error("channel:{} data length mismatch", channel);
        return false;
    }

    std::vector<uint8_t> joined(joinedLength);
    std::memcpy(joined.data(), frame->data.get(), headerLength);
    std::size_t at = headerLength;
    for (const auto& packet : packets) {
        const std::size_t length = packet->bufferSize - m_payloadOffset;
        if (length != 0) {
            std::memcpy(joined.data() + at, packet->data.get() + m_payloadOffset, length);
        }
        at += length;
    }
    erase(entry);

    joined[H::kOffsetFlags] &= static_cast<uint8_t>(~H::kFlagMultiPacket);
    H::putU16(joined.data() + H::kOffsetLength, static_cast<uint16_t>(joinedLength));
    frame->setData(joined.data(), joined.size());
    return true;
}
