#include "support/InProcessLoop.h"

#include "core/libevent/CLibevent.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/timer/CTimer1s.h"
#include "support/ServiceProcess.h"

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {
std::thread g_loop;
}  // namespace

uint16_t InProcessLoop::start(uint16_t udpPort)
{
    const uint16_t asked = ServiceProcess::freePort();
    // The listener takes the next port when the one asked for is taken meanwhile: the port it
    // reports is the one to connect to (the previous run's stays until then).
    CTcpHostChannel& channel = CLibevent::getInstance()->tcpHostChannel();
    const uint16_t previous = channel.port();
    g_loop = std::thread([asked, udpPort] { CLibevent::getInstance()->run(asked, udpPort); });
    for (int i = 0; i < 500 && (channel.port() == 0 || channel.port() == previous); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const uint16_t port = channel.port();
    for (int i = 0; i < 500 && !HostConnection(port).connected(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The UDP channel opens after the TCP listener: a datagram sent before it is lost. The socket
    // table shows it bound (a probe bind of our own could take the port from the loop).
    const auto udpBound = [udpPort] {
        std::ifstream table("/proc/net/udp");
        char port[8];
        std::snprintf(port, sizeof(port), ":%04X", unsigned{udpPort});
        std::string line;
        std::getline(table, line);  // the column names
        for (std::string slot, local; table >> slot >> local && std::getline(table, line);) {
            if (local.size() > 5 && local.compare(local.size() - 5, 5, port) == 0) {
                return true;
            }
        }
        return false;
    };
    for (int i = 0; udpPort != 0 && i < 500 && !udpBound(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return port;
}

void InProcessLoop::stop()
{
    if (g_loop.joinable()) {
        // SIGINT as the program gets it, but handled on the loop's own thread: that thread made the
        // pipe the signal handler writes to, and a handler on this thread would use it with nothing
        // ordering the two (the thread sanitizer reports it).
        pthread_kill(g_loop.native_handle(), SIGINT);
        g_loop.join();
        // As the program's stop begins: the tick reaches the device model and the transports.
        // The next start starts it again.
        CTimer1s::getInstance()->StopTimerThread();
        // The test process keeps the program's other threads for its later tests (the program
        // would end them first, see CCenterManager::stop); the transports close as in the program.
        CLibevent::getInstance()->closeTransports();
    }
}

bool InProcessLoop::running()
{
    return g_loop.joinable();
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
