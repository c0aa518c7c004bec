#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Helpers of the zip tests: archives assembled byte by byte (to reach cases no
// well-behaved writer makes), a reader of central directories, and a runner
// for the standard zip/unzip tools.
namespace ziptest {

struct Entry {
    Entry(std::string entryName, std::string content = {}, std::uint16_t entryMethod = 0)
        : name(std::move(entryName)), data(std::move(content)), method(entryMethod)
    {
    }
    std::string name;
    std::string data;  // uncompressed content
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint16_t versionMadeBy = 0x031E;  // Unix
    std::uint32_t externalAttributes = 0100644u << 16;
    std::uint32_t dosDateTime = (0x5A4Eu << 16) | 0x7D1Cu;
    std::string localExtra;
    std::optional<std::uint32_t> crc;       // stored CRC instead of the real one
    std::optional<std::string> compressed;  // stored data bytes instead of the real ones
    std::optional<std::uint32_t> uncompressedSize;
};

struct Built {
    std::string bytes;
    std::vector<std::size_t> localOffsets;  // of each entry's local header within bytes
};

// Single-disk archive; with bit 3 in an entry's flags its local header carries
// zero CRC and sizes and a data descriptor follows the data.
Built buildZip(const std::vector<Entry>& entries, const std::string& comment = {}, const std::string& prefix = {});
std::string rawDeflate(const std::string& data, int level = 6);
std::uint32_t crcOf(const std::string& data);

struct CentralEntry {
    std::uint16_t versionMadeBy = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t dosDateTime = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localOffset = 0;
    std::string name;
    std::string extra;
};
struct Central {
    std::uint16_t entriesHere = 0;
    std::uint16_t entriesTotal = 0;
    std::vector<CentralEntry> entries;
};
// Reads the end record from the last 22 bytes (no comment); empty on any inconsistency.
std::optional<Central> readCentral(const std::string& archive);

std::string readFile(const std::filesystem::path& p);
void writeFile(const std::filesystem::path& p, const std::string& data);
void setModifyTime(const std::filesystem::path& p, std::int64_t seconds);
std::int64_t modifyTimeOf(const std::filesystem::path& p);

// Path of the tool on PATH, or empty.
std::string findTool(const std::string& name);
// Runs argv[0] with the arguments, no shell, in `cwd` when given; stdout goes to
// `stdoutFile` when given, else nowhere. The exit status, or -1.
int runTool(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {},
            const std::filesystem::path& stdoutFile = {});

// Every regular file and folder below `root`: relative name -> content ("<dir>" for folders).
std::vector<std::pair<std::string, std::string>> snapshot(const std::filesystem::path& root);

}  // namespace ziptest
