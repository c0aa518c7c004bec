// A host renames the device and gives it new network settings over TCP; the network
// commands go to the platform's command runner (recorded here, never run), and after a
// restart of the service the host reads both back.
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/FileText.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

namespace {

using filetext::readFile;

std::vector<Argv> recordedCommands(const fs::path& log)
{
    std::vector<Argv> commands;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        commands.push_back(nlohmann::json::parse(line).get<Argv>());
    }
    return commands;
}

bool containsRun(const std::vector<Argv>& commands, const std::vector<Argv>& run)
{
    return std::search(commands.begin(), commands.end(), run.begin(), run.end()) != commands.end();
}

// Whether a file named `name` somewhere under `root` contains `text`.
bool savedSomewhere(const fs::path& root, const std::string& name, const std::string& text)
{
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == name && readFile(it->path()).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::seconds timeout = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

Bytes answerOf(HostConnection& host, uint16_t id, std::size_t length)
{
    if (!host.send(queryFrame(id, 0x00, 9))) {
        return {};
    }
    const Bytes frame = host.receive(8 + length);
    return frame.size() == 8 + length ? Bytes(frame.begin() + 8, frame.end()) : Bytes{};
}

}  // namespace

TEST(DeviceSettingsRoundTrip, NameAndNetworkSurviveARestart)
{
    // The parameters become ready, and so are saved, only once the start-up checks have seen the cards.
    CChassisSimulator sim{demoChassis()};
    ASSERT_TRUE(sim.valid());
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ServiceProcess service;
    const fs::path commandLog = service.rootPath("/commands.log");
    ScopedEnv recordCommands("VORA_COMMAND_LOG", commandLog.string());
    ScopedEnv noRealCommands("VORA_MACHINE_ACTIONS", std::nullopt);

    ASSERT_TRUE(service.start());
    uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    // Parameter files are written only once the parameters are ready.
    ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", std::chrono::seconds(60))) << service.output();
    const std::string name = "Régie Nord";
    {
        HostConnection host(port);
        hostframe_test::SHostFrame rename;
        rename.cmd = 0x0015;
        rename.encoding = 0x01;  // UTF-8
        rename.payload.assign(4 + name.size(), 0);
        rename.payload[0] = static_cast<uint8_t>(name.size());
        std::copy(name.begin(), name.end(), rename.payload.begin() + 4);
        ASSERT_TRUE(host.send(rename.bytes()));

        hostframe_test::SHostFrame network;
        network.cmd = 0x0010;
        network.payload = {0, 10, 20, 30, 40, 255, 255, 255, 0, 10, 20, 30, 1, 0x0F, 0x27};
        network.payload.resize(32, 0x5A);
        ASSERT_TRUE(host.send(network.bytes()));

        // The commands of the change, each by argument vector, none through a shell.
        const std::vector<Argv> expected = {
            {"am",
             "broadcast",
             "-a",
             "com.tamber.intent.action.CONFIG",
             "--es",
             "lan.enable",
             "1",
             "--es",
             "lan.ethPath",
             "eth0",
             "--es",
             "lan.mode",
             "static",
             "--es",
             "lan.static.ip",
             "10.20.30.40",
             "--es",
             "lan.static.netmask",
             "255.255.255.0",
             "--es",
             "lan.static.gateway",
             "10.20.30.1",
             "--es",
             "lan.static.dns1",
             "8.8.8.8",
             "--es",
             "lan.static.dns2",
             "8.8.4.4"},
            {"ip", "route", "del", "default"},
            {"ip", "route", "add", "default", "via", "10.20.30.1", "dev", "eth0"},
        };
        EXPECT_TRUE(waitFor([&] { return containsRun(recordedCommands(commandLog), expected); })) << service.output();

        // Both are on disk before the service stops: the address as the stored number, first octet lowest.
        const std::string address = std::to_string(10 | 20 << 8 | 30 << 16 | 40u << 24);
        EXPECT_TRUE(waitFor([&] { return savedSomewhere(service.rootPath("/data"), "ipConfig.json", address); }));
        EXPECT_TRUE(waitFor([&] { return savedSomewhere(service.rootPath("/data"), "basicParam", "gie Nord"); }));
    }
    ASSERT_EQ(service.stop(), 0) << service.output();

    ASSERT_TRUE(service.start());
    port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    HostConnection host(port);

    const Bytes basic = answerOf(host, 0x0060, 300);
    ASSERT_EQ(basic.size(), 300u) << service.output();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&basic[106]), name.size()), name);
    EXPECT_EQ(basic[106 + name.size()], 0);

    const Bytes network = answerOf(host, 0x0061, 160);
    ASSERT_EQ(network.size(), 160u) << service.output();
    // The stored record: static, address, mask, gateway, port 9999.
    EXPECT_EQ(Bytes(network.begin() + 32, network.begin() + 47),
              (Bytes{0, 10, 20, 30, 40, 255, 255, 255, 0, 10, 20, 30, 1, 0x0F, 0x27}));
    EXPECT_EQ(service.stop(), 0);
}
