#include "module/base/network/CNetworkUtils.h"

#include "platform/system/CMachineActions.h"

#include <atomic>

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
