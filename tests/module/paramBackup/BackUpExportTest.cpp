// The export of one stored backup into the export folder: the name it gets, the folder holding
// only it, and an end the host can see for every failure.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/paramBackup/CExportBackUpFile.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "runtime/configure/CConfigure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test refills the backup manager's two folders on the shared device simulator, runs one
// export through run(), and checks the export folder and the status left in the basic data. That
// status and the device's import/export work flag outlive a test, so the flag is cleared
// afterwards. The tests read the status as soon as updateProcessInfo() returns and take it as the
// final one.
CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

std::set<std::string> namesIn(const fs::path& dir)
{
    std::set<std::string> names;
    // With the error code, a folder that cannot be opened gives an empty set instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class BackUpExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The export folder is not emptied here, so the checks for a single name in it depend on
        // the export removing what an earlier one left.
        for (const fs::path& dir : {manual(), automatic()}) {
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
        std::ofstream(manual() / "Show_idx2.zip") << "show";
        std::ofstream(manual() / "a_idx_b_idx3.zip") << "ab";
        std::ofstream(automatic() / "idx4.zip") << "bare";
        std::ofstream(automatic() / "backup_idx1.zip") << "auto";
    }
    void TearDown() override { hub()->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0); }
    static fs::path manual() { return hub()->getParamBackUpManger()->getManualBackupDir(); }
    static fs::path automatic() { return hub()->getParamBackUpManger()->getAutoBackupDir(); }
    static fs::path exported() { return CConfigure().getExportBackUpPath(); }
    static tagSImportExportStatus run(uint8_t kind, uint32_t index)
    {
        CExportBackUpFile(kind, index, 1, tagSInterface{}, nullptr).updateProcessInfo();
        return hub()->getBasicData()->getImportExportStatus();
    }
};

}  // namespace

TEST_F(BackUpExport, TheArchiveIsCopiedAloneUnderItsBackupName)
{
    tagSImportExportStatus status = run(1, 2);
    EXPECT_EQ(namesIn(exported()), std::set<std::string>{"Show.bak"});
    EXPECT_EQ(status.copyStatus, 0);
    EXPECT_EQ(uint16_t{status.copyProgress}, 10000);
    EXPECT_EQ(status.fileType, 4);
    EXPECT_EQ(fs::status(exported()).permissions() & fs::perms::all, fs::perms::all);
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport));

    // The next export replaces it; the name is everything before the last "_idx".
    run(1, 3);
    // "a_idx_b_idx3.zip" is cut at its second "_idx", which leaves "a_idx_b"; a search from the
    // front would give "a".
    EXPECT_EQ(namesIn(exported()), std::set<std::string>{"a_idx_b.bak"});
    run(0, 1);
    EXPECT_EQ(namesIn(exported()), std::set<std::string>{"backup.bak"});
}

TEST_F(BackUpExport, EveryFailureEndsWithAFailureStatusAndTheDeviceFreeAgain)
{
    struct Case {
        const char* what;
        uint8_t kind;
        uint32_t index;
    };
    // Index 2 does exist in the manual folder, so the second case can fail only for its kind;
    // "idx4.zip" has its index but no underscore before it.
    const Case cases[] = {
        {"no archive of that index", 1, 7},
        {"unknown kind", 2, 2},
        {"a name without _idx", 0, 4},
    };
    for (const Case& c : cases) {
        const tagSImportExportStatus status = run(c.kind, c.index);
        EXPECT_NE(status.copyStatus, 0) << c.what;
        // 255 is what the busy case below stores beside a half-way progress, so a failure must end
        // on neither that nor the 0 of success.
        EXPECT_NE(status.copyStatus, 255) << c.what;
        EXPECT_EQ(uint16_t{status.copyProgress}, 10000) << c.what;
        EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport)) << c.what;
    }
    // A busy device is left alone.
    hub()->getBasicData()->setCopyStatusAndProcess(255, 1234);
    hub()->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 1);
    // Manual index 2 exports well on a free device, so the untouched 1234 shows that the flag
    // alone stopped it.
    const tagSImportExportStatus busy = run(1, 2);
    EXPECT_EQ(uint16_t{busy.copyProgress}, 1234);
    EXPECT_TRUE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport));
}
