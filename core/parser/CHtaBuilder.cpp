/*
 * Collects the packets of split host commands per sending interface and joins them once the last
 * one arrives. Under s_mutex, setCompleteFrame has updateParams decode the packet into the m_
 * fields, drops stale commands, stores the packet and tries to join; the later steps read those
 * fields, so the order is fixed. Each stored packet is charged to its host in m_held, and erase
 * and clearPackets give the charge back. When a bound is passed, dropUdpSender and takeMemory
 * choose whole commands to discard, not single packets.
 */
#include "core/parser/CHtaBuilder.h"

#include "core/interface/CFrameMemoryCost.h"
#include "core/libevent/CHostShares.h"
#include "core/vprotocal/hta_frame/CHostFrameHeader.h"
#include "runtime/log/CLogThrottle.h"

#include <malloc.h>
#include <netinet/in.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <tuple>
#include <vector>

namespace {
using H = CHostFrameHeader;

// These offsets count from the end of the host header, whose length is read from each packet.
constexpr std::size_t kSubHeaderLengthOffset = 0;
constexpr std::size_t kSubHeaderTotalOffset = 4;
constexpr std::size_t kSubHeaderCountOffset = 8;
constexpr std::size_t kSubHeaderIndexOffset = 10;
// Shortest packet accepted with a unit bitmap (checked before the sub-header rule).
constexpr std::size_t kMinBitmapPacketLength = 50;

// Callers pass their own __LINE__, so the log tells which check refused the packet.
void assertPrintf(int line)
{
    spdlog::error("ASSERT_PRINTF: {} {}:{}", "", "core/parser/htaParser", line);
}

// A list node of the held packets: its two links and the packet's shared pointer.
constexpr std::size_t kListNodeBytes = 2 * sizeof(void*) + sizeof(std::shared_ptr<SFrameWrapper>);
// The serial lines are the host-frame thread's own keys, apart from every host's.
constexpr CShareBudget::Key kLineHost = 1ull << 63;
// A closed connection's packets go back to the system once this much was freed, or once nothing is
// held any more: not for each of many small closes.
constexpr std::size_t kTrimAfterFreed = 1u << 20;
}  // namespace

CHtaBuilder* CHtaBuilder::m_pInstance = nullptr;
std::mutex CHtaBuilder::s_mutex;
std::function<std::size_t()> CHtaBuilder::s_queued;

CHtaBuilder::CHtaBuilder() : m_dropLog(std::make_unique<CLogThrottle>(CLogThrottle::kPeriodic)) {}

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
    // Held packets and test limits go with the instance; s_queued is static and stays set for the
    // next one.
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

std::size_t CHtaBuilder::heldMemory()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return m_pInstance == nullptr ? 0 : m_pInstance->m_held.heldInAll();
}

void CHtaBuilder::setHeldMemoryLimitsForTesting(std::size_t perHost, std::size_t total, std::size_t heldAndQueued)
{
    // getInstance locks s_mutex itself and the mutex is not recursive, so this call has to come
    // before the lock below.
    CHtaBuilder* builder = getInstance();
    std::lock_guard<std::mutex> lock(s_mutex);
    builder->m_held.setLimits(perHost, total);
    builder->m_heldTotal = total;
    builder->m_heldAndQueued = heldAndQueued;
}

void CHtaBuilder::setQueuedMemory(std::function<std::size_t()> queued)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_queued = std::move(queued);
}

std::size_t CHtaBuilder::heldRoomNow() const
{
    // The function runs with s_mutex held, so it must not call back into members of this class
    // that lock it.
    const std::size_t queued = s_queued ? s_queued() : 0;
    // The inner min keeps the unsigned subtraction from wrapping. With the default bounds, 40 MiB
    // queued leaves 24 MiB for held packets, 10 MiB queued leaves 54 and is capped at 32, and 70
    // MiB queued leaves 0.
    const std::size_t left = m_heldAndQueued - std::min(queued, m_heldAndQueued);
    return std::min(m_heldTotal, left);
}

std::size_t CHtaBuilder::heldPacketCost(std::size_t length)
{
    return CFrameMemoryCost::frame(length) + CFrameMemoryCost::block(kListNodeBytes);
}

void CHtaBuilder::dropPending(bufferevent* bev, uint64_t generation)
{
    bool giveBack = false;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        // UDP and serial entries carry a null bev, so a null argument must not reach the loop,
        // where it could match them.
        if (m_pInstance == nullptr || bev == nullptr) {
            return;
        }
        CHtaBuilder& builder = *m_pInstance;
        std::size_t freed = 0;
        for (auto it = builder.m_pending.begin(); it != builder.m_pending.end();) {
            if (it->first.bev == bev && it->first.generation == generation) {
                freed += it->second.cost;
                it = builder.erase(it);
            } else {
                ++it;
            }
        }
        builder.m_freedSinceTrim += freed;
        // Three closes that free 400 KiB each trim on the third, at 1200 KiB against 1024. A close
        // that leaves nothing held trims at once, but only if it freed something, so closing
        // connections without split commands costs no trim.
        giveBack = builder.m_freedSinceTrim >= kTrimAfterFreed || (freed != 0 && builder.m_held.heldInAll() == 0);
        if (giveBack) {
            builder.m_freedSinceTrim = 0;
        }
    }
    // The packets came from the loop's arena and their nodes from this thread's: the allocator
    // keeps both for later use unless told, and a closed flood would stay in the process.
    if (giveBack) {
        malloc_trim(0);
    }
}

// The connection is tested first: a frame with a bev counts as a connection whatever its channel
// type.
CHtaBuilder::ESender CHtaBuilder::senderOf(const SFrameWrapper& frame)
{
    if (frame.interface.bev != nullptr) {
        return ESender::Connection;
    }
    return frame.channelType == FrameChannelType_HTA_LAN ? ESender::Udp : ESender::Line;
}

CShareBudget::Key CHtaBuilder::hostOf(const tagSInterface& interface, ESender sender)
{
    if (sender == ESender::Line) {
        // Casting to 32 bits keeps the handle clear of the marker bit: handle 5 becomes
        // 0x8000000000000005.
        return kLineHost | static_cast<uint32_t>(interface.handle);
    }
    sockaddr_in address{};
    std::memcpy(&address, interface.peerAddress, sizeof(address));
    return CHostShares::hostOf(
        address.sin_addr.s_addr, interface.generation,
        sender == ESender::Connection ? CHostShares::ERoad::Connection : CHostShares::ERoad::Datagram);
}

// Empties the command but keeps its map entry, so the sender's next command can start in it and
// references to the entry stay valid. The charge is given back before cost is zeroed.
void CHtaBuilder::clearPackets(SPending& pending)
{
    m_held.give(pending.host, pending.cost);
    pending.packets.clear();
    pending.bytes = 0;
    pending.cost = 0;
}

// Host, cost and sender are read before the entry goes. The returned iterator is the next entry,
// which lets dropPending and dropExpired erase while they walk the map.
CHtaBuilder::PendingMap::iterator CHtaBuilder::erase(PendingMap::iterator entry)
{
    m_held.give(entry->second.host, entry->second.cost);
    if (entry->second.sender == ESender::Udp) {
        --m_udpSenders;
    }
    return m_pending.erase(entry);
}

bool CHtaBuilder::SInterfaceLess::operator()(const tagSInterface& a, const tagSInterface& b) const
{
    if (a.handle != b.handle) {
        return a.handle < b.handle;
    }
    // The whole array is compared, unused bytes included, so the same peer with different filler
    // would count as another sender.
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
    // No timer drives the expiry; it runs when a well-formed packet from any sender arrives. It
    // comes before the packet is stored, so a late packet cannot continue a command that has timed
    // out.
    dropExpired(CBaseFrame::now());
    if (!addIncompleteSfw(frame)) {
        return false;
    }
    return reassemblePackets(frame);
}

void CHtaBuilder::updateParams(const std::shared_ptr<SFrameWrapper>& frame)
{
    // This copy is the map key under which the next two steps find the sender's entry.
    m_interface = frame->interface;
    // Stays false on every early return below, which is how setCompleteFrame learns that the
    // packet was refused.
    m_parsed = false;

    // A frame without data counts as empty and fails the first check, so nothing is read through a
    // null pointer.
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
    // The sub-header fields read below end 12 bytes behind the header, so this check keeps those
    // reads inside the packet. With a 16-byte header, 48 bytes are the least accepted.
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
    // At most the packet's size here; when equal, the payload part is empty.
    m_payloadOffset = static_cast<uint32_t>(headerLength) + subHeaderLength;
    m_total = H::u32(*frame, headerLength + kSubHeaderTotalOffset);
    m_packetCount = H::u16(*frame, headerLength + kSubHeaderCountOffset);
    m_packetIndex = H::u16(*frame, headerLength + kSubHeaderIndexOffset);
    m_parsed = true;
}

void CHtaBuilder::dropExpired(CBaseFrame::SteadyClock::time_point now)
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // Age counts from the latest packet, not the first, so a slow sender keeps its command as
        // long as each gap stays under 10 s. A gap of exactly 10 s drops it.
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
    // The host that holds the most commands gives one up: its longest waiting.
    std::map<uint64_t, std::pair<std::size_t, PendingMap::iterator>> peers;
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->second.sender != ESender::Udp) {
            continue;
        }
        // A host seen for the first time starts with count 0 and this entry as its oldest; the
        // increment below then counts it.
        auto& [count, oldest] = peers.try_emplace(it->second.host, 0, it).first->second;
        ++count;
        if (it->second.last < oldest->second.last) {
            oldest = it;
        }
    }
    const std::pair<std::size_t, PendingMap::iterator>* chosen = nullptr;
    for (const auto& [peer, held] : peers) {
        // With hosts holding 3 and 1 commands, the first loses one. On equal counts, the host
        // whose oldest command has been idle longer loses it.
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
    // Brings m_udpSenders down by one, which makes room for the sender the caller is about to add.
    erase(chosen->second);
}

bool CHtaBuilder::takeMemory(PendingMap::iterator entry, std::size_t cost)
{
    const CShareBudget::Key host = entry->second.host;
    // The waiting commands' room changes with every command read or run: the total is set anew
    // for each packet.
    m_held.setLimits(m_held.sharePerHost(), heldRoomNow());
    // Each pass erases one command or gives up, so the loop ends. Erasing other map entries leaves
    // `entry` valid.
    while (!m_held.tryTake(host, cost)) {
        const std::size_t mine = m_held.held(host);
        // A host at 4,194,000 bytes that asks for 400 more passes the default share of 4,194,304
        // and pays with its own command. A host that holds nothing yet has nothing to give up, so
        // its refusal is treated as one of the total.
        const bool pastShare = mine != 0 && mine + cost > m_held.sharePerHost();
        CShareBudget::Key loser = host;
        if (!pastShare) {
            // The host that holds the most; of two that hold as much, the one whose command has
            // waited longest. A serial line is never pushed out by another host.
            std::map<CShareBudget::Key, std::pair<std::size_t, CBaseFrame::SteadyClock::time_point>> hosts;
            for (const auto& [interface, pending] : m_pending) {
                // Entries without a charge are skipped, since dropping them frees nothing; the new
                // command is such an entry until its first packet is stored.
                if (pending.cost == 0 || (pending.sender == ESender::Line && pending.host != host)) {
                    continue;
                }
                auto& [held, oldest] = hosts.try_emplace(pending.host, 0, pending.started).first->second;
                held += pending.cost;
                oldest = std::min(oldest, pending.started);
            }
            const std::pair<std::size_t, CBaseFrame::SteadyClock::time_point>* most = nullptr;
            for (const auto& [key, held] : hosts) {
                if (most == nullptr || held.first > most->first ||
                    (held.first == most->first && held.second < most->second)) {
                    most = &held;
                    loser = key;
                }
            }
        }
        // The loser's command that has waited longest goes.
        auto victim = m_pending.end();
        // Age here is the arrival of the first packet, unlike in dropUdpSender, which goes by the
        // latest. The search may pick `entry` itself when its command is the loser's oldest.
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->second.host == loser && it->second.cost != 0 &&
                (victim == m_pending.end() || it->second.started < victim->second.started)) {
                victim = it;
            }
        }
        if (victim == m_pending.end()) {
            victim = entry;  // nothing another host holds may go: this command cannot be held
        }
        // Copied now because the entry is gone by the time the function could need it again.
        const std::string channel = SFrameWrapper::channelTypeToString(victim->second.channel);
        if (pastShare) {
            m_dropLog->write("held share", spdlog::level::warn,
                             fmt::format("channel:{} split command dropped: its host holds {} bytes of split commands "
                                         "in memory, at most {} for one host",
                                         channel, mine, m_held.sharePerHost()));
        } else {
            m_dropLog->write(
                "held total", spdlog::level::warn,
                fmt::format("channel:{} split command dropped: split commands hold {} bytes in memory, at "
                            "most {} now; the host holding the most loses its oldest ({} packets)",
                            channel, m_held.heldInAll(), m_held.totalLimit(), victim->second.packets.size()));
        }
        // Has to be compared before the erase, which invalidates `victim`, and `entry` with it
        // when they are the same.
        const bool own = victim == entry;
        erase(victim);
        if (own) {
            return false;
        }
    }
    return true;
}

bool CHtaBuilder::addIncompleteSfw(const std::shared_ptr<SFrameWrapper>& frame)
{
    const ESender sender = senderOf(*frame);
    auto entry = m_pending.find(m_interface);
    if (entry == m_pending.end()) {
        // Room is made before the new entry is inserted, so the newcomer is not a candidate for
        // removal.
        if (sender == ESender::Udp && m_udpSenders >= kMaxPendingUdpSenders) {
            dropUdpSender();
        }
        entry = m_pending.emplace(m_interface, SPending{}).first;
        entry->second.sender = sender;
        entry->second.host = hostOf(m_interface, sender);
        if (sender == ESender::Udp) {
            ++m_udpSenders;
        }
    }
    SPending& pending = entry->second;
    PacketList& packets = pending.packets;
    if (!packets.empty()) {
        const SFrameWrapper& last = *packets.back();
        // A packet of another command starts over, and so does a packet out of sequence.
        bool sameCommand = m_packetIndex == packets.size();
        // The first three header bytes must match those of the previous packet as well. With
        // packets 0 and 1 held, only index 2 continues the command; a repeated packet 1 clears the
        // list and is then stored as its only packet.
        for (std::size_t i = 0; i < 3; ++i) {
            sameCommand = sameCommand && H::u8(last, i) == H::u8(*frame, i);
        }
        if (!sameCommand) {
            clearPackets(pending);
        }
    }
    const auto now = CBaseFrame::now();
    if (packets.empty()) {
        // Set for the first packet only, because takeMemory picks its victim by this time.
        pending.started = now;
    }
    pending.channel = frame->channelType;
    // The bound is 131,070 bytes: with 130,000 held, a packet of 1,100 drops the whole command,
    // itself included.
    if (pending.bytes + frame->bufferSize > kMaxPendingBytes) {
        spdlog::error("channel:{} split command dropped: more than {} bytes pending",
                      SFrameWrapper::channelTypeToString(frame->channelType), kMaxPendingBytes);
        erase(entry);
        return false;
    }
    const std::size_t cost = heldPacketCost(frame->bufferSize);
    // On false the entry has been erased, so `pending` and `packets` must not be touched any more.
    // On true the cost is already charged in m_held and has to be recorded in pending.cost below,
    // or erase would give back too little.
    if (!takeMemory(entry, cost)) {
        return false;
    }
    packets.push_back(frame);
    pending.bytes += frame->bufferSize;
    pending.cost += cost;
    pending.last = now;
    return true;
}

bool CHtaBuilder::reassemblePackets(std::shared_ptr<SFrameWrapper>& frame)
{
    auto entry = m_pending.find(m_interface);
    if (entry == m_pending.end()) {
        return false;
    }
    const PacketList& packets = entry->second.packets;
    // The expected count comes from the packet that just arrived, not from the first one.
    if (packets.size() != m_packetCount) {
        return false;
    }
    // Kept as a string for the error logs below, which are written after the entry is erased.
    const std::string channel = SFrameWrapper::channelTypeToString(frame->channelType);

    uint32_t sum = 0;
    for (const auto& packet : packets) {
        sum += static_cast<uint32_t>(packet->bufferSize);
    }
    // The announced total covers whole packets, with their headers and sub-headers.
    if (sum != m_total) {
        erase(entry);
        spdlog::error("channel:{} data length mismatch", channel);
        return false;
    }
    // Keeps one header and all payload parts. With a 16-byte header, a 32-byte sub-header and
    // payloads of 100, 100 and 50, the packets total 394 bytes; less 2 * 48 and 32 that leaves
    // 266, which is 16 + 250. A total too small for its packet count wraps to a huge value, which
    // the next check refuses.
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
    // Adds the same length up from the real packet sizes, 16 + 100 + 100 + 50 = 266 in the example
    // above. It must equal joinedLength, or the copy loop would run past the buffer or leave part
    // of it unfilled.
    std::size_t parts = headerLength;
    bool fits = joinedLength >= headerLength;
    for (const auto& packet : packets) {
        // Without this check the subtraction below would wrap for a short packet.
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
    // The header is taken from the packet that completed the command, whose header length also
    // gave the cut position.
    std::memcpy(joined.data(), frame->data.get(), headerLength);
    std::size_t at = headerLength;
    for (const auto& packet : packets) {
        const std::size_t length = packet->bufferSize - m_payloadOffset;
        if (length != 0) {
            std::memcpy(joined.data() + at, packet->data.get() + m_payloadOffset, length);
        }
        at += length;
    }
    // Everything needed has been copied; `packets` is dangling from here on, while the caller's
    // pointer keeps `frame` alive.
    erase(entry);

    // Clears this one flag, so the joined command no longer reads as a split packet; the other
    // flags stay as sent.
    joined[H::kOffsetFlags] &= static_cast<uint8_t>(~H::kFlagMultiPacket);
    // The cast loses nothing, since joinedLength is at most 65,000 here.
    H::putU16(joined.data() + H::kOffsetLength, static_cast<uint16_t>(joinedLength));
    frame->setData(joined.data(), joined.size());
    return true;
}
