// The restore of a backup archive: the archives it refuses before the device is touched, and what a
// restore brings back, keeps (the network address) and drops (the security data).
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"
#include "module/base/simulator/CijettySimulator.h"
#include "module/paramBackup/COpBackUpFile.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"
#include "platform/CPlatformPaths.h"
#include "platform/web/CWebApplication.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/zip/CZipImplement.h"
#include "support/CapturedPushes.h"
#include "tests/module/paramBackup/ManualBackUpKit.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The tests build small archives from lists of files, or take a real manual backup, and hand them
// to COpBackUpFile directly, without the manager's request slot. Afterwards they compare the store
// folder, the loaded model and the pushed answers with what was there before. Archives and their
// source trees lie in a work folder that is emptied for each fixture test, while the store folder
// and the device model are the simulator's own. The last test needs no archive and checks only
// which parameters a restore sends.
CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is closed and complete when the statement ends;
    // callers may pack or read it at once.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const fs::path& path)
{
    // A file that cannot be opened reads as an empty string, so a lost marker file shows up as a
    // failed comparison.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string profileOf(int processorType, const char* fileType = "paramFile")
{
    return std::string("{\"profile\":{\"fileType\":\"") + fileType +
           "\",\"processorType\":" + std::to_string(processorType) + ",\"version\":\"1.0\"}}";
}

int thisDevice()
{
    // A plain number, so that a test can add 1 to it and get the profile of a different device.
    return static_cast<int>(CDifferenceTypeFactory::getNowDeviceIDByJson());
}

// Builds on the frame model fixture, whose SetUp must run first and whose TearDown runs last,
// because the restore works on the model it provides. The waits inside the operation are replaced
// by nothing, which keeps the tests quick without changing the order of steps.
class BackUpRestore : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        framekit::FrameModelTest::SetUp();
        COpBackUpFile::setSleepForTesting([](std::chrono::milliseconds) {});
        fs::remove_all(work());
        fs::create_directories(work());
    }
    void TearDown() override
    {
        COpBackUpFile::setSleepForTesting({});
        framekit::FrameModelTest::TearDown();
    }
    static fs::path work() { return fs::path(CPlatformPaths::rootPath("/tmp")) / "restoreTest"; }
    static fs::path storage() { return hub()->getStoreDir(); }

    // An archive of the folder `tree` (made with `files`), as work()/name.
    static std::string pack(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files)
    {
        // The tree lies beside the archive and not inside it, under the archive's own name, so
        // several archives can be prepared in one test without mixing their files.
        const fs::path tree = work() / (name + ".tree");
        fs::remove_all(tree);
        fs::create_directories(tree);
        for (const auto& [path, text] : files) {
            writeFile(tree / path, text);
        }
        const std::string archive = (work() / name).string();
        EXPECT_TRUE(CZipImplement().Zip_PackFiles(tree.string(), archive, 0));
        return archive;
    }
    static bool restore(const std::string& archive, uint8_t workMode = 0, uint8_t dualBackUp = 1)
    {
        // The operation takes folder and file name separately, so the path is split here. It gets
        // the simulator's real sender because loadParam() goes on to change the device; the two
        // modes default to a combination that keeps the layout links.
        COpBackUpFile file(3, tagSInterface{}, hub()->getIjettySimulator());
        file.m_fileName = fs::path(archive).filename().string();
        file.m_filePath = fs::path(archive).parent_path().string();
        file.m_workMode = workMode;
        file.m_dualBackUp = dualBackUp;
        return file.loadParam();
    }
    static bool valid(const std::string& archive)
    {
        // The check looks only at the archive, so it is run without a sender.
        COpBackUpFile file(3, tagSInterface{}, nullptr);
        file.m_fileName = fs::path(archive).filename().string();
        file.m_filePath = fs::path(archive).parent_path().string();
        return file.checkFilesVaild();
    }
    // The web part an archive needs: a whole database.
    static std::pair<std::string, std::string> webPart()
    {
        // The script exports the application's current database first; the file read below is that
        // export. A made-up file would not do, since the application refuses a web part that is
        // not a database.
        CWebApplication::runBackupScript({"-e", "databases_fonts"});
        const fs::path db = fs::path(CPlatformPaths::rootPath(CWebApplication::kExportFolder)) / "databases" /
                            CWebApplication::kDatabaseName;
        return {std::string("WebBackup/databases/") + CWebApplication::kDatabaseName, readFile(db)};
    }
};

}  // namespace

TEST_F(BackUpRestore, OnlyAProfileOfThisDeviceTypeMakesAnArchiveValid)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        bool valid;
    };
    // Only processorType decides: another fileType still passes, while a missing, unreadable or
    // different processor type is refused.
    const Case cases[] = {
        {"this device", {{"profile.json", profileOf(thisDevice())}}, true},
        {"another file type", {{"profile.json", profileOf(thisDevice(), "other")}}, true},
        {"another device", {{"profile.json", profileOf(thisDevice() + 1)}}, false},
        {"no profile", {{"basicParam", "{}"}}, false},
        {"a damaged profile", {{"profile.json", "{\"profile\":"}}, false},
        {"no processor type", {{"profile.json", "{\"profile\":{\"fileType\":\"paramFile\"}}"}}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives every case an archive and a tree of its own.
        EXPECT_EQ(valid(pack("case" + std::to_string(n++) + ".zip", c.files)), c.valid) << c.what;
    }
    EXPECT_FALSE(valid((work() / "missing.zip").string()));
    // The scratch folders go in every case.
    for (const auto& entry : fs::directory_iterator(CPlatformPaths::rootPath("/tmp"))) {
        // A directory with a 36-character name counts as a left-over scratch folder. The tests'
        // own "restoreTest" has 11 characters and does not trip the check.
        EXPECT_EQ(entry.path().filename().string().size() == 36 && entry.is_directory(), false) << entry.path();
    }
}

TEST_F(BackUpRestore, ARefusedArchiveLeavesTheDeviceAsItWas)
{
    auto* card = netportCard(4106, {{0, 0}});
    // Gives the model one output group, whose survival the loop below checks after each refusal.
    ASSERT_NE(listedScreenOf(1, {card}), nullptr);
    writeFile(storage() / "marker.json", "{\"before\":1}");
    const auto web = webPart();

    // "zz/evil" becomes "../evil" in the archive's own bytes: an entry that would leave its folder.
    std::string escaping = pack("escaping.zip", {{"profile.json", profileOf(thisDevice())}, web, {"zz/evil", "x"}});
    std::string bytes = readFile(escaping);
    // A zip stores an entry's name both beside its data and in the central directory, so every
    // occurrence is changed. The replacement has the same length, which keeps the archive's
    // offsets and name lengths right, and the checksum covers the contents only.
    for (std::size_t at = bytes.find("zz/evil"); at != std::string::npos; at = bytes.find("zz/evil", at)) {
        bytes.replace(at, 2, "..");
    }
    writeFile(escaping, bytes);
    std::string absolute = pack("absolute.zip", {{"profile.json", profileOf(thisDevice())}, web, {"q/abs", "x"}});
    bytes = readFile(absolute);
    for (std::size_t at = bytes.find("q/abs"); at != std::string::npos; at = bytes.find("q/abs", at)) {
        // Turns "q/abs" into "//abs", an absolute path of the same length.
        bytes[at] = '/';
    }
    writeFile(absolute, bytes);
    // The counterpart to the refusals: an ordinary entry in a subfolder must pass, or the check
    // could be refusing everything.
    ASSERT_TRUE(COpBackUpFile::archiveEntriesAreSafe(pack("plain.zip", {{"a/b", "x"}})));

    struct Case {
        const char* what;
        std::string archive;
    };
    // The foreign profile and the two bad entries come with a good web part, so its absence cannot
    // be what gets them refused.
    const Case cases[] = {
        {"foreign profile", pack("foreign.zip", {{"profile.json", profileOf(thisDevice() + 1)}, web})},
        {"entry with ..", escaping},
        {"absolute entry", absolute},
        {"no web part", pack("noweb.zip", {{"profile.json", profileOf(thisDevice())}})},
        {"a web part the application refuses",
         pack("badweb.zip", {{"profile.json", profileOf(thisDevice())}, {web.first, "not a database"}})},
        {"not a zip", pack("notzip.zip", {}) + ".none"},
    };
    // All cases run against the same device in turn. The marker shows that the store folder was
    // not replaced, the group count that the model was not cleared, and the last check that no
    // half-unpacked folder stays beside the store.
    for (const Case& c : cases) {
        EXPECT_FALSE(restore(c.archive)) << c.what;
        EXPECT_EQ(readFile(storage() / "marker.json"), "{\"before\":1}") << c.what;
        EXPECT_EQ(ogManager()->getOutputGroupCnt(), 1u) << c.what;
        EXPECT_FALSE(fs::exists(storage().string() + ".restore")) << c.what;
    }
    EXPECT_FALSE(fs::exists(work() / "evil"));
    EXPECT_FALSE(fs::exists(CPlatformPaths::rootPath("/abs")));
}

TEST_F(BackUpRestore, ARestoreBringsTheConfigurationBackKeepsTheAddressAndDropsTheSecurityData)
{
    CBasicData* basic = hub()->getBasicData();
    // The archive holds the device name "Before", which is what the restore must bring back over
    // the "After" set next.
    const fs::path archive = backupkit::manualBackUpNamed("Before");
    ASSERT_TRUE(fs::exists(archive));

    tagSDeviceName name{"After"};
    basic->SetDeviceName(name);
    tagSNetworkSetting network = basic->GetDeviceNetWork();
    // Changed after the backup, so the archive holds other values; finding 10 and 77 later shows
    // that the current address won over the archived one.
    network.ip[0] = 10;
    network.ip[3] = 77;
    basic->SetDeviceNetwork(network);
    ASSERT_TRUE(hub()->getSecurityData()->SetDeviceUserAccountPassword("operator", "secret1"));
    // Writes the changes to the store folder, so that the restore has to replace saved files and
    // not merely values in memory.
    hub()->saveParam();
    // The archive does not know this file. It must vanish, since a restore replaces the folder's
    // contents instead of copying over them.
    writeFile(storage() / "addedLater.json", "{}");

    // Capturing starts only now, so the pushes seen are those of the restore and not of the
    // changes above.
    CapturedPushes pushes;
    ASSERT_TRUE(restore(archive.string()));
    EXPECT_EQ(basic->GetDeviceName(), "Before");
    EXPECT_EQ(basic->GetDeviceNetWork().ip[0], 10);
    EXPECT_EQ(basic->GetDeviceNetWork().ip[3], 77);
    EXPECT_FALSE(hub()->getSecurityData()->VerifyDeviceUserAccountPassword("operator", "secret1"));
    EXPECT_FALSE(fs::exists(storage() / "addedLater.json"));
    EXPECT_TRUE(fs::exists(archive));
    const auto names = pushes.names();
    ASSERT_FALSE(names.empty());
    // Whatever else is pushed on the way, the last push holds CDetect0089 alone.
    EXPECT_EQ(names.back(), std::vector<std::string>{"CDetect0089"});
}

TEST_F(BackUpRestore, ARestoreWhoseLastRenameFailsLeavesTheDeviceAsItWas)
{
    CBasicData* basic = hub()->getBasicData();
    const fs::path archive = backupkit::manualBackUpNamed("Archived");
    ASSERT_TRUE(fs::exists(archive));
    tagSDeviceName name{"Current"};
    basic->SetDeviceName(name);
    hub()->saveParam();
    writeFile(storage() / "marker.json", "{\"before\":1}");

    // The unpacked archive cannot be moved into place.
    COpBackUpFile::setFolderRenameForTesting([](const std::string& from, const std::string& to) {
        // Fails only for a source ending in the 8 characters ".restore" and really renames all
        // others, so the steps before the last one do happen and have to be undone. The length is
        // tested first because size() - 8 would wrap around for a shorter path.
        return from.size() < 8 || from.substr(from.size() - 8) != ".restore" ? CFileHandler::Rename(from, to) : false;
    });
    const bool restored = restore(archive.string());
    // Taken off before any check, as the hook is static and would otherwise reach later tests.
    COpBackUpFile::setFolderRenameForTesting({});
    EXPECT_FALSE(restored);
    EXPECT_EQ(basic->GetDeviceName(), "Current");
    EXPECT_EQ(readFile(storage() / "marker.json"), "{\"before\":1}");
    EXPECT_FALSE(fs::exists(storage().string() + ".restore"));
    // Neither side folder may remain: the unpacked archive is discarded and the store is back
    // under its own name.
    EXPECT_FALSE(fs::exists(storage().string() + ".previous"));
    // What the model reloaded is what a restart loads too.
    hub()->loadParam();
    // The first name check saw the model in memory; this one, after a fresh load, shows that the
    // files on disk agree with it.
    EXPECT_EQ(basic->GetDeviceName(), "Current");
}

// Needs no fixture, as the set is worked out from the two mode values alone.
TEST(BackUpRestorePowerOn, TheRestoreSendsThePowerOnSetWithEdidsWithoutPicturesAndLeavesAStandbyMastersLinks)
{
    struct Case {
        uint8_t workMode;
        uint8_t dualBackUp;
        bool links;
    };
    // The links are left out only when workMode is 1 and dualBackUp is 0; changing either value
    // brings them back.
    const Case cases[] = {{0, 1, true}, {1, 1, true}, {0, 0, true}, {1, 0, false}};
    const std::set<EFpgaParam> powerOn = CArmToFpgaFrame::getPowerOnParamFlag();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.workMode) + "/" + std::to_string(c.dualBackUp));
        const std::set<EFpgaParam> sent = COpBackUpFile::restorePowerOnParams(c.workMode, c.dualBackUp);
        EXPECT_FALSE(sent.count(ogBackgroundImageData));
        // Asked for without looking at the power-on set: the restore must send the EDIDs in any
        // mode.
        EXPECT_TRUE(sent.count(inputEdid));
        for (EFpgaParam link : {ogLayoutConnectionEnable, ogLayoutConnectionData}) {
            // A link is expected only if the power-on set has it as well, so the test still holds
            // if that set changes.
            EXPECT_EQ(sent.count(link), c.links && powerOn.count(link) ? 1u : 0u);
        }
        // Apart from the picture data and the two links, nothing of the power-on set may be lost.
        // Parameters beyond that set are not checked here.
        for (EFpgaParam other : powerOn) {
            if (other != ogBackgroundImageData && other != ogLayoutConnectionEnable &&
                other != ogLayoutConnectionData) {
                EXPECT_TRUE(sent.count(other)) << other;
            }
        }
    }
}
