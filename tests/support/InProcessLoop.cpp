#include "support/InProcessLoop.h"

#include "core/libevent/CLibevent.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/timer/CTimer1s.h"
#include "support/ServiceProcess.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace {
std::thread g_loop;
bool g_ran = false;
}  // namespace

uint16_t InProcessLoop::start()
{
    const uint16_t port = ServiceProcess::freePort();
    g_ran = true;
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
    if (g_ran) {
        CCenterManager::getInstance()->stop();
    }
}
