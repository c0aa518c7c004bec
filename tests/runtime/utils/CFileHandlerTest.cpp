/*
 * Checks static file helpers for existence, creation, removal, copying, moving, permissions,
 * sizes, checksums and name matching. The fixture gives each of its tests a new temporary folder,
 * in which the test builds a small tree, calls a helper and then looks at the disk through
 * std::filesystem, so the outcome is checked apart from the return value. Failures come back as
 * false, 0, -1 or an empty result. Several refused calls are followed by a check that the files
 * involved are unchanged.
 */
#include "runtime/utils/CFileHandler.h"
#include "support/LogTap.h"

#include "runtime/utils/CMD5.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

// Parents are created first, so tests can name nested paths directly. The temporary stream closes
// at the end of the statement, and the content is on hand before the next call.
void writeFile(const fs::path& p, const std::string& content)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// A missing file reads as "", just like an empty one, so the callers compare with non-empty
// content.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// symlink_status reports on a link itself and not on its target. The mask also keeps the special
// bits, so one set by mistake would fail a comparison.
fs::perms permsOf(const fs::path& p)
{
    return fs::symlink_status(p).permissions() & fs::perms::mask;
}

// Collects what the default logger writes at debug level and above while it lives.
class LogCapture {
public:
    // "level message" each.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> texts;
        for (const LogTap::Line& line : m_capture.lines()) {
            if (line.level >= spdlog::level::debug) {
                // A string view need not end in a NUL, so the level name is built from pointer and
                // length.
                texts.push_back(std::string(spdlog::level::to_string_view(line.level).data(),
                                            spdlog::level::to_string_view(line.level).size()) +
                                " " + line.text);
            }
        }
        return texts;
    }

private:
    LogTap::Capture m_capture;
};

class CFileHandlerTest : public ::testing::Test {
protected:
    TempRoot root;
};

}  // namespace

TEST_F(CFileHandlerTest, ExistenceFollowsSymbolicLinks)
{
    writeFile(root / "file", "x");
    fs::create_directory(root / "dir");
    fs::create_symlink(root / "file", root / "linkToFile");
    fs::create_symlink(root / "dir", root / "linkToDir");
    // The link exists but its target does not, so a check that follows links finds neither a file
    // nor a folder.
    fs::create_symlink(root / "gone", root / "dangling");

    struct Case {
        const char* name;
        bool isFolder;
        bool isFile;
    };
    for (const Case& c :
         {Case{"file", false, true}, Case{"dir", true, false}, Case{"linkToFile", false, true},
          Case{"linkToDir", true, false}, Case{"dangling", false, false}, Case{"missing", false, false}}) {
        EXPECT_EQ(CFileHandler::FolderExist(root / c.name), c.isFolder) << c.name;
        EXPECT_EQ(CFileHandler::FileExist(root / c.name), c.isFile) << c.name;
    }
}

TEST_F(CFileHandlerTest, CreatedFolderAcceptsAnyExistingPathAndCreatesParents)
{
    writeFile(root / "file", "keep");
    // An existing path of another kind also counts as success, so true does not prove that a
    // folder is there.
    EXPECT_TRUE(CFileHandler::CreatedFolder(root / "file"));
    EXPECT_EQ(readFile(root / "file"), "keep");

    EXPECT_TRUE(CFileHandler::CreatedFolder(root / "a/b/c"));
    EXPECT_TRUE(fs::is_directory(root / "a/b/c"));

    // A regular file stands where a parent folder is needed, so the folder cannot be made.
    EXPECT_FALSE(CFileHandler::CreatedFolder(root / "file/sub"));
}

TEST_F(CFileHandlerTest, ClearFolderEmptiesAFolderButNeverReplacesAFile)
{
    writeFile(root / "dir/a.txt", "a");
    writeFile(root / "dir/sub/b.txt", "b");
    EXPECT_TRUE(CFileHandler::ClearFolder(root / "dir"));
    EXPECT_TRUE(fs::is_directory(root / "dir"));
    EXPECT_TRUE(fs::is_empty(root / "dir"));

    writeFile(root / "file", "keep");
    EXPECT_FALSE(CFileHandler::ClearFolder(root / "file"));
    EXPECT_EQ(readFile(root / "file"), "keep");

    // A missing folder is created together with its parents, so here too success leaves an empty
    // folder behind.
    EXPECT_TRUE(CFileHandler::ClearFolder(root / "new/deep"));
    EXPECT_TRUE(fs::is_directory(root / "new/deep"));
}

TEST_F(CFileHandlerTest, RemoveFolderAndRemoveFileOnlyTakeTheirOwnKind)
{
    writeFile(root / "dir/sub/a.txt", "a");
    writeFile(root / "file", "f");

    // std::filesystem can remove files and folders through the same call, so the kind has to be
    // told apart before anything is deleted. A path of the wrong kind gives false and stays in
    // place.
    EXPECT_FALSE(CFileHandler::RemoveFolder(root / "file"));
    EXPECT_TRUE(fs::exists(root / "file"));
    EXPECT_FALSE(CFileHandler::RemoveFile(root / "dir"));
    EXPECT_TRUE(fs::exists(root / "dir/sub/a.txt"));

    EXPECT_TRUE(CFileHandler::RemoveFolder(root / "dir"));
    EXPECT_FALSE(fs::exists(root / "dir"));
    EXPECT_TRUE(CFileHandler::RemoveFile(root / "file"));
    EXPECT_FALSE(fs::exists(root / "file"));
    EXPECT_FALSE(CFileHandler::RemoveFile(root / "file"));
    EXPECT_FALSE(CFileHandler::RemoveFolder(root / "missing"));
}

TEST_F(CFileHandlerTest, RemovePathRemovesEveryKindButNotThroughALink)
{
    writeFile(root / "file", "f");
    fs::create_directory(root / "empty");
    writeFile(root / "tree/sub/a.txt", "a");
    writeFile(root / "target/keep.txt", "k");
    // Removal must take the link alone. Following it would empty the target folder and lose
    // keep.txt.
    fs::create_directory_symlink(root / "target", root / "link");

    for (const char* name : {"file", "empty", "tree", "link", "missing"}) {
        CFileHandler::RemovePath(root / name);
        // exists() on the plain path would follow a link and report on its target; symlink_status
        // asks about the entry itself.
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / name))) << name;
    }
    EXPECT_EQ(readFile(root / "target/keep.txt"), "k");
}

TEST_F(CFileHandlerTest, CopyFileCreatesTheTreeAndReplacesWhatIsThere)
{
    writeFile(root / "src.bin", "payload");
    EXPECT_TRUE(CFileHandler::CopyFile(root / "src.bin", root / "x/y/z/dst.bin"));
    EXPECT_EQ(readFile(root / "x/y/z/dst.bin"), "payload");

    writeFile(root / "occupied/inner.txt", "old");
    // The destination is a folder with a file in it. It is replaced as a whole by the copied file,
    // so inner.txt is lost.
    EXPECT_TRUE(CFileHandler::CopyFile(root / "src.bin", root / "occupied"));
    EXPECT_EQ(readFile(root / "occupied"), "payload");

    EXPECT_FALSE(CFileHandler::CopyFile(root / "missing", root / "dst2"));
    fs::create_directory(root / "srcDir");
    EXPECT_FALSE(CFileHandler::CopyFile(root / "srcDir", root / "dst3"));
    EXPECT_FALSE(fs::exists(root / "dst2"));
    EXPECT_FALSE(fs::exists(root / "dst3"));

    writeFile(root / "blocker", "b");
    // blocker is a regular file, so no folder can be created below it and the copy fails.
    EXPECT_FALSE(CFileHandler::CopyFile(root / "src.bin", root / "blocker/sub/dst"));
}

TEST_F(CFileHandlerTest, CopyingOrMovingAFileOntoItselfKeepsIt)
{
    writeFile(root / "same", "data");
    // CopyFile replaces what is at its destination, so clearing that place first would destroy the
    // only copy of the data. The link shows that comparing the path texts is not enough: both
    // paths lead to the same file.
    fs::create_symlink(root / "same", root / "alias");
    EXPECT_FALSE(CFileHandler::CopyFile(root / "same", root / "same"));
    EXPECT_FALSE(CFileHandler::CopyFile(root / "same", root / "alias"));
    EXPECT_FALSE(CFileHandler::MoveFile(root / "same", root / "same"));
    EXPECT_FALSE(CFileHandler::MoveFile(root / "same", root / "alias"));
    EXPECT_EQ(readFile(root / "same"), "data");
}

TEST_F(CFileHandlerTest, MoveFileKeepsTheSourceWhenTheCopyFails)
{
    writeFile(root / "src", "move me");
    writeFile(root / "dst", "old");
    EXPECT_TRUE(CFileHandler::MoveFile(root / "src", root / "dst"));
    EXPECT_FALSE(fs::exists(root / "src"));
    EXPECT_EQ(readFile(root / "dst"), "move me");

    // The destination's folder is not created by a move, so this copy fails.
    EXPECT_FALSE(CFileHandler::MoveFile(root / "dst", root / "noSuchDir/dst"));
    // The source may be deleted only after the copy has succeeded; otherwise a failed move would
    // lose the data. Unlike CopyFile, a move does not create the folder it is given.
    EXPECT_EQ(readFile(root / "dst"), "move me");

    EXPECT_FALSE(CFileHandler::MoveFile(root / "missing", root / "other"));
}

TEST_F(CFileHandlerTest, CopyFolderReplacesTheDestinationWithTheTree)
{
    writeFile(root / "from/a.txt", "a");
    writeFile(root / "from/sub/b.txt", "b");
    writeFile(root / "to/stale.txt", "stale");

    EXPECT_TRUE(CFileHandler::CopyFolder(root / "from", root / "to"));
    EXPECT_EQ(readFile(root / "to/a.txt"), "a");
    EXPECT_EQ(readFile(root / "to/sub/b.txt"), "b");
    // The destination is replaced and not merged, so a file that the source lacks must be gone.
    EXPECT_FALSE(fs::exists(root / "to/stale.txt"));
    EXPECT_EQ(readFile(root / "from/sub/b.txt"), "b");

    writeFile(root / "file", "f");
    EXPECT_FALSE(CFileHandler::CopyFolder(root / "file", root / "to2"));
    EXPECT_FALSE(CFileHandler::CopyFolder(root / "missing", root / "to2"));
}

TEST_F(CFileHandlerTest, CopyFolderRefusesOverlappingFolders)
{
    writeFile(root / "a/keep.txt", "k");
    writeFile(root / "a/inner/keep2.txt", "k2");

    // A destination that is the source or contains it would be replaced together with the data to
    // copy, and one inside the source would be copied into itself. The list holds the folder in
    // three spellings, its parent, an existing child and a child that does not exist yet.
    for (const fs::path& to :
         {root / "a", root.path() / "a/", root / "a/./", root.path(), root / "a/inner", root / "a/newChild"}) {
        EXPECT_FALSE(CFileHandler::CopyFolder(root / "a", to)) << to;
        EXPECT_EQ(readFile(root / "a/keep.txt"), "k") << to;
        EXPECT_EQ(readFile(root / "a/inner/keep2.txt"), "k2") << to;
    }
    // The refusal must leave no half-made destination behind in the source.
    EXPECT_FALSE(fs::exists(root / "a/newChild"));
}

TEST_F(CFileHandlerTest, RenameOfAPathToItselfDoesNothing)
{
    // Equal paths give true even though nothing is there, so success does not prove that the path
    // exists.
    EXPECT_TRUE(CFileHandler::Rename(root / "missing", root / "missing"));

    writeFile(root / "old", "x");
    EXPECT_TRUE(CFileHandler::Rename(root / "old", root / "new"));
    EXPECT_EQ(readFile(root / "new"), "x");
    EXPECT_FALSE(fs::exists(root / "old"));
    // The first rename took the source away, and with two different paths a missing source is a
    // failure.
    EXPECT_FALSE(CFileHandler::Rename(root / "old", root / "other"));
}

TEST_F(CFileHandlerTest, SyncFileNeedsAWritableFile)
{
    writeFile(root / "file", "x");
    fs::create_directory(root / "dir");
    EXPECT_TRUE(CFileHandler::SyncFile(root / "file"));
    // Opening a folder for writing fails, so it gives false just like the missing file.
    EXPECT_FALSE(CFileHandler::SyncFile(root / "dir"));
    EXPECT_FALSE(CFileHandler::SyncFile(root / "missing"));
}

TEST_F(CFileHandlerTest, ChmodAddsRightsToTheWholeTreeWithoutFollowingLinks)
{
    writeFile(root / "outside", "o");
    fs::permissions(root / "outside", fs::perms::owner_read | fs::perms::owner_write);
    // The name would run a second command if it ever reached a shell.
    const fs::path tree = root / "t; touch pwned";
    writeFile(tree / "f", "f");
    writeFile(tree / "sub/g", "g");
    // chmod() follows symbolic links, so a walk that applied it to this entry would change the
    // file outside the tree. Its rights are checked again after both calls.
    fs::create_symlink(root / "outside", tree / "sub/link");
    // The rights of new files and folders depend on the umask, so fixed starting values are set
    // before comparing.
    for (const fs::path& p : {tree / "f", tree / "sub/g"}) {
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::permissions(tree / "sub", fs::perms::owner_all);
    fs::permissions(tree, fs::perms::owner_all);

    using P = fs::perms;
    const P rw = P::owner_read | P::owner_write;
    const P rx = P::group_read | P::group_exec | P::others_read | P::others_exec;

    // Rights are added to those already there: files go from 0600 to 0655 and folders from 0700 to
    // 0755. The owner of a file gains no execute right, because the added bits are those of group
    // and others.
    CFileHandler::ChmodAnyoneRX(tree);
    EXPECT_EQ(permsOf(tree), P::owner_all | rx);
    EXPECT_EQ(permsOf(tree / "sub"), P::owner_all | rx);
    EXPECT_EQ(permsOf(tree / "f"), rw | rx);
    EXPECT_EQ(permsOf(tree / "sub/g"), rw | rx);
    EXPECT_EQ(permsOf(root / "outside"), rw);

    CFileHandler::ChmodAllRWX(tree);
    for (const fs::path& p : {tree, tree / "sub", tree / "f", tree / "sub/g"}) {
        EXPECT_EQ(permsOf(p), P::all) << p;
    }
    EXPECT_EQ(permsOf(root / "outside"), rw);

    // Given directly, the same file does change, so it was the link that kept it as it was before.
    CFileHandler::ChmodAllRWX(root / "outside");
    EXPECT_EQ(permsOf(root / "outside"), P::all);
    EXPECT_FALSE(fs::exists(root / "pwned"));
    // The relative path looks in the working folder of the process, where a command started from
    // it would have left the file.
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(CFileHandlerTest, SizesAndTimes)
{
    writeFile(root / "five", "12345");
    writeFile(root / "tree/a", "123");
    writeFile(root / "tree/sub/b", "1234567");
    writeFile(root / "tree/sub/deeper/c", "");

    EXPECT_EQ(CFileHandler::GetFileSize(root / "five"), 5);
    // A folder and a missing path give 0 as an empty file does, so the size does not show whether
    // a file exists.
    EXPECT_EQ(CFileHandler::GetFileSize(root / "tree"), 0);
    EXPECT_EQ(CFileHandler::GetFileSize(root / "missing"), 0);

    // 3 + 7 + 0 = 10: files on all levels are added up, and the folders' own sizes are left out.
    EXPECT_EQ(CFileHandler::CalculateFolderSize(root / "tree"), 10u);
    EXPECT_EQ(CFileHandler::CalculateFolderSize(root / "five"), 0u);
    EXPECT_EQ(CFileHandler::CalculateFolderSize(root / "missing"), 0u);

    // The access time comes first and the modification time second. They differ by 123 seconds, so
    // returning the wrong one would show.
    utimbuf times{1600000000, 1600000123};
    ASSERT_EQ(utime((root / "five").c_str(), &times), 0);
    EXPECT_EQ(CFileHandler::GetLastWriteTime(root / "five"), 1600000123);
    EXPECT_EQ(CFileHandler::GetLastWriteTime(root / "missing"), -1);
}

TEST(CFileHandlerNames, ExtensionsParentsAndJoins)
{
    struct Case {
        const char* path;
        const char* extension;
        const char* parent;
    };
    // The extension starts at the last dot, so b.tar.gz gives ".gz". The leading dot of .hidden
    // does not start one, while a dot at the end counts as the extension ".". A path without a
    // slash has an empty parent.
    for (const Case& c : {Case{"/a/b.tar.gz", ".gz", "/a"}, Case{"/a/b", "", "/a"}, Case{"/a/.hidden", "", "/a"},
                          Case{"dir/b.", ".", "dir"}, Case{"plain.json", ".json", ""}}) {
        EXPECT_EQ(CFileHandler::GetFileNameExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(CFileHandler::GetParentPath(c.path), c.parent) << c.path;
    }

    EXPECT_EQ(CFileHandler::CreatePathName("/data/local", "x.json"), "/data/local/x.json");
    EXPECT_EQ(CFileHandler::CreatePathName("/data/local/", "x.json"), "/data/local/x.json");
    // Joining with the path operator / would drop the left side when the right side is absolute
    // and give "/x.json". The leading slash therefore needs its own treatment to keep the name
    // under the folder.
    EXPECT_EQ(CFileHandler::CreatePathName("/data/local", "/x.json"), "/data/local/x.json");
}

TEST(CFileHandlerNames, TrimRemovesBlanksAtBothEnds)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Spaces, tabs, CR and LF go from both ends and stay inside the text. In the row of blanks
    // alone there is no first character to keep, and the result is empty.
    for (const Case& c : {Case{"  \t", ""}, Case{" a b ", "a b"}, Case{"\r\n\tvalue\r\n", "value"}, Case{"", ""},
                          Case{"x", "x"}, Case{"a\t b", "a\t b"}}) {
        EXPECT_EQ(CFileHandler::trim(c.in), c.out) << '"' << c.in << '"';
    }
}

TEST_F(CFileHandlerTest, FileMd5)
{
    writeFile(root / "empty", "");
    writeFile(root / "abc", "abc");
    // An empty file has a digest of its own while a missing one gives "", so here the two can be
    // told apart.
    EXPECT_EQ(CFileHandler::GetFileMd5(root / "empty"), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(CFileHandler::GetFileMd5(root / "abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(CFileHandler::GetFileMd5(root / "missing"), "");

    // Longer than two read chunks, so the pieces must join up.
    std::string big(2 * 163840 + 7, '\0');
    // The size is 327687 bytes, two chunks of 163840 and a rest of 7, so a reader that dropped a
    // short last read would get another digest.
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 31 + 7);
    }
    writeFile(root / "big", big);
    CMD5 whole;
    whole.appendBuf(big.data(), big.size());
    EXPECT_EQ(CFileHandler::GetFileMd5(root / "big"), whole.toStr());
}

TEST_F(CFileHandlerTest, ListingsGiveFullPathsOrBareNamesOfRegularFiles)
{
    writeFile(root / "folder/a.txt", "a");
    writeFile(root / "folder/b.json", "b");
    // Neither this file nor its folder may appear below: the listings cover one level and leave
    // out folders.
    writeFile(root / "folder/sub/c.txt", "c");

    EXPECT_THAT(CFileHandler::getAllFilesInFolder(root / "folder"),
                UnorderedElementsAre((root / "folder/a.txt").string(), (root / "folder/b.json").string()));
    EXPECT_THAT(CFileHandler::getAllFilesInFolderNoException(root / "folder"), UnorderedElementsAre("a.txt", "b.json"));

    // A missing folder and a path to a regular file both give an empty list, and neither of the
    // two functions throws for them.
    for (const char* bad : {"missing", "folder/a.txt"}) {
        EXPECT_THAT(CFileHandler::getAllFilesInFolder(root / bad), IsEmpty()) << bad;
        EXPECT_THAT(CFileHandler::getAllFilesInFolderNoException(root / bad), IsEmpty()) << bad;
    }
}

TEST_F(CFileHandlerTest, MatchFileNameSearchesTheNamesOfRegularFiles)
{
    writeFile(root / "folder/config_v2.json", "x");
    fs::create_directory(root / "folder/backup.d");

    struct Case {
        const char* pattern;
        bool matches;
    };
    // The pattern may match inside the name: "v2" is found, while "^v2" is not, because the name
    // begins with "config". "backup" would match only a folder, which is skipped. "[" is not a
    // valid expression and counts as no match.
    for (const Case& c : {Case{"^config_v[0-9]\\.json$", true}, Case{"v2", true}, Case{"^v2", false},
                          Case{"backup", false}, Case{"[", false}}) {
        EXPECT_EQ(CFileHandler::MatchFileNameInFolder(root / "folder", c.pattern), c.matches) << c.pattern;
    }
    EXPECT_FALSE(CFileHandler::MatchFileNameInFolder(root / "missing", ".*"));
}

TEST_F(CFileHandlerTest, MatchingFilesTestSubstringAndSuffixOfTheWholePath)
{
    const fs::path dir = root / "cfg";
    writeFile(dir / "ParamA.json", "");
    writeFile(dir / "x.json.bak", "");
    writeFile(dir / "Param.json.bak", "");
    writeFile(dir / "other.json", "");
    writeFile(dir / "nested/ParamB.json", "");
    fs::create_directory(dir / "Param.json");

    // One entry passes: the .bak files have the wrong ending, other.json lacks the text,
    // ParamB.json lies a level deeper and Param.json is a folder.
    EXPECT_THAT(CFileHandler::getMatchingFiles("Param", ".json", dir.string()),
                ElementsAre((dir / "ParamA.json").string()));
    EXPECT_THAT(CFileHandler::getMatchingFilesRecursively("Param", ".json", dir.string(), true),
                UnorderedElementsAre((dir / "ParamA.json").string(), (dir / "nested/ParamB.json").string()));
    // The directory part of the path counts too.
    EXPECT_THAT(CFileHandler::getMatchingFiles("cfg", "", dir.string()), ::testing::SizeIs(4));
    // The suffix is 20 characters longer than the folder path, while the longest entry adds 15,
    // slash included. Subtracting the lengths unchecked would wrap around to a huge unsigned
    // offset; the entry must just not match.
    EXPECT_THAT(CFileHandler::getMatchingFiles("", std::string(dir.string().size() + 20, 'n'), dir.string()),
                IsEmpty());
}

TEST_F(CFileHandlerTest, MatchingDirsTestTheFullPathAndSubDirsTheirOwnName)
{
    // The folder's own name contains the search text, which sets the two functions apart: og3
    // lacks "outputGroup" in its name but has it in its full path.
    const fs::path dir = root / "outputGroup";
    fs::create_directories(dir / "outputGroup3");
    fs::create_directories(dir / "og3");
    writeFile(dir / "outputGroupFile", "");

    EXPECT_THAT(CFileHandler::getMatchingSubDirs("outputGroup", dir.string()),
                ElementsAre((dir / "outputGroup3").string()));
    EXPECT_THAT(CFileHandler::getMatchingDirs("outputGroup", dir.string()),
                UnorderedElementsAre((dir / "outputGroup3").string(), (dir / "og3").string()));
    // "outputGroup3" does not contain "og", so one folder matches. This also relies on the path of
    // the temporary root not containing it.
    EXPECT_THAT(CFileHandler::getMatchingDirs("og", dir.string()), ElementsAre((dir / "og3").string()));
    // Empty text is found in both folder names. outputGroupFile is still left out, being a regular
    // file.
    EXPECT_THAT(CFileHandler::getMatchingSubDirs("", dir.string()),
                UnorderedElementsAre((dir / "outputGroup3").string(), (dir / "og3").string()));
    EXPECT_THAT(CFileHandler::getDirsFormDir(dir.string()),
                UnorderedElementsAre((dir / "outputGroup3").string(), (dir / "og3").string()));
}

TEST_F(CFileHandlerTest, MatchingLogsItsArgumentsAndAMissingFolder)
{
    const std::string missing = (root / "missing").string();
    LogCapture log;
    EXPECT_THAT(CFileHandler::getMatchingFilesRecursively("P", ".json", missing, true), IsEmpty());
    EXPECT_THAT(CFileHandler::getMatchingSubDirs("x", missing), IsEmpty());
    EXPECT_THAT(CFileHandler::getMatchingDirs("x", missing), IsEmpty());
    // ElementsAre fixes the number and order of the lines. The file search logs its arguments
    // before it finds the folder missing; both folder searches log the same text, so the last two
    // lines are equal.
    EXPECT_THAT(log.lines(),
                ElementsAre("debug qmd matchStr =  P, suffix = .json ,dirPath = " + missing + ",recursively = true",
                            "error qmd Path " + missing + " does not exist or is not a directory",
                            "error tarvik CFileHandler::getMatchingDirs !fs::is_directory" + missing,
                            "error tarvik CFileHandler::getMatchingDirs !fs::is_directory" + missing));
}
