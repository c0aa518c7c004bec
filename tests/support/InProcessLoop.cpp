#include "support/InProcessLoop.h"

#include "core/libevent/CLibevent.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/timer/CTimer1s.h"
#include "support/ServiceProcess.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace {
std::thread g_loop;

// Whether a socket of the program is bound to UDP `port` already: then a probe cannot bind it.
bool udpPortBound(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool bound =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return bound;
}
}  // namespace

uint16_t InProcessLoop::start(uint16_t udpPort)
{
    const uint16_t port = ServiceProcess::freePort();
    g_loop = std::thread([port, udpPort] { CLibevent::getInstance()->run(port, udpPort); });
    for (int i = 0; i < 500 && !HostConnection(port).connected(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The loop opens its datagram socket a while after the TCP listener: a datagram sent before
    // would be lost.
    for (int i = 0; i < 500 && udpPort != 0 && !udpPortBound(udpPort); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return port;
}

void InProcessLoop::stop()
{
    if (g_loop.joinable()) {
        raise(SIGINT);
        g_loop.join();
        // As the program's stop begins: the tick reaches the device model and the transports.
        // The next start starts it again.
        CTimer1s::getInstance()->StopTimerThread();
        // The test process keeps the program's other threads for its later tests (the program
        // would end them first, see CCenterManager::stop); the transports close as in the program.
        CLibevent::getInstance()->closeTransports();
    }
}

void InProcessLoop::end()
{
    stop();
    // Not only after a loop: a save request or a frame for the FPGAs makes the centre manager, and
    // with it the program's threads, in tests that never run the loop.
    if (CCenterManager* centre = CCenterManager::existing()) {
        centre->stop();
    }
}
