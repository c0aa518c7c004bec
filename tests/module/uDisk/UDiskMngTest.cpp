/*
 * Exercises the handling of USB disks from the raw system data up to the answers and upgrade
 * requests built on it. A detection pass joins three sources: the mount table gives the settled
 * volumes, blkid the id of each disk, and the sysfs walk the disk at each port. The fixture
 * replaces all three with temporary files reached through environment variables. Detection tests
 * work on managers of their own, while the answer and upgrade tests put a disk into the program's
 * shared manager and must take it out again.
 */
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/upgrade/CUpgradeFileProcess.h"
#include "module/boot/CEventLoopServices.h"
#include "module/uDisk/CDetect006f.h"
#include "module/uDisk/CDetect3fb1.h"
#include "module/uDisk/CUDiskMng.h"
#include "module/uDisk/CUDiskSimulator.h"
#include "module/uDisk/CUDiskUpgrade.h"
#include "support/ScopedEnv.h"
#include "support/TempRoot.h"
#include "support/ThrottleClock.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

using hostframe_test::LogCapture;
namespace fs = std::filesystem;

namespace {

// The numbers run crosswise: port 1 is the branch ending in 2-1.2 and port 2 the one ending in
// 2-1.1.
const std::string kPort1 = "sys/devices/platform/fe3c0000.usb/usb2/2-1/2-1.2/2-1.2:1.0";
const std::string kPort2 = "sys/devices/platform/fe3c0000.usb/usb2/2-1/2-1.1/2-1.1:1.0";

// Missing parent folders are made first. Opening the stream truncates, so writing a path again
// replaces the whole fixture.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Reads two bytes, low byte first.
uint16_t u16(const std::vector<uint8_t>& b, std::size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// A machine of the test's own: the mount table and the ports' sysfs folders under a system root,
// blkid a script that prints a fixture file, and the disks' folders under the program's root.
class UDiskMngTest : public ::testing::Test {
protected:
    // The script prints the text file anew on each run, so a test changes blkid's answer by
    // rewriting that file alone. The mount table and the blkid text start without any USB disk.
    UDiskMngTest()
    {
        fs::create_directories(sys.path() / "proc");
        writeText(blkidScript, "#!/bin/sh\ncat '" + (sys.path() / "blkid.txt").string() + "'\n");
        // Without the execute permission the script could not be started.
        fs::permissions(blkidScript, fs::perms::owner_all);
        mounts({});
        blkid("");
    }

    // A settled volume has three lines in the table, hence the default. A smaller count imitates a
    // mount or unmount under way. The root file system's line is always there and must not count
    // as a disk.
    void mounts(const std::vector<std::string>& volumes, int times = 3)
    {
        std::string text = "/dev/root / ext4 ro 0 0\n";
        for (const std::string& volume : volumes) {
            for (int i = 0; i < times; ++i) {
                text += "/mnt/media_rw/" + volume + " /storage/" + volume + " sdcardfs rw,nosuid 0 0\n";
            }
        }
        writeText(sys.path() / "proc/mounts", text);
    }
    void blkid(const std::string& text) { writeText(sys.path() / "blkid.txt", text); }
    // The sysfs chain of a port down to the partition folder.
    void plugPort(const std::string& port, const std::string& partition)
    {
        // The first three letters give the disk's folder, so sda1 ends up as block/sda/sda1.
        fs::create_directories(sys.path() / port / "host0/target0:0:0/0:0:0:0/block" / partition.substr(0, 3) /
                               partition);
    }
    fs::path diskFolder(const std::string& volume) { return root / ("mnt/media_rw/" + volume); }

    // The order of these members matters. The temporary folders come first because the variables
    // and the script path are built from them, and the manager comes last so that it is created
    // after the environment is set and destroyed before it is restored.
    TempRoot root{true};
    TempRoot sys;
    ScopedEnv sysRoot{"VORA_SYS_ROOT", sys.path().string()};
    fs::path blkidScript = sys.path() / "blkid.sh";
    ScopedEnv blkidEnv{"VORA_BLKID", blkidScript.string()};
    CUDiskMng manager;
};

TEST_F(UDiskMngTest, AVolumeCountsOnlyOnceItsMountIsSettled)
{
    std::map<std::string, std::string> found;
    // Two lines mean the volume is still on its way in or out: the refresh fails with a warning
    // instead of reporting it.
    mounts({"AB12-34CD"}, 2);
    LogCapture log;
    EXPECT_FALSE(manager.refreshMountInfo(found));
    EXPECT_EQ(log.count(spdlog::level::warn, "uDisk AB12-34CD mount/unmount processing!!! times = 2"), 1u);
    mounts({"AB12-34CD"}, 3);
    ASSERT_TRUE(manager.refreshMountInfo(found));
    EXPECT_EQ(found, (std::map<std::string, std::string>{{"AB12-34CD", "/mnt/media_rw/AB12-34CD"}}));
    // An empty table is a valid result, not a failure, and it clears the volume left in the map by
    // the call before.
    mounts({});
    EXPECT_TRUE(manager.refreshMountInfo(found));
    EXPECT_TRUE(found.empty());
}

TEST_F(UDiskMngTest, BlkidLinesNameTheDisksAndTheLaterPartitionWins)
{
    std::map<ESDFLODAR, SUDiskBlkID> ids;
    // The mmcblk0p1 line is no USB disk and is passed over. Both sdb1 and sdb2 belong to sdb, and
    // the later line replaces the whole record: its missing type leaves the type empty instead of
    // keeping exfat.
    blkid(
        "/dev/block/mmcblk0p1: TYPE=\"ext4\"\n"
        "/dev/block/sda1: LABEL=\"KEY\" UUID=\"AB12-34CD\" TYPE=\"vfat\"\n"
        "/dev/block/sdb1: UUID=\"0000-1111\" TYPE=\"exfat\"\n"
        "/dev/block/sdb2: UUID=\"2222-3333\"\n");
    ASSERT_TRUE(manager.getUdiskBlkID(ids));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[SDFLODAR_SDA].label, "KEY");
    EXPECT_EQ(ids[SDFLODAR_SDA].uuid, "AB12-34CD");
    EXPECT_EQ(ids[SDFLODAR_SDA].type, "vfat");
    EXPECT_EQ(ids[SDFLODAR_SDB].uuid, "2222-3333");
    EXPECT_EQ(ids[SDFLODAR_SDB].type, "");

    // One disk line that cannot be matched fails the whole call and is not just skipped.
    blkid("/dev/block/sdc1: UUID=\"4444\"\n");
    LogCapture log;
    EXPECT_FALSE(manager.getUdiskBlkID(ids));
    EXPECT_EQ(log.count(spdlog::level::err, "vek parse failed!!! sdc1 matched failed"), 1u);

    // Overrides the fixture's script until the end of the test; a program that cannot be found
    // fails the call as well.
    ScopedEnv missing("VORA_BLKID", (sys.path() / "no-such-program").string());
    EXPECT_FALSE(manager.getUdiskBlkID(ids));
}

// The pass runs every second: a blkid that does not start is said once a minute, with the count
// held back, and a blkid the machine does not have once for the whole run, as a warning: a machine
// without it is no fault.
TEST_F(UDiskMngTest, AFailingPassIsLoggedOnceAMinuteAndAMissingBlkidOnce)
{
    struct Case {
        const char* name;
        bool present;
        std::size_t afterAMinute;  // lines of each text once the second minute's pass ran
        spdlog::level::level_enum level;
    };
    // A program that is there but cannot start is expected at error level and again in the next
    // minute. A missing one is expected at info level and just once.
    const Case cases[] = {{"blkid that does not start", true, 2, spdlog::level::err},
                          {"no blkid", false, 1, spdlog::level::info}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path program = sys.path() / (c.present ? "blkid-not-executable" : "no-blkid");
        if (c.present) {
            writeText(program, "#!/bin/sh\n");
            // Readable and writable but not executable, so the file exists and still cannot be
            // run.
            fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
        }
        ScopedEnv blkidHere("VORA_BLKID", program.string());
        // The log throttle follows this clock, so a minute passes without any waiting.
        ThrottleClock clock;
        CUDiskMng pass;
        LogCapture log;
        // Passes at seconds 0 to 59: the first one writes its lines and the other 59 are held
        // back. The pass after the loop runs at second 60, where the next line is due and reports
        // those 59.
        for (int second = 0; second < 60; ++second) {
            EXPECT_FALSE(pass.detectOnce());
            clock.advance(std::chrono::seconds(1));
        }
        EXPECT_EQ(log.count(c.level, "vek failed to run blkid"), 1u);
        EXPECT_EQ(log.count(c.level, "vek blkid parsed failed!!!, uDisk cannot be recognized!!!"), 1u);
        EXPECT_FALSE(pass.detectOnce());
        EXPECT_EQ(log.count(c.level, "vek failed to run blkid"), c.afterAMinute);
        EXPECT_EQ(log.count(c.level, "vek blkid parsed failed!!!, uDisk cannot be recognized!!!"), c.afterAMinute);
        if (c.present) {
            EXPECT_EQ(log.count(spdlog::level::err,
                                "vek blkid parsed failed!!!, uDisk cannot be recognized!!! (59 like lines held back)"),
                      1u);
        }
    }
}

TEST_F(UDiskMngTest, ThePortWalkFollowsTheMarksDownToThePartition)
{
    std::map<EUSBID, ESDFLODAR> ports;
    // With neither port folder present the walk succeeds and finds nothing, so empty ports are no
    // error.
    ASSERT_TRUE(manager.getUdiskMatchInfo(ports));
    EXPECT_TRUE(ports.empty());
    // The partition sdb1 at the end of the chain identifies the disk as sdb, here at port 2.
    plugPort(kPort2, "sdb1");
    ASSERT_TRUE(manager.getUdiskMatchInfo(ports));
    EXPECT_EQ(ports, (std::map<EUSBID, ESDFLODAR>{{USBID_2, SDFLODAR_SDB}}));
    // A port whose walk breaks off fails the whole pass.
    fs::create_directories(sys.path() / kPort1 / "host0");
    LogCapture log;
    // Port 1 has a host0 folder with nothing below it. Port 2 is still complete, yet the call
    // fails as a whole.
    EXPECT_FALSE(manager.getUdiskMatchInfo(ports));
    EXPECT_EQ(log.count(spdlog::level::err, "find mark target failed!!!"), 1u);
}

TEST_F(UDiskMngTest, APassAddsAPluggedDiskSetsItsPortBitAndDropsItWhenPulled)
{
    // The manager under test is the fixture's own, but it reports the port bits to the shared
    // device's data.
    CBasicData* basic = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData();
    // The three sources have to agree: port 1 leads to sda, blkid gives sda the id AB12-34CD, and
    // the mount table has a volume of that name.
    plugPort(kPort1, "sda1");
    blkid("/dev/block/sda1: UUID=\"AB12-34CD\" TYPE=\"vfat\"\n");
    mounts({"AB12-34CD"});
    EXPECT_TRUE(manager.detectOnce());
    ASSERT_NE(manager.GetUDisk(USBID_1), nullptr);
    EXPECT_EQ(manager.GetUDisk(USBID_1)->GetUDiskPath(), "/mnt/media_rw/AB12-34CD");
    EXPECT_TRUE(basic->getUDiskConnectInfo(USBID_1));
    // Nothing changed: no new list.
    EXPECT_FALSE(manager.detectOnce());

    // Just the mount goes away while the port folder and the blkid line stay, so the mount table
    // alone is enough to drop a disk.
    mounts({});
    EXPECT_TRUE(manager.detectOnce());
    EXPECT_EQ(manager.GetUDisk(USBID_1), nullptr);
    EXPECT_FALSE(basic->getUDiskConnectInfo(USBID_1));

    // A mounted volume that no known disk carries stops the refresh.
    mounts({"FFFF-0000"});
    LogCapture log;
    // The return value is false for an unchanged list too, so the error line is what shows that
    // this pass was stopped.
    EXPECT_FALSE(manager.detectOnce());
    EXPECT_EQ(log.count(spdlog::level::err, "vek fatal error"), 1u);
}

TEST_F(UDiskMngTest, FileListsMatchTheirPatternsOverRegularFilesOnly)
{
    const fs::path disk = diskFolder("V1");
    const std::string image = "update_vora_zeph_md5" + std::string(32, 'a') + "_imgid12345678f123456789.zip";
    // The loop variable is a string so that each literal is converted. The names probe the
    // pattern: bfw matches without a dot, fw alone has nothing in front of it and does not, and
    // c.FW shows that case counts.
    for (const std::string name : {"a.fw", "bfw", "c.FW", "update.bak", "fw", image.c_str()}) {
        writeText(disk / name, "x");
    }
    // A folder with a matching name must not be listed as a file.
    fs::create_directories(disk / "x.fw");
    CUDiskSimulator simulator(USBID_1, {}, "/mnt/media_rw/V1");
    const auto fw = simulator.GetAllUpgradeFwNames();
    EXPECT_EQ(std::set<std::string>(fw.begin(), fw.end()), (std::set<std::string>{"a.fw", "bfw"}));
    EXPECT_EQ(simulator.GetAllBackUpFileNames(), std::vector<std::string>{"update.bak"});
    EXPECT_EQ(simulator.GetAllUpgradeImgNames(), std::vector<std::string>{image});
    // The letter after the eight digits of the image id decides: f gives 0 and e gives 1.
    EXPECT_EQ(uDiskImageKindFlag(image), 0);
    EXPECT_EQ(uDiskImageKindFlag("update_vora_zeph_md5" + std::string(32, 'a') + "_imgid12345678e123456789.zip"), 1);
    // A disk folder that does not exist gives an empty list, not an exception.
    CUDiskSimulator absent(USBID_1, {}, "/mnt/media_rw/none");
    EXPECT_TRUE(absent.GetAllUpgradeFwNames().empty());
}

// The loop starts the watch; once the loop is over nothing keeps it running, and the next loop
// starts it anew.
TEST(UDiskWatch, EndsWithTheEventLoopThatStartedIt)
{
    CUDiskMng* disks = CDeviceSimulator::getInstance()->getUDiskMng();
    ASSERT_NE(disks, nullptr);
    // Quick passes that find no disk.
    ScopedEnv blkid("VORA_BLKID", "/nonexistent/blkid");
    // Short sleeps let the watch notice the end of the loop quickly, so the test does not sit
    // through its normal interval.
    CUDiskMng::sleepSeam().set(
        [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    CEventLoopServices services;
    // The second round shows that a watch that has ended can be started again through the same
    // services object.
    for (int loop = 0; loop < 2; ++loop) {
        services.startUDiskDetect();
        EXPECT_TRUE(disks->threadIsRunning());
        services.loopEnded();
        // Checked straight after the call, so the watch thread must have finished by the time
        // loopEnded returns.
        EXPECT_FALSE(disks->threadIsRunning());
    }
    // The seam is shared by the program, so the test's sleep must not stay in it for later tests.
    CUDiskMng::sleepSeam().set(nullptr);
}

// The answers read the program's manager: a disk is put into it for the test.
class UDiskAnswersTest : public UDiskMngTest {
protected:
    // Puts one disk at port 2 with two packages, b.fw and a name of 103 characters that does not
    // fit the fixed list's 80-byte field. The shared manager is emptied first, so no disk of an
    // earlier test shows up in the answers.
    UDiskAnswersTest()
    {
        mng()->refreshUDiskVct({}, {});
        std::string longName(100, 'n');
        longName += ".fw";
        writeText(diskFolder("V2") / longName, "x");
        writeText(diskFolder("V2") / "b.fw", "x");
        SUDiskBlkID id;
        id.uuid = "V2";
        mng()->refreshUDiskVct({{"V2", "/mnt/media_rw/V2"}}, {{USBID_2, id}});
    }
    // Takes the disk out of the shared manager before the base class removes the folders it points
    // to.
    ~UDiskAnswersTest() override { mng()->refreshUDiskVct({}, {}); }
    static CUDiskMng* mng() { return CDeviceSimulator::getInstance()->getUDiskMng(); }
};

TEST_F(UDiskAnswersTest, TheFixedListEndsAtItsLastWholeEntryAndCountsWhatItWrote)
{
    std::vector<uint8_t> bytes(1536, 0);
    CUpload006f list;
    list.setFileType(0);
    list.setAnswerData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // A 40-byte head, 8 bytes for the disk and 88 for each file: 224 in all, the length also
    // written at byte 6.
    ASSERT_EQ(list.doDetect(), 40u + 8u + 2u * 88u);
    EXPECT_EQ(u16(bytes, 4), 0x006F);
    EXPECT_EQ(u16(bytes, 6), 224);
    EXPECT_EQ(bytes[12], 2);
    EXPECT_EQ(bytes[14], 1);
    EXPECT_EQ(bytes[32], 1);
    EXPECT_EQ(bytes[40], USBID_2);
    EXPECT_EQ(bytes[41], 2);
    std::set<std::string> names;
    for (std::size_t entry = 48; entry < 224; entry += 88) {
        // The length is bounded by the field, because a name that fills all 80 bytes has no
        // terminating zero. The long name is cut there and loses its extension.
        names.insert(std::string(reinterpret_cast<const char*>(bytes.data() + entry),
                                 strnlen(reinterpret_cast<const char*>(bytes.data() + entry), 80)));
    }
    EXPECT_EQ(names, (std::set<std::string>{"b.fw", std::string(80, 'n')}));

    // 186 bytes hold the head, the disk and one whole entry, with 50 left over. A second entry
    // would need 224, so the list stops at 136, and the counts at bytes 12 and 41 say 1 instead of
    // 2.
    std::vector<uint8_t> small(40 + 8 + 88 + 50, 0);
    CUpload006f cut;
    cut.setAnswerData(small.data(), static_cast<uint32_t>(small.size()));
    ASSERT_EQ(cut.doDetect(), 136u);
    EXPECT_EQ(small[12], 1);
    EXPECT_EQ(small[41], 1);
    EXPECT_EQ(u16(small, 6), 136);
}

TEST_F(UDiskAnswersTest, TheChainedListCarriesWholeNamesWithTheirLengths)
{
    std::vector<uint8_t> bytes(1536, 0);
    CUpload3fb1 list;
    list.setFileType(0);
    list.setAnswerData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Unlike the fixed list, each file takes 12 bytes plus exactly the length of its name: 115 for
    // the long one and 16 for b.fw, after 48 bytes of head and disk data.
    const uint32_t length = list.doDetect();
    // The long name is 100 letters and ".fw".
    EXPECT_EQ(length, 32u + 8u + 8u + 12u + 103u + 12u + 4u);
    EXPECT_EQ(u16(bytes, 4), 0x3FB1);
    EXPECT_EQ(u16(bytes, 6), length);
    EXPECT_EQ(bytes[12], 2);
    EXPECT_EQ(bytes[32], 1);
    EXPECT_EQ(bytes[40], USBID_2);
    EXPECT_EQ(bytes[41], 2);
    const std::size_t firstName = 48;
    const uint32_t nameLength = u16(bytes, firstName + 8);
    // The files come in directory order, which is not fixed, so either name may be first.
    EXPECT_TRUE(nameLength == 103 || nameLength == 4);
}

TEST_F(UDiskAnswersTest, UpgradeRequestsAreCheckedBeforeAnythingIsHandedOn)
{
    CUpgradeFileProcess& selection =
        CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getUpgradeFileProcess();
    struct Case {
        std::string name;
        std::vector<uint8_t> request;
        std::string error;
    };
    // The file type is sent twice, at bytes 0 and 26, and so is the file index, at 2 and 24. A
    // request is accepted only when both pairs agree.
    auto load = [](uint8_t headType, uint8_t subType, uint8_t index) {
        std::vector<uint8_t> r(27, 0);
        r[0] = headType;
        r[1] = USBID_2;
        r[2] = index;
        r[3] = UDISK_LOAD_UPGRADEFILE;
        r[4] = 3;
        r[24] = index;
        r[26] = subType;
        return r;
    };
    // The part from byte 24 on is 3 bytes plus 6 for each chip, so two chips need a length of 15.
    // Each chip entry holds the slot first, low byte first, and ends with the chip's index: entry
    // 1 is slot 51, index 1.
    auto upgrade = [](uint8_t count, uint16_t subLength) {
        std::vector<uint8_t> r(27 + 6 * count, 0);
        r[3] = UDISK_UPGRADE_FILE;
        r[4] = static_cast<uint8_t>(subLength);
        r[25] = count;
        for (uint8_t i = 0; i < count; ++i) {
            r[27 + 6 * i] = static_cast<uint8_t>(50 + i);
            r[27 + 6 * i + 2] = 0x82;
            r[27 + 6 * i + 4] = BoardChipType_FPGA;
            r[27 + 6 * i + 5] = i;
        }
        return r;
    };
    // Each request breaks one rule. Type 2 is refused although both copies agree, 14 is one byte
    // short of two chip entries, and port 1 has no disk because the fixture fills port 2.
    const std::vector<Case> cases{
        {"types disagree", load(0, 1, 0), "CUDiskUpgrade paramCheck failed!!!"},
        {"a backup is no upgrade file", load(2, 2, 0), "CUDiskUpgrade paramCheck failed!!!"},
        {"indexes disagree",
         [&] {
             auto r = load(0, 0, 1);
             r[24] = 0;
             return r;
         }(),
         "CUDiskUpgrade paramCheck failed!!!"},
        {"a wrong chip list length", upgrade(2, 14), "CUDiskUpgrade upgradeFwFile : submsg len check error"},
        {"no disk at the port",
         [&] {
             auto r = load(0, 0, 0);
             r[1] = USBID_1;
             return r;
         }(),
         "find uDisk 1 uDiskSimulator is null"},
    };
    for (const Case& c : cases) {
        // The selection belongs to the shared device, so it is reset before each case; otherwise
        // the checks below could see what another request left.
        selection.init();
        LogCapture log;
        // The call returns true even for a refused request, so the refusal has to be read from the
        // log line and the untouched selection.
        EXPECT_TRUE(mng()->UDiskFileToDevice(c.request)) << c.name;
        EXPECT_EQ(log.count(spdlog::level::err, c.error), 1u) << c.name;
        EXPECT_EQ(selection.GetCopyFinishFlag(), 0) << c.name;
        EXPECT_TRUE(selection.getSelectedChips().empty()) << c.name;
    }

    // Two chip entries of 6 bytes in 15 sub-message bytes reach the selection with index 0 and
    // last byte 0. (No card is there: the upgrade they start ends at once.)
    selection.init();
    selection.setUnPackStatus(0);
    EXPECT_TRUE(mng()->UDiskFileToDevice(upgrade(2, 15)));
    const std::vector<SRkUpgradeProcessor> chips = selection.getSelectedChips();
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(int32_t{chips[1].slot}, 51);  // a copy: the slot is packed
    EXPECT_EQ(chips[1].sameTypeChipIdx.value, 1);
    EXPECT_EQ(chips[1].allChipIdx.value, 0);
    EXPECT_EQ(chips[1].status, 0);
    selection.init();

    // A load copies the chosen package of the disk into the device.
    EXPECT_TRUE(mng()->UDiskFileToDevice(load(0, 0, 0)));
    // Index 0 may be either package, depending on directory order. The copy lands under the same
    // fixed name for both, so the check holds either way.
    EXPECT_EQ(selection.GetCopyFinishFlag(), 1);
    EXPECT_TRUE(fs::exists(root / "data/local/videoProcessor/update/Halden.upgrade.fw"));
    selection.init();
}

}  // namespace
