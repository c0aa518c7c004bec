/*
 * Writes small register exports into a temporary folder and checks what the two CFileHandler
 * parsers make of them: the bytes appended to out, the returned code and the error lines logged.
 * In these cases 0 means the file was parsed, even when single entries were dropped, 1 that it
 * does not exist, 2 that a marker or header is missing, and 3 that the path, here a folder, could
 * not be read.
 */
#include "runtime/utils/CFileHandler.h"

#include "support/LogTap.h"
#include "support/TempRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <fstream>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Error lines written on the default logger while it lives.
class ErrorLog {
public:
    // Keeps only the lines of level err, in the order captured, so lines of other levels do not
    // disturb an exact comparison.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        for (LogTap::Line& line : m_capture.lines()) {
            if (line.level == spdlog::level::err) {
                result.push_back(std::move(line.text));
            }
        }
        return result;
    }

private:
    // Lasts as long as this object, so a test declares its ErrorLog before the parser calls it
    // wants to observe.
    LogTap::Capture m_capture;
};

class Si5345ParserTest : public ::testing::Test {
protected:
    // Binary mode keeps each \r\n as written. The temporary stream closes at the end of its
    // statement, so the content is complete before the path is returned.
    std::string file(const std::string& name, const std::string& content)
    {
        const std::string p = (tmp / name).string();
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    TempRoot tmp;
    std::vector<std::uint8_t> out;
};

// Surrounds its three entries with things to pass over: comments, a blank line, one \r\n ending,
// and a braced pair behind the closing }; that would add 0x02 if the parser read on past the end
// marker.
const char* const kHeaderExport =
    "/*\n"
    " * Si5345 Rev D Configuration Register Export Header File\n"
    " */\n"
    "#ifndef SI5345_REVD_REG_CONFIG_HEADER\n"
    "#define SI5345_REVD_REG_CONFIG_NUM_REGS 3\n"
    "typedef struct { unsigned int address; unsigned char value; } si5345_revd_register_t;\n"
    "si5345_revd_register_t const si5345_revd_registers[SI5345_REVD_REG_CONFIG_NUM_REGS] =\n"
    "{\n"
    "\n"
    "\t/* Start configuration preamble */\n"
    "\t{ 0x0B24, 0xC0 },\n"
    "\t{ 0x0B25, 0x00 },\r\n"
    "\t/* End configuration preamble */\n"
    "\t{ 0x0540, 0x01 },\n"
    "};\n"
    "\n"
    "static const int after = { 0x1, 0x2 };\n"
    "#endif\n";

// The addresses are dropped and do not sort the result: 0x0540 is the lowest of the three, yet its
// 0x01 comes last.
TEST_F(Si5345ParserTest, HeaderExportGivesTheValuesInFileOrder)
{
    const std::string path = file("regs.h", kHeaderExport);
    EXPECT_EQ(CFileHandler::parseSI5345File_H(path, out), 0);
    EXPECT_THAT(out, ElementsAre(0xC0, 0x00, 0x01));
    // A second call appends to what is there.
    EXPECT_EQ(CFileHandler::parseSI5345File_H(path, out), 0);
    EXPECT_THAT(out, ElementsAre(0xC0, 0x00, 0x01, 0xC0, 0x00, 0x01));
}

TEST_F(Si5345ParserTest, HeaderEntriesAreReadPairByPair)
{
    // The array's own "{" joins the first entry; the cases follow it.
    const std::string prefix = "si5345_revd_register_t const si5345_revd_registers[N] =\n{\n{ 0x0001, 0xAA },\n";
    struct Case {
        const char* body;
        std::vector<std::uint8_t> expected;
    };
    // Values are cut to their low 8 bits: 0x1234 gives 0x34, and where C0 lacks its 0x the address
    // 0x0B24 is stored in its place, as 0x24.
    const std::vector<Case> cases = {
        {"{ 0x0B24, C0 },\n", {0x24}},                        // the address stays the current value
        {"{ 0x0B24, 0xC0, 0x0B25, 0x01 },\n", {0xC0, 0x01}},  // two pairs in one entry
        {"{ 0x0B24,\n   0x7F },\n", {0x7F}},                  // an entry over two lines
        {"{\t0x0B24 ,\t0x1234 }\n", {0x34}},                  // low 8 bits only
        {"{ 0x0B24 }\n", {}},                                 // half a pair
        {"{ 0x0B24, 0x11\n", {}},                             // never closed before the end marker
        {"0x0B24, 0x11\n", {}},                               // no braces
        {"{ , 0x0B24, , 0x22 }\n", {0x22}},                   // empty pieces do not count
    };
    for (const Case& c : cases) {
        // The parser appends and out is shared by the cases, so without this the bytes of earlier
        // cases would be compared too.
        out.clear();
        const std::string path = file("case.h", prefix + c.body + "};\n");
        EXPECT_EQ(CFileHandler::parseSI5345File_H(path, out), 0) << c.body;
        // The 0xAA from the prefix leads each result, which shows that a malformed entry after it
        // does not lose what was read before.
        std::vector<std::uint8_t> expected{0xAA};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(out, expected) << c.body;
    }
}

// The first value does not fit in 64 bits, so std::stoull throws; the word stoull that ends the
// log line is the exception's own text in libstdc++. The entry is dropped, the next one is still
// read and the result stays 0.
TEST_F(Si5345ParserTest, HeaderValueThatDoesNotConvertIsLoggedAndNotCounted)
{
    ErrorLog log;
    const std::string path = file("bad.h",
                                  "si5345_revd_register_t const si5345_revd_registers[N] = {\n"
                                  "{ 0x0B24, 0x1FFFFFFFFFFFFFFFFF },\n"
                                  "{ 0x0B25, 0x05 },\n"
                                  "};\n");
    EXPECT_EQ(CFileHandler::parseSI5345File_H(path, out), 0);
    EXPECT_THAT(out, ElementsAre(0x05));
    EXPECT_THAT(log.lines(), ElementsAre("qmd_lcd error : value 0x1FFFFFFFFFFFFFFFFF is not valid. Error: stoull"));
}

// A missing start marker and a missing }; both give 2. The second file holds a complete entry
// before it breaks off, yet no byte of it reaches out.
TEST_F(Si5345ParserTest, HeaderWithoutItsMarkersIsRefused)
{
    ErrorLog log;
    EXPECT_EQ(CFileHandler::parseSI5345File_H(file("none.h", "{ 0x0B24, 0xC0 },\n};\n"), out), 2);
    EXPECT_EQ(
        CFileHandler::parseSI5345File_H(
            file("open.h", "si5345_revd_register_t const si5345_revd_registers[N] = {\n{ 0x0B24, 0xC0 },\n"), out),
        2);
    EXPECT_THAT(out, IsEmpty());
    EXPECT_THAT(log.lines(),
                ElementsAre("error : si5345_revd_registers  404 not found ", "error : end marker '}};' not found "));
}

TEST_F(Si5345ParserTest, TextExportGivesTheValuesAfterItsHeader)
{
    ErrorLog log;
    const std::string path = file("regs.txt",
                                  "# Si5345 register export\r\n"
                                  "0x0001,0x99\r\n"
                                  "\r\n"
                                  "Address,Data\r\n"
                                  "0x0B24,0xC0\r\n"
                                  "# a comment\n"
                                  "0x0B25,0x00\n"
                                  "0x0B26,C0\n"
                                  "0x0B27 ,  0x15A  \n"
                                  "0x0B26\n"
                                  "0x0B28,0x1FFFFFFFFFFFFFFFFF\n"
                                  "  \t\n");
    EXPECT_EQ(CFileHandler::parseSI5345File_TXT(path, out), 0);
    EXPECT_THAT(out, ElementsAre(0xC0, 0x00, 0x5A));
    // C0 without its 0x is passed over in silence, while a line without a comma and a number too
    // large are logged. None of the three stops the reading.
    EXPECT_THAT(log.lines(), ElementsAre("error : invalid line format: 0x0B26",
                                         "qmd_lcd error : invalid data value '0x1FFFFFFFFFFFFFFFFF' in line "
                                         "'0x0B28,0x1FFFFFFFFFFFFFFFFF'. Error: stoull"));
}

// Both lines would count as data behind a header; without one, neither is taken.
TEST_F(Si5345ParserTest, TextExportWithoutHeaderIsRefused)
{
    ErrorLog log;
    EXPECT_EQ(CFileHandler::parseSI5345File_TXT(file("nohead.txt", "0x0B24,0xC0\n0x0B25,0x00\n"), out), 2);
    EXPECT_THAT(out, IsEmpty());
    EXPECT_THAT(log.lines(), ElementsAre("error : header 'Address,Data' not found"));
}

TEST_F(Si5345ParserTest, MissingAndUnreadableFiles)
{
    ErrorLog log;
    const std::string missing = (tmp / "missing.txt").string();
    EXPECT_EQ(CFileHandler::parseSI5345File_TXT(missing, out), 1);
    EXPECT_EQ(CFileHandler::parseSI5345File_H(missing, out), 1);
    // A folder exists but cannot be read as a file, which separates code 3 from the code 1 of a
    // missing path.
    EXPECT_EQ(CFileHandler::parseSI5345File_TXT(tmp.path().string(), out), 3);
    EXPECT_EQ(CFileHandler::parseSI5345File_H(tmp.path().string(), out), 3);
    EXPECT_THAT(out, IsEmpty());
    const std::vector<std::string> lines = log.lines();
    // Stops the test before the indexing below could run past the end. The lines follow the calls,
    // so index 2 belongs to the text parser given the folder.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "error : file " + missing + " does not exist");
    EXPECT_EQ(lines[2], "error : failed to open file " + tmp.path().string());
}

}  // namespace
