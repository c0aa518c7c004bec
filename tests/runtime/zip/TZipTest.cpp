/*
 * Tests the writing half of the zip library: files and folders are added to a new archive, which
 * is closed and then examined. Some tests parse the raw bytes and compare the central directory
 * with the local headers, another reads the archive back through the library and, where installed,
 * the unzip tool. The central directory is written on close, so an archive is inspected only after
 * CloseZipZ has succeeded. Failed additions and a full device are covered as well.
 */
#include "runtime/zip/TUnzip.h"
#include "runtime/zip/TZip.h"

#include "ZipTestSupport.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace ziptest;
namespace fs = std::filesystem;

namespace {

// Holds just the paths; each test creates and closes its own writer. tmp comes first because
// archive is initialised from it.
class TZipTest : public ::testing::Test {
protected:
    TempRoot tmp;
    fs::path archive = tmp / "w.zip";
};

// Only the whole last extension counts, in any case: ".gz" alone matches, "x.gzip" and
// "archive.zip.bak" do not, and a dot in a folder name is ignored. ZipAdd stores such files even
// when asked to deflate, as pack.ZIP shows in the layout test below.
TEST(HasZipSuffixTest, NamesOfCompressedFormatsAreRecognised)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"logo.PNG", false}, {"pack.ZIP", true}, {"a.tar.gz", true}, {".gz", true},     {"archive.zip.bak", false},
        {"plain", false},    {"x.Z", true},      {"x.z", true},      {"x.TgZ", true},   {"x.zoo", true},
        {"x.arc", true},     {"x.LZH", true},    {"x.arj", true},    {"x.gzip", false}, {"dir.zip/file", false},
        {"x.", false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(HasZipSuffix(name), expected) << name;
        // Widening character by character is enough because the names are plain ASCII. Both
        // overloads must agree.
        EXPECT_EQ(HasZipSuffix(std::wstring(name.begin(), name.end())), expected) << name;
    }
}

TEST_F(TZipTest, RecordsFollowTheArchiveLayout)
{
    writeFile(tmp / "empty", "");
    writeFile(tmp / "t.txt", "text text text text");
    // An odd second on purpose: DOS times count in steps of two, so they can hold only 56, while
    // the extra field keeps 57.
    setModifyTime(tmp / "t.txt", 1739547657);  // 2025-02-14 15:40:57 UTC
    writeFile(tmp / "logo.PNG", std::string(500, 'p'));
    writeFile(tmp / "pack.ZIP", std::string(500, 'z'));

    HZIP hz = CreateZip(archive.string(), nullptr);
    ASSERT_NE(hz, nullptr);
    EXPECT_EQ(ZipAdd(hz, L"empty8", (tmp / "empty").wstring(), 8), ZR_OK);
    EXPECT_EQ(ZipAdd(hz, L"empty0", (tmp / "empty").wstring(), 0), ZR_OK);
    EXPECT_EQ(ZipAddFolder(hz, "logs"), ZR_OK);
    EXPECT_EQ(ZipAdd(hz, L"dir\\t.txt", (tmp / "t.txt").wstring(), 8), ZR_OK);
    EXPECT_EQ(ZipAdd(hz, L"logo.PNG", (tmp / "logo.PNG").wstring(), 8), ZR_OK);
    EXPECT_EQ(ZipAdd(hz, L"pack.ZIP", (tmp / "pack.ZIP").wstring(), 8), ZR_OK);
    ASSERT_EQ(CloseZipZ(hz), ZR_OK);

    const std::string bytes = readFile(archive);
    const auto central = readCentral(bytes);
    ASSERT_TRUE(central.has_value());
    EXPECT_EQ(central->entriesHere, 6);
    EXPECT_EQ(central->entriesTotal, 6);
    ASSERT_EQ(central->entries.size(), 6u);
    const auto& e = central->entries;

    struct Expect {
        std::string name;
        std::uint16_t method;
        std::uint16_t flags;
    };
    // Entries appear in the order they were added. The folder gains a trailing slash, the
    // backslash in dir\t.txt becomes a slash, and pack.ZIP ends up with method 0 although 8 was
    // requested. An empty file keeps the method it was given.
    const std::vector<Expect> expected = {{"empty8", 8, 2},    {"empty0", 0, 0},   {"logs/", 0, 0},
                                          {"dir/t.txt", 8, 2}, {"logo.PNG", 8, 2}, {"pack.ZIP", 0, 0}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(e[i].name, expected[i].name);
        EXPECT_EQ(e[i].method, expected[i].method);
        EXPECT_EQ(e[i].flags, expected[i].flags);
        EXPECT_EQ(e[i].versionMadeBy, 0x0B17);
        // Four bytes of block header, one of flags and four for the modification time. The central
        // copy holds that time alone, yet its flags are 7, matching the local block.
        ASSERT_EQ(e[i].extra.size(), 9u);
        EXPECT_EQ(e[i].extra.substr(0, 5), std::string("UT\x05\x00\x07", 5));

        // The local header was rewritten with the final values, without bit 3.
        const std::string local = bytes.substr(e[i].localOffset, 30 + e[i].name.size() + 17);
        EXPECT_EQ(local.substr(0, 4), "PK\x03\x04");
        // Byte 6 is the low byte of the flags. Bit 3 would show here as 8 if sizes were left to a
        // data descriptor.
        EXPECT_EQ(static_cast<std::uint8_t>(local[6]), expected[i].flags);
        const auto le32 = [&](std::size_t at) {
            // Each byte goes through uint8_t first, since a signed char of 0x80 or more would
            // spread its sign over the upper bits.
            return static_cast<std::uint32_t>(static_cast<std::uint8_t>(local[at])) |
                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(local[at + 1])) << 8 |
                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(local[at + 2])) << 16 |
                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(local[at + 3])) << 24;
        };
        // In a local header the CRC is at 14, the compressed size at 18 and the full size at 22.
        // They are known only after the data has been written, so this shows that the header was
        // filled in afterwards.
        EXPECT_EQ(le32(14), e[i].crc);
        EXPECT_EQ(le32(18), e[i].compressedSize);
        EXPECT_EQ(le32(22), e[i].uncompressedSize);
        EXPECT_EQ(local.substr(30, e[i].name.size()), e[i].name);
        // The local block is longer than the central one: 13 is one flag byte plus three times of
        // four bytes, which with its four-byte header gives the 17 used above.
        EXPECT_EQ(local.substr(30 + e[i].name.size(), 5), std::string("UT\x0d\x00\x07", 5));
    }
    // The compressed size of the deflated empty file is not checked against zero, because even an
    // empty deflate stream takes some bytes.
    EXPECT_EQ(e[0].crc, 0u);
    EXPECT_EQ(e[0].uncompressedSize, 0u);
    EXPECT_EQ(e[1].compressedSize, 0u);
    EXPECT_EQ(e[2].compressedSize, 0u);
    EXPECT_EQ(e[2].uncompressedSize, 0u);
    // The upper half 0x41C0 is octal 040700, a folder open to its owner only; 0x10 is the DOS
    // folder bit.
    EXPECT_EQ(e[2].externalAttributes, 0x41C00010u);
    // 0x5A4E is year 45 after 1980, month 2, day 14. 0x7D1C is 15 hours, 40 minutes and 28 steps
    // of two seconds, so 15:40:56.
    EXPECT_EQ(e[3].dosDateTime, (0x5A4Eu << 16) | 0x7D1Cu);
    EXPECT_EQ(e[3].crc, crcOf("text text text text"));
    EXPECT_EQ(e[3].uncompressedSize, 19u);
    struct stat st {};
    ASSERT_EQ(stat((tmp / "t.txt").c_str(), &st), 0);
    // The mode is taken from the file because it depends on the umask. The low half is zero, as a
    // writable file gets no read-only bit.
    EXPECT_EQ(e[3].externalAttributes, static_cast<std::uint32_t>(st.st_mode) << 16);
    EXPECT_EQ(e[3].extra.substr(5), std::string("\x09\x64\xaf\x67", 4));  // 1739547657
    EXPECT_EQ(e[5].compressedSize, 500u);
    EXPECT_EQ(bytes.substr(bytes.size() - 22, 4), "PK\x05\x06");
}

TEST_F(TZipTest, FailedAdditionsLeaveTheArchiveUsable)
{
    writeFile(tmp / "ok.txt", "fine");
    // Still readable, so it can be added, but without write permission, which must set the DOS
    // read-only bit checked below.
    fs::permissions(tmp / "ok.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    HZIP hz = CreateZip(archive.string(), nullptr);
    ASSERT_NE(hz, nullptr);
    // The rejected additions come before the good one, so the single entry found later proves that
    // they left no partial record and did not spoil the handle.
    EXPECT_EQ(ZipAdd(hz, L"missing.txt", (tmp / "missing.txt").wstring(), 8), ZR_NOFILE);
    EXPECT_EQ(ZipAdd(hz, L"", (tmp / "ok.txt").wstring(), 8), ZR_ARGS);
    EXPECT_EQ(ZipAdd(hz, std::wstring(1024, L'n'), (tmp / "ok.txt").wstring(), 8), ZR_ARGS);
    EXPECT_EQ(ZipAddFolder(hz, ""), ZR_ARGS);
    EXPECT_EQ(ZipAdd(hz, L"ok.txt", (tmp / "ok.txt").wstring(), 8), ZR_OK);
    EXPECT_EQ(ZipAdd(nullptr, L"ok.txt", (tmp / "ok.txt").wstring(), 8), ZR_ARGS);
    EXPECT_EQ(ZipAddFolder(nullptr, "d"), ZR_ARGS);
    EXPECT_EQ(CloseZipZ(nullptr), ZR_ARGS);
    ASSERT_EQ(CloseZipZ(hz), ZR_OK);

    const auto central = readCentral(readFile(archive));
    ASSERT_TRUE(central.has_value());
    EXPECT_EQ(central->entriesTotal, 1);
    ASSERT_EQ(central->entries.size(), 1u);
    EXPECT_EQ(central->entries[0].name, "ok.txt");
    EXPECT_EQ(central->entries[0].externalAttributes & 0x01u, 0x01u);  // read-only

    // Missing parent folders are not created for the archive.
    EXPECT_EQ(CreateZip((tmp / "no/such/dir/x.zip").string(), nullptr), nullptr);
}

TEST_F(TZipTest, WritesThatCannotReachTheDiskAreReported)
{
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    writeFile(tmp / "big", std::string(200000, 'b'));
    // /dev/full can be opened, but every write to it fails for lack of space. Method 0 keeps all
    // 200000 bytes; deflated, this run of one letter would shrink to almost nothing.
    HZIP hz = CreateZip("/dev/full", nullptr);
    ASSERT_NE(hz, nullptr);
    const ZRESULT added = ZipAdd(hz, L"big", (tmp / "big").wstring(), 0);
    const ZRESULT closed = CloseZipZ(hz);
    EXPECT_TRUE(added == ZR_WRITE || closed == ZR_WRITE) << std::hex << added << " " << closed;
    // Buffering may delay the error past ZipAdd, so closing has to report it in any case.
    EXPECT_EQ(closed, ZR_WRITE);
}

TEST_F(TZipTest, ArchivesReadBackWithTheirTimesAndPassTheUnzipTool)
{
    std::string noisy;
    for (int i = 0; i < 100000; ++i) {
        noisy += static_cast<char>((i * 31 + i / 7) % 256);
    }
    writeFile(tmp / "src/noisy.bin", noisy);
    std::string text(50000, 'a');
    text += "end";
    writeFile(tmp / "src/text.txt", text);
    writeFile(tmp / "src/empty", "");
    // Two different values, so swapped times would be noticed. Reading a file can move its access
    // time, so the value expected below needs ZipAdd to take the times before it reads the
    // content.
    const struct timespec times[2] = {{1600000123, 0}, {1600000456, 0}};  // access, modification
    ASSERT_EQ(utimensat(AT_FDCWD, (tmp / "src/text.txt").c_str(), times, 0), 0);

    HZIP hz = CreateZip(archive.string(), nullptr);
    ASSERT_NE(hz, nullptr);
    EXPECT_EQ(ZipAddFolder(hz, "sub"), ZR_OK);
    EXPECT_EQ(ZipAdd(hz, L"sub/noisy.bin", (tmp / "src/noisy.bin").wstring(), 8), ZR_OK);
    EXPECT_EQ(ZipAdd(hz, L"stored.bin", (tmp / "src/noisy.bin").wstring(), 0), ZR_OK);
    EXPECT_EQ(ZipAdd(hz, L"text.txt", (tmp / "src/text.txt").wstring(), 8), ZR_OK);
    EXPECT_EQ(ZipAdd(hz, L"empty", (tmp / "src/empty").wstring(), 8), ZR_OK);
    ASSERT_EQ(CloseZipZ(hz), ZR_OK);

    HZIP reader = OpenZip(archive.string(), nullptr);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(SetUnzipBaseDir(reader, (tmp / "back").string()), ZR_OK);
    ZIPENTRY ze{};
    ASSERT_EQ(GetZipItem(reader, -1, &ze), ZR_OK);
    // Counts the folder entry too. The assertion guards the fixed loop below.
    ASSERT_EQ(ze.index, 5);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(GetZipItem(reader, i, &ze), ZR_OK);
        EXPECT_EQ(UnzipItem(reader, i, ze.name), ZR_OK) << ze.name;
        if (std::string(ze.name) == "text.txt") {
            EXPECT_EQ(ze.modifyTime, 1600000456);
            EXPECT_EQ(ze.accessTime, 1600000123);
        }
    }
    CloseZipU(reader);
    EXPECT_TRUE(fs::is_directory(tmp / "back/sub"));
    EXPECT_EQ(readFile(tmp / "back/sub/noisy.bin"), noisy);
    EXPECT_EQ(readFile(tmp / "back/stored.bin"), noisy);
    EXPECT_EQ(readFile(tmp / "back/text.txt"), readFile(tmp / "src/text.txt"));
    EXPECT_EQ(modifyTimeOf(tmp / "back/text.txt"), 1600000456);
    EXPECT_TRUE(fs::exists(tmp / "back/empty"));

    const std::string unzip = findTool("unzip");
    // The tool checks stand last because skipping returns from the test, and by then the library's
    // own round trip has been verified.
    if (unzip.empty()) {
        GTEST_SKIP() << "unzip is not installed";
    }
    EXPECT_EQ(runTool({unzip, "-t", archive.string()}), 0);
    // -o overwrites without asking, so the tool cannot wait for an answer. The trees are compared
    // only if it succeeded.
    ASSERT_EQ(runTool({unzip, "-q", "-o", archive.string(), "-d", (tmp / "byTool").string()}), 0);
    EXPECT_EQ(snapshot(tmp / "byTool"), snapshot(tmp / "back"));
}

}  // namespace
