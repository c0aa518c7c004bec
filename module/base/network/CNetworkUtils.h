#pragma once

#include "module/base/network/SNetworkSetting.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class INetInterfaceSocket;
struct tagUIPV4;

// Live state of one network interface; addresses first octet first.
struct tagSNetworkState {
    uint8_t running = 0;
    uint8_t ip[4] = {};
    uint8_t mask[4] = {};
    uint8_t gateway[4] = {};
    uint8_t mac[6] = {};
};

// The main board's network operations. The interfaces themselves are owned by
// the network app of the platform ("com.tamber.selvane"), which takes a
// setting as a broadcast intent; the default route is set here with the ip
// tool. Every program runs by argument vector through the platform's command
// runner, which in tests and on development machines only records.
class CNetworkUtils {
public:
    using StateReader = bool (*)(tagSNetworkState& state, const std::string& interfaceName);
    using SocketOpener = std::function<std::unique_ptr<INetInterfaceSocket>()>;
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    static constexpr const char* kAppProcessName = "com.tamber.selvane";
    static constexpr const char* kDns1 = "8.8.8.8";
    static constexpr const char* kDns2 = "8.8.4.4";

    // Whether the network app's process runs.
    static bool SelvaneIsRunning();

    // Sends `setting` to the network app for `iface`, waits 1 s for the app and
    // replaces the default route (static settings only: in DHCP mode the route
    // comes with the lease). Blocks the caller for a second or more: never call
    // it on the event loop or the one-second tick thread.
    static void SetIpAddress(const tagSNetworkSetting& setting, const std::string& iface);

    // The gateway of the default route of `iface` in the routing table; written only on true.
    static bool GetDefaultGateway(const std::string& iface, tagUIPV4& gateway);

    // Reads the live state of `iface`; false when it is down or cannot be read.
    // The first state read for an interface enters the state map.
    static bool getNetworkState(tagSNetworkState& state, const std::string& iface);

    // First state read per interface; the Ethernet housekeeping replaces the
    // entry of "eth0". Lock getSNetworkStateMapMutex() around every use.
    static std::map<std::string, tagSNetworkState>& getSNetworkStateMap();
    static std::mutex& getSNetworkStateMapMutex();

    // Dotted IPv4 text as a number whose lowest byte is the first part.
    static uint32_t transStringToIPNum(std::string text);

    // True when `iface` is up and has an IPv4 address (names are cut to 15 characters).
    static bool IsConfigIp(const std::string& iface);

    // Applies the factory-default setting to "eth0"; the stored settings stay as they are.
    static void SetDefalutIpAddress();

    // The factory-default host-interface setting: static, 192.168.1.10, mask 255.255.255.0,
    // gateway 192.168.1.1, port 9999, every other byte 0.
    static tagSNetworkSetting getDefalutIpAddress();

    // The broadcast intent SetIpAddress sends for `setting` on `iface`, as an argument vector.
    static std::vector<std::string> intentCommand(const tagSNetworkSetting& setting, const std::string& iface);

    // Waits of this class and of CNetWorkConfig, for the network app. Only where the commands
    // really run (CMachineActions::enabled); the app's stand-in needs no time.
    static void sleepFor(std::chrono::milliseconds duration);

    // Test seams; null or empty restores the default.
    static void setStateReaderForTesting(StateReader reader);
    static void setSocketOpenerForTesting(SocketOpener opener);
    static void setSleepForTesting(Sleep sleep);
    // Replaces the look for the app's process.
    static void setAppProbeForTesting(std::function<bool()> probe);

    // Held by SetIpAddress for its whole run, so that settings apply one after another.
    static std::mutex m_Mutex;
};
