#pragma once

#include <cstdint>
#include <string>

// The interface queries of one IPv4 datagram socket: flags, address, mask and
// hardware address of a network interface by name. Each read returns false
// when the kernel refuses it (errno tells why).
class INetInterfaceSocket {
public:
    static constexpr unsigned kFlagUp = 0x1;        // IFF_UP
    static constexpr unsigned kFlagRunning = 0x40;  // IFF_RUNNING

    virtual ~INetInterfaceSocket() = default;

    virtual bool readFlags(const std::string& iface, unsigned& flags) = 0;
    virtual bool readAddress(const std::string& iface, uint8_t (&address)[4]) = 0;
    virtual bool readNetmask(const std::string& iface, uint8_t (&mask)[4]) = 0;
    virtual bool readHardwareAddress(const std::string& iface, uint8_t (&mac)[6]) = 0;
};
