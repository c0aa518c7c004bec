// Backups to and from a USB disk: the name a backup gets on the disk, the import's restore and its
// outcome in the import status, and the refusals (busy device, unknown kind, missing file, unsafe
// name, an index beyond the disk's list).
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CijettySimulator.h"
#include "module/paramBackup/COpBackUpFile.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "module/uDisk/CUDiskBackUpFile.h"
#include "module/uDisk/CUDiskMng.h"
#include "module/uDisk/CUDiskSimulator.h"
#include "platform/CPlatformPaths.h"
#include "support/CapturedPushes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

CUDiskBackUpFile* transfer()
{
    return CSingleton<CUDiskBackUpFile>::getInstance();
}

// A folder that cannot be opened gives an empty set instead of an exception. The set sorts the
// names, so comparisons do not depend on directory order.
std::set<std::string> namesIn(const fs::path& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// An export request for port 1 and file type 2, with the name flag and name when given.
Bytes exportRequest(const std::string& name = "")
{
    Bytes b(CUDiskBackUpFile::kExportRequestLength, 0);
    b[1] = USBID_1;
    b[2] = 2;
    // Without a name the flag at byte 5 stays 0 and the export takes its name from the backup. A
    // name longer than its field is cut and then has no terminating zero.
    if (!name.empty()) {
        b[5] = 1;
        std::memcpy(b.data() + CUDiskBackUpFile::kExportNameOffset, name.data(),
                    std::min(name.size(), CUDiskBackUpFile::kExportNameLength));
    }
    return b;
}

// The id follows at byte 4, low byte first: kind 1 and id 3 give 1, 0, 0, 0, 3, 0, 0, 0.
Bytes notice(uint8_t kind, uint32_t id)
{
    return {kind,
            0,
            0,
            0,
            static_cast<uint8_t>(id),
            static_cast<uint8_t>(id >> 8),
            static_cast<uint8_t>(id >> 16),
            static_cast<uint8_t>(id >> 24)};
}

// The device, its work flags and the sleep hooks are shared by the whole program, so whatever a
// test changes there has to be undone in TearDown.
class UDiskBackUpFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process loops still sleep a millisecond so that they do not spin, while the waits of the
        // backup file are dropped altogether.
        CProcessBase::setSleepForTesting([](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); });
        COpBackUpFile::setSleepForTesting([](std::chrono::milliseconds) {});
        // Both folders start empty, because the tests compare whole directory listings and count
        // on the index the next backup gets.
        fs::remove_all(disk());
        fs::create_directories(disk());
        fs::remove_all(manual());
        fs::create_directories(manual());
        ASSERT_NE(mng(), nullptr);
        // The mounted volume and the disk at port 1 are joined by the shared id V1; with different
        // ids no disk would appear at the port.
        mng()->refreshUDiskVct({{"V1", "/mnt/media_rw/V1"}}, {{USBID_1, SUDiskBlkID{"", "V1", "vfat"}}});
        ASSERT_NE(mng()->GetUDisk(USBID_1), nullptr);
    }
    void TearDown() override
    {
        mng()->refreshUDiskVct({}, {});
        CProcessBase::setSleepForTesting({});
        COpBackUpFile::setSleepForTesting({});
        // The tests end with one of these flags set by hand, and a flag left at 1 would make the
        // next test's transfers be refused as busy.
        hub()->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0);
        hub()->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, 0);
    }
    static CUDiskMng* mng() { return CDeviceSimulator::getInstance()->getUDiskMng(); }
    static fs::path disk() { return CPlatformPaths::rootPath("/mnt/media_rw/V1"); }
    static fs::path manual() { return hub()->getParamBackUpManger()->getManualBackupDir(); }
};

}  // namespace

TEST_F(UDiskBackUpFile, AnExportNamesTheCopyAfterTheBackupOrTheHostsName)
{
    std::ofstream(manual() / "a_idx1.zip") << "a";
    std::ofstream(manual() / "b_idx3.zip") << "b";
    CapturedPushes pushes;
    // Id 3 selects b_idx3.zip, and the part before the index gives b.bak. A name from the host has
    // its extension replaced, so mine.txt becomes mine.bak, and plain simply gains one.
    EXPECT_TRUE(transfer()->exportBackUpFile(exportRequest(), notice(1, 3)));
    EXPECT_TRUE(transfer()->exportBackUpFile(exportRequest("mine.txt"), notice(1, 3)));
    EXPECT_TRUE(transfer()->exportBackUpFile(exportRequest("plain"), notice(1, 1)));
    EXPECT_EQ(namesIn(disk()), (std::set<std::string>{"b.bak", "mine.bak", "plain.bak"}));
    EXPECT_EQ(pushes.names().back(), (std::vector<std::string>{"CUpload006f", "CUpload3fb1"}));
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport));

    struct Refusal {
        const char* what;
        Bytes request;
        Bytes notice;
    };
    const Refusal refusals[] = {
        {"unknown kind", exportRequest(), notice(2, 3)},
        {"no such backup", exportRequest(), notice(1, 9)},
        {"name leaving the disk", exportRequest("../../outside.txt"), notice(1, 3)},
        {"name with a folder", exportRequest("dir/x.txt"), notice(1, 3)},
    };
    // A refusal must also leave the work flag clear, or every later transfer would be turned away.
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(transfer()->exportBackUpFile(r.request, r.notice)) << r.what;
        EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport)) << r.what;
    }
    // Still the three exported files, so no refused request left a copy behind.
    EXPECT_EQ(namesIn(disk()).size(), 3u);
    // Two levels up from the disk's folder is /mnt, which is where the first bad name would have
    // landed with its new extension.
    EXPECT_FALSE(fs::exists(fs::path(CPlatformPaths::rootPath("/mnt")) / "outside.bak"));
    hub()->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 1);
    EXPECT_FALSE(transfer()->exportBackUpFile(exportRequest("busy.txt"), notice(1, 3)));
    EXPECT_FALSE(fs::exists(disk() / "busy.bak"));
}

TEST_F(UDiskBackUpFile, AnImportRestoresTheBackupAndReportsTheOutcomeInTheImportStatus)
{
    {
        // Makes a real backup of this device. The manual folder was emptied in SetUp, so it gets
        // index 0 and can be copied to the disk as a.bak.
        COpBackUpFile file(0, tagSInterface{}, hub()->getIjettySimulator());
        file.backUpFiles("Disk", EMANUAL_GENERATE, {});
    }
    fs::copy_file(manual() / "Disk_idx0.zip", disk() / "a.bak");
    // The extension is right and the content is not, so the file is listed on the disk but cannot
    // be restored.
    std::ofstream(disk() / "b.bak") << "not an archive";
    CBasicData* basic = hub()->getBasicData();
    // The disk lists its files in directory order.
    const std::vector<std::string> listed = mng()->GetUDisk(USBID_1)->GetAllBackUpFileNames();
    ASSERT_EQ(listed.size(), 2u);
    // The request names a file by its place in the disk's list, which is not sorted, so the place
    // of a.bak is looked up. With two files the other one is at 1 minus that index.
    const uint8_t indexA = listed[0] == "a.bak" ? 0 : 1;
    Bytes importA(CUDiskBackUpFile::kImportRequestLength, 0);
    importA[0] = 2;
    importA[1] = USBID_1;
    importA[2] = indexA;
    Bytes importB = importA;
    importB[2] = static_cast<uint8_t>(1 - indexA);

    struct Case {
        const char* what;
        Bytes request;
        uint8_t status;
    };
    // Both imports are accepted and return true; a failed restore shows only in the import status,
    // here 14. The progress still reaches 10000 in both cases.
    const Case cases[] = {{"a backup of this device", importA, 0}, {"a file that is no backup", importB, 14}};
    for (const Case& c : cases) {
        CapturedPushes pushes;
        ASSERT_TRUE(transfer()->importBackUpFile(c.request)) << c.what;
        EXPECT_EQ(basic->getImportExportStatus().importStatus, c.status) << c.what;
        EXPECT_EQ(uint16_t{basic->getImportExportStatus().importProgress}, 10000) << c.what;
        EXPECT_EQ(basic->getImportExportStatus().copyStatus, 0) << c.what;
        const auto names = pushes.names();
        // Checked first, because the second-last entry is read next and fewer than two pushes
        // would run off the front of the list.
        ASSERT_GE(names.size(), 2u) << c.what;
        EXPECT_EQ(names[names.size() - 2], std::vector<std::string>{"CUpload0078"}) << c.what;
        EXPECT_EQ(names.back(), std::vector<std::string>{"CUploadAllDeviceParam"}) << c.what;
        EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport)) << c.what;
    }

    Bytes beyond = importA;
    // The disk lists two files, at 0 and 1, so 2 is the first index past the end.
    beyond[2] = 2;
    EXPECT_FALSE(transfer()->importBackUpFile(beyond));
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport));
    // A running firmware upgrade blocks an import too, and the refused import must not leave its
    // own flag set.
    hub()->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, 1);
    EXPECT_FALSE(transfer()->importBackUpFile(importA));
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport));
}
