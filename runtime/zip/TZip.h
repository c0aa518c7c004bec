#pragma once

#include "runtime/zip/ZipHandle.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CZipCrypt;
struct z_stream_s;

// Writing engine behind a kind-2 handle: appends stored or deflated entries
// to a new archive file and writes the central directory when closed.
// Single-disk, 32-bit sizes and offsets, at most 65,535 entries.
class TZip {
public:
    explicit TZip(const char* password);
    ~TZip();
    TZip(const TZip&) = delete;
    TZip& operator=(const TZip&) = delete;

    ZRESULT Create(const std::string& archivePath);
    // `sourcePath` null adds a folder entry. Names are multibyte (UTF-8) text.
    ZRESULT Add(const std::string& entryName, const std::string* sourcePath, int level);
    ZRESULT Close();

private:
    struct SEntryRecord {
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint32_t dosDateTime = 0;
        std::uint32_t crc = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t uncompressedSize = 0;
        std::uint32_t externalAttributes = 0;
        std::uint32_t localHeaderOffset = 0;
        std::int64_t modifyTime = 0;
        std::int64_t accessTime = 0;
        std::int64_t changeTime = 0;
        std::string name;
    };
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    // Appends to the archive and counts the bytes; rawWrite does not count (header rewrites).
    bool write(const std::uint8_t* data, std::size_t size);
    bool rawWrite(const std::uint8_t* data, std::size_t size);
    // Entry data: encrypted when a password is set, counted in `compressed`.
    bool writeData(std::uint8_t* data, std::size_t size, std::uint64_t& compressed);
    std::vector<std::uint8_t> localHeader(const SEntryRecord& e) const;
    ZRESULT copyStored(std::FILE* source, std::uint32_t& crc, std::uint64_t& size, std::uint64_t& compressed);
    ZRESULT copyDeflated(std::FILE* source, std::uint32_t& crc, std::uint64_t& size, std::uint64_t& compressed);

    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::optional<std::string> m_password;
    std::uint64_t m_startOffset = 0;
    std::uint64_t m_written = 0;
    std::vector<SEntryRecord> m_entries;

    // Encryption state of the entry being written, when a password is set.
    std::unique_ptr<CZipCrypt> m_crypt;
    std::vector<std::uint8_t> m_buffer;
    std::vector<std::uint8_t> m_deflateOut;
    std::unique_ptr<struct z_stream_s> m_deflate;
    bool m_deflateReady = false;
};

// Handle functions of the writing side. Codes are those of ZipHandle.h.
HZIP CreateZip(const std::string& archivePath, const char* password);
ZRESULT ZipAdd(HZIP hz, const std::wstring& entryName, const std::wstring& sourcePath, int level);
ZRESULT ZipAddFolder(HZIP hz, const std::string& entryName);
ZRESULT CloseZipZ(HZIP hz);
// True for names whose suffix marks data that is already compressed.
bool HasZipSuffix(const std::string& name);
bool HasZipSuffix(const std::wstring& name);
