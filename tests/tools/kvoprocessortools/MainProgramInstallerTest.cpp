/*
 * Drives the installer against a throw-away root: each test lays out an installed program, a
 * backup or a real tar package there and then calls restore() or upgradeOnRequest(). The scripts
 * inside the packages do run, and they reach the root through VORA_ROOT, while mounting, killing
 * and chmod are only recorded and compared as text. What counts afterwards is which program is
 * installed, whether the package is gone, which marker a script left and whether the start
 * property is set. Packages with dangerous members must be refused before anything is unpacked.
 */
#include "CMainProgramInstaller.h"
#include "CProgramRun.h"

#include "ToolsTestRoot.h"

#include <gmock/gmock.h>

namespace kvotest {
namespace {

using ::testing::ElementsAre;

class MainProgramInstallerTest : public ToolsTestRoot {
protected:
    fs::path installed() const { return inRoot("/system/bin/VoraService"); }
    fs::path backup() const { return inRoot("/data/local/videoProcessor/VoraService.backup"); }
    fs::path package() const { return inRoot("/data/local/videoProcessor/update.tar.gz"); }
    fs::path updateDir() const { return inRoot("/data/local/videoProcessor/update"); }
    // The text under which the recorder lists the chmod; it holds the path inside the test root,
    // not the one on a device.
    std::string chmodOfInstalled() const { return "chmod-rwx " + installed().string(); }

    // A package made by tar from `files` (name, content); `extra` are further tar arguments.
    void makePackage(const std::vector<std::pair<std::string, std::string>>& files,
                     const std::vector<std::string>& extra = {})
    {
        // The files are gathered beside the root, not in it, so the installer can find them only
        // through the package.
        const fs::path source = root().parent_path() / "package";
        fs::create_directories(source);
        fs::create_directories(package().parent_path());
        std::vector<std::string> argv{"tar", "-czf", package().string(), "-C", source.string()};
        for (const auto& [name, content] : files) {
            writeText(source / name, content);
            // Names are given relative to the -C directory, so the members unpack straight into
            // the update directory.
            argv.push_back(name);
        }
        // Placed last, so this may hold further member names as well as options such as -P.
        argv.insert(argv.end(), extra.begin(), extra.end());
        // ASSERT_EQ leaves only this helper, not the calling test, which goes on after a failed
        // tar.
        ASSERT_EQ(CProgramRun::run(argv), 0);
    }

    // The main program runs, the old one is installed and a package waits.
    void prepareUpgrade()
    {
        // The fake process table shows the main program as running, which gives the upgrade
        // something to kill.
        processes->pids["VoraService"] = 4242;
        writeText(installed(), "old program");
        fs::create_directories(updateDir());
    }
};

// A script that installs the program of the package and leaves a marker.
const std::string kInstallScript =
    "cp VoraService \"$VORA_ROOT/system/bin/VoraService\"\nprintf upgrade > \"$VORA_ROOT/marker\"\n";

// One row of the restore table: which of the three copies exist beforehand and which content must
// be installed afterwards. Each copy holds a text of its own, so the content tells where it came
// from.
struct SRestoreCase {
    const char* name;
    bool installedThere;
    bool backupThere;
    bool unpackedThere;
    const char* expected;  // content of the installed program afterwards, null: missing
};

TEST_F(MainProgramInstallerTest, RestoreTakesTheBackupThenTheUnpackedProgram)
{
    const SRestoreCase cases[] = {
        {"installed", true, true, true, "installed"},
        {"backup first", false, true, true, "backup"},
        {"unpacked program", false, false, true, "unpacked"},
        {"nothing to restore", false, false, false, nullptr},
    };
    for (const SRestoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // All rows share one fixture, so files and recorded actions of the row before must go
        // first; otherwise an installed program left over would hide the restore under test.
        fs::remove_all(inRoot("/system"), ec);
        fs::remove_all(inRoot("/data"), ec);
        CMachineActions::clearRecordedForTesting();
        if (c.installedThere) {
            writeText(installed(), "installed");
        }
        if (c.backupThere) {
            writeText(backup(), "backup");
        }
        if (c.unpackedThere) {
            writeText(updateDir() / "VoraService", "unpacked");
        }

        CMainProgramInstaller::restore();

        if (c.expected == nullptr) {
            EXPECT_FALSE(fs::exists(installed()));
            // With no source to copy from, the root is not even remounted.
            EXPECT_TRUE(CMachineActions::recorded().empty());
        } else if (c.installedThere) {
            EXPECT_EQ(readText(installed()), c.expected);
            // An installed program wins over both other copies and is left untouched, again
            // without any machine action.
            EXPECT_TRUE(CMachineActions::recorded().empty());
        } else {
            EXPECT_EQ(readText(installed()), c.expected);
            // Made writable and executable for all; the root is left writable.
            EXPECT_THAT(CMachineActions::recorded(), ElementsAre("remount-rw /", chmodOfInstalled()));
        }
    }
}

TEST_F(MainProgramInstallerTest, UpgradeRunsUpgradeScriptBeforeUpdateScriptAndStartsTheProgram)
{
    prepareUpgrade();
    // The script copies VoraService by a relative name, so it works only when it is run from the
    // directory the package was unpacked into.
    makePackage({{"VoraService", "new program"},
                 {"upgrade.sh", kInstallScript},
                 {"update.sh", "printf update > \"$VORA_ROOT/marker\"\n"}});

    EXPECT_TRUE(CMainProgramInstaller::upgradeOnRequest());

    // Both scripts write the same marker. Had update.sh run after upgrade.sh, it would read
    // "update" here.
    EXPECT_EQ(readText(root() / "marker"), "upgrade");
    EXPECT_EQ(readText(installed()), "new program");
    // The backup holds the program from before the upgrade, so it was saved before the script
    // overwrote the installed one.
    EXPECT_EQ(readText(backup()), "old program");
    EXPECT_FALSE(fs::exists(package()));
    EXPECT_EQ(property("sys.kvo.boot_VoraService"), "1");
    // The second remount and the chmod are the same pair that restore() records; an upgrade ends
    // by making the root read-only again.
    EXPECT_THAT(CMachineActions::recorded(),
                ElementsAre("remount-rw /", "kill VoraService", "remount-rw /", chmodOfInstalled(), "remount-ro /"));
}

TEST_F(MainProgramInstallerTest, ScriptWithDosLineEndsRuns)
{
    prepareUpgrade();
    // If the carriage returns reached the shell, they would become part of the last word on each
    // line, and cp would write to a file whose name ends in one.
    makePackage({{"VoraService", "new program"},
                 {"update.sh",
                  "cp VoraService \"$VORA_ROOT/system/bin/VoraService\"\r\n"
                  "printf crlf > \"$VORA_ROOT/marker\"\r\n"}});

    EXPECT_TRUE(CMainProgramInstaller::upgradeOnRequest());
    EXPECT_EQ(readText(root() / "marker"), "crlf");
    EXPECT_EQ(readText(installed()), "new program");
}

TEST_F(MainProgramInstallerTest, PackageThatInstallsNoProgramPutsTheBackupBack)
{
    const std::pair<const char*, std::vector<std::pair<std::string, std::string>>> cases[] = {
        {"no script", {{"VoraService", "new program"}}},
        {"script installs nothing", {{"upgrade.sh", "printf ran > \"$VORA_ROOT/marker\"\n"}}},
        {"script fails", {{"VoraService", "new program"}, {"upgrade.sh", "exit 3\n"}}},
    };
    for (const auto& [name, files] : cases) {
        SCOPED_TRACE(name);
        // Each row starts again from the old program, since all of them run in the same root.
        prepareUpgrade();
        makePackage(files);

        EXPECT_FALSE(CMainProgramInstaller::upgradeOnRequest());

        EXPECT_EQ(readText(installed()), "old program");
        EXPECT_FALSE(fs::exists(package()));
        EXPECT_EQ(property("sys.kvo.boot_VoraService"), "1");
        std::error_code ec;
        // The unpacked files must go, or a script or program of this row could be taken for part
        // of the next package.
        fs::remove_all(updateDir(), ec);
        fs::remove_all(root().parent_path() / "package", ec);
    }
}

TEST_F(MainProgramInstallerTest, PackageWithAnUnsafeMemberIsRefusedBeforeUnpacking)
{
    const fs::path outside = root().parent_path() / "outside";
    struct SBadCase {
        const char* name;
        std::function<void()> make;
    };
    const SBadCase cases[] = {
        {"absolute member",
         [&] {
             writeText(outside, "x");
             // Without -P tar strips the leading slash from member names, and the package would be
             // harmless.
             makePackage({{"upgrade.sh", kInstallScript}, {"VoraService", "new"}}, {"-P", outside.string()});
             fs::remove(outside);
         }},
        {"member with ..",
         [&] {
             // The name is resolved from the packing directory, so it means the file "outside"
             // beside the root, which the loop writes before it calls make().
             makePackage({{"upgrade.sh", kInstallScript}, {"VoraService", "new"}}, {"-P", "../outside"});
         }},
        {"symbolic link",
         [&] {
             const fs::path source = root().parent_path() / "package";
             // makePackage() creates this directory too, but the link has to be in place before
             // that.
             fs::create_directories(source);
             fs::create_symlink("/etc", source / "etc");
             // tar stores the link itself rather than what it points to.
             makePackage({{"upgrade.sh", kInstallScript}, {"VoraService", "new"}}, {"etc"});
         }},
        {"hard link",
         [&] {
             const fs::path source = root().parent_path() / "package";
             writeText(source / "first", "x");
             fs::create_hard_link(source / "first", source / "second");
             // Both names share one inode, so tar stores the second as a hard link to the first.
             makePackage({{"upgrade.sh", kInstallScript}, {"VoraService", "new"}}, {"first", "second"});
         }},
    };
    for (const SBadCase& c : cases) {
        SCOPED_TRACE(c.name);
        prepareUpgrade();
        writeText(root().parent_path() / "outside", "x");
        c.make();
        std::string reason;
        // Asked directly first, because upgradeOnRequest() returns false for other failures as
        // well and gives no reason.
        ASSERT_FALSE(CMainProgramInstaller::packageIsSafe(package().string(), reason));
        EXPECT_FALSE(reason.empty());

        EXPECT_FALSE(CMainProgramInstaller::upgradeOnRequest());

        EXPECT_TRUE(fs::is_empty(updateDir())) << "nothing unpacked";
        EXPECT_FALSE(fs::exists(root() / "marker")) << "no script ran";
        EXPECT_EQ(readText(installed()), "old program");
        // A refused package is deleted like a used one.
        EXPECT_FALSE(fs::exists(package()));
        std::error_code ec;
        fs::remove_all(root().parent_path() / "package", ec);
        fs::remove(root().parent_path() / "outside", ec);
    }
}

TEST_F(MainProgramInstallerTest, SafePackageAndUnreadableArchive)
{
    // A member in a subdirectory is accepted: a slash inside a name is no ground for refusal.
    makePackage({{"VoraService", "new"}, {"sub/upgrade.sh", "true\n"}});
    std::string reason;
    EXPECT_TRUE(CMainProgramInstaller::packageIsSafe(package().string(), reason)) << reason;

    // Overwrites the good package under the same path, so only the content can cause the refusal.
    writeText(package(), "not a gzip archive");
    EXPECT_FALSE(CMainProgramInstaller::packageIsSafe(package().string(), reason));
}

}  // namespace
}  // namespace kvotest
