/*
 * Checks a network link at intervals and restarts the interface when its state looks wrong. Each
 * pass reads the operational state and the receive counter from sysfs, then pings the peer; a zero
 * counter or a failed ping leads to ifconfig down and up. Waits and pings go through the two
 * injected functions, so a pass can run without real delays.
 */
#include "NetworkMonitor.h"

#include "platform/CPlatformPaths.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/CSpawnCommandRunner.h"
#include "platform/process/ICommandRunner.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

void sleepFor(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

}  // namespace

NetworkMonitor::NetworkMonitor(const std::string& interface, const std::string& peer)
    : NetworkMonitor(interface, peer, sleepFor, pingOnce)
{
}

NetworkMonitor::NetworkMonitor(const std::string& interface, const std::string& peer, Wait wait, Ping ping)
    : m_interface(interface), m_peer(peer), m_wait(std::move(wait)), m_ping(std::move(ping))
{
}

std::string NetworkMonitor::sysNetFile(const char* leaf) const
{
    return CPlatformPaths::sysPath("/sys/class/net/" + m_interface + leaf);
}

bool NetworkMonitor::isInterfaceDown() const
{
    std::ifstream file(sysNetFile("/operstate"));
    std::string word;
    // An unreadable or empty state file counts as not down, so checkOnce() goes on to the counter
    // and the ping.
    if (!(file >> word)) {
        return false;
    }
    return word == "down";
}

int NetworkMonitor::getRXPackets() const
{
    std::ifstream file(sysNetFile("/statistics/rx_packets"));
    if (!file) {
        return -1;
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) {
        return 0;
    }
    // Saturating keeps a large counter nonzero: plain narrowing would typically turn 4294967296
    // into 0, which checkOnce() takes for a silent link.
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

bool NetworkMonitor::pingOnce(const std::string& peer)
{
    // Asking a peer for an echo changes nothing on the machine: it runs even where
    // machine actions are only recorded.
    CSpawnCommandRunner runner;
    return runner.run({"ping", "-c", "1", "-W", "1", peer}) == 0;
}

void NetworkMonitor::checkOnce()
{
    // An interface already down is left as it is, not brought up.
    if (isInterfaceDown()) {
        spdlog::warn("qmd_net Interface {} is DOWN ", m_interface);
        return;
    }
    const int rxPackets = getRXPackets();
    const bool isReachable = m_ping(m_peer);
    // An unreadable counter is -1 and passes this test, so the ping alone then decides.
    if (rxPackets != 0 && isReachable) {
        spdlog::info("qmd_net Network is normal.");
        return;
    }
    spdlog::info("qmd_net rxPackets={}, isReachable={}.", rxPackets, isReachable);
    const std::shared_ptr<ICommandRunner> runner = CProcessPlatform::commandRunner();
    m_wait(std::chrono::milliseconds(500));
    runner->run({"ifconfig", m_interface, "down"});
    m_wait(std::chrono::milliseconds(1000));
    runner->run({"ifconfig", m_interface, "up"});
    spdlog::info("qmd_net Network interface {} restarted.", m_interface);
}

void NetworkMonitor::startMonitoring()
{
    spdlog::info("startMonitoring, ...");
    m_wait(kFirstDelay);
    // The flag is read once per pass, so stop() takes effect only after the current check and
    // wait, or after the whole first delay.
    while (!m_stop) {
        checkOnce();
        m_wait(kPassInterval);
    }
}
