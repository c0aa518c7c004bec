// The import of an uploaded file: an upgrade package copied and unpacked with its result in the
// import status, the duplicate left in place, the uploaded backup found by its stem and restored,
// the command's hot-standby role applied after a backup import, and one import at a time.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CijettySimulator.h"
#include "module/base/upgrade/CUpgradeFileProcess.h"
#include "module/dualMachine/CDualMachineHoStandby.h"
#include "module/paramBackup/COpBackUpFile.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "module/progress/CImportFileNotify.h"
#include "platform/CPlatformPaths.h"
#include "platform/process/CCommandRecorder.h"
#include "platform/process/CProcessPlatform.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "support/CapturedPushes.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/upgrade/FwPackageFixture.h"
#include "tests/module/paramBackup/ManualBackUpKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Names = std::vector<std::vector<std::string>>;

namespace {

// Runs whole imports on the shared device model and on real files below the program's root, then
// checks the disk, the import status, the work status and the pushes to the hosts. A test places
// an upload in the web folder, calls run(), which carries the import through on the calling
// thread, and reads the results once it returns. A progress thread pushes status beside it, so the
// number of those pushes is not fixed. The device model outlives each test, which is why folders,
// flags and hot-standby settings are put back around every one.
CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

uint8_t supportedDevice()
{
    // Taken from the factory's own list, so the packages built here are for a device the program
    // supports. The list must not be empty, as front() has no check.
    return static_cast<uint8_t>(CDifferenceTypeFactory::getInstance()->getSupportDevices().front());
}

class ImportFileNotifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The result is dropped on purpose: the call makes sure the manager exists before an
        // import uses the device model.
        CCenterManager::getInstance();
        CProcessPlatform::setCommandRunner(recorder);
        hub()->getDualMachineHoStandby()->init();
        // Covers the upload folders and the places the files are copied to. A backup.zip left by
        // an earlier test would make a check for a copied file pass without any copy.
        for (const char* folder : {"data/local/web/upgrade", "data/local/videoProcessor/update",
                                   "data/local/web/backupData/import", "data/local/masterControl/backupData/import"}) {
            fs::remove_all(root / folder);
        }
        // The progress thread's seconds are short.
        CProcessBase::setSleepForTesting([](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); });
    }
    // Puts back what lives longer than the fixture. A work status left set would make the next
    // import end at once, and a sleep hook left in place would shorten the waits of other tests.
    void TearDown() override
    {
        CProcessBase::setSleepForTesting({});
        CProcessPlatform::setCommandRunner(nullptr);
        hub()->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0);
        hub()->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, 0);
        hub()->getUpgradeFileProcess().init();
        hub()->getDualMachineHoStandby()->init();
    }

    // Returned by value, so a test compares one snapshot of all fields.
    static tagSImportExportStatus status() { return hub()->getBasicData()->getImportExportStatus(); }
    // Both hot-standby settings must be in place before updateProcessInfo(), which performs the
    // import and applies them. The command 0x0C01 given here is looked for again in the final
    // answer.
    static void run(EFileImportExportType kind, uint8_t workMode = 0, uint8_t enable = 1)
    {
        tagSInterface from;
        from.source = 4;
        CImportFileNotify import(kind, 0x0C01, from, nullptr);
        import.setDualBackupWorkMode(workMode);
        import.setDualBackupBackEnable(enable);
        import.updateProcessInfo();
    }
    void upload(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        fwpackage::write(root / "data/local/web/upgrade" / name, bytes);
    }
    // The content is plain text, not an archive. Such a file can be copied but not restored, so
    // tests that upload it get a failed import; its text names the source, so a copy can be traced
    // back to the upload.
    void uploadBackup(const std::string& name) const
    {
        fs::create_directories(webImport());
        std::ofstream(webImport() / name) << "zip bytes of " << name;
    }
    // The fixed name an uploaded package gets when it is taken over: upgrade.fw arrives here as
    // Halden.upgrade.fw.
    fs::path package() const { return root / "data/local/videoProcessor/update/Halden.upgrade.fw"; }
    fs::path webImport() const { return root / "data/local/web/backupData/import"; }
    // The copy ends in .zip whatever the upload's extension was; backup.bak lands here too.
    fs::path imported() const { return root / "data/local/masterControl/backupData/import/backup.zip"; }

    // The names of the pushes after the progress thread's 0x0078 pushes.
    static Names withoutProgress(const CapturedPushes& pushes)
    {
        Names kept;
        for (const auto& call : pushes.names()) {
            // Only a push that holds 0x0078 alone is dropped. The closing push of a package
            // import, 0x0078 together with 0x006E, has two members and would stay.
            if (call != std::vector<std::string>{"CUpload0078"}) {
                kept.push_back(call);
            }
        }
        return kept;
    }

    // The program's own root: the device model keeps the folders it found there first.
    const fs::path root = CPlatformPaths::rootPath("/");
    std::shared_ptr<CCommandRecorder> recorder = std::make_shared<CCommandRecorder>();
};

}  // namespace

TEST_F(ImportFileNotifyTest, AnUploadedPackageIsTakenOverAndItsUnpackResultIsTheImportStatus)
{
    const std::vector<uint8_t> good = fwpackage::package(supportedDevice(), {});
    struct SCase {
        const char* what;
        std::vector<uint8_t> uploaded;  // empty: nothing uploaded
        uint8_t importStatus;
    };
    const SCase cases[] = {
        {"a good package", good, CImportFileNotify::kImportOk},
        {"a package with a wrong checksum", fwpackage::package(supportedDevice(), {}, false),
         CImportFileNotify::kUpgradeFileBroken},
        {"nothing uploaded", {}, CImportFileNotify::kUpgradeFileBroken},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Both folders go before each case; otherwise the last case, which uploads nothing, would
        // still find the package of the one before.
        fs::remove_all(root / "data/local/web/upgrade");
        fs::remove_all(root / "data/local/videoProcessor/update");
        if (!c.uploaded.empty()) {
            upload("upgrade.fw", c.uploaded);
        }
        CapturedPushes pushes;
        run(FileImportExportType_UpgradeFile);

        // The copy does not depend on the checksum: the broken package is taken over as well, and
        // the unpacking afterwards finds the fault.
        EXPECT_EQ(fs::exists(package()), !c.uploaded.empty());
        const tagSImportExportStatus s = status();
        EXPECT_EQ(s.fileType, FileImportExportType_UpgradeFile);
        EXPECT_EQ(s.copyStatus, 0);
        // Progress reaches 10000 on failure too, so it says that the import is over and
        // importStatus says how it went. The braces make a copy, so the check binds its reference
        // to that and not to the struct's member.
        EXPECT_EQ(uint16_t{s.copyProgress}, 10000);
        EXPECT_EQ(s.importStatus, c.importStatus);
        EXPECT_EQ(uint16_t{s.importProgress}, 10000);
        EXPECT_EQ(hub()->getUpgradeFileProcess().getUnPackStatus() == 0, c.importStatus == 0);
        ASSERT_FALSE(pushes.names().empty());
        // Looks at the last push only, since progress pushes of varying number come before it.
        // Status and unpack result travel together in one push.
        EXPECT_EQ(pushes.names().back(), (std::vector<std::string>{"CUpload0078", "CUpload006e"}));
        EXPECT_EQ(pushes.methods().back(), UploadMethod_Active);
        // The last member of the last push must carry the command's id, which ties the answer to
        // the request.
        EXPECT_EQ(pushes.objects().back().back()->getCmdID(), 0x0C01);
        // The work status has to be free after a failure as well, or later imports would be
        // refused.
        EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport));
    }
}

// The same bytes lie in the upload folder and in place under the other name. The marker file tells
// the two paths apart: it survives only when the update folder was not emptied, while the good
// unpack result shows that the package was still read.
TEST_F(ImportFileNotifyTest, AnUploadEqualToThePackageInPlaceIsNotCopiedButParsedAgain)
{
    const std::vector<uint8_t> good = fwpackage::package(supportedDevice(), {});
    upload("upgrade.fw", good);
    fwpackage::write(package(), good);
    // A copy would empty the update folder first.
    std::ofstream(package().parent_path() / "kept") << "x";
    hostframe_test::LogCapture log;
    run(FileImportExportType_UpgradeFile);
    EXPECT_EQ(log.count(spdlog::level::info, "import duplicate files"), 1u);
    EXPECT_TRUE(fs::exists(package().parent_path() / "kept"));
    EXPECT_EQ(status().importStatus, CImportFileNotify::kImportOk);
    EXPECT_EQ(hub()->getUpgradeFileProcess().getUnPackStatus(), 0);
}

TEST_F(ImportFileNotifyTest, TheUploadedBackupIsFoundByItsStemAndAMissingOneFailsTheImport)
{
    struct SCase {
        const char* what;
        const char* uploaded;
        bool copied;
    };
    // The whole stem has to be "backup": backup.bak qualifies with its other extension,
    // mybackup.zip does not although it contains the word.
    for (const SCase c : {SCase{"backup.bak", "backup.bak", true}, SCase{"mybackup.zip", "mybackup.zip", false}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(webImport());
        uploadBackup(c.uploaded);
        CapturedPushes pushes;
        hostframe_test::LogCapture log;
        run(FileImportExportType_ParameterBackup);
        EXPECT_EQ(fs::exists(imported()), c.copied);
        if (c.copied) {
            std::ifstream in(imported());
            // The braces give a default-constructed iterator, which marks the end of the stream,
            // so the whole file is read.
            std::string text((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(text, std::string("zip bytes of ") + c.uploaded);
        } else {
            EXPECT_EQ(log.count(spdlog::level::err, "DCopyFile failed!"), 1u);
        }
        const tagSImportExportStatus s = status();
        EXPECT_EQ(s.fileType, FileImportExportType_ParameterBackup);
        // Both cases fail, for different reasons: the first file is copied but is no archive, the
        // second is never copied.
        EXPECT_EQ(s.importStatus, CImportFileNotify::kBackupImportFailed);
        EXPECT_EQ(uint16_t{s.importProgress}, 10000);
        // The first status goes at once, the last status and the whole state through the queue.
        ASSERT_FALSE(pushes.names().empty());
        EXPECT_EQ(pushes.names().front(), std::vector<std::string>{"CUpload0078"});
        EXPECT_EQ(pushes.methods().front(), UploadMethod_Immediately);
        const Names last = withoutProgress(pushes);
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(last.back(), std::vector<std::string>{"CUploadAllDeviceParam"});
        // The push before the last is a status, so the hosts learn the outcome before the whole
        // device state follows.
        EXPECT_EQ(pushes.names().at(pushes.names().size() - 2), std::vector<std::string>{"CUpload0078"});
        EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport));
    }
}

TEST_F(ImportFileNotifyTest, ABackupImportLeavesTheCommandsHotStandbyRole)
{
    namespace dmhs = DOdeV::DMHS;
    struct SCase {
        const char* what;
        uint8_t workMode;
        uint8_t enable;
        dmhs::EBackEnable funcEnable;
        dmhs::EWorkMode mode;
        uint8_t allScreens;
    };
    // With the function closed the requested backup mode is not kept: the machine ends as primary.
    // All screens are included only for an open primary machine.
    const SCase cases[] = {
        {"open, backup machine", dmhs::backup, dmhs::open, dmhs::open, dmhs::backup, 0},
        {"open, primary machine", dmhs::primary, dmhs::open, dmhs::open, dmhs::primary, 1},
        {"closed", dmhs::backup, dmhs::close, dmhs::close, dmhs::primary, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CDualMachineHoStandby* standby = hub()->getDualMachineHoStandby();
        // The model is shared by the cases, so each starts from init() and from values that differ
        // from those an opened function leaves. A change, or its absence, can then be seen.
        standby->init();
        standby->setBackupLevel(dmhs::deviceLevel);
        standby->setBackupSwitchTrigger(0);
        standby->setIsAllOutputGroup(0);
        // The restore of this text file fails, and the role from the command is applied all the
        // same; it does not depend on a successful restore.
        uploadBackup("backup.zip");
        CapturedPushes pushes;
        run(FileImportExportType_ParameterBackup, c.workMode, c.enable);
        EXPECT_EQ(standby->getFuncEnable(), c.funcEnable);
        EXPECT_EQ(standby->getWorkMode(), c.mode);
        EXPECT_EQ(standby->getIsAllOutputGroup(), c.allScreens);
        // Level and trigger change only when the function is opened. In the closed case the values
        // set above must still stand.
        const bool opened = c.enable == dmhs::open;
        EXPECT_EQ(standby->getBackupLevel(), opened ? dmhs::screenLevel : dmhs::deviceLevel);
        EXPECT_EQ(standby->getBackupSwitchTrigger(), opened ? 1 : 0);
        bool stateAnswered = false;
        // The hot-standby answer is searched in all pushes, because its position among the
        // progress pushes is not fixed.
        for (const auto& call : pushes.names()) {
            stateAnswered = stateAnswered || call == std::vector<std::string>{"CDetect01b2"};
        }
        EXPECT_TRUE(stateAnswered);
    }
}

TEST_F(ImportFileNotifyTest, NoImportBesideAnotherOrDuringAnUpgrade)
{
    // One upload serves the whole test, so the missing copy after each refusal comes from the
    // refusal and not from a missing file.
    uploadBackup("backup.zip");
    CapturedPushes pushes;
    hostframe_test::LogCapture log;
    hub()->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, 1);
    run(FileImportExportType_ParameterBackup);
    // Cleared before the second part, so that the next refusal can only come from the import flag.
    hub()->setDeviceWorkStatus(DeviceWorkStatus_FirmwareUpgrade, 0);
    EXPECT_EQ(log.count(spdlog::level::err, "some chips is upgrading!!!"), 1u);
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_FALSE(fs::exists(imported()));

    // While another import runs, one ends at once and leaves the other's work status set.
    hub()->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 1);
    run(FileImportExportType_ParameterBackup);
    EXPECT_EQ(log.count(spdlog::level::err, "The device is undergoing import file operations"), 1u);
    EXPECT_TRUE(pushes.names().empty());
    EXPECT_FALSE(fs::exists(imported()));
    // The flag belongs to the import that set it. If a refused one cleared it, a third could start
    // beside the first.
    EXPECT_TRUE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport));
    // No real import owns the flag here, so the test clears it; otherwise the unknown kind below
    // would be refused before its type is looked at.
    hub()->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0);

    // An unknown kind takes and gives back the work status, nothing else.
    pushes.clear();
    run(static_cast<EFileImportExportType>(2));
    EXPECT_EQ(log.count(spdlog::level::err, "unknow import type!"), 1u);
    EXPECT_TRUE(pushes.names().empty());
    // This path must also give the flag back, or a single bad command would block later imports.
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport));
}

TEST_F(ImportFileNotifyTest, AnUploadedBackupOfThisDeviceIsRestoredAndTheCommandsRoleStands)
{
    namespace dmhs = DOdeV::DMHS;
    // The backup code has a sleep hook of its own, apart from the one SetUp replaces; an empty one
    // removes its waits.
    COpBackUpFile::setSleepForTesting([](std::chrono::milliseconds) {});
    CBasicData* basic = hub()->getBasicData();
    const fs::path archive = backupkit::manualBackUpNamed("Before");
    ASSERT_TRUE(fs::exists(archive));
    fs::create_directories(webImport());
    fs::copy_file(archive, webImport() / "backup.bak");
    // Renamed after the archive was made, so finding "Before" again below proves that the restore
    // wrote the data back.
    tagSDeviceName name{"After"};
    basic->SetDeviceName(name);

    CapturedPushes pushes;
    // The archive holds a primary machine with the function closed; the command asks for an open
    // backup machine.
    run(FileImportExportType_ParameterBackup, dmhs::backup, dmhs::open);
    // TearDown resets only the hook of CProcessBase, so a test that sets this one has to take it
    // out itself.
    COpBackUpFile::setSleepForTesting({});

    const tagSImportExportStatus s = status();
    EXPECT_EQ(s.importStatus, CImportFileNotify::kImportOk);
    EXPECT_EQ(uint16_t{s.importProgress}, 10000);
    EXPECT_EQ(basic->GetDeviceName(), "Before");
    CDualMachineHoStandby* standby = hub()->getDualMachineHoStandby();
    // The archive's own role is closed and primary. Open and backup here mean that the command's
    // role is applied after the restore; in the other order the archive would overwrite it.
    EXPECT_EQ(standby->getFuncEnable(), dmhs::open);
    EXPECT_EQ(standby->getWorkMode(), dmhs::backup);
    EXPECT_EQ(standby->getBackupLevel(), dmhs::screenLevel);
    EXPECT_EQ(standby->getBackupSwitchTrigger(), 1);
    ASSERT_FALSE(pushes.names().empty());
    // The whole state is pushed last, when both the restored data and the role are in place.
    EXPECT_EQ(pushes.names().back(), std::vector<std::string>{"CUploadAllDeviceParam"});
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_FileImportExport));
}
