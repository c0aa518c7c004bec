/*
 * Carries frames as UDP datagrams between this process and one peer address. Text is turned into
 * that address by parsePeer, open binds a socket for it, and the private constructor takes over
 * the descriptor. The socket is never connected, so each send names the stored peer, while receive
 * takes a datagram from whatever sender.
 */
#include "platform/rawlink/CUdpRawLink.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

std::unique_ptr<CUdpRawLink> CUdpRawLink::open(const sockaddr_in& peer, OpenResult* result)
{
    // Copies errno at the moment of the call, so it has to run before anything else can change
    // errno; after a failed bind the socket is still open here and is closed only on return.
    auto failed = [result](EOpenError error) {
        if (result != nullptr) {
            result->error = error;
            result->errorNumber = errno;
        }
    };
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        failed(EOpenError::Socket);
        return nullptr;
    }
    // Same address as the peer, any port: the peer answers to whatever it sees.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // The port stays 0, which lets the kernel pick a free one. A peer address that is not on this
    // host normally fails in bind with EADDRNOTAVAIL.
    local.sin_addr = peer.sin_addr;
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        failed(EOpenError::Bind);
        return nullptr;
    }
    if (result != nullptr) {
        *result = {};
    }
    return std::unique_ptr<CUdpRawLink>(new CUdpRawLink(std::move(fd), peer));
}

bool CUdpRawLink::parsePeer(const std::string& text, sockaddr_in& peer)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    const std::string host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The whole text has to be a number from 1 to 65535: "90x" stops before the end and an empty
    // text is an error, while 70000 fits the wider `unsigned` and is refused by range.
    if (error != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 0xFFFF) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        return false;
    }
    // Written only after every check has passed, so a false answer leaves the caller's `peer` as
    // it was.
    peer = address;
    return true;
}

CUdpRawLink::CUdpRawLink(UniqueFd fd, const sockaddr_in& peer) : m_fd(std::move(fd)), m_peer(peer) {}

ssize_t CUdpRawLink::send(const uint8_t* frame, std::size_t length)
{
    return sendto(m_fd.get(), frame, length, 0, reinterpret_cast<const sockaddr*>(&m_peer), sizeof(m_peer));
}

ssize_t CUdpRawLink::receive(uint8_t* buffer, std::size_t capacity, uint8_t* peer)
{
    // Zeroed because the copy below is made even when recvfrom fails.
    sockaddr_in from{};
    socklen_t fromSize = sizeof(from);
    const ssize_t received = recvfrom(m_fd.get(), buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (peer != nullptr) {
        static_assert(sizeof(from) == kPeerAddressSize);
        std::memcpy(peer, &from, kPeerAddressSize);
    }
    return received;
}

int CUdpRawLink::sendBufferSize() const
{
    int size = 0;
    socklen_t length = sizeof(size);
    if (getsockopt(m_fd.get(), SOL_SOCKET, SO_SNDBUF, &size, &length) != 0) {
        return -1;
    }
    return size;
}

sockaddr_in CUdpRawLink::localAddress() const
{
    sockaddr_in local{};
    socklen_t size = sizeof(local);
    getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&local), &size);
    return local;
}

std::string CUdpRawLink::describe() const
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &m_peer.sin_addr, text, sizeof(text));
    return "udp " + std::string(text) + ":" + std::to_string(ntohs(m_peer.sin_port));
}
