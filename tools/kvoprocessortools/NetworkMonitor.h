#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

class ICommandRunner;

// Watches one network interface and takes it down and up again when it is up
// but has received nothing, or when a fixed peer does not answer a ping.
class NetworkMonitor {
public:
    using Wait = std::function<void(std::chrono::milliseconds)>;
    // Whether the peer answered one echo request.
    using Ping = std::function<bool(const std::string& peer)>;

    static constexpr std::chrono::milliseconds kFirstDelay{90000};
    static constexpr std::chrono::milliseconds kPassInterval{5000};

    NetworkMonitor(const std::string& interface, const std::string& peer);
    // For tests: the waits and the ping are theirs; ifconfig goes to the platform's runner.
    NetworkMonitor(const std::string& interface, const std::string& peer, Wait wait, Ping ping);

    // The watch loop; returns only once stop() was called.
    void startMonitoring();
    void stop() { m_stop = true; }

    // One check of the interface, restarting it when it needs it.
    void checkOnce();

    // True only when the operational state's first word is "down".
    bool isInterfaceDown() const;
    // The received-packet counter: -1 when it cannot be read, 0 when it is not
    // a number, saturated to the 32-bit range.
    int getRXPackets() const;

    // Runs "ping -c 1 -W 1 <peer>"; reachable when it exits with 0.
    static bool pingOnce(const std::string& peer);

private:
    std::string sysNetFile(const char* leaf) const;

    std::string m_interface;
    std::string m_peer;
    std::atomic<bool> m_stop{false};
    Wait m_wait;
    Ping m_ping;
};
