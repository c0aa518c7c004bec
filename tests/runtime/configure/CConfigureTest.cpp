/*
 * Checks the paths CConfigure returns and which directories it creates on the way, with everything
 * placed below a temporary root. The fixture is built anew for each test, so a directory found
 * after a getter call was made by that test. Expected paths are formed by putting the root in
 * front of the absolute device path. Later tests block creation with regular files and look at the
 * permissions of a new directory.
 */
#include "runtime/configure/CConfigure.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

class CConfigureTest : public ::testing::Test {
protected:
    // Declared before configure, so the root is set up before CConfigure is constructed and is
    // destroyed after it.
    TempRoot root{true};
    CConfigure configure;

    // Joins as text because the path operator / would drop the root when its right side is
    // absolute. It also keeps a trailing slash, which the upgrade import path has.
    std::string under(const std::string& absolute) const { return root.path().string() + absolute; }
};

struct SDirectoryCase {
    const char* name;
    // A pointer to a member function fits here; calling it passes the CConfigure object as the
    // first argument.
    std::function<std::string(CConfigure&)> getter;
    const char* path;
    bool created;
};

TEST_F(CConfigureTest, EveryGetterGivesItsPathUnderTheRootAndCreatesItWhenItShould)
{
    // The zipParam and saveParam rows share one directory, so the second of them runs with the
    // directory already there.
    const SDirectoryCase cases[] = {
        {"log", &CConfigure::getLogDir, "/data/local/videoProcessor/logs", true},
        {"upgrade", &CConfigure::getUpgradeDIR, "/data/local/videoProcessor/update", true},
        {"zipParam", &CConfigure::getProcessorZipParamPath, "/data/local/videoProcessor/saveParam", true},
        {"saveParam", &CConfigure::getSaveProcessorParamPath, "/data/local/videoProcessor/saveParam", true},
        {"importBackup", &CConfigure::getImportBackUpPath, "/data/local/masterControl/backupData/import", true},
        {"importWebBackup", &CConfigure::getImportWebBackUpPath, "/data/local/web/backupData/import", true},
        {"exportBackup", &CConfigure::getExportBackUpPath, "/data/local/masterControl/backupData/export", true},
        {"importUpgrade", &CConfigure::getImportUpgradePath, "/data/local/web/upgrade/", true},
        {"thumbnail", &CConfigure::getThumbnailPath, "/data/local/masterControl/thumbnail", true},
        {"osdRoot", &CConfigure::getOsdThumbnailToWebRootDir, "/data/local/masterControl/osd", true},
        {"builtInFonts", &CConfigure::getOsdBuiltInFontDirPath, "/system/web/jetty/webapps/ROOT/assets/fonts", false},
        {"customFonts", &CConfigure::getOsdCustomFontDirPath, "/data/local/web/fonts", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.getter(configure);
        EXPECT_EQ(path, under(c.path));
        // Compared in both directions: the two font rows fail if their getter starts to create the
        // directory.
        EXPECT_EQ(fs::is_directory(path), c.created);
        // Asking again changes nothing and gives the same answer.
        EXPECT_EQ(c.getter(configure), path);
    }
}

TEST_F(CConfigureTest, OsdDirectoriesJoinScreenAndDisplayIdsInDecimalAndCreateEveryLevel)
{
    const std::string display = configure.getOsdThumbnailToWebDir(SScreenGroupId(0), SOsdId(12));
    EXPECT_EQ(display, under("/data/local/masterControl/osd/outputGroup0/id12"));
    EXPECT_TRUE(fs::is_directory(display));

    // 255 has to appear as three decimal digits, not as a single character or as hexadecimal ff.
    const std::string screen = configure.getOsdThumbnailToWebOGDir(SScreenGroupId(255));
    EXPECT_EQ(screen, under("/data/local/masterControl/osd/outputGroup255"));
    EXPECT_TRUE(fs::is_directory(screen));

    EXPECT_EQ(configure.getOsdThumbnailToWebDir(SScreenGroupId(3), SOsdId(2)),
              under("/data/local/masterControl/osd/outputGroup3/id2"));
}

TEST_F(CConfigureTest, TempPathIsTmpWhenItExistsElseDataLocalTmpWhichIsNotCreated)
{
    fs::create_directories(root / "tmp");
    EXPECT_EQ(configure.getProcessorTempPath(), under("/tmp"));

    // The same object is asked again after the removal, so the choice between the two paths has to
    // be made at each call and not remembered.
    fs::remove(root / "tmp");
    EXPECT_EQ(configure.getProcessorTempPath(), under("/data/local/tmp"));
    EXPECT_FALSE(fs::exists(root / "data/local/tmp"));
}

TEST_F(CConfigureTest, CreateDirectorysCountsAnyExistingPathAsDone)
{
    const fs::path file = root / "plain";
    std::ofstream(file) << "x";
    // True means here that the path exists, not that it is a directory; a caller that goes on to
    // write below it can still fail.
    EXPECT_TRUE(CConfigure::createDirectorys(file.string()));
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(CConfigure::directoryIsExist(file.string()));

    const fs::path nested = root / "a/b/c";
    EXPECT_FALSE(CConfigure::directoryIsExist(nested.string()));
    EXPECT_TRUE(CConfigure::createDirectorys(nested.string()));
    EXPECT_TRUE(fs::is_directory(nested));

    // Below a regular file nothing can be created.
    EXPECT_FALSE(CConfigure::createDirectorys((file / "sub").string()));
}

TEST_F(CConfigureTest, GetterReturnsItsPathEvenWhenTheDirectoryCannotBeCreated)
{
    // A regular file named data stands where the first directory level would go, so every level
    // below it fails. The getter's return value gives no sign of this.
    std::ofstream(root / "data") << "not a folder";
    const std::string path = configure.getLogDir();
    EXPECT_EQ(path, under("/data/local/videoProcessor/logs"));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(CConfigureTest, ThumbnailModeIsSetOnlyWhenTheCallCreatesTheDirectory)
{
    // With a strict umask a plain mkdir would give 0700: the 0755 comes from the getter.
    const mode_t previous = ::umask(077);
    // The umask belongs to the whole process, so just this one call runs under the strict value
    // and the old one is put back before the checks.
    const std::string created = configure.getThumbnailPath();
    ::umask(previous);
    EXPECT_EQ(fs::status(created).permissions() & fs::perms::all, fs::perms(0755));

    // 0700 differs from the getter's own 0755, so a second call that set the mode again would
    // show.
    fs::permissions(created, fs::perms(0700), fs::perm_options::replace);
    configure.getThumbnailPath();
    EXPECT_EQ(fs::status(created).permissions() & fs::perms::all, fs::perms(0700));
}

}  // namespace
