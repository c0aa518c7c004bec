#pragma once

#include "core/interface/ESubBoardID.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Chip-type byte of a firmware data block; CFwFileUnpack::chipTypeParse says which chip it is for.
using EFirmwareBlockChipType = uint8_t;

// The fixed header in front of every firmware data block of an upgrade package, decoded from its
// 572 little-endian bytes. Only the fields the device reads are kept.
struct FirmwareDataHeader {
    static constexpr std::size_t kSize = 572;

    uint16_t versionMajor = 0;
    uint16_t versionMinor = 0;
    // The PCB hardware version the program is built for.
    uint8_t PCBHVersion = 0;
    uint8_t type = 0;
    // Bytes of program data that follow the header.
    uint32_t dataLen = 0;
    ESubBoardID boardType = Board_Invalid;
    uint8_t boardIndex = 0;
    EFirmwareBlockChipType chipType = 0;
    // The same-type index of the chip the block is for.
    uint8_t chipIndex = 0;
    uint16_t svn = 0;

    // Nothing when fewer than kSize bytes are given: a cut header is never taken for a block.
    static std::optional<FirmwareDataHeader> fromBytes(const uint8_t* bytes, std::size_t size);
    // Logs the fields a reader of the logs needs to tell blocks apart.
    void info() const;
};

// One firmware data block of a package as the cards and the upgrade events see it. The package
// reader owns the blocks; cards, chips and events only point at them.
struct tagSFirmwarePack {
    FirmwareDataHeader header;
    // Where the block's data lies in the package file; 0 and empty until a card takes the block.
    uint32_t dataStartOffset = 0;
    uint32_t dataEndOffset = 0;
    std::string filePath;
    // The length a chip that took the block is upgraded with: the data length, with its low
    // 16 bits cleared when an FPGA took it.
    uint32_t upgradeLength = 0;

    // Copies the block's data out of the package file into `destination` (created or truncated);
    // false, with nothing written, when either file cannot be opened.
    bool SaveToFile(const std::string& destination) const;
};
