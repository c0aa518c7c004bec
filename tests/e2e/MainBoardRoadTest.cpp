// The main board seen from a host: its chips and SoC temperature in the card answers, and the end
// of an upgrade (0x00A105), which restarts the device without the ARM chip and resets the ARM chip
// where the board carries one.
#include "platform/CEnvironment.h"
#include "support/FileText.h"
#include "support/HostAnswers.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"
#include "support/TempRoot.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Device files for the service: the GPIO driver file (the revision pattern on 155, 153, 151, the
// FPGA reset line 112 low) and the SoC thermal zone.
class MainBoardDevices {
public:
    explicit MainBoardDevices(std::vector<uint8_t> pattern)
    {
        std::string gpio(160, '\0');
        gpio[155] = char(pattern[0]);
        gpio[153] = char(pattern[1]);
        gpio[151] = char(pattern[2]);
        fs::create_directories(m_root.path() / "dev");
        filetext::writeFile(m_root.path() / "dev" / "universalGpio", gpio);
        const fs::path thermal = m_root.path() / "sys/devices/virtual/thermal/thermal_zone0/temp";
        fs::create_directories(thermal.parent_path());
        filetext::writeFile(thermal, "45000\n");
    }
    int gpioLevel(int gpio) const
    {
        return int(uint8_t(filetext::readFile(m_root.path() / "dev" / "universalGpio").at(std::size_t(gpio))));
    }
    ScopedEnv env{"VORA_SYS_ROOT", std::nullopt};
    void exportRoot() { CEnvironment::set("VORA_SYS_ROOT", m_root.path()); }

private:
    TempRoot m_root;
};

Bytes upgradeDone()
{
    hostframe_test::SHostFrame f;
    f.cmd = 0x00A1;
    f.sub = 0x05;
    f.sn = 0x0105;
    return f.bytes();
}

Bytes cardAnswer(HostConnection& host, uint16_t answerId)
{
    const Bytes query = cardQueryFrame(answerId, 9, 240, 0xF0);
    EXPECT_TRUE(host.send(query));
    const Bytes head = host.receive(8);
    if (head.size() != 8) {
        ADD_FAILURE() << "no answer to " << answerId;
        return {};
    }
    const std::size_t total = std::size_t(head[3] | (head[4] << 8));
    const Bytes data = host.receive(total - 8);
    if (data.size() < 64 || data[4] != uint8_t(answerId) || data[12] != 1) {
        ADD_FAILURE() << "not a one-card answer " << answerId;
        return {};
    }
    return Bytes(data.begin() + 32, data.end());
}

bool logHolds(const fs::path& log, const std::string& text)
{
    return filetext::readFile(log).find(text) != std::string::npos;
}

TEST(MainBoardRoad, WithoutTheArmChipUpgradeDonePulsesTheFpgaResetAndReboots)
{
    MainBoardDevices devices({1, 1, 1});
    devices.exportRoot();
    ServiceProcess service;
    const fs::path commandLog = service.rootPath("/commands.log");
    ScopedEnv recordCommands("VORA_COMMAND_LOG", commandLog.string());
    ScopedEnv noRealCommands("VORA_MACHINE_ACTIONS", std::nullopt);
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("CDeviceSimulatorHelper::loadParam() done")) << service.output();

    HostConnection host(port);
    // Three chips (FPGA, main program, web package) and the SoC's 45.000 degrees.
    const Bytes versions = cardAnswer(host, 0x00F0);
    ASSERT_GE(versions.size(), 32u);
    EXPECT_EQ(versions[6], 3);
    const Bytes temperatures = cardAnswer(host, 0x00F1);
    ASSERT_GE(temperatures.size(), 32u + 16u);
    EXPECT_EQ(temperatures[6], 3);
    EXPECT_EQ(temperatures[32 + 4] | (temperatures[32 + 5] << 8), 4500);

    ASSERT_EQ(devices.gpioLevel(112), 0);
    ASSERT_TRUE(host.send(upgradeDone()));
    // The reboot follows the 2-s reset pulse and a 5-s wait.
    EXPECT_TRUE(waitFor([&] { return logHolds(commandLog, R"(["busybox","reboot","-f"])"); }, 30s)) << service.output();
    EXPECT_TRUE(logHolds(commandLog, R"(["sync"])"));
    EXPECT_EQ(devices.gpioLevel(112), 1);
    EXPECT_TRUE(service.waitForOutput("CGpioOpt::gpioSet gpio:112,value:false"));
    EXPECT_EQ(service.stop(), 0);
}

TEST(MainBoardRoad, WithTheArmChipUpgradeDoneResetsTheArmChipAndDoesNotReboot)
{
    MainBoardDevices devices({0, 0, 1});
    devices.exportRoot();
    ServiceProcess service;
    const fs::path commandLog = service.rootPath("/commands.log");
    ScopedEnv recordCommands("VORA_COMMAND_LOG", commandLog.string());
    ScopedEnv noRealCommands("VORA_MACHINE_ACTIONS", std::nullopt);
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("CDeviceSimulatorHelper::loadParam() done")) << service.output();

    HostConnection host(port);
    ASSERT_TRUE(host.send(upgradeDone()));
    EXPECT_TRUE(service.waitForOutput("CRkToArmPowerFrame::resetArmChip", 30s)) << service.output();
    EXPECT_TRUE(waitFor([&] { return logHolds(commandLog, R"(["sync"])"); }, 10s));
    // Long enough for the reboot of the other path to have been recorded.
    std::this_thread::sleep_for(8s);
    EXPECT_FALSE(logHolds(commandLog, "reboot"));
    EXPECT_EQ(devices.gpioLevel(112), 0);
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
