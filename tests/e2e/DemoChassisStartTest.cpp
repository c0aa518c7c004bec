// The whole program against every demo chassis of sim/chassis, each as its own product (the main
// board's strapping pins read as that product's hardware id): every card the chassis lists starts,
// the start-up's card step passes, and the device is ready within the time a start takes.
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/FakeGpio.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"
#include "support/SourceDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;

// The hardware id each product's strapping pins read as (pin 83 its highest bit).
const std::map<int, uint8_t> kHardwareIdOfProduct{{35, 0xF}, {38, 0xB}, {39, 0xD}, {41, 0x9}};
// A start whose card step passes is ready in about twenty seconds; one whose step gives up after its
// sixty checks takes some eighty.
constexpr std::chrono::seconds kReadyBound{45};

std::vector<std::string> demoChassisFiles()
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(testSourceDir()) / "sim" / "chassis", error)) {
        if (entry.path().extension() == ".json") {
            files.push_back(entry.path().filename().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class DemoChassisStart : public ::testing::TestWithParam<std::string> {};
}  // namespace

TEST_P(DemoChassisStart, EveryListedCardStartsAndTheDeviceIsReadyInTime)
{
    const std::string path = (fs::path(testSourceDir()) / "sim" / "chassis" / GetParam()).string();
    std::string error;
    const std::optional<CChassis> chassis = CChassis::loadFile(path, &error);
    ASSERT_TRUE(chassis) << error;
    ASSERT_EQ(kHardwareIdOfProduct.count(chassis->deviceId), 1u) << "not a product: " << int(chassis->deviceId);
    const uint8_t hardwareId = kHardwareIdOfProduct.at(chassis->deviceId);

    CChassisSimulator sim{*chassis};
    ASSERT_TRUE(sim.valid());
    FakeGpio gpio(FakeGpio::strappingPins(hardwareId));
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ServiceProcess service;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(service.start());
    const bool ready = service.waitForOutput("SetDeviceParamReady, bReady=1", sanitizer::stretched(kReadyBound));
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    std::cout << "[ measured ] " << GetParam() << ": ready " << tookMs << " ms after the start\n";
    EXPECT_TRUE(ready) << service.output();

    std::string text = service.output();
    const std::string product = std::to_string(chassis->deviceId);
    EXPECT_NE(text.find("getDeviceIDByHardId:" + product + ",getNowDeviceIDByJson:" + product + " hardId" +
                        std::to_string(hardwareId)),
              std::string::npos);
    EXPECT_NE(text.find("setDevicesStartUpStepStatus, step:5, status:0"), std::string::npos);
    EXPECT_EQ(text.find("status:258"), std::string::npos);
    for (const auto& [slot, card] : chassis->slots) {
        if (slot < 4096 || !card.inPlace) {
            continue;
        }
        SCOPED_TRACE(slot);
        // Said by the card's own class ("CInputBoardSimulator::startDone() slot:4096 board:17").
        EXPECT_TRUE(service.waitForOutput(
            "::startDone() slot:" + std::to_string(slot) + " board:" + std::to_string(card.boardType), 10s));
    }
    text = service.output();
    EXPECT_EQ(text.find("updateAllData timeOut error"), std::string::npos);
    EXPECT_EQ(service.stop(), 0);
    if (HasFailure()) {
        ADD_FAILURE() << text;
    }
}

INSTANTIATE_TEST_SUITE_P(SimChassis, DemoChassisStart, ::testing::ValuesIn(demoChassisFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return fs::path(info.param).stem().string();
                         });
