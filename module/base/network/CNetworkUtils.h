#pragma once

#include "module/base/network/SNetworkSetting.h"

#include <cstdint>
#include <map>
#include <string>

struct tagUIPV4;

// Live state of one network interface.
struct tagSNetworkState {
    uint8_t running = 0;
    uint8_t ip[4] = {};
    uint8_t mask[4] = {};
    uint8_t gateway[4] = {};
    uint8_t mac[6] = {};
};

// Network helpers of the device model.
//
// Stand-in: the live interface read is not built yet, so every interface
// counts as unreadable (false), which the answers treat as "use the stored
// settings". Tests install a reader of their own.
class CNetworkUtils {
public:
    using StateReader = bool (*)(tagSNetworkState& state, const std::string& interfaceName);

    // Fills `state` with the live state of `interfaceName`; false when it cannot be read.
    static bool getNetworkState(tagSNetworkState& state, const std::string& interfaceName);

    // True when `interfaceName` has an IPv4 address. Stand-in: through the
    // interface read above, so false while that is a stand-in.
    static bool IsConfigIp(const std::string& interfaceName);
    // Gives eth0 the device's default address. Stand-in: a machine-wide
    // action, recorded through the platform layer until the network settings land.
    static void SetDefalutIpAddress();

    // The factory-default host-interface setting: static, 192.168.1.10, mask 255.255.255.0,
    // gateway 192.168.1.1, port 9999, every other byte 0.
    static tagSNetworkSetting getDefalutIpAddress();

    // The last state the housekeeping saw of each interface, by interface name.
    // Stand-in: nothing fills it yet; the one-second housekeeping is its only user.
    static std::map<std::string, tagSNetworkState>& getSNetworkStateMap();
    // The default route's gateway of `iface` from the kernel's routing table
    // ("/proc/net/route"), first octet first; false when the interface has none.
    // Stand-in until the network settings land.
    static bool GetDefaultGateway(const std::string& iface, tagUIPV4& gateway);
    // Applies `setting` to `iface`. Stand-in until the network settings land:
    // logged only, nothing changes on the machine.
    static void SetIpAddress(const tagSNetworkSetting& setting, const std::string& iface);

    // Replaces the interface read; null restores the default.
    static void setStateReaderForTesting(StateReader reader);
};
