#pragma once

// The service's UDP host port in whole-program tests: it is given as the service's first argument
// and logged once its socket is made.

#include "core/udp/UdpTestPeer.h"
#include "support/ServiceProcess.h"

#include <cstdint>
#include <regex>
#include <string>

namespace serviceudp {

// Options that give the service a UDP host port that was free a moment ago.
inline ServiceProcess::Options withUdpPort()
{
    UdpTestPeer probe;
    ServiceProcess::Options options;
    options.args = {std::to_string(probe.port())};
    return options;
}

// The UDP port the service logged it listens on; 0 when it logged none in time.
inline uint16_t udpPortOf(const ServiceProcess& service)
{
    if (!service.waitForOutput("createUdpSocket with port: ")) {
        return 0;
    }
    std::smatch match;
    const std::string text = service.output();
    if (!std::regex_search(text, match, std::regex("createUdpSocket with port: ([0-9]+)"))) {
        return 0;
    }
    return static_cast<uint16_t>(std::stoi(match[1]));
}

// Starts the service and waits until it listens on TCP and on UDP; the UDP port, or 0.
inline uint16_t startWithUdp(ServiceProcess& service)
{
    if (!service.start() || service.waitListening() == 0) {
        return 0;
    }
    return udpPortOf(service);
}

}  // namespace serviceudp
