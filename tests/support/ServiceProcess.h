#pragma once

#include "support/SanitizerSlowdown.h"
#include "support/TempRoot.h"

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Runs the built VoraService as a child process with a root folder of its own
// and a free host TCP port; its console output goes to a file in that root.
class ServiceProcess {
public:
    // The default bound of a start, a stop and a console line: seconds on an idle machine, reached
    // only by a failing test, and stretched where a sanitizer slows the program down.
    static constexpr std::chrono::milliseconds kStartBound = sanitizer::stretched(std::chrono::milliseconds(20'000));

    struct Options {
        std::vector<std::string> args;    // command-line arguments after the program name
        std::optional<uint16_t> tcpPort;  // default: a free port
        bool createTmp = true;            // make <root>/tmp so the lock file can be created
    };

    ServiceProcess();
    explicit ServiceProcess(Options options);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    const TempRoot& root() const { return m_root; }
    std::string rootPath(const std::string& absolute) const { return m_root.path().string() + absolute; }

    // Starts the program; false when it could not be started.
    bool start();
    // Waits until the console shows the host listener; the bound port, or 0 on time-out.
    uint16_t waitListening(std::chrono::milliseconds timeout = kStartBound);
    // Starts the program, waits until it listens, then up to `timeout` until its parameters are
    // ready; the bound port, or 0 when it did not get there.
    uint16_t startUntilReady(std::chrono::milliseconds timeout);
    // Waits until the console output contains `text`.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout = kStartBound) const;
    std::string output() const;
    // "is still running", "exited with status N" or "was killed by signal N (...)".
    std::string describeState() const;

    // SIGINT (or `stopSignal`), then waits for the exit; the exit status or -1 on time-out / signal death.
    int stop(std::chrono::milliseconds timeout = kStartBound, int stopSignal = SIGINT);
    void kill();
    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // A port nobody listens on right now.
    static uint16_t freePort();

private:
    // A sanitizer in the service process writes its report to the console file, which goes with the
    // root: the test that ran the process fails with the report instead. Once per start.
    void failOnSanitizerReport();

    Options m_options;
    TempRoot m_root;
    std::string m_outputPath;
    pid_t m_pid = -1;
    bool m_outputChecked = true;
};

// A blocking TCP client for loopback tests; every wait is bounded.
class HostConnection {
public:
    explicit HostConnection(uint16_t port);
    ~HostConnection();
    HostConnection(const HostConnection&) = delete;
    HostConnection& operator=(const HostConnection&) = delete;

    bool connected() const { return m_fd >= 0; }
    bool send(const std::vector<uint8_t>& bytes);
    // Reads exactly `count` bytes; fewer when the time-out passes or the peer closes. The default
    // time-out is an answer's bound, stretched under a sanitizer.
    std::vector<uint8_t> receive(std::size_t count,
                                 std::chrono::milliseconds timeout = sanitizer::stretched(std::chrono::seconds(5)));
    // True when nothing arrives within `window`.
    bool silentFor(std::chrono::milliseconds window);

private:
    int m_fd = -1;
};
