#pragma once

// Board-information packets (FPGA command 0x0A) for the device-model tests,
// built by the one packet builder the simulator uses. A record can carry
// wrong length fields, to show how the device model takes damaged packets.

#include "core/interface/SFrameWrapper.h"
#include "sim/CBoardInfoPacketBuilder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace boardinfo {

using Builder = CBoardInfoPacketBuilder;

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

inline std::vector<uint8_t> recordBytes(const SRecord& r)
{
    Builder::SRecord built;
    built.slot = r.slot;
    built.inPlace = r.inPlace;
    built.boardType = r.boardType;
    built.chipIdx = r.chipIdx;
    built.majorVersion = r.majorVersion;
    built.minorVersion = r.minorVersion;
    built.upgradeStatus = r.upgradeStatus;
    built.temperature = r.temperatureWord;
    built.pcbVersion = r.pcbVersion;
    built.capabilities = r.capabilities;
    built.extension = r.extension;
    std::vector<uint8_t> bytes = Builder::record(built);
    if (r.lengthField) {
        Builder::putU16(bytes, Builder::kRecordLength, *r.lengthField);
    }
    if (r.extensionLengthField) {
        Builder::putU16(bytes, Builder::kRecordExtensionLength, *r.extensionLengthField);
    }
    return bytes;
}

// A packet of the given records; `recordsLength` replaces the true length field when set.
inline std::shared_ptr<SFrameWrapper> packetOf(const std::vector<SRecord>& records,
                                               std::optional<uint16_t> recordsLength = std::nullopt)
{
    std::vector<std::vector<uint8_t>> built;
    for (const SRecord& r : records) {
        built.push_back(recordBytes(r));
    }
    std::vector<uint8_t> bytes = Builder::packet(built, 1, 0);
    if (recordsLength) {
        Builder::putU16(bytes, Builder::kOffsetRecordsLength, *recordsLength);
    }
    auto packet = std::make_shared<SFrameWrapper>();
    packet->setData(bytes.data(), bytes.size());
    return packet;
}

inline std::shared_ptr<SFrameWrapper> packetOf(const SRecord& record)
{
    return packetOf(std::vector<SRecord>{record});
}

}  // namespace boardinfo
