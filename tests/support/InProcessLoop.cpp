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
}  // namespace

uint16_t InProcessLoop::start(uint16_t udpPort)
{
    const uint16_t port = ServiceProcess::freePort();
    g_loop = std::thread([port, udpPort] { CLibevent::getInstance()->run(port, udpPort); });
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
    // Not only after a loop: a save request or a frame for the FPGAs makes the centre manager, and
    // with it the program's threads, in tests that never run the loop.
    if (CCenterManager* centre = CCenterManager::existing()) {
        centre->stop();
    }
}
