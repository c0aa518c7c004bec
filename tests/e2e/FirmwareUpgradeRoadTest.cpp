// A USB disk appears (a folder under the root named by the mount table, its port by sysfs
// folders, its identity by blkid), a subscribed host hears of it with 0x0060 and the six file
// lists, and asks for the lists, the file state, the forecast and the upgrade status over TCP. A
// package loaded from the disk then flashes the ARM chip of a simulator card through 0x00A102.
#include "core/udp/UdpTestPeer.h"
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/HostAnswers.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"
#include "support/TempRoot.h"
#include "tests/module/base/upgrade/FwPackageFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using pushframes::u16;

constexpr uint16_t kSlot = 4096;
constexpr uint8_t kType = 0x11;
constexpr const char* kVolume = "E2E0-0001";

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The answer data of a query, the 8-byte frame header taken off.
Bytes ask(HostConnection& host, uint16_t answerId, uint16_t sn, const Bytes& extra = {})
{
    return answerOf(host, queryFrameCarrying(answerId, sn, extra));
}
}  // namespace

TEST(FirmwareUpgradeRoad, ADiskIsListedAndItsPackageFlashesASimulatorCard)
{
    CChassisSimulator sim{demoChassis()};
    ASSERT_TRUE(sim.valid());
    ASSERT_TRUE(sim.chassis().slots.count(kSlot));

    // The machine around the service: the mount table and port 1's sysfs chain under a system root
    // of the test's own, and blkid a script that prints the disk's line.
    TempRoot sys;
    // The disk is mounted only once the host listens.
    writeText(sys.path() / "proc/mounts", "/dev/root / ext4 ro 0 0\n");
    fs::create_directories(sys.path() /
                           "sys/devices/platform/fe3c0000.usb/usb2/2-1/2-1.2/2-1.2:1.0/host0/"
                           "target0:0:0/0:0:0:0/block/sda/sda1");
    writeText(sys.path() / "blkid.txt", std::string("/dev/block/sda1: UUID=\"") + kVolume + "\" TYPE=\"vfat\"\n");
    const fs::path blkid = sys.path() / "blkid.sh";
    writeText(blkid, "#!/bin/sh\ncat '" + (sys.path() / "blkid.txt").string() + "'\n");
    fs::permissions(blkid, fs::perms::owner_all);
    ScopedEnv sysRoot{"VORA_SYS_ROOT", sys.path().string()};
    ScopedEnv blkidEnv{"VORA_BLKID", blkid.string()};
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};

    UdpTestPeer probe;
    ServiceProcess::Options options;
    options.args = {std::to_string(probe.port())};
    ServiceProcess service(options);
    // The package on the disk: a 4 KiB program for the ARM chip of the card in slot 4096.
    fwpackage::Block block;
    block.boardType = kType;
    block.chipType = 0;
    block.chipIndex = 0;
    block.pcb = 1;
    block.data = fwpackage::pattern(4096, 9);
    fwpackage::write(fs::path(service.rootPath("/mnt/media_rw/")) / kVolume / "card.fw",
                     fwpackage::package(35, {block}));

    const uint16_t port = service.startUntilReady(90s);
    ASSERT_NE(port, 0) << service.output();
    HostConnection host(port);
    ASSERT_TRUE(pushframes::subscribe(host, 2, 0x01));
    std::string mounted = "/dev/root / ext4 ro 0 0\n";
    for (const char* target : {"/storage/x", "/mnt/runtime/read", "/mnt/runtime/write"}) {
        mounted += std::string("/mnt/media_rw/") + kVolume + " " + target + " sdcardfs rw 0 0\n";
    }
    writeText(sys.path() / "proc/mounts", mounted);
    // The lists come in one push with 0x0060 once the disk is seen.
    ASSERT_TRUE(service.waitForOutput("uDisk mount : E2E0-0001", 30s)) << service.output();
    Bytes pushes = pushframes::pushesUntil(host, 0x3FB1);
    const auto count = [&pushes](uint16_t answerId) {
        std::size_t n = 0;
        for (std::ptrdiff_t at = pushframes::positionOf(pushes, answerId); at >= 0;
             at = pushframes::positionOf(pushes, answerId, at + 1)) {
            ++n;
        }
        return n;
    };
    // The three 0x3FB1 lists close the push; a batch may end before the last of them.
    for (int batch = 0; batch < 6 && count(0x3FB1) < 3; ++batch) {
        for (const auto& packet : pushframes::readBatch(host)) {
            pushes.insert(pushes.end(), packet.data.begin(), packet.data.end());
        }
    }
    ASSERT_GE(pushframes::positionOf(pushes, 0x0060), 0);
    EXPECT_EQ(count(0x006F), 3u);
    EXPECT_EQ(count(0x3FB1), 3u);

    HostConnection asking(port);
    const Bytes fwList = ask(asking, 0x006F, 10, {0});
    ASSERT_GE(fwList.size(), 40u + 8u + 88u);
    EXPECT_EQ(u16(fwList, 4), 0x006F);
    EXPECT_EQ(fwList[32], 1);
    EXPECT_EQ(fwList[40], 1);
    EXPECT_EQ(fwList[41], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fwList.data() + 48)), "card.fw");
    const Bytes chained = ask(asking, 0x3FB1, 11, {0});
    ASSERT_EQ(chained.size(), 32u + 8u + 8u + 12u + 7u);
    EXPECT_EQ(u16(chained, 48 + 8), 7);

    // Load the package: the U-disk request 0x000301, operation 0, file 0 of port 1.
    Bytes load(27, 0);
    load[1] = 1;
    load[4] = 3;
    ASSERT_TRUE(asking.send(pushframes::hostFrame(0x0003, 0x01, 12, load)));
    ASSERT_TRUE(service.waitForOutput("copy file to devices success!", 30s)) << service.output();
    ASSERT_TRUE(waitFor([&] {
        const Bytes info = ask(asking, 0x006E, 13);
        return info.size() >= 32 && info[14] == 1 && info[15] == 0;
    }));
    const Bytes info = ask(asking, 0x006E, 14);
    EXPECT_EQ(info[13], 0);
    ASSERT_GE(info[12], 1);

    // The forecast of the card's ARM chip: one chip entry of 6 bytes from byte 21.
    const Bytes chip{uint8_t(kSlot), uint8_t(kSlot >> 8), kType, 0, 2, 0};
    Bytes forecastRequest{0, 1, 6};
    fwpackage::append(forecastRequest, chip);
    const Bytes forecast = ask(asking, 0x00D6, 15, forecastRequest);
    ASSERT_EQ(forecast.size(), 20u);
    EXPECT_GT(u16(forecast, 8), 60);

    // Flash it.
    Bytes start{0, 1, 6};
    fwpackage::append(start, chip);
    ASSERT_TRUE(asking.send(pushframes::hostFrame(0x00A1, 0x02, 16, start)));
    Bytes status;
    ASSERT_TRUE(waitFor(
        [&] {
            status = ask(asking, 0x006D, 17);
            return status.size() == 172 && status[160 + 6] != 255 && u16(status, 160 + 7) == 10000;
        },
        120s))
        << service.output();
    EXPECT_EQ(u16(status, 160), kSlot);
    EXPECT_EQ(status[160 + 4], 2);
    EXPECT_EQ(status[160 + 6], 0) << service.output();
    const CCardFlash flash = sim.cardFlash(kSlot);
    EXPECT_EQ(flash.sectors(), 16u);
    EXPECT_EQ(flash.byteAt(0), block.data[0]);
    EXPECT_EQ(flash.byteAt(4095), block.data[4095]);
    EXPECT_EQ(flash.status() & 0x05, 0x05);
    const int stopped = service.stop();
    EXPECT_EQ(stopped, 0) << service.output();
}
