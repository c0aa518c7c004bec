#include "support/InProcessLoop.h"

#include "core/libevent/CLibevent.h"
#include "support/ServiceProcess.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace {
std::thread g_loop;
}

uint16_t InProcessLoop::start()
{
    const uint16_t port = ServiceProcess::freePort();
    g_loop = std::thread([port] { CLibevent::getInstance()->run(port, 0); });
    for (int i = 0; i < 500 && !HostConnection(port).connected(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return port;
}

void InProcessLoop::stop()
{
    if (g_loop.joinable()) {
        raise(SIGINT);
        g_loop.join();
    }
}
