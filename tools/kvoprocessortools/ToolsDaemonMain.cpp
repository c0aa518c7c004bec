/*
 * Brings the daemon up in a fixed order and then lives as long as the USB-disk thread. The logger
 * comes first because the later steps report through it. The USB-disk thread starts before the
 * network monitor and the command server, which run on detached threads and are not waited for.
 * Failures on the starting thread are logged and become the return value 1, while each detached
 * thread catches its own exceptions.
 */
#include "ToolsDaemonMain.h"

#include "CPowerOn.h"
#include "CThread.h"
#include "CUdpConfigAdb.h"
#include "NetworkMonitor.h"

#include "platform/CPlatformPaths.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <thread>

namespace {

constexpr std::uint8_t kArmVersionHigh = 1;
constexpr std::uint8_t kArmVersionLow = 0;
constexpr std::uint16_t kSvnVersion = 889;
constexpr std::size_t kLogFileBytes = 16 * 1024 * 1024;
// Counts the rotated files kept beside the current one, so the logs take about 3 x 16 = 48 MiB at
// most.
constexpr std::size_t kLogFiles = 2;
// The link watchdog's interface and the peer it pings on that link.
constexpr const char* kWatchedInterface = "eth1";
constexpr const char* kWatchedPeer = "192.168.1.10";

void startLogger()
{
    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
    auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(CPlatformPaths::rootPath(kToolsLogFile),
                                                                       kLogFileBytes, kLogFiles);
    console->set_level(spdlog::level::info);
    file->set_level(spdlog::level::info);
    auto logger = std::make_shared<spdlog::logger>("kvoprocessor", spdlog::sinks_init_list{console, file});
    // At this level KVO_DEBUG's should_log test fails, so its lines are not even formatted.
    logger->set_level(spdlog::level::info);
    // No message is logged at level off, so none forces a flush. The five-second timer and the
    // explicit flushes before each return write the log out.
    logger->flush_on(spdlog::level::off);
    spdlog::set_default_logger(logger);
}

}  // namespace

int runToolsDaemon(std::unique_ptr<CThread> usbThread)
{
    try {
        startLogger();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvoprocessor log not opened: %s\n", e.what());
        return 1;
    }
    spdlog::info("main start");
    spdlog::info("ARM_VERSION_H:{},ARM_VERSION_L:{}, SVN Version:{} ", kArmVersionHigh, kArmVersionLow, kSvnVersion);
    spdlog::flush_every(std::chrono::seconds(5));
    try {
        CPowerOn::getInstance();

        // Begin() returns true on failure, so this is the error branch.
        if (usbThread->Begin()) {
            spdlog::error("main: the USB-disk thread could not be started");
            spdlog::default_logger()->flush();
            return 1;
        }

        // Only a daemon that runs watches the network: the monitor logs until the process ends,
        // and a start that failed returns into the process's exit.
        auto monitor = std::make_shared<NetworkMonitor>(kWatchedInterface, kWatchedPeer);
        // The captured shared_ptr keeps the monitor alive for its detached thread after this scope
        // ends. The catch inside is needed because an exception leaving a std::thread terminates
        // the process.
        std::thread([monitor] {
            try {
                monitor->startMonitoring();
            } catch (const std::exception& e) {
                spdlog::error("NetworkMonitor ended: {}", e.what());
            }
        }).detach();

        // Built on this thread, so the constructor's work is finished before the server loop
        // starts and a throw reaches the outer catch.
        auto commands = std::make_shared<CUdpConfigAdb>();
        std::thread([commands] {
            try {
                commands->udpServerRun();
            } catch (const std::exception& e) {
                spdlog::error("CUdpConfigAdb ended: {}", e.what());
            }
        }).detach();
    } catch (const std::exception& e) {
        spdlog::error("main: start-up failed: {}", e.what());
        spdlog::default_logger()->flush();
        return 1;
    }
    // The join comes before the reset because the running thread still uses the object.
    pthread_join(usbThread->handle(), nullptr);
    usbThread.reset();
    spdlog::default_logger()->flush();
    return 0;
}
