#pragma once

#include "module/comm/ICommManager.h"

#include <linux/if_packet.h>

#include <map>
#include <memory>
#include <string>

struct event;
struct event_base;

// One link-layer raw socket bound to a named interface, in promiscuous mode.
class LibEventRawSocket {
public:
    LibEventRawSocket(event_base* base, std::string interface, RawSocketCallback callback);
    ~LibEventRawSocket();
    LibEventRawSocket(const LibEventRawSocket&) = delete;
    LibEventRawSocket& operator=(const LibEventRawSocket&) = delete;

    // Opens the socket and arms its read event; the descriptor stays -1 when that fails.
    void init(const std::string& interface);
    void sendData(const uint8_t* bytes, int length);
    int fd() const { return m_fd; }

    static void rawReadCallback(int fd, short events, void* socket);

private:
    int createRawSocket(const std::string& interface);

    int m_fd = -1;
    event* m_readEvent = nullptr;
    event_base* m_base;
    sockaddr_ll m_address{};
    std::string m_interface;
    RawSocketCallback m_callback;
};

// Raw packet sockets on named interfaces, served by an event loop of their own.
class LibEventSocketHandler {
public:
    static constexpr std::size_t kReceiveBuffer = 3456;

    LibEventSocketHandler();
    ~LibEventSocketHandler();
    LibEventSocketHandler(const LibEventSocketHandler&) = delete;
    LibEventSocketHandler& operator=(const LibEventSocketHandler&) = delete;

    // False when the interface was added before (the first callback stays) or there is no loop;
    // true otherwise, also when its socket could not be opened.
    bool addRawSocketInterface(const std::string& interface, RawSocketCallback callback);
    // Blocking: runs the loop here until it has nothing left to wait for; else on a detached thread.
    void exec(bool blocking);
    // False when the interface was never added; the send's own result is only logged.
    bool sendRawData(const std::string& interface, const uint8_t* bytes, int length);

    // The descriptor of an added interface's socket, -1 when absent or not open.
    int socketOf(const std::string& interface) const;

private:
    event_base* m_base = nullptr;
    std::map<std::string, std::unique_ptr<LibEventRawSocket>> m_sockets;
};
