// A host switches the demo chassis' HDBaseT input card to its 4K work mode over TCP, reads the
// mode back, and after a restart of the service finds the card in that mode again.
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/FileText.h"
#include "support/HostAnswers.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kHDBaseTSlot = 4100;
constexpr uint8_t kHDBaseT = 0x36;

// The card's work mode from answer 0x002d for a query naming it; empty while the answer does
// not list it.
std::optional<int> workMode(uint16_t port)
{
    HostConnection host(port);
    const Bytes query = cardQueryFrame(0x002D, 11, kHDBaseTSlot, kHDBaseT);
    if (!host.send(query)) {
        return std::nullopt;
    }
    const Bytes head = host.receive(8);
    if (head.size() != 8) {
        return std::nullopt;
    }
    const Bytes data = host.receive(std::size_t(head[3] | (head[4] << 8)) - 8);
    if (data.size() != 48 || data[4] != 0x2D || data[28] != 1 || (data[32] | (data[33] << 8)) != kHDBaseTSlot ||
        data[34] != kHDBaseT) {
        return std::nullopt;
    }
    return data[38];
}

using filetext::readFile;

// Whether the card file of the HDBaseT card somewhere under `root` holds `text`.
bool cardFileHolds(const fs::path& root, const std::string& text)
{
    const std::string name = "s" + std::to_string(kHDBaseTSlot) + "b" + std::to_string(kHDBaseT) + "param";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == name && readFile(it->path()).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(HDBaseTWorkModeRoundTrip, TheModeAHostSetsSurvivesARestart)
{
    CChassisSimulator sim{demoChassis()};
    ASSERT_TRUE(sim.valid());
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    // The card file is written only once the parameters are ready.
    ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << service.output();
    ASSERT_TRUE(waitFor([&] { return workMode(port) == 0; })) << service.output();

    {
        HostConnection host(port);
        hostframe_test::SHostFrame command;
        command.cmd = 0x040a;
        command.sub = 0x02;
        command.payload.assign(32, 0);
        command.payload[8] = 16;  // element size
        command.payload[12] = 1;  // one element
        command.payload[16] = uint8_t(kHDBaseTSlot);
        command.payload[17] = uint8_t(kHDBaseTSlot >> 8);
        command.payload[18] = kHDBaseT;
        command.payload[23] = 2;  // 4K: ports paired
        ASSERT_TRUE(host.send(command.bytes()));
    }
    EXPECT_TRUE(waitFor([&] { return workMode(port) == 2; })) << service.output();
    EXPECT_TRUE(waitFor([&] { return cardFileHolds(service.rootPath("/data"), "\"boardWorkMode\":2"); }))
        << service.output();
    ASSERT_EQ(service.stop(), 0) << service.output();

    ASSERT_TRUE(service.start());
    port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    EXPECT_TRUE(waitFor([&] { return workMode(port) == 2; }, 60s)) << service.output();
    EXPECT_EQ(service.stop(), 0);
}
