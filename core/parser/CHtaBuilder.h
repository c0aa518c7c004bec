#pragma once

#include "core/interface/CBaseFrame.h"
#include "core/interface/SFrameWrapper.h"
#include "runtime/utils/CShareBudget.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>

struct bufferevent;
class CLogThrottle;

// Joins a host command that its sender split into several packets (flags bit
// 7). Packets are collected per sending interface, in arrival order; the
// packet that completes the command is rewritten into the joined command: its
// own header followed by the payload parts of all packets.
//
// Packet sub-header, directly behind the host header, little-endian:
//   0-1 sub-header length s, 4-7 total length of all packets, 8-9 packet
//   count, 10-11 packet index (from 0). The packet's payload part starts at
//   header length + s.
//
// Senders choose what the reassembler holds, and a UDP sender never closes,
// so what is held is bounded per sender in bytes and in age, and per host and
// in all in memory:
// - a TCP connection or a serial line holds at most one command
//   (kMaxPendingBytes of packets); a connection's is freed when it closes
//   (dropPending), and the memory goes back to the system.
// - UDP senders are bounded in count (kMaxPendingUdpSenders). A new one beyond
//   it pushes out a command of the host that holds the most (the longest
//   waiting of that host): a host that sends from many ports pushes out its
//   own commands before anyone else's.
// - every held packet counts what it costs in memory (its bytes, its wrapper
//   and its list node: a 48-byte packet takes about 300 bytes) against its
//   host's share and the total. A host is the address of the network (its
//   connections and UDP ports together), a local program's connection or UDP
//   port a host of its own, as the host-frame thread takes turns. A host past
//   its share loses its own oldest command; past the total, the host that
//   holds the most loses its oldest. A serial line's command counts, but no
//   other host pushes it out: the lines are few and hold one command each.
// - packets reach the joiner as commands waiting for their host's turn, and
//   those are bounded apart (kMaxHeldAndQueuedMemory in all): held packets
//   take no more than the waiting commands leave of that bound, so that many
//   hosts sending at once never hold both bounds in full. Past it, the host
//   that holds the most loses its oldest, as past the total.
// What passes a bound is dropped with a log.
class CHtaBuilder {
public:
    static constexpr uint32_t kMaxJoinedLength = 65000;
    // Bytes that must follow the header of every packet (the sub-header).
    static constexpr std::size_t kMinBytesAfterHeader = 32;
    // The largest host frame: its length is a 16-bit field.
    static constexpr std::size_t kMaxHostFrameLength = 0xFFFF;
    // The largest command a host can send joins to kMaxJoinedLength bytes;
    // its packets repeat a header and a sub-header (48 bytes, 80 with the
    // unit bitmap) each. Twice the largest frame holds that command split
    // into packets of 48 payload bytes or more; a sender that goes beyond
    // it sends a command that can never be joined.
    static constexpr std::size_t kMaxPendingBytes = 2 * kMaxHostFrameLength;
    // Far more UDP hosts than ever send split commands at the same time; with
    // kMaxPendingBytes it caps what UDP senders hold at 8 MiB.
    static constexpr std::size_t kMaxPendingUdpSenders = 64;
    // Memory that held packets may take, all senders together, and what one
    // host may take of it: four of the largest commands split into the
    // smallest packets, however many connections or ports the host uses.
    static constexpr std::size_t kMaxHeldMemory = 32u << 20;
    static constexpr std::size_t kMaxHeldMemoryPerHost = 4u << 20;
    // Held packets and the commands waiting for their turn together: the
    // waiting commands' own bound, which held packets share.
    static constexpr std::size_t kMaxHeldAndQueuedMemory = 64u << 20;
    // A split command whose next packet does not come within the idle
    // time-out of a host connection is dropped.
    static constexpr std::chrono::seconds kPendingTimeout{10};

    static CHtaBuilder* getInstance();
    static void releaseInstance();

    // Forgets the packets collected from the TCP connection of that handle and
    // generation. Called when the connection is closed, so that a later
    // connection that is given the same handle cannot complete a stale command;
    // that later connection's own packets are kept.
    static void dropPending(bufferevent* bev, uint64_t generation);

    // What is held: senders with pending packets (UDP senders only with
    // `udpOnly`), and their bytes in all.
    static std::size_t pendingSenders(bool udpOnly = false);
    static std::size_t pendingBytes();
    // The memory the held packets take, as counted against the bounds.
    static std::size_t heldMemory();
    // Test seam: other memory bounds for the instance until it is released.
    static void setHeldMemoryLimitsForTesting(std::size_t perHost, std::size_t total,
                                              std::size_t heldAndQueued = kMaxHeldAndQueuedMemory);
    // Where the memory of the commands waiting for their turn is read (any
    // thread, cheap); set at start, before packets come. None: nothing waits.
    static void setQueuedMemory(std::function<std::size_t()> queued);
    // What one held packet of `length` bytes takes: its bytes, its wrapper and
    // its list node, each as the allocator hands it out.
    static std::size_t heldPacketCost(std::size_t length);

    // Takes one packet. True when it completed its command: `frame` then holds
    // the joined command with bit 7 clear and its length in bytes 3-4. False
    // while packets are missing or when the packet or command was rejected.
    bool setCompleteFrame(std::shared_ptr<SFrameWrapper>& frame);

    CHtaBuilder(const CHtaBuilder&) = delete;
    CHtaBuilder& operator=(const CHtaBuilder&) = delete;

private:
    CHtaBuilder();
    ~CHtaBuilder();

    // The three steps of setCompleteFrame, under s_mutex.
    void updateParams(const std::shared_ptr<SFrameWrapper>& frame);
    // False when the packet was dropped with its command (a bound was passed).
    bool addIncompleteSfw(const std::shared_ptr<SFrameWrapper>& frame);
    bool reassemblePackets(std::shared_ptr<SFrameWrapper>& frame);

    // Two packets belong together only when their interfaces are equal in
    // every field (same connection or peer, same interface source).
    struct SInterfaceLess {
        bool operator()(const tagSInterface& a, const tagSInterface& b) const;
    };
    using PacketList = std::list<std::shared_ptr<SFrameWrapper>>;
    // Who sent a packet: the bounds differ by kind.
    enum class ESender { Connection, Udp, Line };
    struct SPending {
        PacketList packets;
        ESender sender = ESender::Line;
        CShareBudget::Key host = 0;                            // whose share the packets count in
        std::size_t bytes = 0;                                 // the packets' lengths added up
        std::size_t cost = 0;                                  // their memory, taken from m_held
        EFrameChannelType channel = FrameChannelType_HTA_LAN;  // for logs
        CBaseFrame::SteadyClock::time_point started;           // arrival of the command's first packet
        CBaseFrame::SteadyClock::time_point last;              // arrival of the latest packet
    };
    using PendingMap = std::map<tagSInterface, SPending, SInterfaceLess>;

    static ESender senderOf(const SFrameWrapper& frame);
    static CShareBudget::Key hostOf(const tagSInterface& interface, ESender sender);
    // Drops the senders whose latest packet is older than kPendingTimeout.
    void dropExpired(CBaseFrame::SteadyClock::time_point now);
    // Makes room for one more UDP sender: drops the longest waiting command of
    // the UDP host that holds the most.
    void dropUdpSender();
    // Takes `cost` for the packet `entry` is about to hold, dropping commands
    // until it fits: the host's own oldest past its share, the oldest of the
    // host holding the most past the total. False when `entry`'s own command
    // went (it is erased then).
    bool takeMemory(PendingMap::iterator entry, std::size_t cost);
    // Forgets the packets of `pending` and gives back what they counted.
    void clearPackets(SPending& pending);
    // Every removal goes through here, so that the counts stay right.
    PendingMap::iterator erase(PendingMap::iterator entry);

    // The room held packets have in all now: their total, less what the
    // waiting commands take past the bound they share.
    std::size_t heldRoomNow() const;

    PendingMap m_pending;
    CShareBudget m_held{kMaxHeldMemoryPerHost, kMaxHeldMemory};
    std::size_t m_heldTotal = kMaxHeldMemory;
    std::size_t m_heldAndQueued = kMaxHeldAndQueuedMemory;
    std::unique_ptr<CLogThrottle> m_dropLog;
    std::size_t m_udpSenders = 0;
    // Memory of closed connections' packets freed since it last went back to the system.
    std::size_t m_freedSinceTrim = 0;
    tagSInterface m_interface;
    uint32_t m_payloadOffset = 0;
    uint16_t m_subHeaderLength = 0;
    uint32_t m_total = 0;
    uint16_t m_packetCount = 0;
    uint16_t m_packetIndex = 0;
    bool m_parsed = false;

    static CHtaBuilder* m_pInstance;
    static std::function<std::size_t()> s_queued;
    // Guards the instance pointer and every field: packets arrive from the
    // main loop thread and from the UDP thread.
    static std::mutex s_mutex;
};
