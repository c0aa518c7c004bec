/*
 * Packs folder trees, unpacks archives and compares file trees, entry names and return values
 * inside a temporary folder owned by the fixture. The fixture supplies a varied source tree and
 * reads entry names straight from the central directory, so what was packed is judged without the
 * unpacking code. Archives also come from buildZip, which can hold damaged or misplaced entries,
 * and from the external zip tool where it is installed. The later tests cover the static helpers
 * for removing, creating and finding folders and for converting text.
 */
#include "runtime/zip/CZipImplement.h"

#include "ZipTestSupport.h"
#include "support/LogTap.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>

using namespace ziptest;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// Collects what the default logger writes while it lives.
class LogCapture {
public:
    // The whole text must match and the level must be info: the same words inside a longer line,
    // or logged as a warning, do not count.
    bool contains(const std::string& text) const
    {
        for (const LogTap::Line& line : m_capture.lines()) {
            if (line.text == text && line.level == spdlog::level::info) {
                return true;
            }
        }
        return false;
    }

private:
    LogTap::Capture m_capture;
};

class CZipImplementTest : public ::testing::Test {
protected:
    // Gathers the cases that tend to break a round trip: a hidden file, a long compressible file,
    // binary data, a non-ASCII name and a folder with nothing in it.
    void makeTree(const fs::path& root)
    {
        writeFile(root / "a.txt", "alpha");
        writeFile(root / ".hidden", "h");
        writeFile(root / "sub/b.txt", std::string(30000, 'b'));
        std::string binary;
        for (int i = 0; i < 5000; ++i) {
            // The cast keeps the low byte, so i = 2 gives 262 and stores 6. As 131 is odd, 256
            // steps in a row produce each byte value once, zero included.
            binary += static_cast<char>(i * 131);
        }
        writeFile(root / "sub/deep/c.bin", binary);
        writeFile(root / "\xc3\xbcn\xc3\xaf.txt", "unicode name");
        fs::create_directories(root / "empty");
        // Zip's basic time field counts in steps of two seconds; this even value can come back
        // exactly, while an odd one could be off by a second.
        setModifyTime(root / "a.txt", 1650000000);
    }
    // Sorted by byte value, so tests need not know the order of packing: a leading dot comes
    // before letters, and the UTF-8 name after them. An archive whose directory cannot be read
    // gives an empty list.
    std::vector<std::string> entryNames(const fs::path& zip)
    {
        std::vector<std::string> names;
        if (const auto central = readCentral(readFile(zip))) {
            for (const auto& e : central->entries) {
                names.push_back(e.name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay ahead of src, which is built from it; members are initialised in the order they
    // are declared.
    TempRoot tmp;
    fs::path src = tmp / "src";
    // An empty string means the tool was not found, and the checks that need it are left out.
    std::string unzip = findTool("unzip");
    std::string zip = findTool("zip");
};

TEST_F(CZipImplementTest, FolderTreesPackAndUnpackUnchanged)
{
    makeTree(src);
    for (const ZipDeflateLevel level : {0, 8}) {
        SCOPED_TRACE(level);
        // The out folder does not exist yet, so packing has to create it. It lies outside src,
        // which keeps the archive out of the later tree comparison.
        const fs::path archive = tmp / ("out" + std::to_string(level)) / "pack.zip";
        CZipImplement packer;
        ASSERT_TRUE(packer.Zip_PackFiles(src.string(), archive.string(), level));
        // Folders have entries of their own, marked by the trailing slash. Without them "empty/"
        // would be lost, since no file path mentions it.
        EXPECT_THAT(entryNames(archive), ElementsAre(".hidden", "a.txt", "empty/", "sub/", "sub/b.txt", "sub/deep/",
                                                     "sub/deep/c.bin", "\xc3\xbcn\xc3\xaf.txt"));
        const auto central = readCentral(readFile(archive));
        ASSERT_TRUE(central.has_value());
        for (const auto& e : central->entries) {
            const bool folder = e.name.back() == '/';
            // Method 0 is stored and 8 is deflate. At level 8 "sub/b.txt" must be deflated while
            // "sub/" stays stored; at level 0 both are stored.
            EXPECT_EQ(e.method, folder || level == 0 ? 0 : 8) << e.name;
        }
        EXPECT_TRUE(CZipImplement::isZipFile(archive.string()));

        const fs::path target = tmp / ("unpacked" + std::to_string(level));
        CZipImplement unpacker;
        const auto [walked, failed] = unpacker.unPackFiles(archive.string(), target.string());
        EXPECT_TRUE(walked);
        EXPECT_TRUE(failed.empty());
        EXPECT_EQ(snapshot(target), snapshot(src));
        EXPECT_EQ(modifyTimeOf(target / "a.txt"), 1650000000);

        if (!unzip.empty()) {
            // A second, independent reader tests the archive, which catches a mistake that the
            // packer and unpacker here might share.
            EXPECT_EQ(runTool({unzip, "-t", archive.string()}), 0);
        }
    }
}

TEST_F(CZipImplementTest, TrailingSlashOfTheSourceDoesNotChangeNames)
{
    writeFile(src / "a.txt", "a");
    writeFile(src / "sub/b.txt", "b");
    CZipImplement one;
    CZipImplement two;
    ASSERT_TRUE(one.Zip_PackFiles(src.string(), (tmp / "one.zip").string(), 0));
    ASSERT_TRUE(two.Zip_PackFiles(src.string() + "/", (tmp / "two.zip").string(), 0));
    // Names are relative to the source folder: neither "src" itself nor a leading slash appears in
    // them.
    EXPECT_THAT(entryNames(tmp / "one.zip"), ElementsAre("a.txt", "sub/", "sub/b.txt"));
    EXPECT_EQ(entryNames(tmp / "two.zip"), entryNames(tmp / "one.zip"));
}

TEST_F(CZipImplementTest, FilterLeavesOutMatchingFoldersOnly)
{
    writeFile(src / "presetScene/p1.json", "1");
    writeFile(src / "old/presetScene_2/p2.json", "2");
    writeFile(src / "old/keep.json", "k");
    writeFile(src / "presetScene.json", "file");
    CZipImplement packer;
    ASSERT_TRUE(packer.Zip_PackFiles(src.string(), (tmp / "f.zip").string(), "presetScene", 0));
    // The filter matches part of a folder's name at different depths, so "old/presetScene_2" goes
    // with its contents and leaves no folder entry. The file "presetScene.json" stays although its
    // name contains the same text.
    EXPECT_THAT(entryNames(tmp / "f.zip"), ElementsAre("old/", "old/keep.json", "presetScene.json"));
}

TEST_F(CZipImplementTest, AnArchiveInsideTheSourceIsNotPackedIntoItself)
{
    writeFile(src / "a.txt", std::string(100000, 'a'));
    CZipImplement packer;
    ASSERT_TRUE(packer.Zip_PackFiles(src.string(), (src / "self.zip").string(), 0));
    EXPECT_THAT(entryNames(src / "self.zip"), ElementsAre("a.txt"));
    // Stored data takes 100000 bytes; the local header (30 + 5), directory entry (46 + 5) and end
    // record (22) bring it to 100108. The bound leaves a little room for extra fields but none for
    // a second copy of the data.
    EXPECT_LT(fs::file_size(src / "self.zip"), 100200u);
}

TEST_F(CZipImplementTest, PackingARegularFileGivesAnEmptyArchive)
{
    writeFile(tmp / "file.txt", "x");
    CZipImplement packer;
    EXPECT_TRUE(packer.Zip_PackFiles((tmp / "file.txt").string(), (tmp / "e.zip").string(), 0));
    // 22 bytes is the bare end record of a zip without entries or comment. Packing reports success
    // here, yet isZipFile does not accept the result.
    EXPECT_EQ(fs::file_size(tmp / "e.zip"), 22u);
    EXPECT_FALSE(CZipImplement::isZipFile((tmp / "e.zip").string()));
}

TEST_F(CZipImplementTest, PackingRefusesBadArguments)
{
    writeFile(src / "a.txt", "a");
    CZipImplement packer;
    EXPECT_FALSE(packer.Zip_PackFiles("", (tmp / "x.zip").string(), 0));
    EXPECT_FALSE(packer.Zip_PackFiles(src.string(), "", 0));
    EXPECT_FALSE(packer.Zip_PackFiles((tmp / "missing").string(), (tmp / "x.zip").string(), 0));
    // The archive path needs a folder part; a bare name is refused, and the next check makes sure
    // nothing was left in the working directory.
    EXPECT_FALSE(packer.Zip_PackFiles(src.string(), "bare-name-without-folder.zip", 0));
    EXPECT_FALSE(fs::exists("bare-name-without-folder.zip"));
    // The refused calls that named x.zip must not leave even an empty file behind.
    EXPECT_FALSE(fs::exists(tmp / "x.zip"));
    // A missing archive folder is made.
    EXPECT_TRUE(packer.Zip_PackFiles(src.string(), (tmp / "new/dir/x.zip").string(), 0));
}

// A file left out or an archive that was not completed must not look like success.
TEST_F(CZipImplementTest, PackingReportsEntriesThatCouldNotBeAdded)
{
    // Six folder names of 200 characters, six slashes and "f.txt" make a relative name of 1211
    // characters. Each part stays below the usual limit of 255 for one name, so the file itself
    // can be created.
    fs::path deep = src;
    for (int i = 0; i < 6; ++i) {
        deep /= std::string(200, static_cast<char>('a' + i));
    }
    writeFile(deep / "f.txt", "too deep for a stored name");
    writeFile(src / "ok.txt", "ok");
    CZipImplement packer;
    // One entry that cannot be added makes the whole call fail, even though "ok.txt" beside it is
    // fine.
    EXPECT_FALSE(packer.Zip_PackFiles(src.string(), (tmp / "deep.zip").string(), 0));

    if (fs::exists("/dev/full")) {
        CZipImplement full;
        EXPECT_FALSE(full.Zip_PackFiles((src / "ok.txt").parent_path().string(), "/dev/full", 8));
    }
}

TEST_F(CZipImplementTest, UnpackingListsEntriesThatCouldNotBeWritten)
{
    Entry damaged{"damaged.txt", "payload"};
    // The recorded checksum no longer fits the payload, so this entry fails on its content, not on
    // its path.
    damaged.crc = 1234;
    const std::string bytes =
        buildZip({{"good.txt", std::string(200, 'g')}, {"blocked/inner.txt", "i"}, {"../evil.txt", "evil"}, damaged})
            .bytes;
    const fs::path target = tmp / "target";
    // A regular file holds the name that "blocked/inner.txt" needs for its folder, so that folder
    // cannot be made.
    writeFile(target / "blocked", "a file where a folder is needed");
    writeFile(tmp / "in.zip", bytes);
    CZipImplement unpacker;
    const auto [walked, failed] = unpacker.unPackFiles((tmp / "in.zip").string(), target.string());
    // The first value says that the archive was walked to its end, not that its entries were
    // written. The failed names are listed in archive order, and a failure does not stop the ones
    // after it from being tried.
    EXPECT_TRUE(walked);
    EXPECT_THAT(failed, ElementsAre("blocked/inner.txt", "../evil.txt", "damaged.txt"));
    EXPECT_EQ(readFile(target / "good.txt"), std::string(200, 'g'));
    // Seen from target, "../evil.txt" would land here, one level above the folder being filled.
    EXPECT_FALSE(fs::exists(tmp / "evil.txt"));
}

TEST_F(CZipImplementTest, UnpackingRefusesWhatIsNotAPlainArchive)
{
    // Apart from its trailing archive comment this is an ordinary archive; the comment is what
    // gets it refused.
    const std::string withComment = buildZip({{"a.txt", std::string(200, 'a')}}, "a comment").bytes;
    writeFile(tmp / "comment.zip", withComment);
    writeFile(tmp / "text.zip", std::string(300, 't'));
    LogCapture log;
    for (const char* name : {"comment.zip", "text.zip"}) {
        CZipImplement unpacker;
        const auto result = unpacker.unPackFiles((tmp / name).string(), (tmp / "t").string());
        EXPECT_FALSE(result.first) << name;
        // An empty list together with false tells a refused archive from one whose entries failed
        // one by one.
        EXPECT_TRUE(result.second.empty());
        CZipImplement extractor;
        EXPECT_FALSE(extractor.Zip_GetFile((tmp / name).string(), "a", (tmp / "t").string()));
    }
    EXPECT_TRUE(log.contains("wuq zip unpack error:it's not zip file!"));
    EXPECT_FALSE(fs::exists(tmp / "t/a.txt"));

    CZipImplement unpacker;
    EXPECT_FALSE(unpacker.unPackFiles((tmp / "missing.zip").string(), (tmp / "t").string()).first);
    EXPECT_FALSE(unpacker.unPackFiles((tmp / "comment.zip").string(), "").first);
}

TEST_F(CZipImplementTest, SingleEntriesAreFoundByPartOfTheirName)
{
    Entry folder{"docs/"};
    // The upper 16 bits carry the Unix mode, here a directory with permissions 755; 0x10 in the
    // low byte is the DOS directory flag.
    folder.externalAttributes = (040755u << 16) | 0x10;
    writeFile(tmp / "g.zip",
              buildZip({folder, {"docs/readme.txt", std::string(100, 'r')}, {"config/param.json", "{}"}}).bytes);
    struct Case {
        std::string part;
        bool found;
        std::string created;
    };
    const std::vector<Case> cases = {
        {"param", true, "config/param.json"},
        {"readme", true, "docs/readme.txt"},
        {"doc", true, "docs"},
        {"", true, "docs"},
        {"nothing", false, ""},
    };
    for (const Case& c : cases) {
        // A separate target per case keeps the count below from including what an earlier case
        // extracted.
        const fs::path target = tmp / ("get-" + c.part);
        CZipImplement extractor;
        LogCapture log;
        EXPECT_EQ(extractor.Zip_GetFile((tmp / "g.zip").string(), c.part, target.string()), c.found) << c.part;
        EXPECT_TRUE(log.contains("wuq zip unpack"));
        if (c.found) {
            EXPECT_TRUE(fs::exists(target / c.created)) << c.part;
            // A file brings its parent folder with it, which makes two items; the folder entry
            // alone makes one, without its contents.
            EXPECT_EQ(snapshot(target).size(), c.created == "docs" ? 1u : 2u) << c.part;
        }
    }
}

TEST_F(CZipImplementTest, ArchivesOfTheZipToolUnpackByteForByte)
{
    if (zip.empty()) {
        GTEST_SKIP() << "zip is not installed";
    }
    makeTree(src);
    // Run from inside src on ".", so the stored names are relative to it and the unpacked tree can
    // be compared directly.
    ASSERT_EQ(runTool({zip, "-q", "-r", "-0", (tmp / "stored.zip").string(), "."}, src), 0);
    ASSERT_EQ(runTool({zip, "-q", "-r", "-9", (tmp / "deflated.zip").string(), "."}, src), 0);
    // Written to a pipe, the tool cannot seek back: sizes follow the data in descriptors.
    ASSERT_EQ(runTool({zip, "-q", "-r", "-", "."}, src, tmp / "streamed.zip"), 0);
    const auto streamed = readCentral(readFile(tmp / "streamed.zip"));
    ASSERT_TRUE(streamed.has_value());
    // Flag bit 3 marks sizes that follow the data. Checking for it proves that the streamed
    // archive really exercises that layout.
    EXPECT_TRUE(std::any_of(streamed->entries.begin(), streamed->entries.end(),
                            [](const CentralEntry& e) { return (e.flags & 0x0008) != 0; }));
    for (const char* name : {"stored.zip", "deflated.zip", "streamed.zip"}) {
        SCOPED_TRACE(name);
        const fs::path target = tmp / (std::string(name) + ".out");
        CZipImplement unpacker;
        const auto [walked, failed] = unpacker.unPackFiles((tmp / name).string(), target.string());
        EXPECT_TRUE(walked);
        // front() on an empty list would be undefined, but the message is evaluated only when the
        // check has failed, and then the list has an element.
        EXPECT_TRUE(failed.empty()) << failed.front();
        EXPECT_EQ(snapshot(target), snapshot(src));
        EXPECT_EQ(modifyTimeOf(target / "a.txt"), 1650000000);
    }
}

TEST_F(CZipImplementTest, RemoveFolderDoesNotFollowLinks)
{
    writeFile(tmp / "outside/keep.txt", "keep");
    writeFile(src / "a/b/c.txt", "c");
    writeFile(src / "top.txt", "t");
    // One link to a folder, nested, and one to a file: removal has to delete the links themselves
    // and leave their targets alone.
    fs::create_directory_symlink(tmp / "outside", src / "a/linkToOutside");
    fs::create_symlink(tmp / "outside/keep.txt", src / "fileLink");
    EXPECT_TRUE(CZipImplement::RemoveFolder(src.string()));
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(readFile(tmp / "outside/keep.txt"), "keep");

    EXPECT_NO_THROW(CZipImplement::RemoveFolder(tmp / "never-existed"));
    // A folder that is already absent counts as removed, so callers need not check for it first.
    EXPECT_TRUE(CZipImplement::RemoveFolder((tmp / "never-existed").string()));
}

TEST_F(CZipImplementTest, FolderHelpers)
{
    EXPECT_TRUE(CZipImplement::CreatedFolder((tmp / "x/y/z").string(), false));
    EXPECT_TRUE(fs::is_directory(tmp / "x/y/z"));
    EXPECT_TRUE(CZipImplement::CreatedFolder((tmp / "p/q/").string(), false));
    EXPECT_TRUE(fs::is_directory(tmp / "p/q"));
    // With true the last part is taken as a file name: "f/g" is created and "file.txt" is not.
    // With false the whole path becomes folders.
    EXPECT_TRUE(CZipImplement::CreatedFolder((tmp / "f/g/file.txt").string(), true));
    EXPECT_TRUE(fs::is_directory(tmp / "f/g"));
    EXPECT_FALSE(fs::exists(tmp / "f/g/file.txt"));
    // An existing folder is a success, so repeating the call does no harm.
    EXPECT_TRUE(CZipImplement::CreatedFolder((tmp / "x/y").string(), false));
    EXPECT_FALSE(CZipImplement::CreatedFolder("", false));
    writeFile(tmp / "plain", "p");
    EXPECT_FALSE(CZipImplement::CreatedFolder((tmp / "plain/sub").string(), false));

    // Both helpers answer for the other kind as well, a file here and a folder below, so neither
    // can be used to tell files from folders.
    EXPECT_TRUE(CZipImplement::FolderExist((tmp / "plain").string()));
    EXPECT_TRUE(CZipImplement::FileExist((tmp / "x").string()));
    EXPECT_FALSE(CZipImplement::FileExist((tmp / "nope").string()));
    EXPECT_FALSE(CZipImplement::FileExist(""));

    // Covers UTF-8 sequences of one to four bytes. For example, C3 A4 gives (0x03 << 6) | 0x24 =
    // 0xE4. The last character fits one element only where wchar_t has 32 bits, as on Linux.
    EXPECT_EQ(CZipImplement::String2WString("a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"),
              (std::wstring{L'a', 0xE4, 0x20AC, 0x1F600}));
    // The byte FF cannot occur in UTF-8. It empties the whole result; the readable "bad" before it
    // is not kept.
    EXPECT_EQ(CZipImplement::String2WString("bad\xff"), L"");
}

}  // namespace
