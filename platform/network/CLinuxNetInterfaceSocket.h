#pragma once

#include "platform/fd/UniqueFd.h"
#include "platform/network/INetInterfaceSocket.h"

#include <memory>
#include <string>

// The interface queries through ioctl on an AF_INET datagram socket, which is
// closed with the object. Names longer than the kernel's 15 characters are cut.
class CLinuxNetInterfaceSocket : public INetInterfaceSocket {
public:
    // The kernel's name of `iface`: VORA_NET_IFACE_PREFIX in front when it is set, so
    // that test runs never read (or report) the machine's own interfaces.
    static std::string kernelName(const std::string& iface);

    // Null when the socket cannot be opened (errno tells why).
    static std::unique_ptr<INetInterfaceSocket> open();

    bool readFlags(const std::string& iface, unsigned& flags) override;
    bool readAddress(const std::string& iface, uint8_t (&address)[4]) override;
    bool readNetmask(const std::string& iface, uint8_t (&mask)[4]) override;
    bool readHardwareAddress(const std::string& iface, uint8_t (&mac)[6]) override;

private:
    explicit CLinuxNetInterfaceSocket(UniqueFd fd) : m_fd(std::move(fd)) {}
    bool readAddressOf(unsigned long request, const std::string& iface, uint8_t (&out)[4]);

    UniqueFd m_fd;
};
