/*
 * These tests drive the upgrade selection kept by the device hub: picking a listed file, copying
 * it into device storage, checking it and starting an upgrade from it. A choice runs through
 * updateUDiskFileInfo, then SelectUpgradePath with an index into that list, and its outcome is
 * read from the copy flag and the unpack status. The selection is reached through a shared
 * instance, so init() has to separate one test or case from the next. The last fixture feeds start
 * commands to their frame handlers and reads back the chips they leave in the selection.
 */
#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/upgrade/CUpgradeFileProcess.h"
#include "platform/process/CCommandRecorder.h"
#include "platform/process/CProcessPlatform.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/utils/CMD5.h"
#include "support/BoardTestKit.h"
#include "support/CapturedPushes.h"
#include "support/TempRoot.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/upgrade/FwPackageFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using boardkit::CTestCard;
using boardkit::kTestBoardType;
using boardkit::kTestSlot;
using hostframe_test::LogCapture;
namespace fs = std::filesystem;

namespace {

CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

// Takes the first supported device, so the list must not be empty. The cast keeps one byte, the
// width the image names below carry as two hex digits.
uint8_t supportedDevice()
{
    return static_cast<uint8_t>(CDifferenceTypeFactory::getInstance()->getSupportDevices().front());
}

// The selection of the device hub, on a root of the test's own, with the command runner recording.
class UpgradeFileProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CProcessPlatform::setCommandRunner(recorder);
        selection().init();
        // Either status makes SelectUpgradePath refuse, and both live in the hub, so a value left
        // set elsewhere would fail these tests.
        hub()->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, false);
        hub()->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, false);
        fs::create_directories(disk);
    }
    // The selection is reset while the recorder is still installed; the runner is then detached so
    // that later tests do not record into this fixture's object.
    void TearDown() override
    {
        selection().init();
        CProcessPlatform::setCommandRunner(nullptr);
    }
    static CUpgradeFileProcess& selection() { return hub()->getUpgradeFileProcess(); }
    void put(const std::string& name, const std::vector<uint8_t>& bytes) { fwpackage::write(disk / name, bytes); }
    fs::path devicePackage() const { return root / "data/local/videoProcessor/update/Halden.upgrade.fw"; }
    fs::path deviceImage() const { return root / "data/local/frontBoardImageUpgrade/RkImg.zip"; }

    // Must stay declared before disk, whose initializer reads it; members are initialized in
    // declaration order.
    TempRoot root{true};
    fs::path disk = root / "mnt/media_rw/1234-ABCD";
    std::shared_ptr<CCommandRecorder> recorder = std::make_shared<CCommandRecorder>();
    CapturedPushes pushes;
};

TEST_F(UpgradeFileProcessTest, APackageIsCopiedIntoItsNewFolderAndUnpackedWithItsOwnStatus)
{
    const std::vector<uint8_t> good = fwpackage::package(supportedDevice(), {});
    put("a.fw", good);
    put("b.fw", fwpackage::package(supportedDevice(), {}, false));
    // The position in this list is the index SelectUpgradePath takes: a.fw is 0 and b.fw is 1. The
    // last argument is false for packages and true for system images.
    selection().updateUDiskFileInfo(disk.string(), {"a.fw", "b.fw"}, false);
    // Reads 1 with two files listed, so it is not the length of the list.
    EXPECT_EQ(selection().getUpgradeFileExist(), 1u);

    selection().SelectUpgradePath(0, 0);
    // Read without waiting: the copy and the check have to be over when SelectUpgradePath returns.
    EXPECT_EQ(selection().GetCopyFinishFlag(), 1);
    EXPECT_EQ(selection().getUnPackStatus(), 0);
    std::ifstream copied(devicePackage(), std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(copied), {}), good);
    EXPECT_FALSE(fs::exists(devicePackage().string() + ".tmp"));
    // The import status must be given back after the copy, or the next selection would be refused.
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport));
    EXPECT_EQ(recorder->recorded(), (std::vector<std::vector<std::string>>{{"sync"}}));
    // 0x006E when the copy starts and when it ends.
    EXPECT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{{"CUpload006e"}, {"CUpload006e"}}));

    // The unpacker's verdict stays: a package with a wrong trailer is not taken for a good one.
    selection().SelectUpgradePath(1, 0);
    // The two results are separate: b.fw is copied completely, flag 1, yet fails its check, status
    // 2.
    EXPECT_EQ(selection().GetCopyFinishFlag(), 1);
    EXPECT_EQ(selection().getUnPackStatus(), 2);
}

// A refusal must come before any side effect: no push, no copied file, and the unpack status still
// at the 255 it has after init().
TEST_F(UpgradeFileProcessTest, RefusedSelectionsChangeNothing)
{
    put("a.fw", fwpackage::package(supportedDevice(), {}));
    selection().updateUDiskFileInfo(disk.string(), {"a.fw"}, false);
    struct Case {
        std::string name;
        uint16_t index;
        EDeviceWorkStatus busy;
        std::string log;
    };
    // One file is listed, so index 0 is the only valid one and 1 is just past the end.
    // DeviceWorkStatus_Starting marks the case that needs no busy status; the loop leaves that
    // status alone.
    const std::vector<Case> cases{
        {"index at the list's size", 1, DeviceWorkStatus_Starting, "select error item!"},
        {"during an import", 0, DeviceWorkStatus_FileImportExport, "The device is undergoing import file operations"},
        {"during an upgrade", 0, DeviceWorkStatus_FirmwareUpgrade, "some chips is upgrading!!!"},
    };
    for (const Case& c : cases) {
        const bool wasSet = hub()->getDevicesWorkStatus(c.busy);
        if (c.busy != DeviceWorkStatus_Starting) {
            hub()->setDeviceWorkStatus(c.busy, true);
        }
        // Pushes pile up across the cases, so they are cleared for each one; the log capture is
        // new in each round for the same reason.
        pushes.clear();
        LogCapture log;
        selection().SelectUpgradePath(c.index, 0);
        EXPECT_EQ(log.count(spdlog::level::err, c.log), 1u) << c.name;
        EXPECT_TRUE(pushes.names().empty()) << c.name;
        EXPECT_EQ(selection().getUnPackStatus(), 255) << c.name;
        EXPECT_FALSE(fs::exists(devicePackage())) << c.name;
        // Restored before the next case, because an import status left set would make the upgrade
        // case refuse for the wrong reason.
        if (c.busy != DeviceWorkStatus_Starting) {
            hub()->setDeviceWorkStatus(c.busy, wasSet);
        }
    }
}

TEST_F(UpgradeFileProcessTest, ASystemImageIsKeptOnlyWhenItsNameDigestAndDeviceMatch)
{
    const std::vector<uint8_t> image(5000, 0x5A);
    const fs::path scratch = root / "scratch.zip";
    fwpackage::write(scratch, image);
    // Computed from a copy outside the disk folder, so the expected digest follows the image bytes
    // instead of being written out by hand.
    const std::string md5 = CMD5::CalculateFileMd5(scratch.string(), 4096);
    const std::string device = fmt::format("{:02x}", supportedDevice());
    struct Case {
        std::string name;
        std::string file;
        uint8_t copyFlag;
        uint8_t unpackStatus;
        bool kept;
    };
    // The image bytes are the same in all four cases; only the name decides. Without a digest
    // nothing is copied and both values stay as init() left them, 0 and 255. A wrong digest gives
    // 2 and 2, a foreign device 2 and 3, and a full match 1 and 0.
    const std::vector<Case> cases{
        {"no digest in the name", "update_vora_zeph.zip", 0, 255, false},
        {"a wrong digest", "update_vora_zeph_md5" + std::string(32, '0') + "_imgid000000" + device + ".zip", 2, 2,
         false},
        {"a foreign device", "update_vora_zeph_md5" + md5 + "_imgid000000ff.zip", 2, 3, false},
        {"all matching", "update_vora_zeph_md5" + md5 + "_imgid000000" + device + ".zip", 1, 0, true},
    };
    for (const Case& c : cases) {
        // Removes what an earlier case may have stored, so the existence check below speaks for
        // this case alone.
        fs::remove_all(root / "data");
        put(c.file, image);
        selection().init();
        selection().updateUDiskFileInfo(disk.string(), {c.file}, true);
        selection().SelectUpgradePath(0, 1);
        EXPECT_EQ(selection().GetCopyFinishFlag(), c.copyFlag) << c.name;
        EXPECT_EQ(selection().getUnPackStatus(), c.unpackStatus) << c.name;
        EXPECT_EQ(fs::exists(deviceImage()), c.kept) << c.name;
        // Drops the commands recorded while selecting, so the count below covers SystemImgUpgrade
        // alone: two commands for a kept image, none otherwise.
        recorder->clear();
        EXPECT_EQ(selection().SystemImgUpgrade(), c.kept) << c.name;
        EXPECT_EQ(recorder->recorded().size(), c.kept ? 2u : 0u) << c.name;
    }
    // Relies on the matching case being last in the table, since the recorder still holds the
    // commands of the final round.
    ASSERT_FALSE(recorder->recorded().empty());
    EXPECT_EQ(recorder->recorded().back(),
              (std::vector<std::string>{"am", "start", "-n", "android.rockchip.update.service/.UpdateAndRebootActivity",
                                        "--es", "android.rockchip.update.extra.IMAGE_PATH",
                                        "/data/local/frontBoardImageUpgrade/RkImg.zip"}));
    // An image never starts while other upgrade work runs.
    hub()->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, true);
    // The last case left an accepted image selected, so the busy status is the only thing that can
    // refuse here.
    EXPECT_FALSE(selection().SystemImgUpgrade());
    hub()->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, false);
}

// No package was selected since init(), so the request has to be turned down before the upgrade
// status is set or the chip is stored.
TEST_F(UpgradeFileProcessTest, NothingIsUpgradedFromAPackageThatDidNotPassItsChecks)
{
    SRkUpgradeProcessor chip;
    chip.slot = 4000;
    LogCapture log;
    // Refused with status 10, the status of a refused request.
    EXPECT_EQ(selection().setSelectItems({chip}, 1, tagSInterface{}), 10);
    EXPECT_EQ(log.count(spdlog::level::err, "did not pass its checks"), 1u);
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FirmwareUpgrade));
    EXPECT_TRUE(selection().getSelectedChips().empty());
}

TEST_F(UpgradeFileProcessTest, FilesAreComparedByteByByte)
{
    fwpackage::write(root / "x", {1, 2, 3});
    fwpackage::write(root / "y", {1, 2, 3});
    fwpackage::write(root / "z", {1, 2, 4});
    // A prefix of x: equal bytes up to the shorter end are not enough, the lengths must agree too.
    // A file that does not exist counts as different.
    fwpackage::write(root / "w", {1, 2});
    EXPECT_TRUE(selection().compareUpgradeFile((root / "x").string(), (root / "y").string()));
    EXPECT_FALSE(selection().compareUpgradeFile((root / "x").string(), (root / "z").string()));
    EXPECT_FALSE(selection().compareUpgradeFile((root / "x").string(), (root / "w").string()));
    EXPECT_FALSE(selection().compareUpgradeFile((root / "x").string(), (root / "none").string()));
}

// The start commands decode their records into the selection. The card holds no block, so the
// upgrade that starts creates no event and ends at once.
class UpgradeStartCommandTest : public boardkit::BoardModelTest {};

TEST_F(UpgradeStartCommandTest, RecordsAreReadAtTheExpectedStepAndCutAtTheAnnouncedSize)
{
    CTestCard* card = putInService<CTestCard>(kTestSlot, kTestBoardType, BoardSet_Input);
    ASSERT_NE(card, nullptr);
    struct Case {
        std::string name;
        uint8_t sub;
        uint8_t announced;
        std::size_t step;
        bool warned;
    };
    // In the second case the records still lie 6 bytes apart although 5 are announced. The second
    // record starts at payload offset 3 + 6 = 9; a decoder stepping by the announced 5 would start
    // at 8 and read a wrong slot.
    const std::vector<Case> cases{
        {"0x00A102", 2, 6, 6, false},
        {"0x00A102 announcing 5 bytes", 2, 5, 6, true},
        {"0x00A106", 6, 20, 20, false},
    };
    for (const Case& c : cases) {
        // The header: the second byte is the number of records, the third the announced size of
        // one record.
        std::vector<uint8_t> payload{0, 2, c.announced};
        for (int i = 0; i < 2; ++i) {
            std::vector<uint8_t> record(c.step, 0);
            // The slot goes low byte first into bytes 0 and 1; byte 3 stays 0.
            record[0] = static_cast<uint8_t>(kTestSlot);
            record[1] = static_cast<uint8_t>(kTestSlot >> 8);
            record[2] = static_cast<uint8_t>(kTestBoardType);
            record[4] = BoardChipType_FPGA;
            record[5] = 1;
            if (c.step > 6) {
                record[6] = 0x44;
            }
            fwpackage::append(payload, record);
        }
        hostframe_test::SHostFrame f;
        f.cmd = 0x00A1;
        f.sub = c.sub;
        f.sn = 0x77;
        f.payload = payload;
        auto handler = CObjectFactory::createSharedPtrObject<CBaseFrame>(fmt::format("CHostToArmFrame00a10{}", c.sub));
        ASSERT_NE(handler, nullptr) << c.name;
        handler->setFrameWrapper(hostframe_test::makeFrame(f.bytes()));
        CUpgradeFileProcess& selection = device()->getDeviceSimulatorHelper()->getUpgradeFileProcess();
        selection.init();
        // Stands for a package that passed its checks. It must follow init(), which resets the
        // status, and precede process(), or the chips would be refused.
        selection.setUnPackStatus(0);
        LogCapture log;
        EXPECT_TRUE(handler->process().empty()) << c.name;
        EXPECT_EQ(log.count(spdlog::level::warn, "!= pStartUpgrade->upgradeInfolen"), c.warned ? 1u : 0u) << c.name;
        const std::vector<SRkUpgradeProcessor> chips = selection.getSelectedChips();
        ASSERT_EQ(chips.size(), 2u) << c.name;
        for (const SRkUpgradeProcessor& chip : chips) {
            // A copy of the packed slot: a reference to it could be misaligned.
            EXPECT_EQ(int32_t{chip.slot}, kTestSlot) << c.name;
            EXPECT_EQ(chip.boardType, kTestBoardType) << c.name;
            EXPECT_EQ(chip.chipType, BoardChipType_FPGA) << c.name;
            // Cut at 5 bytes, the same-type index reads 0.
            EXPECT_EQ(chip.sameTypeChipIdx.value, c.warned ? 0 : 1) << c.name;
            // The records carry no all-chip index of their own; it is expected to equal the
            // same-type index.
            EXPECT_EQ(chip.allChipIdx.value, c.warned ? 0 : 1) << c.name;
            // Only the 20-byte record has a byte 6, which becomes the status. For the short
            // records the status is expected to equal the board type.
            EXPECT_EQ(chip.status, c.step > 6 ? 0x44 : static_cast<uint8_t>(kTestBoardType)) << c.name;
        }
        EXPECT_FALSE(device()->getDeviceSimulatorHelper()->getDevicesWorkStatus(DeviceWorkStatus_FirmwareUpgrade));
        selection.init();
    }
}

}  // namespace
