/*
 * Answers questions about a network interface by ioctl on one datagram socket. Each read builds a
 * fresh ifreq with the prefixed name, the kernel fills its answer into the same structure, and the
 * part asked for is copied out. When the ioctl is refused, the caller's output is left untouched.
 */
#include "platform/network/CLinuxNetInterfaceSocket.h"
#include "platform/CEnvironment.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {
ifreq requestFor(const std::string& iface)
{
    ifreq request{};
    // The request starts zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays
    // terminated. A prefix counts toward that limit.
    std::strncpy(request.ifr_name, CLinuxNetInterfaceSocket::kernelName(iface).c_str(), IFNAMSIZ - 1);
    return request;
}
}  // namespace

std::string CLinuxNetInterfaceSocket::kernelName(const std::string& iface)
{
    return CEnvironment::text("VORA_NET_IFACE_PREFIX") + iface;
}

std::unique_ptr<INetInterfaceSocket> CLinuxNetInterfaceSocket::open()
{
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return nullptr;
    }
    return std::unique_ptr<INetInterfaceSocket>(new CLinuxNetInterfaceSocket(std::move(fd)));
}

bool CLinuxNetInterfaceSocket::readFlags(const std::string& iface, unsigned& flags)
{
    ifreq request = requestFor(iface);
    if (::ioctl(m_fd.get(), SIOCGIFFLAGS, &request) != 0) {
        return false;
    }
    // ifr_flags is a signed short; the step through unsigned short stops sign extension, so 0x8000
    // becomes 0x00008000 and not 0xffff8000.
    flags = static_cast<unsigned short>(request.ifr_flags);
    return true;
}

bool CLinuxNetInterfaceSocket::readAddressOf(unsigned long request, const std::string& iface, uint8_t (&out)[4])
{
    ifreq query = requestFor(iface);
    if (::ioctl(m_fd.get(), request, &query) != 0) {
        return false;
    }
    sockaddr_in address{};
    // Address and netmask share the same union storage in ifreq, so reading ifr_addr serves both
    // requests.
    std::memcpy(&address, &query.ifr_addr, sizeof(address));
    // s_addr is in network order: its bytes are the address first octet first.
    std::memcpy(out, &address.sin_addr.s_addr, sizeof(out));
    return true;
}

bool CLinuxNetInterfaceSocket::readAddress(const std::string& iface, uint8_t (&address)[4])
{
    return readAddressOf(SIOCGIFADDR, iface, address);
}

bool CLinuxNetInterfaceSocket::readNetmask(const std::string& iface, uint8_t (&mask)[4])
{
    return readAddressOf(SIOCGIFNETMASK, iface, mask);
}

bool CLinuxNetInterfaceSocket::readHardwareAddress(const std::string& iface, uint8_t (&mac)[6])
{
    ifreq request = requestFor(iface);
    if (::ioctl(m_fd.get(), SIOCGIFHWADDR, &request) != 0) {
        return false;
    }
    // mac is a reference to an array, so sizeof gives 6 and not the size of a pointer.
    std::memcpy(mac, request.ifr_hwaddr.sa_data, sizeof(mac));
    return true;
}
