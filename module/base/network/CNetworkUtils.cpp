#include "module/base/network/CNetworkUtils.h"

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
