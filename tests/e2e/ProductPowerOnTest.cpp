// The whole program as each product, against that product's demo chassis: at power-on the back
// board's clock chips take the product's free-running register image, one frame per chip, read
// from the register files in the device's data folder; the back board's crossbar takes the
// product's exchange table and the output card its serdes record.
#include "core/udp/UdpTestPeer.h"
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/FakeGpio.h"
#include "support/FileText.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

struct SProductCase {
    int deviceId;
    uint8_t strapping;  // the four strapping pins, most significant first
    const char* image;
    std::size_t imageSize;
    int chips;
    std::vector<int> switchChips;  // one crossbar frame per switch chip
    int crossbarEntries;
    int outputSlot;  // the chassis' one output card
};

class ProductPowerOn : public ::testing::TestWithParam<SProductCase> {};
}  // namespace

TEST_P(ProductPowerOn, ClockChipsAndCrossbarTakeTheProductsFrames)
{
    const SProductCase& product = GetParam();
    CChassisSimulator sim{demoChassis(product.deviceId)};
    ASSERT_TRUE(sim.valid());
    const std::map<int, uint8_t> pins = FakeGpio::strappingPins(product.strapping);
    FakeGpio gpio(pins);
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    UdpTestPeer probe;
    ServiceProcess::Options options;
    options.args = {std::to_string(probe.port())};
    ServiceProcess service(options);

    std::string text = "Address,Data\n";
    Bytes image;
    for (std::size_t i = 0; i < product.imageSize; ++i) {
        image.push_back(static_cast<uint8_t>(i * 5 + 1));
        char line[32];
        std::snprintf(line, sizeof line, "0x%04zX,0x%02X\n", i, image.back());
        text += line;
    }
    filetext::writeFile(service.rootPath("/data/local/videoProcessor/clockChip/") + product.image + ".txt", text);

    ASSERT_TRUE(service.start());
    ASSERT_NE(service.waitListening(), 0) << service.output();
    ASSERT_TRUE(service.waitForOutput("CDeviceStarting updateProcessInfo: the device parameters are ready", 90s))
        << service.output();

    std::vector<int> chips;
    std::vector<int> switchChips;
    int exchangeFrames = 0;
    for (const auto& frame : sim.peer().frames()) {
        if (frame.bytes.size() < CFpgaLinkPeer::kHeaderSize + 26) {
            continue;
        }
        const Bytes f(frame.bytes.begin() + CFpgaLinkPeer::kHeaderSize, frame.bytes.end());
        const int slot = f[1] | (f[2] << 8);
        if (f[16] == 0x11 && slot == 0x00F1 && f.size() >= 47) {
            switchChips.push_back(f[24]);
            EXPECT_EQ(f[46], product.crossbarEntries);
            EXPECT_EQ(f[14] | (f[15] << 8), 8 * product.crossbarEntries + 31);
            continue;
        }
        if (f[16] == 0x03 && f[17] == 0x02 && slot == product.outputSlot) {
            ++exchangeFrames;
            EXPECT_EQ(f[14] | (f[15] << 8), 144);
            continue;
        }
        if (f[16] != 0x6A || f[18] != 3) {
            continue;
        }
        EXPECT_EQ(f[1] | (f[2] << 8), 0x00F1);
        EXPECT_EQ(f[14] | (f[15] << 8), static_cast<int>(product.imageSize + 10));
        ASSERT_GE(f.size(), 26 + product.imageSize);
        EXPECT_EQ(Bytes(f.begin() + 26, f.begin() + 26 + static_cast<std::ptrdiff_t>(product.imageSize)), image);
        chips.push_back(f[19]);
    }
    std::vector<int> expected;
    for (int chip = 0; chip < product.chips; ++chip) {
        expected.push_back(chip);
    }
    EXPECT_EQ(chips, expected) << service.output();
    // The layer frames of power-on run at least once, each time with the whole exchange.
    ASSERT_FALSE(switchChips.empty());
    for (std::size_t i = 0; i < switchChips.size(); ++i) {
        EXPECT_EQ(switchChips[i], product.switchChips[i % product.switchChips.size()]);
    }
    EXPECT_EQ(switchChips.size() % product.switchChips.size(), 0u);
    EXPECT_GE(exchangeFrames, 1);
    EXPECT_EQ(service.output().find("className:CArmToFpgaPLLConfig"), std::string::npos);
    EXPECT_EQ(service.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Products, ProductPowerOn,
    ::testing::Values(SProductCase{35, 0xF, "si5345_registers_moraine_tessel_default", 532, 2, {0}, 160, 4106},
                      SProductCase{38, 0xB, "si5345_registers_moraine_tessel_default", 532, 2, {0}, 160, 4116},
                      SProductCase{39, 0xD, "si5345_registers_quillon_out", 532, 4, {0, 1}, 160, 4096},
                      SProductCase{41, 0x9, "si5342_registers_larkin_out", 417, 5, {1}, 80, 4102}),
    [](const ::testing::TestParamInfo<SProductCase>& info) { return "Device" + std::to_string(info.param.deviceId); });
