#pragma once

#include <cstdint>
#include <memory>

class TUnzip;
class TZip;

// Result of every archive-handle function; 0 is success.
using ZRESULT = std::uint32_t;

constexpr ZRESULT ZR_OK = 0x00000000;
constexpr ZRESULT ZR_NOFILE = 0x00000200;   // archive or target cannot be opened/created, no end record
constexpr ZRESULT ZR_WRITE = 0x00000400;    // fewer bytes written than asked
constexpr ZRESULT ZR_CORRUPT = 0x00000700;  // entry headers disagree, or the data fails its CRC/size
constexpr ZRESULT ZR_READ = 0x00000800;     // a part of the archive or the source cannot be read
constexpr ZRESULT ZR_PASSWORD = 0x00001000;
constexpr ZRESULT ZR_ARGS = 0x00010000;
constexpr ZRESULT ZR_ZMODE = 0x00080000;  // a reading function got a writing handle, or the reverse
constexpr ZRESULT ZR_FLATE = 0x05000000;

// One open archive. Kind 1 reads (engine TUnzip), kind 2 writes (engine TZip).
// Made by OpenZip/CreateZip and freed by CloseZipU/CloseZipZ.
struct HZIP__ {
    static constexpr int kUnzip = 1;
    static constexpr int kZip = 2;

    HZIP__();
    ~HZIP__();
    HZIP__(const HZIP__&) = delete;
    HZIP__& operator=(const HZIP__&) = delete;

    int flag = 0;
    std::unique_ptr<TUnzip> unz;
    std::unique_ptr<TZip> zip;
};
using HZIP = HZIP__*;

// One archive entry as GetZipItem describes it.
struct ZIPENTRY {
    std::int32_t index;
    char name[1024];           // NUL-terminated, already stripped of leading '/', drive letters and "/../" prefixes
    std::uint64_t attributes;  // Unix mode bits; (attributes & 0xF000) == 0x4000 for a folder
    std::int64_t accessTime;   // seconds since 1970
    std::int64_t changeTime;
    std::int64_t modifyTime;
    std::int64_t compressedSize;
    std::int64_t uncompressedSize;
};
