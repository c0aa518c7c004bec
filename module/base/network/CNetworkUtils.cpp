#include "module/base/network/CNetworkUtils.h"

#include "core/relay/CConnectOtherVoraService.h"
#include "platform/CPlatformPaths.h"
#include "platform/system/CMachineActions.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {
std::atomic<CNetworkUtils::StateReader>& stateReader()
{
    static std::atomic<CNetworkUtils::StateReader> reader{nullptr};
    return reader;
}
}  // namespace

bool CNetworkUtils::getNetworkState(tagSNetworkState& state, const std::string& interfaceName)
{
    StateReader reader = stateReader().load();
    if (reader != nullptr) {
        return reader(state, interfaceName);
    }
    return false;
}

void CNetworkUtils::setStateReaderForTesting(StateReader reader)
{
    stateReader().store(reader);
}

bool CNetworkUtils::IsConfigIp(const std::string& interfaceName)
{
    tagSNetworkState state;
    if (!getNetworkState(state, interfaceName)) {
        return false;
    }
    return state.ip[0] != 0 || state.ip[1] != 0 || state.ip[2] != 0 || state.ip[3] != 0;
}

void CNetworkUtils::SetDefalutIpAddress()
{
    CMachineActions::setDefaultIpAddress("eth0");
}

tagSNetworkSetting CNetworkUtils::getDefalutIpAddress()
{
    tagSNetworkSetting setting;
    const uint8_t ip[4] = {192, 168, 1, 10};
    const uint8_t mask[4] = {255, 255, 255, 0};
    const uint8_t gateway[4] = {192, 168, 1, 1};
    std::copy(std::begin(ip), std::end(ip), setting.ip);
    std::copy(std::begin(mask), std::end(mask), setting.mask);
    std::copy(std::begin(gateway), std::end(gateway), setting.gateway);
    setting.port = 9999;
    return setting;
}

std::map<std::string, tagSNetworkState>& CNetworkUtils::getSNetworkStateMap()
{
    static std::map<std::string, tagSNetworkState> states;
    return states;
}

bool CNetworkUtils::GetDefaultGateway(const std::string& iface, tagUIPV4& gateway)
{
    // Lines: Iface Destination Gateway Flags ..., addresses as hexadecimal words in the
    // kernel's (little-endian) order, so the lowest byte is the first octet.
    std::ifstream routes(CPlatformPaths::sysPath("/proc/net/route"));
    std::string line;
    std::getline(routes, line);
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string destination;
        std::string via;
        if (!(fields >> name >> destination >> via) || name != iface || destination != "00000000") {
            continue;
        }
        uint32_t word = 0;
        try {
            word = static_cast<uint32_t>(std::stoul(via, nullptr, 16));
        } catch (const std::exception&) {
            continue;
        }
        if (word == 0) {
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            gateway.octets[i] = static_cast<uint8_t>(word >> (8 * i));
        }
        return true;
    }
    return false;
}

void CNetworkUtils::SetIpAddress(const tagSNetworkSetting& setting, const std::string& iface)
{
    spdlog::debug("CNetworkUtils::SetIpAddress {} dhcp={} {}.{}.{}.{} (not applied yet)", iface, setting.dhcp,
                  setting.ip[0], setting.ip[1], setting.ip[2], setting.ip[3]);
}
