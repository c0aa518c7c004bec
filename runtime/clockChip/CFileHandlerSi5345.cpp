// The register-file parsers of CFileHandler: the Si5345 clock chips of the
// cards are loaded from exports of the chip maker's configuration tool.
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace {

// The marker stops at the opening bracket, so the text giving the array size can be anything. What
// follows the bracket on that line becomes the first line of the body.
constexpr const char* kHeaderMarker = "si5345_revd_register_t const si5345_revd_registers[";
constexpr const char* kTextHeader = "Address,Data";

bool startsWith(const std::string& text, const char* prefix)
{
    // A search limited to position 0 tests just the start of the text and never scans the rest.
    return text.rfind(prefix, 0) == 0;
}

// Common start of both parsers; 0 when `in` is open for reading.
int openRegisterFile(const std::string& filePath, std::ifstream& in)
{
    // With an error code passed in, the file system queries do not throw; a path that cannot be
    // queried ends as status 1.
    std::error_code ec;
    if (!std::filesystem::exists(filePath, ec)) {
        spdlog::error("error : file {} does not exist", filePath);
        return 1;
    }
    // Opening a directory as a stream can succeed on Linux, so a directory is never opened here
    // and ends as status 3 below.
    if (!std::filesystem::is_directory(filePath, ec)) {
        in.open(filePath, std::ios::in | std::ios::binary);
    }
    if (!in.is_open()) {
        spdlog::error("error : failed to open file {}", filePath);
        return 3;
    }
    return 0;
}

// One "{ address, value }" entry of the header export, braces already cut away.
// Every second valid piece closes a pair whose value is the last hexadecimal
// number seen.
void appendEntryValues(std::string inner, std::vector<std::uint8_t>& out)
{
    // With the blanks gone, each piece starts directly with its "0x", which the prefix test below
    // relies on.
    std::erase_if(inner, [](char c) { return c == ' ' || c == '\t'; });
    std::uint64_t current = 0;
    int counted = 0;
    std::stringstream pieces(inner);
    std::string piece;
    while (std::getline(pieces, piece, ',')) {
        if (piece.empty()) {
            continue;
        }
        if (startsWith(piece, "0x")) {
            try {
                current = std::stoull(piece, nullptr, 16);
            } catch (const std::exception& e) {
                spdlog::error("qmd_lcd error : value {} is not valid. Error: {}", piece, e.what());
                continue;
            }
        }
        // For "0x0B24,0xC0" the first piece sets current to 0x0B24 and the count to 1; the second
        // sets current to 0xC0 and the count to 2, so 0xC0 is stored and the address is dropped.
        if (++counted == 2) {
            out.push_back(static_cast<std::uint8_t>(current & 0xFF));
            counted = 0;
        }
    }
}

}  // namespace

// Appends the data bytes in file order without clearing out first. Every error return comes before
// the first append, so a nonzero status leaves out as it was.
int CFileHandler::parseSI5345File_H(const std::string& filePath, std::vector<std::uint8_t>& out)
{
    std::ifstream in;
    if (const int status = openRegisterFile(filePath, in); status != 0) {
        return status;
    }
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();

    const std::size_t marker = text.find(kHeaderMarker);
    if (marker == std::string::npos) {
        spdlog::error("error : si5345_revd_registers  404 not found ");
        return 2;
    }
    const std::size_t bodyStart = marker + std::char_traits<char>::length(kHeaderMarker);
    // Entries close with "}," and so do not match; the first "};" after the marker ends the array.
    const std::size_t bodyEnd = text.find("};", bodyStart);
    if (bodyEnd == std::string::npos) {
        spdlog::error("error : end marker '}};' not found ");
        return 2;
    }

    std::vector<std::string> lines;
    {
        std::stringstream body(text.substr(bodyStart, bodyEnd - bodyStart));
        std::string line;
        while (std::getline(body, line)) {
            lines.push_back(line);
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string entry = trim(lines[i]);
        if (entry.empty() || startsWith(entry, "/*")) {
            continue;
        }
        // When the array's own '{' stands alone on a line, it is joined with the entry after it.
        // "{" and "{ 0x0B24, 0xC0 }," leave the pieces "{0x0B24" and "0xC0"; the first is counted
        // without being converted, and 0xC0 is still stored.
        if (entry.find('{') != std::string::npos) {
            // An entry may run over several lines: join them up to its closing brace.
            bool closed = entry.find('}') != std::string::npos;
            while (!closed && i + 1 < lines.size()) {
                // Moving the outer index along keeps the joined lines from being read again as
                // entries of their own.
                ++i;
                entry += lines[i];
                closed = lines[i].find('}') != std::string::npos;
            }
        }
        const std::size_t open = entry.find('{');
        const std::size_t close = entry.find('}');
        // An entry that the body ends before closing is dropped.
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        // A '}' before the first '{' leaves nothing between them.
        appendEntryValues(close > open ? entry.substr(open + 1, close - open - 1) : std::string(), out);
    }
    return 0;
}

// Uses the same status values as the header parser. Nothing is stored before the header line has
// been seen, so status 2 leaves out unchanged.
int CFileHandler::parseSI5345File_TXT(const std::string& filePath, std::vector<std::uint8_t>& out)
{
    std::ifstream in;
    if (const int status = openRegisterFile(filePath, in); status != 0) {
        return status;
    }
    bool headerSeen = false;
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (!headerSeen) {
            // The whole line must equal the header; lines ahead of it are passed over without a
            // message.
            headerSeen = line == kTextHeader;
            continue;
        }
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos) {
            spdlog::error("error : invalid line format: {}", line);
            continue;
        }
        // For "0x0B24,0xC0" this gives "0xC0"; the address in front of the comma is not used.
        const std::string value = trim(line.substr(comma + 1));
        if (!startsWith(value, "0x")) {
            continue;
        }
        try {
            out.push_back(static_cast<std::uint8_t>(std::stoull(value, nullptr, 16) & 0xFF));
        } catch (const std::exception& e) {
            spdlog::error("qmd_lcd error : invalid data value '{}' in line '{}'. Error: {}", value, line, e.what());
        }
    }
    if (!headerSeen) {
        spdlog::error("error : header 'Address,Data' not found");
        return 2;
    }
    return 0;
}
