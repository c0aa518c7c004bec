// Upgrades that meet other operations, tried from outside against the chassis simulator: blocks of
// one package that read it one after the other while the main program's block unpacks beside it,
// a forecast and a new start right after an upgrade ended while the boards' follow-up is still to
// come, and a stop at several moments of that follow-up.
#include "core/udp/UdpTestPeer.h"
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/FileText.h"
#include "support/HostAnswers.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"
#include "support/TempRoot.h"
#include "tests/module/base/upgrade/FwPackageFixture.h"
#include "tests/module/base/upgrade/PackageKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using pushframes::u16;

constexpr uint8_t kDevice = 35;
constexpr uint16_t kCardSlot = 4096;
constexpr uint8_t kCardType = 0x11;
constexpr uint16_t kMainSlot = 240;
constexpr uint8_t kMainType = 0xF0;
constexpr const char* kVolume = "E2E0-0002";
constexpr const char* kPackage = "/data/local/videoProcessor/update/Halden.upgrade.fw";

// Chip records of 0x00A102 and 0x00D6: slot, board type, 0, chip type (2 the ARM chips), index
// among the chips of its type.
const Bytes kCardArm{uint8_t(kCardSlot), uint8_t(kCardSlot >> 8), kCardType, 0, 2, 0};
const Bytes kMainProgram{uint8_t(kMainSlot), 0, kMainType, 0, 2, 0};
const Bytes kWebPackage{uint8_t(kMainSlot), 0, kMainType, 0, 2, 1};

Bytes chipList(const std::vector<Bytes>& chips)
{
    Bytes list{0, uint8_t(chips.size()), 6};
    for (const Bytes& chip : chips) {
        fwpackage::append(list, chip);
    }
    return list;
}

// Blocks of the package: the card's ARM program, the main program (a gzipped tar with the update
// script and a program whose trailer names this device) and the web package (a zip of its folder).
fwpackage::Block cardBlock()
{
    fwpackage::Block block;
    block.boardType = kCardType;
    block.chipType = 0;
    block.chipIndex = 0;
    block.pcb = 1;
    block.data = fwpackage::pattern(4096, 9);
    return block;
}

fwpackage::Block mainBlock(uint8_t chipIndex, const std::string& data)
{
    fwpackage::Block block;
    block.boardType = kMainType;
    block.chipType = 0;
    block.chipIndex = chipIndex;
    block.data.assign(data.begin(), data.end());
    return block;
}

std::string mainProgramArchive(const fs::path& scratch)
{
    return packagekit::tarGz({{"update.sh", "echo install"},
                              {"program/", "", '5'},
                              {"program/VoraService_MainBoard.bin", packagekit::mainProgram(kDevice)}},
                             scratch);
}

std::string webArchive(const fs::path& scratch)
{
    const fs::path folder = scratch / "web";
    fs::create_directories(folder / "package");
    filetext::writeFile(folder / "package" / "global.config", "{}");
    filetext::writeFile(folder / "package" / "upgrade.config", nlohmann::json{{"deviceType", 131072 + kDevice}}.dump());
    filetext::writeFile(folder / "package" / "upgrade.sh", "true\n");
    return packagekit::zipOf(folder, scratch);
}

// A service with a USB disk that holds the package, and a stand-in for the tools daemon's UDP port;
// without `daemonRunning` no process of the daemon's name is there for the main board to find.
class UpgradeRig {
public:
    explicit UpgradeRig(const std::vector<fwpackage::Block>& blocks, bool daemonRunning = true)
        : m_sysRoot("VORA_SYS_ROOT", m_sys.path().string()),
          m_blkid("VORA_BLKID", (m_sys.path() / "blkid.sh").string()),
          m_link("VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())),
          m_tools("VORA_TOOLS_PORT", std::to_string(daemon.port())),
          service(ServiceProcess::Options{{std::to_string(m_probe.port())}, std::nullopt, true})
    {
        filetext::writeFile(m_sys.path() / "proc/mounts", "/dev/root / ext4 ro 0 0\n");
        fs::create_directories(m_sys.path() /
                               "sys/devices/platform/fe3c0000.usb/usb2/2-1/2-1.2/2-1.2:1.0/host0/"
                               "target0:0:0/0:0:0:0/block/sda/sda1");
        filetext::writeFile(m_sys.path() / "blkid.txt",
                            std::string("/dev/block/sda1: UUID=\"") + kVolume + "\" TYPE=\"vfat\"\n");
        const fs::path blkid = m_sys.path() / "blkid.sh";
        filetext::writeFile(blkid, "#!/bin/sh\ncat '" + (m_sys.path() / "blkid.txt").string() + "'\n");
        fs::permissions(blkid, fs::perms::owner_all);
        // The tools daemon's process, as the main board looks for it before its notice (12 looks,
        // 1 s apart, when it is not there).
        fs::create_directories(m_sys.path() / "proc");
        if (daemonRunning) {
            filetext::writeFile(m_sys.path() / "proc/4242/comm", "kvoprocessortools\n");
        }
        package = fwpackage::package(kDevice, blocks);
        fwpackage::write(fs::path(service.rootPath("/mnt/media_rw/")) / kVolume / "all.fw", package);
        // The installed web settings the web package's own are merged with.
        filetext::writeFile(service.rootPath("/system/web/jetty/webapps/ROOT/global.config"), "{}");
    }

    // Starts the service, shows it the disk and loads the package into the device; the port.
    uint16_t startAndLoad()
    {
        if (!sim.valid()) {
            ADD_FAILURE() << "no simulator";
            return 0;
        }
        const uint16_t port = service.startUntilReady(90s);
        if (port == 0) {
            ADD_FAILURE() << service.output();
            return 0;
        }
        std::string mounted = "/dev/root / ext4 ro 0 0\n";
        for (const char* target : {"/storage/x", "/mnt/runtime/read", "/mnt/runtime/write"}) {
            mounted += std::string("/mnt/media_rw/") + kVolume + " " + target + " sdcardfs rw 0 0\n";
        }
        filetext::writeFile(m_sys.path() / "proc/mounts", mounted);
        if (!service.waitForOutput(std::string("uDisk mount : ") + kVolume, 30s)) {
            ADD_FAILURE() << service.output();
            return 0;
        }
        HostConnection host(port);
        // The U-disk request 0x000301: load, firmware package 0 of port 1.
        Bytes load(27, 0);
        load[1] = 1;
        load[4] = 3;
        if (!host.send(pushframes::hostFrame(0x0003, 0x01, 12, load)) ||
            !service.waitForOutput("copy file to devices success!", 30s)) {
            ADD_FAILURE() << service.output();
            return 0;
        }
        const bool unpacked = waitFor([&] {
            const Bytes info = answerOf(host, queryFrame(0x006E, 0x00, 13));
            return info.size() >= 32 && info[14] == 1 && info[15] == 0;
        });
        if (!unpacked) {
            ADD_FAILURE() << "the package was not unpacked\n" << service.output();
            return 0;
        }
        return port;
    }

    // Asks for the upgrade of `chips` (0x00A102) and waits until it is done; the 0x006D answer data,
    // empty when the request could not be sent.
    Bytes upgrade(HostConnection& host, const std::vector<Bytes>& chips)
    {
        if (!host.send(pushframes::hostFrame(0x00A1, 0x02, 16, chipList(chips)))) {
            ADD_FAILURE() << "the upgrade request was not sent";
            return {};
        }
        return waitUntilDone(host, chips.size());
    }

    // Waits until 0x006D reports `records` chips, none still running; the answer data.
    Bytes waitUntilDone(HostConnection& host, std::size_t records)
    {
        Bytes status;
        const bool done = waitFor(
            [&] {
                status = answerOf(host, queryFrame(0x006D, 0x00, 17));
                if (status.size() != 160 + 12 * records) {
                    return false;
                }
                for (std::size_t i = 0; i < records; ++i) {
                    if (status[160 + 12 * i + 6] == 255) {
                        return false;
                    }
                }
                return true;
            },
            120s);
        EXPECT_TRUE(done) << service.output();
        return status;
    }

    CChassisSimulator sim{demoChassis()};
    UdpTestPeer daemon;
    Bytes package;

private:
    TempRoot m_sys;
    UdpTestPeer m_probe;
    ScopedEnv m_sysRoot;
    ScopedEnv m_blkid;
    ScopedEnv m_link;
    ScopedEnv m_tools;

public:
    ServiceProcess service;
};

}  // namespace

TEST(UpgradeFollowUpRoad, ACardTheMainProgramAndTheWebPackageAreUpgradedFromOnePackage)
{
    TempRoot scratch;
    UpgradeRig rig(
        {cardBlock(), mainBlock(0, mainProgramArchive(scratch.path())), mainBlock(1, webArchive(scratch.path()))});
    const uint16_t port = rig.startAndLoad();
    ASSERT_NE(port, 0);
    HostConnection host(port);
    const Bytes status = rig.upgrade(host, {kCardArm, kMainProgram, kWebPackage});
    ASSERT_EQ(status.size(), 160u + 36u);
    // Unpack status of the package, then one record per chip: slot, board type, result at 6 and
    // progress at 7 in hundredths of a percent.
    EXPECT_EQ(status[13], 0);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = 160 + 12 * i;
        SCOPED_TRACE("chip record of slot " + std::to_string(u16(status, at)) + ", index " +
                     std::to_string(status[at + 5]));
        EXPECT_EQ(status[at + 6], 0) << rig.service.output();
        EXPECT_EQ(u16(status, at + 7), 10000);
    }
    EXPECT_EQ(rig.sim.cardFlash(kCardSlot).sectors(), 16u);
    // The package stays where every block was read from, whole.
    const std::string kept = filetext::readFile(rig.service.rootPath(kPackage));
    EXPECT_EQ(Bytes(kept.begin(), kept.end()), rig.package);
    EXPECT_TRUE(fs::exists(rig.service.rootPath("/data/local/videoProcessor/update/update.sh")));
    EXPECT_TRUE(fs::exists(rig.service.rootPath("/data/local/web/package/upgrade.sh")));
    const Bytes info = answerOf(host, queryFrame(0x006E, 0x00, 18));
    ASSERT_GE(info.size(), 32u);
    EXPECT_EQ(info[15], 0);
    EXPECT_EQ(rig.service.stop(), 0) << rig.service.output();
}

TEST(UpgradeFollowUpRoad, AForecastAndANewStartRightAfterTheEndLeaveTheDaemonsNoticeComing)
{
    TempRoot scratch;
    UpgradeRig rig({cardBlock(), mainBlock(0, mainProgramArchive(scratch.path()))});
    const uint16_t port = rig.startAndLoad();
    ASSERT_NE(port, 0);
    HostConnection host(port);
    const Bytes status = rig.upgrade(host, {kMainProgram});
    ASSERT_EQ(status.size(), 172u);
    ASSERT_EQ(status[160 + 6], 0) << rig.service.output();
    ASSERT_TRUE(rig.service.waitForOutput("CUpgradeManager upgrade done", 30s)) << rig.service.output();
    // At once: the forecast of the same chip, and a start for another board.
    const Bytes forecast = answerOf(host, queryFrameCarrying(0x00D6, 18, chipList({kMainProgram})));
    ASSERT_EQ(forecast.size(), 20u);
    ASSERT_TRUE(host.send(pushframes::hostFrame(0x00A1, 0x02, 19, chipList({kCardArm}))));
    // The main board still tells the daemon that the main program was replaced.
    const std::optional<std::string> notice = rig.daemon.receiveText(60s);
    ASSERT_TRUE(notice.has_value()) << rig.service.output();
    EXPECT_EQ(*notice, "VoraService upgrade done");
    EXPECT_EQ(rig.service.stop(), 0) << rig.service.output();
}

TEST(UpgradeFollowUpRoad, AStopAtAnyMomentOfTheFollowUpExitsCleanly)
{
    struct Moment {
        const char* name;
        // A console line the stop waits for after the end; none: at once.
        const char* after;
        int signal;
        // Whether the daemon's process is there; without it the main board looks for it 12 s.
        bool daemon = true;
        // How long after that line the stop comes.
        std::chrono::seconds pause{0};
    };
    const Moment moments[] = {
        {"at the end", nullptr, SIGINT},
        {"boards told", "tarvik CUpgradeManager::eventDone slot240", SIGTERM},
        {"waiting for the daemon", "tarvik CMainBoardSimulator::eventDone program_index", SIGINT},
        // The main board starts looking for the daemon right after this line, as it installs the
        // main program: the stop lands about 4 s into the 12-s wait, while the notice sender runs.
        {"4 s into the wait for an absent daemon", "tarvik CMainBoardSimulator::eventDone program_index", SIGTERM,
         false, 4s},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        TempRoot scratch;
        UpgradeRig rig({mainBlock(0, mainProgramArchive(scratch.path()))}, moment.daemon);
        const uint16_t port = rig.startAndLoad();
        ASSERT_NE(port, 0);
        HostConnection host(port);
        const Bytes status = rig.upgrade(host, {kMainProgram});
        ASSERT_EQ(status.size(), 172u);
        if (moment.after != nullptr) {
            ASSERT_TRUE(rig.service.waitForOutput(moment.after, 30s)) << rig.service.output();
        }
        std::this_thread::sleep_for(moment.pause);
        if (!moment.daemon) {
            // Still inside the wait: the look for the daemon has neither found it nor given up.
            ASSERT_EQ(rig.service.output().find("tarvik kvoprocessortools start"), std::string::npos)
                << rig.service.output();
        }
        EXPECT_EQ(rig.service.stop(20s, moment.signal), 0) << rig.service.describeState() << "\n"
                                                           << rig.service.output();
    }
}

namespace {

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The status of the standard answer 0x00EF to the request of sequence number `sn`; -1 when none
// came. Other frames on the connection are passed over.
int startAnswerStatus(HostConnection& host, uint16_t sn)
{
    for (int frames = 0; frames < 50; ++frames) {
        const Bytes head = host.receive(8);
        if (head.size() != 8) {
            return -1;
        }
        const std::size_t length = std::size_t(head[3] | (head[4] << 8));
        const Bytes rest = length > 8 ? host.receive(length - 8) : Bytes{};
        Bytes frame = head;
        frame.insert(frame.end(), rest.begin(), rest.end());
        if (frame.size() >= 22 && u16(frame, 0) == 0x00EF && u16(frame, 8) == sn) {
            return u16(frame, 20);
        }
    }
    return -1;
}

}  // namespace

TEST(UpgradeFollowUpRoad, DuringAnUpgradeALoadAndAStartAreRefusedWithoutTouchingTheSelection)
{
    UpgradeRig rig({cardBlock()});
    const uint16_t port = rig.startAndLoad();
    ASSERT_NE(port, 0);
    HostConnection host(port);
    ASSERT_TRUE(host.send(pushframes::hostFrame(0x00A1, 0x02, 16, chipList({kCardArm}))));
    // A second start, answer wanted: refused as busy, with status 13.
    ASSERT_TRUE(host.send(pushframes::hostFrame(0x00A1, 0x02, 30, chipList({kCardArm}), 0x04)));
    EXPECT_EQ(startAnswerStatus(host, 30), 13) << rig.service.output();
    // The disk's "load upgrade file" is refused too, and the loaded package stays selected.
    Bytes load(27, 0);
    load[1] = 1;
    load[4] = 3;
    HostConnection disk(port);
    ASSERT_TRUE(disk.send(pushframes::hostFrame(0x0003, 0x01, 31, load)));
    ASSERT_TRUE(waitFor([&] { return occurrences(rig.service.output(), "some chips is upgrading!!!") >= 2; }))
        << rig.service.output();
    const Bytes during = answerOf(host, queryFrame(0x006E, 0x00, 32));
    ASSERT_GE(during.size(), 32u);
    EXPECT_EQ(during[15], 0);
    const Bytes status = rig.waitUntilDone(host, 1);
    ASSERT_EQ(status.size(), 172u);
    EXPECT_EQ(status[13], 0);
    EXPECT_EQ(status[160 + 6], 0) << rig.service.output();

    // Once the boards were told, the same package starts again.
    ASSERT_TRUE(rig.service.waitForOutput("tarvik CUpgradeManager::eventDone slot4096", 30s)) << rig.service.output();
    const std::string started = "CUpgradeManager upgrade " + rig.service.rootPath(kPackage);
    ASSERT_EQ(occurrences(rig.service.output(), started), 1u) << rig.service.output();
    ASSERT_TRUE(waitFor([&] {
        if (!host.send(pushframes::hostFrame(0x00A1, 0x02, 33, chipList({kCardArm})))) {
            return false;
        }
        return waitFor([&] { return occurrences(rig.service.output(), started) == 2; }, 3s);
    })) << rig.service.output();
    EXPECT_EQ(rig.service.stop(), 0) << rig.service.output();
}
