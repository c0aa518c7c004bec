// Device commands of group 0x00 seen from hosts: echo and network information, the login gate
// for hosts that are not on this machine (hosts of a private network namespace), the password
// hidden from the debug mirror, clock and serial number pushes, debug and flash frames at the
// cards, and the factory reset: the web application's scripts, no screens, the factory name and
// its kinds sent with one 0x0052 only.
#include "core/udp/UdpTestPeer.h"
#include "runtime/utils/CAES.h"
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/DemoChassis.h"
#include "support/HostAnswers.h"
#include "support/NetworkHost.h"
#include "support/PrivateNetwork.h"
#include "support/PushFrames.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <regex>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;
using hostframe_test::SHostFrame;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint8_t kAnswerWanted = 0x04;
constexpr uint8_t kEnciphered = 0x08;

Bytes command(uint16_t cmd, uint8_t sub, Bytes payload, uint8_t flags = 0, uint16_t sn = 0)
{
    SHostFrame f;
    f.cmd = cmd;
    f.sub = sub;
    f.flags = flags;
    f.sn = sn;
    f.payload = std::move(payload);
    return f.bytes();
}

Bytes loginPayload(const std::string& account, const std::string& password)
{
    Bytes plain(32, 0);
    std::copy(account.begin(), account.end(), plain.begin());
    Bytes secret(31, 0);
    std::copy(password.begin(), password.end(), secret.begin());
    secret.push_back(static_cast<uint8_t>(std::accumulate(secret.begin(), secret.end(), 0)));
    CAES().Aes(secret.data(), static_cast<int>(secret.size()));
    plain.insert(plain.end(), secret.begin(), secret.end());
    return plain;
}

uint16_t freeUdpPort()
{
    UdpTestPeer probe;
    return probe.port();
}

uint16_t udpPortOf(const ServiceProcess& service)
{
    EXPECT_TRUE(service.waitForOutput("createUdpSocket with port: ")) << service.output();
    std::smatch match;
    const std::string text = service.output();
    if (!std::regex_search(text, match, std::regex("createUdpSocket with port: ([0-9]+)"))) {
        return 0;
    }
    return static_cast<uint16_t>(std::stoi(match[1]));
}

}  // namespace

TEST(DeviceCommandsRoad, EchoAndNetworkInformationOverTcpAndUdp)
{
    ServiceProcess::Options options;
    options.args = {std::to_string(freeUdpPort())};
    ServiceProcess service(options);
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    const uint16_t udpPort = udpPortOf(service);

    HostConnection host(port);
    ASSERT_TRUE(host.send(command(0x9999, 0, {1, 2, 3})));
    EXPECT_EQ(host.receive(8), (Bytes{0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(host.send(command(0x00EB, 0, {})));
    const Bytes info = host.receive(47);
    ASSERT_EQ(info.size(), 47u);
    EXPECT_EQ(Bytes(info.begin(), info.begin() + 6), (Bytes{0xEA, 0x00, 0x2F, 0x00, 0x01, 0x01}));

    UdpTestPeer udpHost;
    ASSERT_TRUE(udpHost.sendTo(udpPort, command(0x9999, 0, {})));
    EXPECT_EQ(udpHost.receive(), (Bytes{0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00}));
    // The discovery form reaches every unit whatever its addressing.
    Bytes search = command(0x00EB, 0, {});
    search[5] = 0x55;
    search[6] = 0xEE;
    search[7] = 0xCC;
    ASSERT_TRUE(udpHost.sendTo(udpPort, search));
    const auto udpInfo = udpHost.receive();
    ASSERT_TRUE(udpInfo);
    EXPECT_EQ(udpInfo->size(), 47u);
    EXPECT_EQ(service.stop(), 0);
}

TEST(DeviceCommandsRoad, DebugMirrorNeverCarriesALoginPassword)
{
    ServiceProcess::Options options;
    options.args = {std::to_string(freeUdpPort())};
    ServiceProcess service(options);
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    const uint16_t udpPort = udpPortOf(service);

    UdpTestPeer debugPeer;
    ASSERT_TRUE(debugPeer.sendTo(udpPort, std::string("register")));
    ASSERT_TRUE(debugPeer.receive());
    HostConnection host(port);
    Bytes payload(64, 0);
    const std::string password = "Cl3ar-Pa55word!!";
    std::copy(password.begin(), password.end(), payload.begin() + 32);
    const Bytes frame = command(0x0013, 0, payload);
    ASSERT_TRUE(host.send(frame));
    const auto mirrored = debugPeer.receive();
    ASSERT_TRUE(mirrored);
    ASSERT_EQ(mirrored->size(), frame.size());
    // The header passes as it came; the account (payload 0-31) and the password (32-47) do not.
    EXPECT_EQ(Bytes(mirrored->begin(), mirrored->begin() + 16), Bytes(frame.begin(), frame.begin() + 16));
    EXPECT_EQ(Bytes(mirrored->begin() + 16, mirrored->begin() + 64), Bytes(48, '*'));
    EXPECT_EQ(service.output().find(password), std::string::npos);
    EXPECT_EQ(service.stop(), 0);
}

// The hosts from elsewhere connect from an address of a private network namespace's own: the
// service and the simulator are started from inside it.
TEST(DeviceCommandsRoad, WithLoginOnAHostElsewhereIsRefusedUntilItLogsInAlsoAfterARestart)
{
    std::string skipped;
    const std::string failure = runInPrivateNetwork([&] {
        in_addr_t address = 0;
        skipped = networkhost::addNetworkAddress(address);
        if (!skipped.empty()) {
            return;
        }
        // Parameters are saved only once the start-up checks have seen the cards.
        CChassisSimulator sim{demoChassis()};
        ASSERT_TRUE(sim.valid());
        ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
        ServiceProcess service;
        ASSERT_TRUE(service.start());
        uint16_t port = service.waitListening();
        ASSERT_NE(port, 0) << service.output();
        ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << service.output();
        {
            // This machine's own tools are not asked to log in.
            HostConnection local(port);
            ASSERT_TRUE(local.send(command(0x0013, 0, loginPayload("operator", "Pa55-word"), kEnciphered)));
            ASSERT_TRUE(local.send(command(0x0012, 0, {1})));
            ASSERT_TRUE(local.send(command(0x9999, 0, {})));
            ASSERT_EQ(local.receive(8).size(), 8u);
        }
        const Bytes rename = command(0x0015, 0, {3, 0, 0, 0, 'a', 'b', 'c'}, kAnswerWanted, 0x0101);
        {
            networkhost::CNetworkHost remote(address, port);
            ASSERT_TRUE(remote.send(rename));
            const Bytes refused = remote.receive(24);
            ASSERT_EQ(refused.size(), 24u) << service.output();
            EXPECT_EQ(refused[20] | (refused[21] << 8), 54);
        }
        // The stop saves what is pending; the flag holds after the restart.
        ASSERT_EQ(service.stop(), 0) << service.output();
        ASSERT_TRUE(service.start());
        port = service.waitListening();
        ASSERT_NE(port, 0) << service.output();
        ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << service.output();
        networkhost::CNetworkHost remote(address, port);
        ASSERT_TRUE(remote.send(rename));
        const Bytes refused = remote.receive(24);
        ASSERT_EQ(refused.size(), 24u) << service.output();
        EXPECT_EQ(refused[20] | (refused[21] << 8), 54);

        ASSERT_TRUE(remote.send(command(0x0014, 0, loginPayload("operator", "Pa55-word"), kEnciphered)));
        ASSERT_TRUE(remote.send(rename));
        // No answer frame comes for it: fewer bytes than one, if any.
        EXPECT_LT(remote.receive(24).size(), 24u) << "a passed host's rename is not refused (and not answered)";
        EXPECT_EQ(service.stop(), 0);
    });
    if (!failure.empty() || !skipped.empty()) {
        GTEST_SKIP() << failure << skipped;
    }
}

TEST(DeviceCommandsRoad, FactoryResetRunsTheWebScriptsOfItsOwnRequest)
{
    CChassisSimulator sim{demoChassis()};
    ASSERT_TRUE(sim.valid());
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ServiceProcess service;
    const fs::path commandLog = service.rootPath("/commands.log");
    ScopedEnv recordCommands("VORA_COMMAND_LOG", commandLog.string());
    ScopedEnv noRealCommands("VORA_MACHINE_ACTIONS", std::nullopt);
    const fs::path script = service.rootPath("/system/web/jetty/webapps/ROOT/temp_web2_restore.sh");
    fs::create_directories(script.parent_path());
    std::ofstream(script) << "#!/bin/sh\n";

    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << service.output();

    HostConnection subscriber(port);
    ASSERT_TRUE(pushframes::subscribe(subscriber, 2, 0x01));
    HostConnection web(port);
    // The web application declares itself, then asks for a reset that keeps network, EDID, users.
    ASSERT_TRUE(web.send(command(0x0082, 0, {10, 0, 0, 0, 0})));
    ASSERT_TRUE(web.send(command(0x0051, 0, {0x0D})));
    // The monitoring state, then the fibre output modes, both from the reset handler itself.
    const Bytes pushed = pushframes::pushesUntil(subscriber, 0x00a5);
    const std::ptrdiff_t monitoring = pushframes::positionOf(pushed, 0x0089);
    EXPECT_GE(monitoring, 0) << service.output();
    EXPECT_GT(pushframes::positionOf(pushed, 0x00a5, monitoring), monitoring);
    auto logged = [&commandLog](const std::string& text) {
        std::ifstream in(commandLog);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.find(text) != std::string::npos;
    };
    EXPECT_TRUE(waitFor([&] { return logged("\"sync\""); }, std::chrono::seconds(30))) << service.output();
    EXPECT_TRUE(logged("temp_web2_restore.sh\",\"-r\",\"keepuser\""));
    // The web application's backup script takes the request's option as one word of its own; off
    // the device the option is played on the application's folders.
    EXPECT_TRUE(service.waitForOutput("CWebApplication: backup script -rkeepuser")) << service.output();
    EXPECT_TRUE(service.waitForOutput("tarvik restorefactorysettings"));
    EXPECT_EQ(service.stop(), 0);
}

TEST(DeviceCommandsRoad, ClockAndSerialNumberArePushedToASubscribedHost)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("CDeviceSimulatorHelper::loadParam() done")) << service.output();

    HostConnection subscriber(port);
    ASSERT_TRUE(pushframes::subscribe(subscriber, 2, 0x01));
    HostConnection setter(port);

    // The clock travels enciphered with its check byte; off the device the clock change is only
    // recorded, and the push carries the device's time.
    Bytes clock = {0xEF, 0x07, 5, 6, 7, 8, 9};
    clock.resize(15, 0);
    clock.push_back(static_cast<uint8_t>(std::accumulate(clock.begin(), clock.end(), 0)));
    CAES().Aes(clock.data(), static_cast<int>(clock.size()));
    ASSERT_TRUE(setter.send(command(0x0016, 0, clock, kEnciphered, 0x0201)));
    const auto basic = pushframes::batchWith(subscriber, 0x0060);
    ASSERT_TRUE(basic) << service.output();
    EXPECT_FALSE(pushframes::answerIn(*basic, 0x0060).empty());
    EXPECT_TRUE(service.waitForOutput("clock request recorded, not applied: RTC")) << service.output();
    std::tm asked{};
    asked.tm_year = 2031 - 1900;
    asked.tm_mon = 4;
    asked.tm_mday = 6;
    asked.tm_hour = 7;
    asked.tm_min = 8;
    asked.tm_sec = 9;
    asked.tm_isdst = 0;
    EXPECT_TRUE(service.waitForOutput("system time " + std::to_string(static_cast<long long>(std::mktime(&asked)))))
        << service.output();

    Bytes serial(32);
    std::iota(serial.begin(), serial.end(), uint8_t{0x41});
    ASSERT_TRUE(setter.send(command(0x0019, 0, serial, 0, 0x0202)));
    const auto pushed = pushframes::batchWith(subscriber, 0x0067);
    ASSERT_TRUE(pushed) << service.output();
    const Bytes answer = pushframes::answerIn(*pushed, 0x0067);
    ASSERT_EQ(answer.size(), 108u);
    EXPECT_EQ(Bytes(answer.begin() + 76, answer.end()), serial);

    // The same number again changes nothing and pushes nothing.
    ASSERT_TRUE(setter.send(command(0x0019, 0, serial, 0, 0x0203)));
    EXPECT_FALSE(pushframes::batchWith(subscriber, 0x0067));
    EXPECT_EQ(service.stop(), 0);
}

TEST(DeviceCommandsRoad, DebugAndFlashFramesReachTheCards)
{
    CChassisSimulator sim{demoChassis()};
    ASSERT_TRUE(sim.valid());
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << service.output();
    HostConnection host(port);

    // A raw debug command goes out as it came, from payload byte 16 on.
    Bytes raw(40);
    std::iota(raw.begin(), raw.end(), uint8_t{0x10});
    raw[0] = 0xCB;
    raw[1] = 0x5A;
    Bytes debugPayload(16, 0xEE);
    debugPayload.insert(debugPayload.end(), raw.begin(), raw.end());
    ASSERT_TRUE(host.send(command(0x00CB, 0, debugPayload)));
    const auto debugFrame = sim.peer().waitForFrame(
        [&raw](const CFpgaLinkPeer::Frame& f) {
            return f.bytes.size() >= CFpgaLinkPeer::kHeaderSize + raw.size() &&
                   std::equal(raw.begin(), raw.end(), f.bytes.begin() + CFpgaLinkPeer::kHeaderSize);
        },
        5s);
    EXPECT_TRUE(debugFrame) << service.output();

    // A flash erase to every card of a type (no card lookup): command 0x9E, operation 5 on the wire
    // as 6, the parameter type, the three values and the data.
    Bytes flash(1086, 0);
    flash[0] = 0xFF;
    flash[1] = 0xFF;
    flash[2] = 0x11;
    flash[12] = 3;
    flash[16] = 0x44;
    flash[24] = 0x55;
    flash[32] = 0x66;
    flash[52] = 4;
    flash[54] = 0xD1;
    flash[55] = 0xD2;
    flash[56] = 0xD3;
    flash[57] = 0xD4;
    ASSERT_TRUE(host.send(command(0x009E, 5, flash)));
    const auto flashFrame = sim.peer().waitForFrame(
        [](const CFpgaLinkPeer::Frame& f) {
            const std::size_t body = CFpgaLinkPeer::kHeaderSize + 16;
            return f.bytes.size() > body + 1 && f.bytes[body] == 0x9E && f.bytes[body + 1] == 6;
        },
        5s);
    ASSERT_TRUE(flashFrame) << service.output();
    const Bytes body(flashFrame->bytes.begin() + CFpgaLinkPeer::kHeaderSize + 16, flashFrame->bytes.end());
    ASSERT_GE(body.size(), 48u);
    EXPECT_EQ(body[2], 3);
    EXPECT_EQ(body[6], 0x44);
    EXPECT_EQ(body[14], 0x55);
    EXPECT_EQ(body[22], 0x66);
    EXPECT_EQ(Bytes(body.begin() + 42, body.begin() + 48), (Bytes{4, 0, 0xD1, 0xD2, 0xD3, 0xD4}));

    // A claimed length beyond the record sends nothing.
    const std::size_t before = sim.peer().frames().size();
    flash[52] = 0x09;
    flash[53] = 0x04;  // 1033
    flash[54] = 0xBB;
    ASSERT_TRUE(host.send(command(0x009E, 5, flash)));
    ASSERT_TRUE(service.waitForOutput("beyond the 1032 bytes of the record")) << service.output();
    for (const auto& frame : chassisframes::framesBesidesBoardInfo(sim, before)) {
        EXPECT_FALSE(frame.size() > 17 && frame[16] == 0x9E) << "a refused flash operation was sent";
    }
    EXPECT_EQ(service.stop(), 0);
}

TEST(DeviceCommandsRoad, FactoryResetLeavesNoScreensTheFactoryNameAndItsKindsForOneSend)
{
    CChassisSimulator sim{demoChassis()};
    ASSERT_TRUE(sim.valid());
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ServiceProcess service;
    const fs::path commandLog = service.rootPath("/commands.log");
    ScopedEnv recordCommands("VORA_COMMAND_LOG", commandLog.string());
    ScopedEnv noRealCommands("VORA_MACHINE_ACTIONS", std::nullopt);
    const fs::path groups = service.rootPath("/data/local/videoProcessor/saveParam/Moraine/outputGroup");
    fs::create_directories(groups / "og1");
    std::ofstream(groups / "outputGroupIds.json") << R"({"ids":[1]})";
    std::ofstream(groups / "og1" / "ogParam.json")
        << R"({"outputGroupInfo":{"OGName":{"OGName_name":"wall"},"OGScreenType":{"OGScreenType_layoutMode":0,"OGScreenType_screenType":0}}})";
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << service.output();

    HostConnection host(port);
    auto query = [&host](uint16_t answerId, uint16_t sn) {
        Bytes payload(24, 0);
        payload[6] = static_cast<uint8_t>(answerId);
        payload[7] = static_cast<uint8_t>(answerId >> 8);
        return answerOf(host, command(0x0001, 0, payload, 0, sn));
    };
    // The device name is the zero-padded 64-byte field at 106 of the basic information.
    auto name = [&query] {
        const Bytes answer = query(0x0060, 2);
        if (answer.size() < 170) {
            return std::string("<none>");
        }
        const std::string field(answer.begin() + 106, answer.begin() + 170);
        return field.substr(0, field.find('\0'));
    };
    ASSERT_TRUE(host.send(command(0x0015, 0, {3, 0, 0, 0, 'a', 'b', 'c'})));
    ASSERT_EQ(name(), "abc");
    const Bytes before = query(0x004A, 1);
    ASSERT_GE(before.size(), 33u) << service.output();
    ASSERT_EQ(before[12], 1) << "the screen of the data folder is loaded";

    ASSERT_TRUE(host.send(command(0x0051, 0, {0x01})));
    const Bytes after = query(0x004A, 3);
    ASSERT_GE(after.size(), 32u) << service.output();
    EXPECT_EQ(after[12], 0);
    EXPECT_EQ(name(), "Processor");
    // The reset's own background steps (audio, progress, scripts) are over once it syncs.
    ASSERT_TRUE(waitFor(
        [&commandLog] {
            std::ifstream in(commandLog);
            const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return all.find("\"sync\"") != std::string::npos;
        },
        30s))
        << service.output();

    // The reset kinds go with the next 0x0052, and only with that one.
    auto burstAfter = [&](uint16_t sn) {
        const std::size_t from = sim.peer().frames().size();
        EXPECT_TRUE(host.send(command(0x0052, 0, {}, 0, sn)));
        EXPECT_FALSE(query(0x004A, sn).empty());
        std::this_thread::sleep_for(2s);
        return chassisframes::framesBesidesBoardInfo(sim, from);
    };
    const std::vector<Bytes> first = burstAfter(4);
    EXPECT_FALSE(first.empty()) << "the first 0x0052 sends the reset kinds";
    const std::vector<Bytes> second = burstAfter(5);
    for (const Bytes& frame : second) {
        EXPECT_EQ(std::find(first.begin(), first.end(), frame), first.end()) << "a reset kind was sent twice";
    }
    EXPECT_EQ(service.stop(), 0);
}

TEST(DeviceCommandsRoad, PowerOnByPluggingIsStoredAndPushedWithoutAnyAnswerWhileNoSupplyAnswers)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("CDeviceSimulatorHelper::loadParam() done")) << service.output();

    HostConnection subscriber(port);
    ASSERT_TRUE(pushframes::subscribe(subscriber, 2, 0x01));
    HostConnection setter(port);

    // No supply answers on this machine's bus: the commands work all the same.
    ASSERT_TRUE(setter.send(command(0x00A4, 1, {1}, kAnswerWanted, 0x0401)));
    ASSERT_TRUE(setter.send(command(0x00A4, 2, {1}, kAnswerWanted, 0x0402)));
    ASSERT_TRUE(setter.send(command(0x00A4, 3, {2}, kAnswerWanted, 0x0403)));
    EXPECT_TRUE(service.waitForOutput("CPowerModuleBase::setDevicePowerOnMode 2 refused")) << service.output();
    ASSERT_TRUE(setter.send(command(0x00A4, 3, {1}, kAnswerWanted, 0x0404)));
    EXPECT_TRUE(service.waitForOutput("CHostToArmFrame00a403: setPowerOnByPlugging = 1")) << service.output();
    // Kept in the vendor storage, inverted.
    EXPECT_TRUE(service.waitForOutput("CPowerModuleBase::setDevicePowerOnMode 0 ret0")) << service.output();
    EXPECT_TRUE(pushframes::pushed(subscriber, 0x0089)) << service.output();
    // None of the four requests is answered, although each asked for an answer.
    EXPECT_TRUE(setter.receive(8, std::chrono::seconds(2)).empty());
    EXPECT_EQ(service.stop(), 0);
}
