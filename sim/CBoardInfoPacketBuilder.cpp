/*
 * Serializes board-information records into little-endian frames and answers with an empty result
 * whatever would not fit. burst drives the work: for each SRecord it has record produce the bytes
 * and packet put the header in front. Both start from a zero-filled buffer of fixed size, write
 * the fields at their named offsets and append the variable part last, so bytes without a field
 * stay zero.
 */
#include "sim/CBoardInfoPacketBuilder.h"

#include <algorithm>

using Bytes = CBoardInfoPacketBuilder::Bytes;

// A value that does not fit entirely is dropped silently: the buffer never grows and no half value
// is left behind.
void CBoardInfoPacketBuilder::putU16(Bytes& bytes, std::size_t offset, uint16_t value)
{
    if (offset + 2 > bytes.size()) {
        return;
    }
    bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t CBoardInfoPacketBuilder::getU16(const Bytes& bytes, std::size_t offset)
{
    if (offset + 2 > bytes.size()) {
        return 0;
    }
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

Bytes CBoardInfoPacketBuilder::record(const SRecord& r)
{
    const std::size_t length = kRecordCommonSize + r.extension.size();
    // This bound also keeps both 16-bit length fields from being cut: at most 3456 - 24 - 32 =
    // 3400 extension bytes pass.
    if (kPacketHeaderSize + length > kMaxFrame) {
        return {};
    }
    Bytes bytes(kRecordCommonSize, 0);
    putU16(bytes, kRecordLength, static_cast<uint16_t>(length));
    putU16(bytes, kRecordSlot, r.slot);
    bytes[kRecordInPlace] = r.inPlace ? 0x01 : 0x00;
    bytes[kRecordChipType] = r.chipType;
    bytes[kRecordBoardType] = r.boardType;
    bytes[kRecordChipIdx] = r.chipIdx;
    bytes[kRecordMinorVersion] = r.minorVersion;
    bytes[kRecordMajorVersion] = r.majorVersion;
    putU16(bytes, kRecordProgramLengthHigh, r.programLengthHigh);
    bytes[kRecordProgramLengthLow] = r.programLengthLow;
    putU16(bytes, kRecordVersionWord, r.versionWord);
    bytes[kRecordUpgradeStatus] = r.upgradeStatus;
    putU16(bytes, kRecordTemperature, r.temperature);
    bytes[kRecordPcbVersion] = r.pcbVersion;
    bytes[kRecordCapabilities] = r.capabilities;
    putU16(bytes, kRecordExtensionLength, static_cast<uint16_t>(r.extension.size()));
    bytes.insert(bytes.end(), r.extension.begin(), r.extension.end());
    return bytes;
}

Bytes CBoardInfoPacketBuilder::packet(const std::vector<Bytes>& records, uint8_t count, uint8_t index,
                                      const SSender& sender)
{
    std::size_t recordsLength = 0;
    for (const Bytes& r : records) {
        recordsLength += r.size();
    }
    if (kPacketHeaderSize + recordsLength > kMaxFrame) {
        return {};
    }
    Bytes bytes(kPacketHeaderSize, 0);
    bytes[0] = 1;  // start byte
    putU16(bytes, kOffsetSlot, sender.slot);
    bytes[kOffsetBoardType] = sender.boardType;
    bytes[kOffsetChipIdx] = sender.chipIdx;
    // The body length counts what follows the 16-byte frame header: one record without extension
    // gives 24 - 16 + 32 = 40.
    putU16(bytes, kOffsetBodyLength, static_cast<uint16_t>(kPacketHeaderSize - kFrameHeaderSize + recordsLength));
    bytes[kOffsetCommand] = kCommand;
    bytes[kOffsetCount] = count;
    bytes[kOffsetIndex] = index;
    putU16(bytes, kOffsetRecordsLength, static_cast<uint16_t>(recordsLength));
    for (const Bytes& r : records) {
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    return bytes;
}

std::vector<Bytes> CBoardInfoPacketBuilder::burst(const std::vector<SRecord>& records, const SSender& sender)
{
    if (records.empty() || records.size() > kMaxPackets) {
        return {};
    }
    std::vector<Bytes> packets;
    packets.reserve(records.size());
    const auto count = static_cast<uint8_t>(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        Bytes r = record(records[i]);
        // A built record has at least 32 bytes, so empty can only mean refused. The packets made
        // so far are discarded, so a caller never gets a partial burst.
        if (r.empty()) {
            return {};
        }
        packets.push_back(packet({r}, count, static_cast<uint8_t>(i), sender));
    }
    return packets;
}
