#pragma once

#include "core/interface/CBaseFrame.h"
#include "core/interface/SFrameWrapper.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>

struct bufferevent;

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
// so pending packets are bounded per sender in bytes and in age. A split
// command belongs to its sender, and no sender of one kind can push out
// another kind's command:
// - a TCP connection holds at most one command (kMaxPendingBytes); it is freed
//   when the connection closes (dropPending). The connections together hold
//   at most kMaxConnectionBytes: the packet that would pass it is dropped with
//   its own command, nobody else's. With the host connection limit that bound
//   is never reached, so no host can fill it for the others.
// - UDP senders are bounded in count (kMaxPendingUdpSenders). A new one beyond
//   it pushes out a command of the peer that holds the most (the longest
//   waiting of that peer): a host that sends from many ports pushes out its
//   own commands before anyone else's. A loopback sender is a peer of its own.
// - serial lines are few and fixed; each holds one command.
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
    // Every host connection (the channel accepts 256) with a command pending
    // of the largest size: 32 MiB.
    static constexpr std::size_t kMaxConnectionBytes = 256 * kMaxPendingBytes;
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
        std::size_t bytes = 0;                                 // the packets' lengths added up
        EFrameChannelType channel = FrameChannelType_HTA_LAN;  // for logs
        CBaseFrame::SteadyClock::time_point last;              // arrival of the latest packet
    };
    using PendingMap = std::map<tagSInterface, SPending, SInterfaceLess>;

    static ESender senderOf(const SFrameWrapper& frame);
    // Drops the senders whose latest packet is older than kPendingTimeout.
    void dropExpired(CBaseFrame::SteadyClock::time_point now);
    // Makes room for one more UDP sender: drops the longest waiting command of
    // the UDP peer that holds the most.
    void dropUdpSender();
    // Every removal goes through here, so that the byte counts stay right.
    PendingMap::iterator erase(PendingMap::iterator entry);

    PendingMap m_pending;
    std::size_t m_connectionBytes = 0;  // pending bytes of TCP connections
    std::size_t m_udpSenders = 0;
    tagSInterface m_interface;
    uint32_t m_payloadOffset = 0;
    uint16_t m_subHeaderLength = 0;
    uint32_t m_total = 0;
    uint16_t m_packetCount = 0;
    uint16_t m_packetIndex = 0;
    bool m_parsed = false;

    static CHtaBuilder* m_pInstance;
    // Guards the instance pointer and every field: packets arrive from the
    // main loop thread and from the UDP thread.
    static std::mutex s_mutex;
};
