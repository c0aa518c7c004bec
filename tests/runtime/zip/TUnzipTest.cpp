/*
 * Tests the reading half of the zip library by making small archives, by hand or with the
 * library's own writer, and taking them through open, list, extract and close. The fixture aims
 * extraction at an out folder beside the archive, so a file that escapes by one level shows up as
 * a stray next to it. Good archives are judged by the extracted bytes, times and attributes,
 * damaged ones by the result code. Tests set the base folder before they extract, and a handle
 * that was opened is closed by the same test.
 */
#include "runtime/zip/TUnzip.h"
#include "runtime/zip/TZip.h"

#include "ZipTestSupport.h"
#include "platform/CEnvironment.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace ziptest;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture object per test, so no handle or path carries over. open()
// returns null for a refused archive and then neither creates out nor sets a base folder, which is
// why tests assert on the handle first.
class TUnzipTest : public ::testing::Test {
protected:
    // Writes the archive, opens it and aims extraction at <tmp>/out.
    HZIP open(const std::string& bytes)
    {
        writeFile(archive, bytes);
        HZIP hz = OpenZip(archive.string(), nullptr);
        if (hz != nullptr) {
            fs::create_directories(out);
            EXPECT_EQ(SetUnzipBaseDir(hz, out.string()), ZR_OK);
        }
        return hz;
    }
    ZIPENTRY item(HZIP hz, int index)
    {
        ZIPENTRY ze{};
        // A failure is recorded but the helper still returns, since the ASSERT macros cannot be
        // used in a function that returns a value.
        EXPECT_EQ(GetZipItem(hz, index, &ze), ZR_OK);
        return ze;
    }
    // Everything below tmp apart from the archive and the extraction folder.
    std::vector<std::string> strays() const
    {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(tmp.path())) {
            if (e.path() != archive && e.path() != out) {
                found.push_back(e.path().filename().string());
            }
        }
        return found;
    }

    // Must stay declared before archive and out: members are initialised in declaration order and
    // both paths are built from tmp.
    TempRoot tmp;
    fs::path archive = tmp / "a.zip";
    fs::path out = tmp / "out";
};

TEST_F(TUnzipTest, StoredAndDeflatedEntriesExtractToTheSameBytes)
{
    std::string data;
    // 251 is prime and does not divide 7919, so the pattern runs through 251 different bytes
    // before it repeats. That keeps it compressible, while 70000 bytes exceed the 32 KiB deflate
    // window and any 64 KiB buffer.
    for (int i = 0; i < 70000; ++i) {
        data += static_cast<char>((i * 7919) % 251);
    }
    Entry stored{"s.bin", data};
    Entry deflated{"sub/d.bin", data, 8};
    HZIP hz = open(buildZip({stored, deflated}).bytes);
    ASSERT_NE(hz, nullptr);
    // Index -1 asks about the archive as a whole, and index then holds the number of entries
    // instead of a position.
    ZIPENTRY all = item(hz, -1);
    EXPECT_EQ(all.index, 2);
    for (int i = 0; i < 2; ++i) {
        const ZIPENTRY ze = item(hz, i);
        EXPECT_EQ(ze.uncompressedSize, static_cast<std::int64_t>(data.size()));
        EXPECT_EQ(UnzipItem(hz, i, ze.name), ZR_OK) << ze.name;
    }
    // Holds only while rawDeflate here and the packing in buildZip use the same settings.
    EXPECT_EQ(item(hz, 1).compressedSize, static_cast<std::int64_t>(rawDeflate(data).size()));
    EXPECT_EQ(CloseZipU(hz), ZR_OK);
    EXPECT_EQ(readFile(out / "s.bin"), data);
    EXPECT_EQ(readFile(out / "sub/d.bin"), data);
}

TEST_F(TUnzipTest, EndRecordIsFoundBehindALongCommentAndAfterLeadingBytes)
{
    // The end record has 22 fixed bytes and the comment follows it, so a reader has to search
    // backwards: here the record starts 2022 bytes before the end of the file.
    const std::string comment(2000, 'c');
    HZIP hz = open(buildZip({{"x.txt", "hello"}}, comment, std::string(300, 'p')).bytes);
    ASSERT_NE(hz, nullptr);
    EXPECT_STREQ(item(hz, 0).name, "x.txt");
    EXPECT_EQ(UnzipItem(hz, 0, "x.txt"), ZR_OK);
    CloseZipU(hz);
    EXPECT_EQ(readFile(out / "x.txt"), "hello");
}

TEST_F(TUnzipTest, EmptyArchiveHasNoEntries)
{
    HZIP hz = open(buildZip({}).bytes);
    ASSERT_NE(hz, nullptr);
    ZIPENTRY ze{};
    // A non-zero start value proves that the call clears the field rather than leaving it alone.
    ze.modifyTime = 99;
    EXPECT_EQ(GetZipItem(hz, -1, &ze), ZR_OK);
    EXPECT_EQ(ze.index, 0);
    EXPECT_EQ(ze.modifyTime, 0);
    EXPECT_EQ(GetZipItem(hz, 0, &ze), ZR_ARGS);
    CloseZipU(hz);
}

TEST_F(TUnzipTest, FilesThatAreNotArchivesAreRefused)
{
    // Without an archive comment the end record is the last 22 bytes, so size - 22 is its start
    // and the added number is the field's offset in it. Each edit changes the low byte of a
    // little-endian field, leaving the rest of the archive valid.
    std::string multiDisk = buildZip({{"x", "1"}}).bytes;
    multiDisk[multiDisk.size() - 22 + 4] = 1;  // this disk's number
    std::string badCounts = buildZip({{"x", "1"}}).bytes;
    badCounts[badCounts.size() - 22 + 8] = 2;  // entries on this disk differ from the total
    std::string directoryPastEnd = buildZip({{"x", "1"}}).bytes;
    directoryPastEnd[directoryPastEnd.size() - 22 + 16] = 0x7F;  // central directory offset
    // Sixty bytes keep the local header but lose the end record, as in an interrupted download.
    const std::string cutRecord = buildZip({{"x", "1"}}).bytes.substr(0, 60);
    // The four-byte string is an end signature with no record behind it. Its explicit length, like
    // the other cases, keeps the reader from relying on more bytes being there.
    for (const std::string& bytes : {std::string(), std::string("PK\x05\x06", 4), std::string(5000, 'z'), multiDisk,
                                     badCounts, directoryPastEnd, cutRecord}) {
        writeFile(archive, bytes);
        HZIP hz = OpenZip(archive.string(), nullptr);
        EXPECT_EQ(hz, nullptr) << bytes.size();
        if (hz != nullptr) {
            CloseZipU(hz);
        }
    }
    EXPECT_EQ(OpenZip((tmp / "missing.zip").string(), nullptr), nullptr);
    // A folder can be opened as a path on some platforms, but it must not yield a handle.
    EXPECT_EQ(OpenZip(tmp.path().string(), nullptr), nullptr);
}

TEST_F(TUnzipTest, HandleArgumentsAreChecked)
{
    HZIP hz = open(buildZip({{"x", "1"}}).bytes);
    ASSERT_NE(hz, nullptr);
    ZIPENTRY ze{};
    EXPECT_EQ(GetZipItem(nullptr, 0, &ze), ZR_ARGS);
    EXPECT_EQ(GetZipItem(hz, -2, &ze), ZR_ARGS);
    EXPECT_EQ(GetZipItem(hz, 1, &ze), ZR_ARGS);
    EXPECT_EQ(UnzipItem(hz, 1, "x"), ZR_ARGS);
    EXPECT_EQ(SetUnzipBaseDir(hz, ""), ZR_ARGS);
    // A base folder of 1024 characters is already too long, whatever the entry names are.
    EXPECT_EQ(SetUnzipBaseDir(hz, std::string(1024, 'd')), ZR_ARGS);
    EXPECT_EQ(CloseZipU(nullptr), ZR_ARGS);
    EXPECT_TRUE(IsZipHandleU(hz));
    EXPECT_FALSE(IsZipHandleU(nullptr));

    // Readers and writers share the HZIP type, so the handle itself has to know its kind. A call
    // of the wrong kind answers ZR_ZMODE, while a null handle answers ZR_ARGS.
    HZIP writer = CreateZip((tmp / "w.zip").string(), nullptr);
    ASSERT_NE(writer, nullptr);
    EXPECT_FALSE(IsZipHandleU(writer));
    EXPECT_EQ(GetZipItem(writer, 0, &ze), ZR_ZMODE);
    EXPECT_EQ(UnzipItem(writer, 0, "x"), ZR_ZMODE);
    EXPECT_EQ(SetUnzipBaseDir(writer, "/tmp"), ZR_ZMODE);
    // The mismatched closes come before the proper ones on purpose: they must leave the handle
    // usable, which the two ZR_OK closes at the end confirm.
    EXPECT_EQ(CloseZipU(writer), ZR_ZMODE);
    EXPECT_EQ(ZipAddFolder(hz, "d"), ZR_ZMODE);
    EXPECT_EQ(CloseZipZ(hz), ZR_ZMODE);
    EXPECT_EQ(CloseZipZ(writer), ZR_OK);
    EXPECT_EQ(CloseZipU(hz), ZR_OK);
}

TEST_F(TUnzipTest, BaseFolderWithoutTrailingSlashIsUsedAsAFolder)
{
    writeFile(archive, buildZip({{"a/b.txt", "B"}}).bytes);
    // open() is bypassed because it would create the out folder. Here neither fresh nor fresh/a
    // exists, so the library has to make both.
    HZIP hz = OpenZip(archive.string(), nullptr);
    ASSERT_NE(hz, nullptr);
    EXPECT_EQ(SetUnzipBaseDir(hz, (tmp / "fresh").string()), ZR_OK);
    EXPECT_EQ(UnzipItem(hz, 0, "a/b.txt"), ZR_OK);
    CloseZipU(hz);
    EXPECT_EQ(readFile(tmp / "fresh/a/b.txt"), "B");
}

// Names that try to leave the base folder are cut down when listed; what still
// points outside is refused, and nothing is written outside the base folder.
TEST_F(TUnzipTest, EntryNamesCannotLeaveTheBaseFolder)
{
    // stored is the name put in the archive, listed is what GetZipItem makes of it, and extracted
    // tells whether UnzipItem accepts the listed name.
    struct Case {
        std::string stored;
        std::string listed;
        bool extracted;
    };
    // Listing drops a drive, leading separators and everything through a ".." that has a separator
    // on both sides. "../../etc/x" is cut after "/../" to "etc/x". In "x/../../y" the same cut
    // leaves "../y", whose ".." has no separator before it any more, so it stays and extraction
    // refuses it. Either slash counts as a separator.
    const std::vector<Case> cases = {
        {"../../etc/x", "etc/x", true}, {"/abs/x", "abs/x", true},
        {"c:/win/x", "win/x", true},    {"\\\\srv\\x", "srv\\x", true},
        {"a/..\\b", "b", true},         {"../up", "../up", false},
        {"x/../../y", "../y", false},   {"..\\up", "..\\up", false},
        {"d/..", "d/..", false},        {"..", "..", false},
        {"c:\\..\\z", "..\\z", false},  {"a\\..\\..\\w", "..\\w", false},
    };
    std::vector<Entry> entries;
    for (const Case& c : cases) {
        entries.push_back({c.stored, "data of " + c.stored});
    }
    HZIP hz = open(buildZip(entries).bytes);
    ASSERT_NE(hz, nullptr);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ZIPENTRY ze = item(hz, static_cast<int>(i));
        EXPECT_EQ(std::string(ze.name), cases[i].listed) << cases[i].stored;
        const ZRESULT r = UnzipItem(hz, static_cast<int>(i), ze.name);
        // Only success or refusal is compared, so the table does not fix which code a refusal
        // gives.
        EXPECT_EQ(r == ZR_OK, cases[i].extracted) << cases[i].stored << " -> " << std::hex << r;
    }
    // A caller's own name is held to the same rule.
    for (const std::string name : {"/etc/passwd", "\\x", "c:x", "../x", "a/../../x", "..\\x"}) {
        // Names passed by the caller are not cut down as stored ones are: "/abs/x" from the
        // archive became "abs/x", but "/etc/passwd" given here is refused outright.
        EXPECT_EQ(UnzipItem(hz, 0, name), ZR_ARGS) << name;
    }
    CloseZipU(hz);
    EXPECT_EQ(readFile(out / "etc/x"), "data of ../../etc/x");
    EXPECT_EQ(readFile(out / "abs/x"), "data of /abs/x");
    EXPECT_EQ(readFile(out / "win/x"), "data of c:/win/x");
    // front() is evaluated only when the expectation fails, so it never runs on an empty vector.
    EXPECT_TRUE(strays().empty()) << strays().front();
    // strays() sees only the temporary folder, so the file system root needs its own check.
    EXPECT_FALSE(fs::exists("/up"));
}

TEST_F(TUnzipTest, DamagedDataIsAFailure)
{
    const std::string data(5000, 'q');
    Entry wrongCrcStored{"s", data};
    // Flipping one bit guarantees a checksum that differs from the right one.
    wrongCrcStored.crc = crcOf(data) ^ 1;
    // Stored deflate blocks still inflate after a byte of the payload changes.
    std::string blocks = rawDeflate(data, 0);
    // Byte 100 lies past the five-byte header of the first stored block, so only content changes,
    // 'q' to 'Q'. Inflating succeeds and the CRC alone can reveal the damage.
    blocks[100] ^= 0x20;
    Entry damagedInflates{"d", data, 8};
    damagedInflates.compressed = blocks;
    Entry truncated{"t", data, 8};
    truncated.compressed = rawDeflate(data).substr(0, 5);
    Entry garbage{"g", data, 8};
    // The first three bits of 0xff select the reserved deflate block type, so inflating fails at
    // once.
    garbage.compressed = std::string(40, '\xff');
    Entry streamShorterThanSize{"l", data, 8};
    // The stream ends properly after 5000 bytes, so the fault shows only when the output is
    // compared with the declared 6000.
    streamShorterThanSize.uncompressedSize = 6000;
    Entry storedShort{"ss", data};
    storedShort.compressed = data.substr(0, 100);
    storedShort.crc = crcOf(data);

    HZIP hz =
        open(buildZip({wrongCrcStored, damagedInflates, truncated, garbage, streamShorterThanSize, storedShort}).bytes);
    ASSERT_NE(hz, nullptr);
    // Same order as the entries passed to buildZip, because the position is used as the index.
    // Data that comes out whole but disagrees with its CRC or size gives ZR_CORRUPT; data that
    // breaks off or cannot be decoded gives ZR_FLATE.
    const std::vector<std::pair<std::string, ZRESULT>> expected = {
        {"s", ZR_CORRUPT}, {"d", ZR_CORRUPT}, {"t", ZR_FLATE}, {"g", ZR_FLATE}, {"l", ZR_CORRUPT}, {"ss", ZR_FLATE}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(UnzipItem(hz, static_cast<int>(i), expected[i].first), expected[i].second) << expected[i].first;
    }
    CloseZipU(hz);
}

TEST_F(TUnzipTest, LocalHeaderMustAgreeWithTheCentralRecord)
{
    struct Case {
        const char* what;
        std::size_t offset;  // within the local header
        char value;
        ZRESULT expected;
    };
    // Each row spoils one byte. The name length drops from 4 to 3, and an extra length of 127 puts
    // the data at 30 + 4 + 127 = 161, beyond the end of this small archive, hence a read error
    // instead of a mismatch.
    const std::vector<Case> cases = {
        {"signature", 0, 'X', ZR_CORRUPT},  {"method", 8, 8, ZR_CORRUPT},
        {"crc", 14, 1, ZR_CORRUPT},         {"compressed size", 18, 9, ZR_CORRUPT},
        {"name length", 26, 3, ZR_CORRUPT}, {"extra length past the end", 28, 0x7F, ZR_READ},
    };
    for (const Case& c : cases) {
        Built b = buildZip({{"name", "payload"}});
        // Patching after the build leaves the central record untouched, so the two headers
        // disagree.
        b.bytes[b.localOffsets[0] + c.offset] = c.value;
        HZIP hz = open(b.bytes);
        // Opening still succeeds: a bad local header is noticed only when its entry is listed or
        // extracted.
        ASSERT_NE(hz, nullptr) << c.what;
        ZIPENTRY ze{};
        EXPECT_EQ(GetZipItem(hz, 0, &ze), c.expected) << c.what;
        EXPECT_EQ(UnzipItem(hz, 0, "name"), c.expected) << c.what;
        CloseZipU(hz);
        EXPECT_FALSE(fs::exists(out / "name")) << c.what;
    }
    // A method other than 0 and 8, even when both headers agree.
    Entry other{"n", "x"};
    other.method = 12;
    HZIP hz = open(buildZip({other}).bytes);
    ASSERT_NE(hz, nullptr);
    ZIPENTRY ze{};
    EXPECT_EQ(GetZipItem(hz, 0, &ze), ZR_CORRUPT);
    CloseZipU(hz);
}

TEST_F(TUnzipTest, DataDescriptorEntriesTakeSizesFromTheCentralDirectory)
{
    const std::string data(3000, 'r');
    Entry deflated{"dd.bin", data, 8};
    // Bit 3 means that the CRC and sizes follow the data, so the local header need not hold them
    // and the comparison made in the previous test cannot apply. The stored entry depends on the
    // central size most, as its data has no end marker.
    deflated.flags = 0x0008;
    Entry stored{"st.bin", data};
    stored.flags = 0x0008;
    HZIP hz = open(buildZip({deflated, stored}).bytes);
    ASSERT_NE(hz, nullptr);
    EXPECT_EQ(UnzipItem(hz, 0, "dd.bin"), ZR_OK);
    EXPECT_EQ(UnzipItem(hz, 1, "st.bin"), ZR_OK);
    CloseZipU(hz);
    EXPECT_EQ(readFile(out / "dd.bin"), data);
    EXPECT_EQ(readFile(out / "st.bin"), data);
}

TEST_F(TUnzipTest, FoldersAreKnownByTheirAttributes)
{
    Entry unixFolder{"u/", ""};
    // The upper 16 bits carry the Unix mode, the low byte the DOS attributes, where 0x10 marks a
    // folder.
    unixFolder.externalAttributes = (040755u << 16) | 0x10;
    Entry dosFolder{"dos", ""};
    // A zero high byte names DOS as the host system. With no Unix mode present, the folder bit
    // alone has to produce 0x4000, the folder type in a mode.
    dosFolder.versionMadeBy = 0x0014;
    dosFolder.externalAttributes = 0x10;
    Entry readOnlyDos{"ro.txt", "r"};
    readOnlyDos.versionMadeBy = 0x0014;
    readOnlyDos.externalAttributes = (0100644u << 16) | 0x01;
    Entry slashOnly{"plain/", ""};  // no folder bit: a file with an empty file part
    HZIP hz = open(buildZip({unixFolder, dosFolder, readOnlyDos, slashOnly}).bytes);
    ASSERT_NE(hz, nullptr);
    EXPECT_EQ(item(hz, 0).attributes, 040755u);
    EXPECT_EQ(item(hz, 1).attributes, 0x4000u);
    // 0x80 is octal 0200, the owner's write permission. The DOS read-only bit removes it, so 0644
    // becomes 0444.
    EXPECT_EQ(item(hz, 2).attributes, 0100644u & ~0x80u);
    EXPECT_EQ(UnzipItem(hz, 0, "u/"), ZR_OK);
    EXPECT_EQ(UnzipItem(hz, 1, "dos"), ZR_OK);
    EXPECT_EQ(UnzipItem(hz, 3, "plain/"), ZR_NOFILE);
    CloseZipU(hz);
    EXPECT_TRUE(fs::is_directory(out / "u"));
    EXPECT_TRUE(fs::is_directory(out / "dos"));
}

TEST_F(TUnzipTest, TimesComeFromTheExtendedTimestampOrTheDosFields)
{
    const char* oldTz = std::getenv("TZ");
    // Copied because the pointer from getenv may become invalid once the variable is set.
    const std::string savedTz = oldTz != nullptr ? oldTz : "";
    // DOS times are local times without a zone, so the expected seconds hold only with a fixed
    // zone. tzset makes the C library take up the change.
    CEnvironment::set("TZ", std::string("UTC"));
    tzset();

    const auto le32 = [](std::uint32_t v) {
        // Lowest byte first: 1600000000 is 0x5F5E1000 and becomes 00 10 5E 5F. The braces build
        // the string from single characters, so zero bytes are kept.
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    Entry dosOnly{"dos.txt", "d"};
    Entry allThree{"ut.txt", "u"};
    // The block length 13 is one flag byte plus three times of four bytes, and flags 7 announce
    // all three. The explicit length 5 is needed because the literal contains a zero byte.
    allThree.localExtra = std::string("UT\x0d\x00\x07", 5) + le32(1600000000) + le32(1600000100) + le32(1600000200);
    Entry modifyOnly{"m.txt", "m"};
    // Another block first, then a timestamp block holding only the modification time.
    modifyOnly.localExtra = std::string("ux\x02\x00\x01\x02", 6) + std::string("UT\x05\x00\x01", 5) + le32(1500000000);
    Entry cutBlock{"c.txt", "c"};
    // The block claims 13 bytes but only 7 follow: the flags, a whole modification time and two
    // bytes of the access time. The complete value is used, the partial one is not.
    cutBlock.localExtra = std::string("UT\x0d\x00\x03", 5) + le32(1400000000) + std::string("\x01\x02", 2);

    Entry overlongBlock{"o.txt", "o"};  // a block claiming more bytes than the field has
    // 0x40 claims 64 bytes where 4 follow, so the walk over the blocks has to stop and the DOS
    // time remains.
    overlongBlock.localExtra = std::string("ux\x40\x00\x01\x02\x03\x04", 8);

    HZIP hz = open(buildZip({dosOnly, allThree, modifyOnly, cutBlock, overlongBlock}).bytes);
    ASSERT_NE(hz, nullptr);
    const std::int64_t dos = 1739547656;  // 2025-02-14 15:40:56
    const ZIPENTRY a = item(hz, 0);
    EXPECT_EQ(a.modifyTime, dos);
    EXPECT_EQ(a.accessTime, dos);
    EXPECT_EQ(a.changeTime, dos);
    const ZIPENTRY b = item(hz, 1);
    EXPECT_EQ(b.modifyTime, 1600000000);
    EXPECT_EQ(b.accessTime, 1600000100);
    EXPECT_EQ(b.changeTime, 1600000200);
    const ZIPENTRY c = item(hz, 2);
    EXPECT_EQ(c.modifyTime, 1500000000);
    EXPECT_EQ(c.accessTime, dos);
    const ZIPENTRY d = item(hz, 3);
    EXPECT_EQ(d.modifyTime, 1400000000);
    EXPECT_EQ(d.accessTime, dos);  // flagged, but the block ends before it
    EXPECT_EQ(item(hz, 4).modifyTime, dos);
    EXPECT_EQ(UnzipItem(hz, 1, "ut.txt"), ZR_OK);
    CloseZipU(hz);
    EXPECT_EQ(modifyTimeOf(out / "ut.txt"), 1600000000);

    if (oldTz != nullptr) {
        // An unset variable and an empty one are different states, so the old one is restored
        // exactly.
        CEnvironment::set("TZ", savedTz);
    } else {
        CEnvironment::set("TZ", std::nullopt);
    }
    tzset();
}

TEST_F(TUnzipTest, OverlongNamesAreRefused)
{
    // The first name is too long even to list. The second can be listed, which also shows that a
    // bad entry does not block the one after it.
    HZIP hz = open(buildZip({{std::string(1024, 'n'), "x"}, {std::string(1000, 'm'), "y"}}).bytes);
    ASSERT_NE(hz, nullptr);
    ZIPENTRY ze{};
    EXPECT_EQ(GetZipItem(hz, 0, &ze), ZR_CORRUPT);
    EXPECT_EQ(GetZipItem(hz, 1, &ze), ZR_OK);
    // The base folder plus the name would not fit.
    EXPECT_EQ(UnzipItem(hz, 1, ze.name), ZR_NOFILE);
    CloseZipU(hz);
}

TEST_F(TUnzipTest, EntriesCanBeReadInAnyOrder)
{
    std::vector<Entry> entries;
    for (int i = 0; i < 5; ++i) {
        entries.push_back({"f" + std::to_string(i), std::string(static_cast<std::size_t>(i + 1), 'a' + i), 8});
    }
    HZIP hz = open(buildZip(entries).bytes);
    ASSERT_NE(hz, nullptr);
    // Jumps backwards and forwards, then repeats 2, so extraction must not depend on the previous
    // position and must cope with a file that already exists.
    for (const int i : {4, 1, 3, 0, 2, 2}) {
        EXPECT_EQ(std::string(item(hz, i).name), "f" + std::to_string(i));
        EXPECT_EQ(UnzipItem(hz, i, "f" + std::to_string(i)), ZR_OK);
    }
    CloseZipU(hz);
    EXPECT_EQ(readFile(out / "f3"), "dddd");
}

TEST_F(TUnzipTest, PasswordProtectedEntriesNeedTheirPassword)
{
    const fs::path source = tmp / "secret.txt";
    writeFile(source, std::string(4000, 's') + "tail");
    HZIP writer = CreateZip(archive.string(), "pw");
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(ZipAdd(writer, L"deflated.txt", source.wstring(), 8), ZR_OK);
    EXPECT_EQ(ZipAdd(writer, L"stored.txt", source.wstring(), 0), ZR_OK);
    // Closing writes the central directory, so the archive cannot be opened before this succeeds.
    ASSERT_EQ(CloseZipZ(writer), ZR_OK);

    // The cast gives the list one element type; a bare nullptr would not match the two strings.
    for (const char* password : {"pw", "wrong", static_cast<const char*>(nullptr)}) {
        HZIP hz = OpenZip(archive.string(), password);
        // A wrong or absent password does not stop opening or listing. It matters only when an
        // entry is extracted.
        ASSERT_NE(hz, nullptr);
        fs::remove_all(out);
        fs::create_directories(out);
        SetUnzipBaseDir(hz, out.string());
        // The null test must come first, as a std::string cannot be built from a null pointer.
        const bool right = password != nullptr && std::string(password) == "pw";
        for (int i = 0; i < 2; ++i) {
            const ZIPENTRY ze = item(hz, i);
            const ZRESULT result = UnzipItem(hz, i, ze.name);
            if (right) {
                EXPECT_EQ(result, ZR_OK);
                EXPECT_EQ(readFile(out / ze.name), readFile(source));
            } else {
                // The format checks a password against one byte only, so about one wrong password
                // in 256 passes that check and is caught on the data instead.
                EXPECT_TRUE(result == ZR_PASSWORD || result == ZR_FLATE || result == ZR_CORRUPT)
                    << (password ? password : "none") << ": " << result;
            }
        }
        CloseZipU(hz);
    }
    const std::string unzip = findTool("unzip");
    if (!unzip.empty()) {
        EXPECT_EQ(runTool({unzip, "-t", "-P", "pw", archive.string()}), 0);
    }
}

}  // namespace
