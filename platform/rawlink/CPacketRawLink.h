#pragma once

#include "platform/fd/UniqueFd.h"
#include "platform/rawlink/IRawLink.h"

#include <linux/if_packet.h>

// The raw link as a packet socket (AF_PACKET, SOCK_RAW, all protocols) bound
// to one interface, which is put in promiscuous mode.
class CPacketRawLink : public IRawLink {
public:
    // nullptr when the socket cannot be opened, the interface has no index or
    // the bind fails, with the reason in `result`.
    static std::unique_ptr<CPacketRawLink> open(const std::string& interfaceName, OpenResult* result = nullptr);

    int fd() const override { return m_fd.get(); }
    ssize_t send(const uint8_t* frame, std::size_t length) override;
    ssize_t receive(uint8_t* buffer, std::size_t capacity, uint8_t* peer) override;
    int sendBufferSize() const override;
    std::string describe() const override;
    bool isUp() const override;

    // The link-layer address every frame is sent to: packet family, protocol
    // "all", the interface's index.
    const sockaddr_ll& linkAddress() const { return m_address; }

private:
    CPacketRawLink(UniqueFd fd, const sockaddr_ll& address, std::string interfaceName);

    UniqueFd m_fd;
    sockaddr_ll m_address;
    std::string m_interface;
};
