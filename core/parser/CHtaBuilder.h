#pragma once

#include "core/interface/SFrameWrapper.h"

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
class CHtaBuilder {
public:
    static constexpr uint32_t kMaxJoinedLength = 65000;
    // Bytes that must follow the header of every packet (the sub-header).
    static constexpr std::size_t kMinBytesAfterHeader = 32;

    static CHtaBuilder* getInstance();
    static void releaseInstance();

    // Forgets the packets collected from the TCP connection `bev`. The event
    // loop calls it when the connection is closed, so that a later connection
    // that is given the same handle cannot complete a stale command.
    static void dropPending(bufferevent* bev);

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
    void addIncompleteSfw(const std::shared_ptr<SFrameWrapper>& frame);
    bool reassemblePackets(std::shared_ptr<SFrameWrapper>& frame);

    // Two packets belong together only when their interfaces are equal in
    // every field (same connection or peer, same interface source).
    struct SInterfaceLess {
        bool operator()(const tagSInterface& a, const tagSInterface& b) const;
    };
    using PacketList = std::list<std::shared_ptr<SFrameWrapper>>;

    std::map<tagSInterface, PacketList, SInterfaceLess> m_pending;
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
