#pragma once

// Board-information packets (FPGA command 0x0A) for the device-model tests:
// a 24-byte header whose bytes 22-23 hold the length of the records, then the
// records back to back.

#include "core/interface/SFrameWrapper.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace boardinfo {

// One chip record; a record longer than 32 bytes carries `extension`.
struct SRecord {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    bool inPlace = true;
    uint8_t chipIdx = 0;
    uint8_t majorVersion = 1;
    uint8_t minorVersion = 0;
    uint8_t upgradeStatus = 0;
    uint16_t temperatureWord = 0;
    uint8_t pcbVersion = 0;
    uint8_t capabilities = 0;
    std::vector<uint8_t> extension;
    // Written in place of the true lengths when set.
    std::optional<uint16_t> lengthField;
    std::optional<uint16_t> extensionLengthField;
};

inline void putLe16(std::vector<uint8_t>& bytes, std::size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline std::vector<uint8_t> recordBytes(const SRecord& r)
{
    std::vector<uint8_t> bytes(32 + r.extension.size(), 0);
    putLe16(bytes, 2, r.slot);
    bytes[4] = r.inPlace ? 1 : 0;
    bytes[8] = r.boardType;
    bytes[9] = r.chipIdx;
    bytes[10] = r.minorVersion;
    bytes[11] = r.majorVersion;
    bytes[17] = r.upgradeStatus;
    putLe16(bytes, 18, r.temperatureWord);
    bytes[20] = r.pcbVersion;
    bytes[29] = r.capabilities;
    for (std::size_t i = 0; i < r.extension.size(); ++i) {
        bytes[32 + i] = r.extension[i];
    }
    putLe16(bytes, 0, r.lengthField.value_or(static_cast<uint16_t>(bytes.size())));
    putLe16(bytes, 30, r.extensionLengthField.value_or(static_cast<uint16_t>(r.extension.size())));
    return bytes;
}

// A packet of the given records; `payloadLength` replaces the true length field when set.
inline std::shared_ptr<SFrameWrapper> packetOf(const std::vector<SRecord>& records,
                                               std::optional<uint16_t> payloadLength = std::nullopt)
{
    std::vector<uint8_t> bytes(24, 0);
    bytes[16] = 0x0A;
    for (const SRecord& r : records) {
        const std::vector<uint8_t> record = recordBytes(r);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    putLe16(bytes, 22, payloadLength.value_or(static_cast<uint16_t>(bytes.size() - 24)));
    auto packet = std::make_shared<SFrameWrapper>();
    packet->setData(bytes.data(), bytes.size());
    return packet;
}

inline std::shared_ptr<SFrameWrapper> packetOf(const SRecord& record)
{
    return packetOf(std::vector<SRecord>{record});
}

}  // namespace boardinfo
