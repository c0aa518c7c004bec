/*
 * Checks how network settings turn into system commands and how interface state is read back,
 * using fakes in place of the machine. A test prepares fake interfaces, a private routing table or
 * a fake process list, calls the static CNetworkUtils or CNetWorkConfig functions, then compares
 * recorded commands, log lines, summed waits or returned values. Tests on the NetworkSettings
 * fixture get their hooks from CScopedNetworkSeams. Those hooks and the state map are shared by
 * the whole process, so a test that installs its own fakes also removes them.
 */
#include "core/relay/CConnectOtherVoraService.h"
#include "module/base/network/CNetWorkConfig.h"
#include "module/base/network/CNetworkUtils.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "platform/process/IProcessControl.h"
#include "support/ScopedEnv.h"
#include "support/ScopedSysRoot.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/network/NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

using hostframe_test::LogCapture;
using network_test::CFakeInterfaces;
using network_test::CScopedNetworkSeams;
using Argv = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

tagSNetworkSetting makeSetting(uint8_t dhcp, std::array<uint8_t, 4> ip, std::array<uint8_t, 4> mask,
                               std::array<uint8_t, 4> gateway)
{
    tagSNetworkSetting setting;
    setting.dhcp = dhcp;
    std::copy(ip.begin(), ip.end(), setting.ip);
    std::copy(mask.begin(), mask.end(), setting.mask);
    std::copy(gateway.begin(), gateway.end(), setting.gateway);
    return setting;
}

// Builds the expected broadcast from a flat key, value, key, value list: {"lan.enable", "1"} adds
// --es lan.enable 1. Pair order is kept, because the tests compare whole argument vectors.
Argv intent(const Argv& extras)
{
    Argv argv = {"am", "broadcast", "-a", "com.tamber.intent.action.CONFIG"};
    for (std::size_t i = 0; i + 1 < extras.size(); i += 2) {
        argv.insert(argv.end(), {"--es", extras[i], extras[i + 1]});
    }
    return argv;
}

const Argv kRouteDel = {"ip", "route", "del", "default"};

// Members are destroyed in reverse order, so the seams, whose socket opener points into
// interfaces, go away first. Swapping the two declarations would hand the seams an object not yet
// constructed.
class NetworkSettings : public ::testing::Test {
protected:
    CFakeInterfaces interfaces;
    CScopedNetworkSeams seams{interfaces};
};

// A routing table in a private device root.
class RoutingTable {
public:
    explicit RoutingTable(const std::string& rows)
    {
        std::filesystem::create_directories(m_sys.path() / "proc/net");
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before a test reads it.
        std::ofstream(m_sys.path() / "proc/net/route")
            << "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
            << rows;
    }

private:
    ScopedSysRoot m_sys;
};

}  // namespace

// Compares the full command list, order included. A static setting gives the intent, a route
// delete and a route add; DHCP stops after the intent; br0 adds four ifconfig calls that take both
// ports down before either comes up.
TEST_F(NetworkSettings, SetIpAddressRunsTheIntentAndTheRouteByArgumentVector)
{
    struct Case {
        const char* name;
        tagSNetworkSetting setting;
        std::string iface;
        std::vector<Argv> expected;
    };
    const tagSNetworkSetting dhcp = makeSetting(1, {10, 1, 2, 3}, {255, 255, 0, 0}, {10, 1, 0, 254});
    const tagSNetworkSetting other = makeSetting(0, {172, 16, 0, 9}, {255, 240, 0, 0}, {172, 16, 0, 1});
    const Argv dns = {"lan.static.dns1", CNetworkUtils::kDns1, "lan.static.dns2", CNetworkUtils::kDns2};
    auto withDns = [&dns](Argv extras) {
        extras.insert(extras.end(), dns.begin(), dns.end());
        return extras;
    };
    const std::vector<Case> cases = {
        {"factory default on eth0",
         CNetworkUtils::getDefalutIpAddress(),
         "eth0",
         {intent(withDns({"lan.enable", "1", "lan.ethPath", "eth0", "lan.mode", "static", "lan.static.ip",
                          "192.168.1.10", "lan.static.netmask", "255.255.255.0", "lan.static.gateway", "192.168.1.1"})),
          kRouteDel,
          {"ip", "route", "add", "default", "via", "192.168.1.1", "dev", "eth0"}}},
        {"unknown interface: no ethPath, the route names it",
         other,
         "wlan0",
         {intent(withDns({"lan.enable", "1", "lan.mode", "static", "lan.static.ip", "172.16.0.9", "lan.static.netmask",
                          "255.240.0.0", "lan.static.gateway", "172.16.0.1"})),
          kRouteDel,
          {"ip", "route", "add", "default", "via", "172.16.0.1", "dev", "wlan0"}}},
        {"DHCP: static extras still sent, no route commands",
         dhcp,
         "eth1",
         {intent(withDns({"lan.enable", "1", "lan.ethPath", "eth1", "lan.mode", "dhcp", "lan.static.ip", "10.1.2.3",
                          "lan.static.netmask", "255.255.0.0", "lan.static.gateway", "10.1.0.254"}))}},
        {"bridge: the route, then the two ports restarted",
         other,
         "br0",
         {intent(withDns({"lan.enable", "1", "lan.ethPath", "br0", "lan.mode", "static", "lan.static.ip", "172.16.0.9",
                          "lan.static.netmask", "255.240.0.0", "lan.static.gateway", "172.16.0.1"})),
          kRouteDel,
          {"ip", "route", "add", "default", "via", "172.16.0.1", "dev", "br0"},
          {"ifconfig", "eth2", "down"},
          {"ifconfig", "eth0", "down"},
          {"ifconfig", "eth2", "up"},
          {"ifconfig", "eth0", "up"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder and the summed wait last as long as the fixture, so one is emptied per case
        // and the other measured as a difference.
        seams.recorder().clear();
        const auto before = seams.slept();
        CNetworkUtils::SetIpAddress(c.setting, c.iface);
        EXPECT_EQ(seams.recorder().recorded(), c.expected);
        EXPECT_EQ(seams.slept() - before, 1s);
    }
}

TEST_F(NetworkSettings, AFailedRouteIsLoggedAndTheIntentStaysSent)
{
    LogCapture log;
    seams.recorder().setResult(2);
    CNetworkUtils::SetIpAddress(CNetworkUtils::getDefalutIpAddress(), "eth0");
    // Intent, route delete and route add: a failing return code does not cut the sequence short.
    EXPECT_EQ(seams.recorder().recorded().size(), 3u);
    EXPECT_EQ(log.count(spdlog::level::err,
                        "Command failed with return code 2: ip route add default via 192.168.1.1 dev eth0"),
              1u);
    EXPECT_EQ(log.count("Command executed successfully"), 0u);
}

// A recorded command says nothing about the machine: only a route that really
// ran is logged as done.
TEST_F(NetworkSettings, OnlyARouteThatRanIsLoggedAsDone)
{
    // Still records through the base class, but answers false to recordsOnly, so its result counts
    // as that of a command that really ran.
    struct CRunner : CCommandRecorder {
        bool recordsOnly() const override { return false; }
    };
    for (const bool runs : {false, true}) {
        SCOPED_TRACE(runs);
        // Takes the place of the fixture's recorder, so seams.recorder() sees none of the commands
        // sent here.
        CProcessPlatform::setCommandRunner(runs ? std::make_shared<CRunner>() : std::make_shared<CCommandRecorder>());
        LogCapture log;
        CNetworkUtils::SetIpAddress(CNetworkUtils::getDefalutIpAddress(), "eth0");
        EXPECT_EQ(log.count("Command executed successfully: ip route add default via 192.168.1.1 dev eth0"),
                  runs ? 1u : 0u);
    }
    CProcessPlatform::setCommandRunner(nullptr);
}

// The table holds a gateway as hexadecimal with the first octet in the lowest byte: 010200C0 is
// read from the right as C0 00 02 01, which is 192.0.2.1.
TEST(NetworkGateway, TheDefaultRouteOfTheInterfaceIsReadFirstOctetFirst)
{
    RoutingTable table(
        "eth1\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
        "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    tagUIPV4 gateway;
    ASSERT_TRUE(CNetworkUtils::GetDefaultGateway("eth0", gateway));
    EXPECT_EQ(gateway.toString(), "192.0.2.1");
    ASSERT_TRUE(CNetworkUtils::GetDefaultGateway("eth1", gateway));
    EXPECT_EQ(gateway.toString(), "192.168.1.1");

    // No default route on the interface, and the header never matches: the gateway is left as it was.
    tagUIPV4 untouched;
    untouched.octets[0] = 7;
    EXPECT_FALSE(CNetworkUtils::GetDefaultGateway("eth2", untouched));
    EXPECT_FALSE(CNetworkUtils::GetDefaultGateway("Iface", untouched));
    EXPECT_EQ(untouched.toString(), "7.0.0.0");
}

TEST(NetworkGateway, AMissingRoutingTableIsLoggedAndReportsNoRoute)
{
    ScopedSysRoot empty;
    LogCapture log;
    tagUIPV4 gateway;
    EXPECT_FALSE(CNetworkUtils::GetDefaultGateway("eth0", gateway));
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to open /proc/net/route"), 1u);
}

// Covers both sources of the gateway: st0 has no default route, so its gateway is derived from its
// address, while st1 takes its gateway from the table. st1 is up but not running, which still
// counts as success.
TEST_F(NetworkSettings, NetworkStateReadsTheInterfaceAndKeepsTheFirstStateInTheMap)
{
    RoutingTable table("st1\t00000000\t0A00000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    interfaces.set("st0", {INetInterfaceSocket::kFlagUp | INetInterfaceSocket::kFlagRunning, true, {10, 0, 5, 20}});
    interfaces.set("st1", {INetInterfaceSocket::kFlagUp, true, {10, 0, 0, 7}, {255, 0, 0, 0}});

    tagSNetworkState state;
    ASSERT_TRUE(CNetworkUtils::getNetworkState(state, "st0"));
    EXPECT_EQ(state.running, 1);
    EXPECT_EQ(std::vector<uint8_t>(state.ip, state.ip + 4), (std::vector<uint8_t>{10, 0, 5, 20}));
    EXPECT_EQ(std::vector<uint8_t>(state.mask, state.mask + 4), (std::vector<uint8_t>{255, 255, 255, 0}));
    // No default route on st0: the gateway is the address with its last byte 1.
    EXPECT_EQ(std::vector<uint8_t>(state.gateway, state.gateway + 4), (std::vector<uint8_t>{10, 0, 5, 1}));
    EXPECT_EQ(std::vector<uint8_t>(state.mac, state.mac + 6),
              (std::vector<uint8_t>{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));

    tagSNetworkState second;
    ASSERT_TRUE(CNetworkUtils::getNetworkState(second, "st1"));
    EXPECT_EQ(second.running, 0);
    EXPECT_EQ(std::vector<uint8_t>(second.gateway, second.gateway + 4), (std::vector<uint8_t>{10, 0, 0, 10}));

    // A new address is returned but does not replace the first state in the map.
    interfaces.set("st0", {INetInterfaceSocket::kFlagUp, true, {10, 0, 6, 30}});
    ASSERT_TRUE(CNetworkUtils::getNetworkState(state, "st0"));
    EXPECT_EQ(state.ip[2], 6);
    // The map is shared, so it is read under its own mutex, taken only after the last
    // getNetworkState call.
    std::lock_guard lock(CNetworkUtils::getSNetworkStateMapMutex());
    EXPECT_EQ(CNetworkUtils::getSNetworkStateMap().at("st0").ip[2], 5);
}

// The rows stop getNetworkState at different steps: flags that say down, no address, no hardware
// address, no socket. Each expects one matching error line and no map entry for bad0.
TEST_F(NetworkSettings, AnUnreadableInterfaceReportsFalseAndLeavesTheMapAlone)
{
    struct Case {
        const char* name;
        CFakeInterfaces::SInterface state;
        bool socketFails;
        const char* log;
    };
    CFakeInterfaces::SInterface down;
    CFakeInterfaces::SInterface noAddress{INetInterfaceSocket::kFlagUp, false};
    CFakeInterfaces::SInterface noMac{INetInterfaceSocket::kFlagUp, true, {10, 0, 5, 20}};
    noMac.hasMac = false;
    const std::vector<Case> cases = {
        {"down", down, false, "ASSERT_PRINTF"},
        {"no address", noAddress, false, "getNetworkState SIOCGIFADDR fail: bad0"},
        {"no hardware address", noMac, false, "getNetworkState SIOCGIFHWADDR fail: bad0"},
        {"no socket", down, true, "getNetworkState socket fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        interfaces.set("bad0", c.state);
        // The socket row reuses the down state but expects the socket message, which shows that a
        // failed open is reported before the flags matter.
        interfaces.socketFails = c.socketFails;
        LogCapture log;
        tagSNetworkState state;
        EXPECT_FALSE(CNetworkUtils::getNetworkState(state, "bad0"));
        EXPECT_EQ(log.count(spdlog::level::err, c.log), 1u);
        std::lock_guard lock(CNetworkUtils::getSNetworkStateMapMutex());
        EXPECT_EQ(CNetworkUtils::getSNetworkStateMap().count("bad0"), 0u);
    }
    interfaces.socketFails = false;
    LogCapture log;
    tagSNetworkState state;
    // An interface the machine does not have is no failure: no error line, one debug line.
    EXPECT_FALSE(CNetworkUtils::getNetworkState(state, "missing0"));
    EXPECT_EQ(log.count(spdlog::level::err, "SIOCGIFFLAGS"), 0u);
    EXPECT_EQ(log.count(spdlog::level::debug, "getNetworkState: no interface missing0"), 1u);
}

// Only up0 has both the up flag and an address. bare0 lacks the address, down0 has an address but
// no flags, and missing0 was never set.
TEST_F(NetworkSettings, IsConfigIpWantsAnInterfaceThatIsUpWithAnAddress)
{
    interfaces.set("up0", {INetInterfaceSocket::kFlagUp, true, {10, 0, 0, 2}});
    interfaces.set("bare0", {INetInterfaceSocket::kFlagUp, false});
    interfaces.set("down0", {0, true, {10, 0, 0, 3}});
    EXPECT_TRUE(CNetworkUtils::IsConfigIp("up0"));
    EXPECT_FALSE(CNetworkUtils::IsConfigIp("bare0"));
    EXPECT_FALSE(CNetworkUtils::IsConfigIp("missing0"));

    testing::internal::CaptureStdout();
    EXPECT_FALSE(CNetworkUtils::IsConfigIp("down0"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No IP address\n");

    interfaces.socketFails = true;
    EXPECT_FALSE(CNetworkUtils::IsConfigIp("up0"));
}

// Pins how loose text is read. A part keeps its low byte, so 300 becomes 300 - 256 = 44; a part
// without digits counts as 0; trailing text and a fifth part are ignored; missing parts repeat the
// last one, so 10.5 becomes 10.5.5.5.
TEST(NetworkText, DottedTextBecomesANumberFirstPartLowest)
{
    const std::vector<std::pair<std::string, std::array<uint8_t, 4>>> cases = {
        {"192.168.1.10", {192, 168, 1, 10}},
        {"", {0, 0, 0, 0}},
        {"300.1.2.3", {44, 1, 2, 3}},
        {" 10.x.7.8junk", {10, 0, 7, 8}},
        {"10.5", {10, 5, 5, 5}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {"99999999999999999999.1.1.1", {255, 1, 1, 1}},
    };
    for (const auto& [text, bytes] : cases) {
        SCOPED_TRACE(text);
        const uint32_t value = CNetworkUtils::transStringToIPNum(text);
        EXPECT_EQ(value,
                  uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
    }
}

// The start-up application of the stored eth0 and eth1 settings, against the time the
// network app takes to appear.
TEST_F(NetworkSettings, StartUpAppliesBothPortsOnceTheAppRunsAndGivesUpAfterItsWaits)
{
    CBasicData* basic = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData();
    ASSERT_NE(basic, nullptr);
    const tagSNetworkSetting eth0 = makeSetting(0, {10, 9, 8, 7}, {255, 255, 255, 0}, {10, 9, 8, 1});
    basic->SetDeviceNetwork(eth0);
    // Only eth0 is written by this test; eth1 is read back, so whatever setting is already stored
    // serves as the expectation.
    const tagSNetworkSetting eth1 = basic->GetEth1NetworkSetting();

    struct Case {
        const char* name;
        std::chrono::milliseconds appearsAfter;  // max(): never
        bool result;
        std::chrono::milliseconds waited;
        int errors;
    };
    const auto never = std::chrono::milliseconds::max();
    // The waited column is what the fake clock must have added up by the return. In the successful
    // rows it is the app's delay plus 3 s: 0 + 3, 5 + 3 and 121 + 3. Without the app the call
    // gives up after 143 s and logs one error.
    const std::vector<Case> cases = {
        {"app already running", 0ms, true, 3s, 0},
        {"app after 5 s", 5s, true, 8s, 0},
        {"app only during the last 20 s", 121s, true, 124s, 0},
        {"app never", never, false, 143s, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's clock is not reset between cases, so the probe and the final check both
        // count from here.
        const auto start = seams.slept();
        seams.setAppRunning([&c, start](std::chrono::milliseconds slept) { return slept - start >= c.appearsAfter; });
        seams.recorder().clear();
        LogCapture log;
        EXPECT_EQ(CNetWorkConfig::waitConfigIPAddress(), c.result);
        EXPECT_EQ(seams.slept() - start, c.waited);
        EXPECT_EQ(log.count(spdlog::level::err, "selvane not running!"), std::size_t(c.errors));

        // Both ports are applied in every case, eth0 first.
        const auto commands = seams.recorder().recorded();
        std::vector<Argv> intents;
        for (const Argv& argv : commands) {
            if (argv.front() == "am") {
                intents.push_back(argv);
            }
        }
        // The expected intents come from intentCommand itself, so this checks which setting goes
        // to which port and in what order; the SetIpAddress test spells out the contents.
        EXPECT_EQ(intents, (std::vector<Argv>{CNetworkUtils::intentCommand(eth0, "eth0"),
                                              CNetworkUtils::intentCommand(eth1, "eth1")}));
    }
}

// With the app absent the call returns false at once, without a wait, unlike waitConfigIPAddress,
// which gives the app time to appear.
TEST_F(NetworkSettings, SetLanIpAddressDoesNothingWithoutTheApp)
{
    seams.setAppRunning([](std::chrono::milliseconds) { return false; });
    EXPECT_FALSE(CNetWorkConfig::SetLanIpAddress(1));
    EXPECT_TRUE(seams.recorder().recorded().empty());
    EXPECT_EQ(seams.sleeps(), 0);
}

// A plain TEST, because the fixture would install its own app probe over the check made here. With
// VORA_MACHINE_ACTIONS unset, VORA_NETWORK_APP_RUNNING decides and the default is true; with it
// set to 1, the process list decides.
TEST(NetworkApp, TheStandInRunsUnlessToldOtherwiseAndTheDeviceLooksForTheProcess)
{
    // Keeps the last name asked for, so the test can check which process is looked up. The
    // starting pid of -1 must read as not running.
    class CFakeProcesses : public IProcessControl {
    public:
        int pid = -1;
        std::string asked;
        int findPidByName(const std::string& name) override
        {
            asked = name;
            return pid;
        }
        bool killProcess(int) override { return false; }
    };
    auto processes = std::make_shared<CFakeProcesses>();
    CProcessPlatform::setProcessControl(processes);
    CProcessPlatform::setCommandRunner(std::make_shared<CCommandRecorder>());
    {
        ScopedEnv actions("VORA_MACHINE_ACTIONS", std::nullopt);
        ScopedEnv app("VORA_NETWORK_APP_RUNNING", std::nullopt);
        EXPECT_TRUE(CNetworkUtils::SelvaneIsRunning());
        ScopedEnv absent("VORA_NETWORK_APP_RUNNING", "0");
        EXPECT_FALSE(CNetworkUtils::SelvaneIsRunning());
    }
    {
        ScopedEnv actions("VORA_MACHINE_ACTIONS", "1");
        EXPECT_FALSE(CNetworkUtils::SelvaneIsRunning());
        EXPECT_EQ(processes->asked, "com.tamber.selvane");
        processes->pid = 321;
        LogCapture log;
        EXPECT_TRUE(CNetworkUtils::SelvaneIsRunning());
        EXPECT_EQ(log.count(spdlog::level::info, "selvane exist"), 1u);
    }
    // Both fakes were installed process-wide, so they are removed before other tests run.
    CProcessPlatform::setProcessControl(nullptr);
    CProcessPlatform::setCommandRunner(nullptr);
}
