/*
 * Decodes the fixed header of a firmware block and copies the block's data out of the package
 * file. The header is read byte by byte at fixed offsets, so neither the alignment of the buffer
 * nor the byte order of the processor matters. Copying relies on the file path and the start and
 * end offsets having been set in the pack beforehand.
 */
#include "module/base/upgrade/tagSFirmwarePack.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {
// Offsets from the start of the header. The bytes between these fields are not decoded.
constexpr std::size_t kVersionMajor = 8;
constexpr std::size_t kVersionMinor = 10;
constexpr std::size_t kPcbVersion = 12;
constexpr std::size_t kType = 13;
constexpr std::size_t kDataLen = 156;
constexpr std::size_t kBoardType = 552;
constexpr std::size_t kBoardIndex = 553;
constexpr std::size_t kChipType = 554;
constexpr std::size_t kChipIndex = 555;
constexpr std::size_t kSvn = 556;

// Low byte first: 0x34 0x12 gives 0x1234. Neither helper checks bounds, so the caller must have
// checked the size.
uint16_t le16(const uint8_t* bytes, std::size_t at)
{
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t le32(const uint8_t* bytes, std::size_t at)
{
    // The upper half is widened before the shift; as a plain int, a value from 0x8000 up would be
    // shifted into the sign bit. The bytes 00 00 A0 00 give 0x00A00000, which is 10485760.
    return static_cast<uint32_t>(le16(bytes, at)) | (static_cast<uint32_t>(le16(bytes, at + 2)) << 16);
}
}  // namespace

std::optional<FirmwareDataHeader> FirmwareDataHeader::fromBytes(const uint8_t* bytes, std::size_t size)
{
    // Every offset read below lies inside the first kSize bytes.
    static_assert(kSvn + 2 <= kSize);
    // This one size check covers all the reads below, the last of which ends at byte 558.
    if (bytes == nullptr || size < kSize) {
        return std::nullopt;
    }
    FirmwareDataHeader header;
    header.versionMajor = le16(bytes, kVersionMajor);
    header.versionMinor = le16(bytes, kVersionMinor);
    header.PCBHVersion = bytes[kPcbVersion];
    header.type = bytes[kType];
    header.dataLen = le32(bytes, kDataLen);
    header.boardType = static_cast<ESubBoardID>(bytes[kBoardType]);
    header.boardIndex = bytes[kBoardIndex];
    header.chipType = bytes[kChipType];
    header.chipIndex = bytes[kChipIndex];
    header.svn = le16(bytes, kSvn);
    return header;
}

void FirmwareDataHeader::info() const
{
    spdlog::info("tarvik ------------------------");
    spdlog::info("tarvik Version: {}.{} svn: {} type: 0x{:02x}", versionMajor, versionMinor, svn, type);
    spdlog::info("tarvik boardType: {:02x} boardIndex: {}", static_cast<int>(boardType), boardIndex);
    spdlog::info("tarvik chipType: 0x{:02x} chipIndex: {}", chipType, chipIndex);
}

bool tagSFirmwarePack::SaveToFile(const std::string& destination) const
{
    // The source is opened first, so a package that cannot be opened leaves an existing
    // destination untouched.
    std::ifstream in(filePath, std::ios::binary);
    if (!in) {
        std::puts("Failed to open files.");
        return false;
    }
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::puts("Failed to open files.");
        return false;
    }
    // The package can be large: the block goes through one buffer of at most 10 MiB.
    constexpr std::size_t kChunk = 10485760;
    // An end at or before the start counts as an empty block; the plain unsigned difference would
    // wrap to a huge length.
    const std::size_t total = dataEndOffset > dataStartOffset ? dataEndOffset - dataStartOffset : 0;
    // A small block gets a buffer of just its own size. A block of 25 MiB passes through in steps
    // of 10, 10 and 5 MiB.
    std::vector<char> buffer(std::min(total, kChunk));
    in.seekg(dataStartOffset);
    std::size_t left = total;
    while (left > 0 && in) {
        const std::size_t step = std::min(left, buffer.size());
        in.read(buffer.data(), static_cast<std::streamsize>(step));
        const auto got = static_cast<std::size_t>(in.gcount());
        out.write(buffer.data(), static_cast<std::streamsize>(got));
        left -= got;
        if (got < step) {
            break;
        }
    }
    return true;
}
