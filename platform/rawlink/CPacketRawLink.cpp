/*
 * Opens a packet socket on one interface and moves raw link-layer frames over it. The object is
 * built only after the socket, the index lookup and the bind have succeeded. The address used for
 * the bind is kept as the destination of each send, and send and receive return what the system
 * call gives.
 */
#include "platform/rawlink/CPacketRawLink.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// A null result means the caller wants no details. Success is reported here too, with None and 0,
// which clears an older error in a reused result.
void fail(IRawLink::OpenResult* result, IRawLink::EOpenError error, int errorNumber)
{
    if (result != nullptr) {
        result->error = error;
        result->errorNumber = errorNumber;
    }
}

// The FPGAs answer to a fixed MAC address that is not the interface's own, so
// the interface must take every frame.
void setPromiscuous(int fd, const std::string& interfaceName)
{
    ifreq request{};
    std::strncpy(request.ifr_name, interfaceName.c_str(), IFNAMSIZ - 1);
    // Current flags are read first because SIOCSIFFLAGS replaces the set: writing IFF_PROMISC
    // alone would clear IFF_UP. A failure here does not stop open.
    if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        return;
    }
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_PROMISC);
    ioctl(fd, SIOCSIFFLAGS, &request);
}
}  // namespace

std::unique_ptr<CPacketRawLink> CPacketRawLink::open(const std::string& interfaceName, OpenResult* result)
{
    UniqueFd fd(::socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL)));
    if (!fd) {
        fail(result, EOpenError::Socket, errno);
        return nullptr;
    }
    setPromiscuous(fd.get(), interfaceName);

    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = static_cast<int>(if_nametoindex(interfaceName.c_str()));
    // Zero means the name is unknown. It must not reach bind, where index 0 stands for every
    // interface.
    if (address.sll_ifindex == 0) {
        // errno is read before the return destroys fd, so closing the socket cannot overwrite it.
        fail(result, EOpenError::NoInterfaceIndex, errno);
        return nullptr;
    }
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        fail(result, EOpenError::Bind, errno);
        return nullptr;
    }
    fail(result, EOpenError::None, 0);
    return std::unique_ptr<CPacketRawLink>(new CPacketRawLink(std::move(fd), address, interfaceName));
}

CPacketRawLink::CPacketRawLink(UniqueFd fd, const sockaddr_ll& address, std::string interfaceName)
    : m_fd(std::move(fd)), m_address(address), m_interface(std::move(interfaceName))
{
}

ssize_t CPacketRawLink::send(const uint8_t* frame, std::size_t length)
{
    // A SOCK_RAW frame goes out as given, so it must already contain its link-layer header.
    return sendto(m_fd.get(), frame, length, 0, reinterpret_cast<const sockaddr*>(&m_address), sizeof(m_address));
}

ssize_t CPacketRawLink::receive(uint8_t* buffer, std::size_t capacity, uint8_t* peer)
{
    sockaddr_ll from{};
    socklen_t fromSize = sizeof(from);
    const ssize_t received = recvfrom(m_fd.get(), buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    // The peer buffer needs room for kPeerAddressSize bytes. It is written even when receiving
    // failed, so check the return value first.
    if (peer != nullptr) {
        static_assert(sizeof(from) >= kPeerAddressSize);
        std::memcpy(peer, &from, kPeerAddressSize);
    }
    return received;
}

int CPacketRawLink::sendBufferSize() const
{
    int size = 0;
    socklen_t length = sizeof(size);
    if (getsockopt(m_fd.get(), SOL_SOCKET, SO_SNDBUF, &size, &length) != 0) {
        return -1;
    }
    // Linux doubles a size set through SO_SNDBUF and reports the doubled value here.
    return size;
}

bool CPacketRawLink::isUp() const
{
    ifreq request{};
    std::strncpy(request.ifr_name, m_interface.c_str(), IFNAMSIZ - 1);
    if (ioctl(m_fd.get(), SIOCGIFFLAGS, &request) != 0) {
        return false;
    }
    constexpr short kUpAndRunning = IFF_UP | IFF_RUNNING;
    // Both bits are needed: the mask is 0x41, so an interface that is up but not running leaves
    // 0x1 and gives false.
    return (request.ifr_flags & kUpAndRunning) == kUpAndRunning;
}

std::string CPacketRawLink::describe() const
{
    return "packet " + m_interface;
}
