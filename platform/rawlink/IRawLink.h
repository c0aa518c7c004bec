#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The raw Ethernet link to the FPGAs: whole Ethernet frames in and out, one
// frame per call. The real link is a packet socket on a network interface;
// tests and the chassis simulator use a loopback datagram link in its place,
// where one UDP datagram carries one Ethernet frame.
//
// Selection (read each time a link is opened):
//   VORA_FPGA_LINK   unset or "packet": packet socket on the interface;
//                    "udp:<IPv4>:<port>": datagrams to that peer.
//   VORA_FPGA_IFACE  interface in place of the one the caller names ("eth2").
class IRawLink {
public:
    // Why opening failed; with the errno of the failing call.
    enum class EOpenError { None, Socket, NoInterfaceIndex, Bind, BadSetting };
    struct OpenResult {
        EOpenError error = EOpenError::None;
        int errorNumber = 0;
    };

    // Size of the sender address kept with a received frame.
    static constexpr std::size_t kPeerAddressSize = 16;

    virtual ~IRawLink() = default;

    // The descriptor to watch for readability in an event loop; -1 when closed.
    virtual int fd() const = 0;
    // One frame; the number of bytes sent or -1 with errno set.
    virtual ssize_t send(const uint8_t* frame, std::size_t length) = 0;
    // One frame of at most `capacity` bytes (longer frames are cut); the
    // number of bytes received, 0 or -1 with errno set when nothing came.
    // `peer` (may be null) receives the first kPeerAddressSize bytes of the
    // sender's address: a sockaddr_ll for the packet link, a sockaddr_in for
    // the datagram link.
    virtual ssize_t receive(uint8_t* buffer, std::size_t capacity, uint8_t* peer) = 0;
    // The socket's send buffer size (SO_SNDBUF), -1 when unknown.
    virtual int sendBufferSize() const = 0;
    // Whether frames can pass now: for the packet link, the interface is UP
    // and RUNNING (it has a carrier); for the datagram link, while it is open.
    virtual bool isUp() const = 0;
    // Human-readable description for logs ("packet eth2", "udp 127.0.0.1:9000").
    virtual std::string describe() const = 0;

    // Opens the link the environment selects; `interfaceName` names the
    // network interface of the packet link. nullptr on failure, with the
    // reason in `result` (may be null); the callers log it in their own words.
    static std::unique_ptr<IRawLink> open(const std::string& interfaceName, OpenResult* result = nullptr);
    // The interface a packet link on `interfaceName` really uses (VORA_FPGA_IFACE applied).
    static std::string effectiveInterface(const std::string& interfaceName);
};
