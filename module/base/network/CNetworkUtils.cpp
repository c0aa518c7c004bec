#include "module/base/network/CNetworkUtils.h"
#include "platform/CEnvironment.h"

#include "core/relay/CConnectOtherVoraService.h"
#include "platform/CPlatformPaths.h"
#include "platform/network/CLinuxNetInterfaceSocket.h"
#include "platform/process/CProcessPlatform.h"
#include "platform/process/ICommandRunner.h"
#include "platform/process/IProcessControl.h"
#include "platform/system/CMachineActions.h"
#include "runtime/log/CLogThrottle.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

std::mutex CNetworkUtils::m_Mutex;

namespace {

std::atomic<CNetworkUtils::StateReader>& stateReader()
{
    static std::atomic<CNetworkUtils::StateReader> reader{nullptr};
    return reader;
}

// The seams below are set by tests before the code under test runs; the
// mutex only keeps a change from tearing a std::function mid-copy.
struct SSeams {
    std::mutex mutex;
    CNetworkUtils::SocketOpener opener;
    CNetworkUtils::Sleep sleep;
    std::function<bool()> appProbe;
};

SSeams& seams()
{
    static SSeams instance;
    return instance;
}

std::unique_ptr<INetInterfaceSocket> openSocket()
{
    CNetworkUtils::SocketOpener opener;
    {
        std::lock_guard lock(seams().mutex);
        opener = seams().opener;
    }
    return opener ? opener() : CLinuxNetInterfaceSocket::open();
}

// Without the device build (or VORA_MACHINE_ACTIONS=1) there is no network
// app to look for: its stand-in reports itself running, unless
// VORA_NETWORK_APP_RUNNING=0 asks for the time-outs of a missing app.
bool appRunningByDefault()
{
    if (CMachineActions::enabled()) {
        auto control = CProcessPlatform::processControl();
        return control != nullptr && control->findPidByName(CNetworkUtils::kAppProcessName) > 0;
    }
    return CEnvironment::get("VORA_NETWORK_APP_RUNNING") != "0";
}

std::string dotted(const uint8_t (&bytes)[4])
{
    return fmt::format("{}.{}.{}.{}", bytes[0], bytes[1], bytes[2], bytes[3]);
}

bool isKnownInterface(const std::string& iface)
{
    return iface == "eth0" || iface == "eth1" || iface == "eth2" || iface == "br0";
}

int runCommand(const std::vector<std::string>& argv)
{
    auto runner = CProcessPlatform::commandRunner();
    return runner != nullptr ? runner->run(argv) : -1;
}

// The LAN check of every second applies the stored settings again for as
// long as the port has no default route: each text is written once, then
// once a minute.
CLogThrottle& applyLines()
{
    static CLogThrottle throttle(CLogThrottle::kPeriodic);
    return throttle;
}

bool commandsOnlyRecorded()
{
    auto runner = CProcessPlatform::commandRunner();
    return runner == nullptr || runner->recordsOnly();
}

std::string fileName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// atoi without its undefined overflow: the value is clamped to the long range first.
int partValue(const std::string& part)
{
    const long value = std::strtol(part.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

}  // namespace

bool CNetworkUtils::SelvaneIsRunning()
{
    std::function<bool()> probe;
    {
        std::lock_guard lock(seams().mutex);
        probe = seams().appProbe;
    }
    const bool running = probe ? probe() : appRunningByDefault();
    if (running) {
        spdlog::info("selvane exist");
    }
    return running;
}

std::vector<std::string> CNetworkUtils::intentCommand(const tagSNetworkSetting& setting, const std::string& iface)
{
    std::vector<std::string> argv = {"am", "broadcast", "-a", "com.tamber.intent.action.CONFIG"};
    auto extra = [&argv](const char* key, std::string value) {
        argv.insert(argv.end(), {"--es", key, std::move(value)});
    };
    extra("lan.enable", "1");
    if (isKnownInterface(iface)) {
        extra("lan.ethPath", iface);
    }
    extra("lan.mode", setting.dhcp != 0 ? "dhcp" : "static");
    extra("lan.static.ip", dotted(setting.ip));
    extra("lan.static.netmask", dotted(setting.mask));
    extra("lan.static.gateway", dotted(setting.gateway));
    extra("lan.static.dns1", kDns1);
    extra("lan.static.dns2", kDns2);
    return argv;
}

void CNetworkUtils::SetIpAddress(const tagSNetworkSetting& setting, const std::string& iface)
{
    std::lock_guard lock(m_Mutex);

    const std::vector<std::string> intent = intentCommand(setting, iface);
    applyLines().log(spdlog::level::info, "intent = {}", fmt::join(intent, " "));
    const int sent = runCommand(intent);
    if (sent != 0) {
        applyLines().log(spdlog::level::err, "Command failed with return code {}: {}", sent, fmt::join(intent, " "));
    }
    // The app applies the setting on its own time; the route must follow it.
    sleepFor(std::chrono::seconds(1));

    // A DHCP lease brings its own default route: routing through the stored
    // static gateway would point the device at an address that may not exist.
    if (setting.dhcp == 0) {
        runCommand({"ip", "route", "del", "default"});
        const std::vector<std::string> add = {"ip",  "route", "add", "default", "via", dotted(setting.gateway),
                                              "dev", iface};
        const int added = runCommand(add);
        if (added != 0) {
            applyLines().log(spdlog::level::err, "Command failed with return code {}: {}", added, fmt::join(add, " "));
        } else if (!commandsOnlyRecorded()) {
            spdlog::info("Command executed successfully: {}", fmt::join(add, " "));
        }
    }

    if (iface == "br0") {
        runCommand({"ifconfig", "eth2", "down"});
        runCommand({"ifconfig", "eth0", "down"});
        runCommand({"ifconfig", "eth2", "up"});
        runCommand({"ifconfig", "eth0", "up"});
    }
}

bool CNetworkUtils::GetDefaultGateway(const std::string& iface, tagUIPV4& gateway)
{
    const std::string path = CPlatformPaths::sysPath("/proc/net/route");
    std::ifstream table(path);
    if (!table) {
        spdlog::error("Failed to open /proc/net/route");
        return false;
    }
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string destination;
        std::string via;
        if (!(fields >> name >> destination >> via) || name != iface || destination != "00000000") {
            continue;
        }
        uint32_t value = 0;
        const auto [end, ec] = std::from_chars(via.data(), via.data() + via.size(), value, 16);
        if (ec != std::errc() || end != via.data() + via.size()) {
            continue;
        }
        // The kernel prints the address as a number in the machine's byte
        // order; its bytes in memory are the address first octet first.
        std::memcpy(gateway.octets, &value, sizeof(gateway.octets));
        return true;
    }
    return false;
}

bool CNetworkUtils::getNetworkState(tagSNetworkState& state, const std::string& iface)
{
    if (StateReader reader = stateReader().load(); reader != nullptr) {
        return reader(state, iface);
    }
    std::unique_ptr<INetInterfaceSocket> socket = openSocket();
    if (!socket) {
        spdlog::error("getNetworkState socket fail");
        return false;
    }
    unsigned flags = 0;
    if (!socket->readFlags(iface, flags)) {
        // A board without that interface (a development machine without eth0) is asked for it
        // with every status query: its absence is an answer, not a failure.
        if (errno == ENODEV) {
            spdlog::debug("getNetworkState: no interface {}", iface);
        } else {
            spdlog::error("getNetworkState SIOCGIFFLAGS fail: {}", iface);
        }
        return false;
    }
    if ((flags & INetInterfaceSocket::kFlagUp) == 0) {
        spdlog::error("ASSERT_PRINTF: {} {}:{}", "", fileName(__FILE__), __LINE__);
        return false;
    }
    state.running = (flags & INetInterfaceSocket::kFlagRunning) != 0 ? 1 : 0;
    if (!socket->readAddress(iface, state.ip)) {
        spdlog::error("getNetworkState SIOCGIFADDR fail: {}", iface);
        return false;
    }
    if (!socket->readNetmask(iface, state.mask)) {
        spdlog::error("getNetworkState SIOCGIFNETMASK fail: {}", iface);
        return false;
    }
    tagUIPV4 gateway;
    if (GetDefaultGateway(iface, gateway)) {
        std::copy(std::begin(gateway.octets), std::end(gateway.octets), state.gateway);
    } else {
        std::copy(std::begin(state.ip), std::end(state.ip), state.gateway);
        state.gateway[3] = 1;
    }
    if (!socket->readHardwareAddress(iface, state.mac)) {
        spdlog::error("getNetworkState SIOCGIFHWADDR fail: {}", iface);
        return false;
    }
    std::lock_guard lock(getSNetworkStateMapMutex());
    getSNetworkStateMap().try_emplace(iface, state);
    return true;
}

std::map<std::string, tagSNetworkState>& CNetworkUtils::getSNetworkStateMap()
{
    static std::map<std::string, tagSNetworkState> states;
    return states;
}

std::mutex& CNetworkUtils::getSNetworkStateMapMutex()
{
    static std::mutex guard;
    return guard;
}

uint32_t CNetworkUtils::transStringToIPNum(std::string text)
{
    uint32_t value = 0;
    int last = 0;
    for (int part = 0; part < 4; ++part) {
        if (!text.empty()) {
            std::string piece;
            const std::size_t dot = text.find('.');
            if (part < 3 && dot != std::string::npos) {
                piece = text.substr(0, dot);
                text.erase(0, dot + 1);
            } else {
                piece = std::move(text);
                text.clear();
            }
            last = partValue(piece);
        } else if (part == 0) {
            return 0;
        }
        // Text with fewer than four parts repeats its last part.
        value |= static_cast<uint32_t>(last & 0xFF) << (8 * part);
    }
    return value;
}

bool CNetworkUtils::IsConfigIp(const std::string& iface)
{
    std::unique_ptr<INetInterfaceSocket> socket = openSocket();
    if (!socket) {
        std::perror("socket");
        return false;
    }
    unsigned flags = 0;
    if (!socket->readFlags(iface, flags)) {
        std::perror("ioctl");
        return false;
    }
    if ((flags & INetInterfaceSocket::kFlagUp) == 0) {
        std::puts("No IP address");
        return false;
    }
    uint8_t address[4] = {};
    if (!socket->readAddress(iface, address)) {
        std::perror("ioctl");
        return false;
    }
    return true;
}

void CNetworkUtils::SetDefalutIpAddress()
{
    SetIpAddress(getDefalutIpAddress(), "eth0");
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

void CNetworkUtils::sleepFor(std::chrono::milliseconds duration)
{
    Sleep sleep;
    {
        std::lock_guard lock(seams().mutex);
        sleep = seams().sleep;
    }
    if (sleep) {
        sleep(duration);
    } else if (CMachineActions::enabled()) {
        std::this_thread::sleep_for(duration);
    }
    // Otherwise the commands are only recorded and the network app is a stand-in that
    // takes a setting at once: there is nothing to wait for.
}

void CNetworkUtils::setStateReaderForTesting(StateReader reader)
{
    stateReader().store(reader);
}

void CNetworkUtils::setSocketOpenerForTesting(SocketOpener opener)
{
    std::lock_guard lock(seams().mutex);
    seams().opener = std::move(opener);
}

void CNetworkUtils::setSleepForTesting(Sleep sleep)
{
    std::lock_guard lock(seams().mutex);
    seams().sleep = std::move(sleep);
}

void CNetworkUtils::setAppProbeForTesting(std::function<bool()> probe)
{
    std::lock_guard lock(seams().mutex);
    seams().appProbe = std::move(probe);
}
