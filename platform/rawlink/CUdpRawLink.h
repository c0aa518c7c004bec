#pragma once

#include "platform/fd/UniqueFd.h"
#include "platform/rawlink/IRawLink.h"

#include <netinet/in.h>

// The raw link over loopback datagrams: every frame is one UDP datagram to a
// fixed peer (the chassis simulator); datagrams from anyone are received.
class CUdpRawLink : public IRawLink {
public:
    // Binds an ephemeral port on the peer's address family; nullptr on failure.
    static std::unique_ptr<CUdpRawLink> open(const sockaddr_in& peer, OpenResult* result = nullptr);
    // Parses "<IPv4>:<port>"; false when the text is not that.
    static bool parsePeer(const std::string& text, sockaddr_in& peer);

    int fd() const override { return m_fd.get(); }
    ssize_t send(const uint8_t* frame, std::size_t length) override;
    ssize_t receive(uint8_t* buffer, std::size_t capacity, uint8_t* peer) override;
    int sendBufferSize() const override;
    std::string describe() const override;
    bool isUp() const override { return m_fd.valid(); }

    // The local address frames leave from.
    sockaddr_in localAddress() const;

private:
    CUdpRawLink(UniqueFd fd, const sockaddr_in& peer);

    UniqueFd m_fd;
    sockaddr_in m_peer;
};
