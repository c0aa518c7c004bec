#include "module/base/network/CNetworkUtils.h"

#include "platform/system/CMachineActions.h"

#include <algorithm>
#include <atomic>
#include <iterator>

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
