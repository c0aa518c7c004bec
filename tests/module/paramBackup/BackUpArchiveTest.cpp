// The backup archive: names, indexes, pruning and renaming in the two backup folders, what a
// manual or automatic generation writes (and what it leaves out), the space limits, and the
// restore: what it refuses before the device is touched and what a restore keeps and drops.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"
#include "module/base/simulator/CijettySimulator.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/paramBackup/COpBackUpFile.h"
#include "module/paramBackup/CParamBackUpManger.h"
#include "module/progress/CDetect008a.h"
#include "module/toFpgaFrame/EFpgaParam.h"
#include "platform/CPlatformPaths.h"
#include "platform/web/CWebApplication.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/zip/CZipImplement.h"
#include "support/CapturedPushes.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The simulator is one instance for the whole process, so its state outlasts a single test. That
// is why the tests reset the folders and the work status themselves.
CDeviceSimulatorHelper* hub()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
}

CParamBackUpManger* manager()
{
    return hub()->getParamBackUpManger();
}

// Creates missing parent folders first. The stream is a temporary, so the file is flushed and
// closed when the statement ends and can be read right after.
void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, without an error.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> namesIn(const fs::path& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    // With the error code, a missing folder or a plain file at this path gives an empty set
    // instead of an exception. The case of the blocked manual folder relies on it.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Every path (relative, folders with a trailing '/') an archive unpacks into.
std::set<std::string> archiveContent(const std::string& archive, const fs::path& into)
{
    // Clears what an earlier archive left, so the result lists this archive alone.
    fs::remove_all(into);
    fs::create_directories(into);
    EXPECT_TRUE(CZipImplement().unPackFiles(archive, into.string()).first);
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(into)) {
        paths.insert(fs::relative(entry.path(), into).string() + (entry.is_directory() ? "/" : ""));
    }
    return paths;
}

// Fixture of the archive tests. It shortens the waits of the backup code and gives each test two
// empty backup folders.
class BackUpArchive : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        framekit::FrameModelTest::SetUp();
        // Replaces each wait of the backup code, however long, with 1 ms.
        COpBackUpFile::setSleepForTesting([](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); });
        // Files left from an earlier test would shift the next index and count towards pruning.
        // Removing the path also clears a plain file that a test put in the folder's place.
        fs::remove_all(manager()->getManualBackupDir());
        fs::remove_all(manager()->getAutoBackupDir());
        fs::create_directories(manager()->getManualBackupDir());
        fs::create_directories(manager()->getAutoBackupDir());
    }
    void TearDown() override
    {
        COpBackUpFile::setSleepForTesting({});
        // The size function of the space test refers to local variables of that test, so it must
        // not stay installed after it.
        COpBackUpFile::setFileSizeForTesting({});
        framekit::FrameModelTest::TearDown();
    }
    // Builds a new operation on each call. The 7 is the command id that the pushed work status
    // carries back.
    static COpBackUpFile op() { return COpBackUpFile(7, tagSInterface{}, hub()->getIjettySimulator()); }
    static fs::path manual() { return manager()->getManualBackupDir(); }
    static fs::path automatic() { return manager()->getAutoBackupDir(); }
    static fs::path scratch() { return fs::path(CPlatformPaths::rootPath("/tmp")) / "archiveTest"; }
};

}  // namespace

TEST(BackUpNames, TheIndexIsTheTrailingIdxNumberAndANameIsOnePathComponent)
{
    struct Case {
        const char* path;
        // No value means that the name is no backup at all, which differs from index 0.
        std::optional<uint32_t> index;
    };
    // Only the last _idx before the final .zip counts: x_idx0.zip_idx1.zip gives 1, and 007 gives
    // 7. A name without text before _idx, without digits or with a further extension gives none. A
    // number too large for 32 bits is held at UINT32_MAX.
    const Case indexes[] = {
        {"name_idx3.zip", 3},
        {"/a/b/x_idx007.zip", 7},
        {"x_idx0.zip_idx1.zip", 1},
        {"a_idx5.zip.idx6.zip", std::nullopt},
        {"a_idx3Xzip", std::nullopt},
        {"notes.txt", std::nullopt},
        {"idx4.zip", std::nullopt},
        {"_idx4.zip", std::nullopt},
        {"a_idx.zip", std::nullopt},
        {"a_idx4.zip.bak", std::nullopt},
        {"b_idx99999999999.zip", UINT32_MAX},
    };
    for (const Case& c : indexes) {
        EXPECT_EQ(COpBackUpFile::getFileIndex(c.path), c.index) << c.path;
    }
    const std::optional<COpBackUpFile::SBackUpFileName> parsed =
        COpBackUpFile::parseBackUpFileName("x_idx0.zip_idx1.zip");
    ASSERT_TRUE(parsed.has_value());
    // The name is all that stands before the last _idx, even if it looks like a backup name
    // itself.
    EXPECT_EQ(parsed->name, "x_idx0.zip");
    // Dots are allowed in front of or inside a name; only "." and ".." as the whole name are
    // refused.
    for (const char* good : {"Show", "a b", "名前", ".hidden", "x..y"}) {
        EXPECT_TRUE(COpBackUpFile::isValidBackUpName(good)) << good;
    }
    // These are std::string values because of the embedded null: the explicit length 3 keeps the
    // text after it, where a plain C string would end at "a".
    for (const std::string& bad :
         std::vector<std::string>{"", "a/b", "..", ".", "a\\b", std::string("a\0b", 3), "/abs"}) {
        EXPECT_FALSE(COpBackUpFile::isValidBackUpName(bad)) << bad;
    }
}

TEST_F(BackUpArchive, FoldersArePrunedToTheFourHighestAndRenamesKeepTheIndexAsWritten)
{
    COpBackUpFile file = op();
    file.backUpFiles("", EOPERATION_NONE, {});  // takes the manager's folders
    EXPECT_EQ(file.checkFileNum(EMANUAL_GENERATE), 0u);
    for (const char* name : {"a_idx1.zip", "a_idx2.zip", "a_idx3.zip", "a_idx4.zip", "notes.txt"}) {
        writeFile(manual() / name, name);
    }
    // notes.txt is no backup: neither counted nor pruned.
    EXPECT_EQ(file.checkFileNum(EMANUAL_GENERATE), 5u);
    EXPECT_EQ(namesIn(manual()),
              (std::set<std::string>{"a_idx1.zip", "a_idx2.zip", "a_idx3.zip", "a_idx4.zip", "notes.txt"}));
    // This fifth backup is the newest file but has the lowest index, so it is the one to go:
    // pruning follows the index, not the age. The next index stays 5, one above the highest.
    writeFile(manual() / "a_idx0.zip", "zero");
    EXPECT_EQ(file.checkFileNum(EMANUAL_GENERATE), 5u);
    EXPECT_EQ(namesIn(manual()),
              (std::set<std::string>{"a_idx1.zip", "a_idx2.zip", "a_idx3.zip", "a_idx4.zip", "notes.txt"}));
    EXPECT_EQ(file.checkFileNum(2), 0u);

    writeFile(automatic() / "x_idx12.zip", "twelve");
    writeFile(automatic() / "x_idx007.zip", "seven");
    // A reference is the folder and the index, with 0 for the automatic and 1 for the manual
    // folder.
    file.renameBackUpFile({0, 12}, "new");
    // The index is matched as a number, so 7 finds 007, and the digits go into the new name
    // unchanged.
    file.renameBackUpFile({0, 7}, "new");
    // A name that would leave the folder is refused, and new_idx007.zip stays.
    file.renameBackUpFile({0, 7}, "../escape");
    // The manual folder has no index 9, so nothing is renamed.
    file.renameBackUpFile({1, 9}, "nothing");
    EXPECT_EQ(namesIn(automatic()), (std::set<std::string>{"new_idx12.zip", "new_idx007.zip"}));
    EXPECT_EQ(readFile(automatic() / "new_idx12.zip"), "twelve");
    EXPECT_EQ(file.getBackUpName({0, 7}), (automatic() / "new_idx007.zip").string());
    // Folder 2 does not exist, and the answer is an empty path.
    EXPECT_EQ(file.getBackUpName({2, 7}), "");

    // Capturing starts only here, so the pushes counted below belong to the two deletions.
    CapturedPushes pushes;
    file.backUpFiles("", EDELETE_FILE, {1, 3});
    file.backUpFiles("", EDELETE_FILE, {1, 42});
    EXPECT_EQ(namesIn(manual()), (std::set<std::string>{"a_idx1.zip", "a_idx2.zip", "a_idx4.zip", "notes.txt"}));
    // A reference to nothing still tells the hosts the lists.
    const auto names = pushes.names();
    // Each deletion makes two pushes, so entries 2 and 3 belong to the reference that matched no
    // file. The assertion also guards the indexing.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[2], (std::vector<std::string>{"CUpload0084", "CUpload32b1", "CUpload0060"}));
    EXPECT_EQ(names[3], std::vector<std::string>{"CDetect0089"});
}

TEST_F(BackUpArchive, AManualBackupHoldsTheParametersProfileWebExportAndPresetsButNoSecurityData)
{
    auto* card = netportCard(4106, {{0, 0}});
    auto screen = listedScreenOf(1, {card});
    ASSERT_NE(screen, nullptr);
    const std::string presets = screen->getPreset()->getPresetDir();
    writeFile(fs::path(presets) / "scene1.json", "{}");
    const fs::path storage = hub()->getStoreDir();
    writeFile(storage / "someParam.json", "{\"a\":1}");
    // Writes the security data to disk, so that there is something to leave out. Without it, the
    // check for secureParam below would pass for no reason.
    hub()->getSecurityData()->saveParam();
    ASSERT_TRUE(fs::exists(fs::path(CConfigure().getSaveProcessorParamPath()) / "secureParam"));

    CapturedPushes pushes;
    op().backUpFiles("Show", EMANUAL_GENERATE, {});
    // The second run takes index 1. Its archive is the one unpacked below, which also shows that
    // the first run left nothing behind that ends up in the next.
    op().backUpFiles("Show", EMANUAL_GENERATE, {});
    EXPECT_EQ(namesIn(manual()), (std::set<std::string>{"Show_idx0.zip", "Show_idx1.zip"}));
    EXPECT_FALSE(fs::exists(fs::path(manager()->getStoreDir()) / "tmpBackup.zip"));
    // The preset zip only lives for the archive.
    EXPECT_FALSE(fs::exists(presets + ".zip"));

    const std::set<std::string> content = archiveContent((manual() / "Show_idx1.zip").string(), scratch());
    // Paths in the archive are relative to the store directory, so the folder of the presets is
    // expressed the same way.
    const std::string og = fs::relative(fs::path(presets).parent_path(), storage).string();
    for (const std::string& expected :
         {std::string("profile.json"), std::string("someParam.json"),
          std::string("WebBackup/databases/") + CWebApplication::kDatabaseName, og + "/presetScene.zip"}) {
        EXPECT_TRUE(content.count(expected)) << expected;
    }
    for (const std::string& path : content) {
        // The presets may be in the archive only as presetScene.zip; a path with presetScene/
        // would mean that the loose folder was packed too.
        EXPECT_EQ(path.find("presetScene/"), std::string::npos) << path;
        EXPECT_EQ(path.find("secureParam"), std::string::npos) << path;
    }
    const nlohmann::json profile = nlohmann::json::parse(readFile(scratch() / "profile.json"));
    EXPECT_EQ(profile["profile"]["processorType"], static_cast<int>(CDifferenceTypeFactory::getNowDeviceIDByJson()));

    tagSDeviceWorkProcessInfo info;
    ASSERT_TRUE(hub()->getBasicData()->getDeviceWorkStatusInfo(DeviceWorkStatus_BackupGenerate, info));
    EXPECT_EQ(info.state, 0);
    // Progress counts in hundredths of a percent, so 10000 is the end. State 0 is success.
    EXPECT_EQ(info.progress, 10000);
    // The finished backup no longer counts as running.
    EXPECT_FALSE(hub()->getDevicesWorkStatus(DeviceWorkStatus_BackupGenerate));
    // The progress starts at 1 % with the processor information; the end carries the result.
    const auto objects = pushes.objects();
    ASSERT_FALSE(objects.empty());
    auto first = std::dynamic_pointer_cast<CUpload008a>(objects.front().back());
    ASSERT_NE(first, nullptr);
    // 100 of 10000 is the 1 % at the start. The status is the last object of the first push.
    EXPECT_EQ(first->getProcessInfo().progress, 100);
    EXPECT_EQ(first->getCmdID(), 7);
    const auto names = pushes.names();
    EXPECT_EQ(names[names.size() - 2], (std::vector<std::string>{"CUpload0084", "CUpload32b1", "CUpload0060"}));
    EXPECT_EQ(names.back(), std::vector<std::string>{"CDetect0089"});
}

TEST_F(BackUpArchive, SpaceLimitsDiscardTheNewArchiveAndSayWhy)
{
    struct Case {
        const char* what;
        tagEOperationBackUpFile op;
        // Size the seam gives the new archive, from the remaining manual space or the automatic
        // folder's room.
        int64_t over;
        // Expected state when the archive is discarded. The kept cases use 0.
        uint16_t code;
        bool kept;
    };
    const Case cases[] = {
        {"manual, exactly the remaining space", EMANUAL_GENERATE, 0, 0, true},
        {"manual, one byte more", EMANUAL_GENERATE, 1, 16, false},
        {"automatic, exactly 4 GiB in all", EAUTO_GENERATE, 0, 0, true},
        {"automatic, one byte above 4 GiB", EAUTO_GENERATE, 1, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(manual());
        fs::remove_all(automatic());
        // The old archive takes up room in the automatic folder and holds index 0, so a new
        // automatic one becomes index 1.
        writeFile(automatic() / "backup_idx0.zip", "old");
        // Clears the result of the previous case, which could otherwise pass for this one.
        hub()->getBasicData()->setDeviceWorkStatusInfo(DeviceWorkStatus_BackupGenerate, {});
        // The remaining space is recomputed after the folders were emptied and before it is read,
        // since the size of the new archive is derived from it.
        hub()->getMonitoringData()->updateManualBackupStorageSize();
        const int64_t remain = static_cast<int64_t>(hub()->getMonitoringData()->getBackupRemainSize());
        COpBackUpFile::setFileSizeForTesting([&](const std::string& path) -> int64_t {
            if (path.find("tmpBackup.zip") == std::string::npos) {
                return 1000;  // the old automatic archive
            }
            // In the automatic case the old archive counts 1000 bytes, so limit - 1000 + 1000 is
            // exactly the limit and is kept; with over = 1 it is one byte too many.
            return c.op == EMANUAL_GENERATE ? remain + c.over
                                            : static_cast<int64_t>(COpBackUpFile::kAutoBackupLimit) - 1000 + c.over;
        });
        op().backUpFiles("M", c.op, {});
        // The name "M" is used only for the manual archive; the automatic one is called backup.
        const fs::path kept = c.op == EMANUAL_GENERATE ? manual() / "M_idx0.zip" : automatic() / "backup_idx1.zip";
        EXPECT_EQ(fs::exists(kept), c.kept);
        EXPECT_FALSE(fs::exists(fs::path(manager()->getStoreDir()) / "tmpBackup.zip"));
        tagSDeviceWorkProcessInfo info;
        hub()->getBasicData()->getDeviceWorkStatusInfo(DeviceWorkStatus_BackupGenerate, info);
        if (c.kept) {
            EXPECT_EQ(info.state, 0);
        } else {
            EXPECT_EQ(info.state, c.code);
            // A discarded backup also ends at full progress, so the state alone tells it from a
            // success.
            EXPECT_EQ(info.progress, 10000);
        }
    }
}

TEST_F(BackUpArchive, AManualBackupNameThatIsNotAFileNameWritesNothing)
{
    // The name is refused as a whole; it is not shortened to its last part, so the manual folder
    // stays empty too.
    op().backUpFiles("../../outside", EMANUAL_GENERATE, {});
    EXPECT_TRUE(namesIn(manual()).empty());
    EXPECT_FALSE(fs::exists(fs::path(manager()->getStoreDir()).parent_path().parent_path() / "outside_idx0.zip"));
    tagSDeviceWorkProcessInfo info;
    hub()->getBasicData()->getDeviceWorkStatusInfo(DeviceWorkStatus_BackupGenerate, info);
    EXPECT_EQ(info.state, COpBackUpFile::kResultBadName);
}

// An archive is <name>_idx<N>.zip, and a file name holds at most 255 bytes. A name that fits at the
// first index no longer fits once the folder's next index has two digits; a copy that cannot be
// written leaves no archive. Either is reported as failed in the work status (0x008A), never as made.
TEST_F(BackUpArchive, AnArchiveThatCannotBeWrittenIsReportedAsFailed)
{
    struct Case {
        const char* what;
        std::string name;
        // Runs after the manual folder has been emptied and before the backup starts.
        std::function<void()> arrange;
        std::set<std::string> left;
        uint16_t state;
    };
    const std::string fits(246, 'n');  // 246 + "_idx0.zip" = 255 bytes
    // In the second case x_idx9.zip makes the next index 10, so the same 246 bytes plus the 10 of
    // "_idx10.zip" come to 256, one too many. The old archive must survive the failure.
    const Case cases[] = {
        {"255 bytes at index 0", fits, [] {}, {fits + "_idx0.zip"}, 0},
        {"256 bytes at index 10", fits, [] { writeFile(manual() / "x_idx9.zip", "old"); }, {"x_idx9.zip"}, 10},
        // A file where the manual folder should be: the copy cannot be written.
        {"the manual folder is a file",
         "Blocked",
         [] {
             fs::remove_all(manual());
             writeFile(manual(), "in the way");
         },
         {},
         52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes whatever is at the path, be it folder or file, so each case starts with an empty
        // folder.
        fs::remove_all(manual());
        fs::create_directories(manual());
        c.arrange();
        hub()->getBasicData()->setDeviceWorkStatusInfo(DeviceWorkStatus_BackupGenerate, {});
        CapturedPushes pushes;
        op().backUpFiles(c.name, EMANUAL_GENERATE, {});
        EXPECT_EQ(namesIn(manual()), c.left);
        if (c.state == 52) {
            // The file in the way must not be replaced by a folder or an archive.
            EXPECT_TRUE(fs::is_regular_file(manual()));
        }
        EXPECT_FALSE(fs::exists(fs::path(manager()->getStoreDir()) / "tmpBackup.zip"));
        tagSDeviceWorkProcessInfo info;
        ASSERT_TRUE(hub()->getBasicData()->getDeviceWorkStatusInfo(DeviceWorkStatus_BackupGenerate, info));
        EXPECT_EQ(info.state, c.state);
        EXPECT_EQ(info.progress, 10000);
        // The last 0x008A the hosts see carries the same result.
        std::shared_ptr<CUpload008a> last;
        for (const auto& call : pushes.objects()) {
            for (const auto& object : call) {
                // The cast gives null for other kinds of objects, so last ends up as the final
                // status in push order.
                if (auto status = std::dynamic_pointer_cast<CUpload008a>(object)) {
                    last = status;
                }
            }
        }
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->getProcessInfo().state, c.state);
        EXPECT_EQ(last->getProcessInfo().progress, 10000);
    }
}
