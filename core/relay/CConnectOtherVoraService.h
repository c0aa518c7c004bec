#pragma once

#include "core/interface/SFrameWrapper.h"
#include "core/libevent/SHostConnection.h"
#include "runtime/thread/IBaseThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct bufferevent;
struct event_base;

// An IPv4 address, first octet first.
struct tagUIPV4 {
    uint8_t octets[4] = {};
    std::string toString() const;
};

// Relay to a cascaded peer processor: host TCP input is copied to the peer's
// host connection (interface source 13), and FPGA answers go to the peer's
// address on the UDP host port, wrapped in a host frame.
class CConnectOtherVoraService : public IBaseThread {
public:
    static constexpr uint16_t kPeerUdpPort = 9099;
    static constexpr tagEInterfaceSource kPeerSource = 13;
    static constexpr std::size_t kEnvelopeSize = 30;

    // Where the relay reaches the rest of the program; empty members use the
    // event loop, the data manager and the UDP host channel.
    struct Links {
        // The open host connection of the peer (source 13), if any.
        std::function<std::optional<SHostConnection>()> findPeerConnection;
        std::function<void(const std::shared_ptr<SFrameWrapper>&)> output;
        std::function<int()> udpSocket;  // -1: no UDP host channel
        uint16_t peerPort = kPeerUdpPort;
    };

    explicit CConnectOtherVoraService(event_base* base);
    CConnectOtherVoraService(event_base* base, Links links);
    ~CConnectOtherVoraService() override;

    bool parseOtherVoraServiceData(const std::string& text);
    void SendToOtherVoraService(const uint8_t* bytes, std::size_t count, bufferevent* connection);
    void SendToOtherVoraService(const std::shared_ptr<SFrameWrapper>& frame);
    bool UdpSendData(const uint8_t* bytes, std::size_t count);

    // The peer's connection, named by handle and the generation it had when
    // the relay found it: relayed bytes carry both, so the loop drops them
    // rather than write them to a later connection at the same handle.
    bufferevent* GetBev();
    uint64_t GetGeneration();
    void SetBev(bufferevent* connection, uint64_t generation);
    // The connection of that handle and generation ended: the relay lets go of it if it is the
    // peer's, in one step with the comparison. A later connection at the same handle is not it.
    void releaseConnection(bufferevent* connection, uint64_t generation);
    bool GetIsConnectedOtherVoraService();
    void SetIsConnectedOtherVoraService(bool connected);

    tagUIPV4 peerAddress() const;

    // The host-frame envelope of a forwarded FPGA frame.
    static std::vector<uint8_t> makeEnvelope(const uint8_t* frame, std::size_t count);

protected:
    void ThreadRun() override;

private:
    event_base* m_base;
    Links m_links;
    std::atomic<uint32_t> m_peerAddress{0};  // network order, written by the UDP thread
    bufferevent* m_bev = nullptr;
    uint64_t m_generation = 0;
    bool m_connected = false;
    std::mutex m_lock;
};
