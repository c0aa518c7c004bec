#pragma once

#include "runtime/zip/ZipHandle.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Reading engine behind a kind-1 handle: lists the entries of a zip archive
// from its central directory and extracts them below a base folder.
// Single-disk archives with 32-bit sizes; methods 0 (stored) and 8 (deflated).
// Every extracted entry is checked against its stored CRC-32 and size.
class TUnzip {
public:
    explicit TUnzip(const char* password);
    ~TUnzip();
    TUnzip(const TUnzip&) = delete;
    TUnzip& operator=(const TUnzip&) = delete;

    ZRESULT Open(const std::string& archivePath);
    ZRESULT SetUnzipBaseDir(const std::string& folder);
    ZRESULT Get(int index, ZIPENTRY* entry);
    ZRESULT Unzip(int index, const std::string& name);

    // Creates base + folder and every missing parent within folder (mode 0755);
    // failures are left to show up when a file is created there.
    static void EnsureDirectory(const std::string* base, const std::string& folder);
    // True when `name` stays below the base folder: not absolute, no drive
    // prefix and no ".." component with either kind of slash.
    static bool IsSafeEntryName(const std::string& name);

private:
    struct SCentralRecord {
        std::uint16_t versionMadeBy = 0;
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint32_t dosDateTime = 0;
        std::uint32_t crc = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t uncompressedSize = 0;
        std::uint16_t nameLength = 0;
        std::uint16_t extraLength = 0;
        std::uint16_t commentLength = 0;
        std::uint32_t externalAttributes = 0;
        std::uint32_t localHeaderOffset = 0;
        std::string name;
    };
    struct SEntry {
        ZIPENTRY entry{};
        SCentralRecord record;
        std::uint64_t dataOffset = 0;  // absolute file offset of the entry's data
    };
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    bool readAt(std::uint64_t offset, std::uint8_t* data, std::size_t size);
    ZRESULT findEndRecord(std::uint64_t fileSize, std::uint64_t& recordPos);
    bool readCentral(std::uint64_t offset, SCentralRecord& record);
    bool reach(int index);
    ZRESULT checkLocalHeader(const SCentralRecord& record, std::uint64_t& dataOffset, std::vector<std::uint8_t>& extra);
    ZRESULT fill(int index, SEntry& out);
    ZRESULT extractData(const SEntry& e, std::FILE* target);

    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::optional<std::string> m_password;
    std::string m_baseDir;

    std::uint16_t m_entryCount = 0;
    std::uint64_t m_centralStart = 0;  // absolute offset of the first central record
    std::uint64_t m_bytesBefore = 0;   // leading bytes before the archive proper

    // Walk position in the central directory.
    bool m_currentValid = false;
    int m_currentIndex = 0;
    std::uint64_t m_currentOffset = 0;
    SCentralRecord m_current;

    int m_cachedIndex = -1;
    SEntry m_cached;

    std::vector<std::uint8_t> m_inBuffer;
    std::vector<std::uint8_t> m_outBuffer;
};

// Handle functions of the reading side. Codes are those of ZipHandle.h.
HZIP OpenZip(const std::string& archivePath, const char* password);
ZRESULT SetUnzipBaseDir(HZIP hz, const std::string& folder);
ZRESULT GetZipItem(HZIP hz, int index, ZIPENTRY* entry);
ZRESULT UnzipItem(HZIP hz, int index, const std::string& name);
ZRESULT CloseZipU(HZIP hz);
bool IsZipHandleU(HZIP hz);
