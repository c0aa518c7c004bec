#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Builds the FPGAs' board-information answers (command 0x0A) byte for byte:
// the chassis simulator sends them, and the tests of the answer handler and
// of the device model feed them to the service.
//
// An answer is a burst of packets, one card record per packet. A packet is an
// FPGA frame (16-byte header naming the answering FPGA), then the body:
//   16 command 0x0A, 17 packet count, 18 packet index, 19-21 zero,
//   22-23 records length (u16), 24.. the records back to back.
// A record (little-endian) is 32 common bytes and its extension bytes:
//   0-1 record length, 2-3 slot, 4 bit 0 in place, 6 chip type, 8 board type,
//   9 chip index, 10 minor version, 11 major version, 12-13 program length
//   high part, 14 program length low byte, 15-16 version word, 17 upgrade
//   status, 18-19 temperature word, 20 PCB version, 29 capability bits,
//   30-31 extension length.
class CBoardInfoPacketBuilder {
public:
    using Bytes = std::vector<uint8_t>;

    static constexpr uint8_t kCommand = 0x0A;
    static constexpr std::size_t kFrameHeaderSize = 16;
    static constexpr std::size_t kPacketHeaderSize = 24;
    static constexpr std::size_t kRecordCommonSize = 32;
    // Frame byte offsets of the packet header.
    static constexpr std::size_t kOffsetSlot = 1;
    static constexpr std::size_t kOffsetBoardType = 6;
    static constexpr std::size_t kOffsetChipIdx = 7;
    static constexpr std::size_t kOffsetBodyLength = 14;
    static constexpr std::size_t kOffsetCommand = 16;
    static constexpr std::size_t kOffsetCount = 17;
    static constexpr std::size_t kOffsetIndex = 18;
    static constexpr std::size_t kOffsetRecordsLength = 22;
    // Record byte offsets.
    static constexpr std::size_t kRecordLength = 0;
    static constexpr std::size_t kRecordSlot = 2;
    static constexpr std::size_t kRecordInPlace = 4;
    static constexpr std::size_t kRecordChipType = 6;
    static constexpr std::size_t kRecordBoardType = 8;
    static constexpr std::size_t kRecordChipIdx = 9;
    static constexpr std::size_t kRecordMinorVersion = 10;
    static constexpr std::size_t kRecordMajorVersion = 11;
    static constexpr std::size_t kRecordProgramLengthHigh = 12;
    static constexpr std::size_t kRecordProgramLengthLow = 14;
    static constexpr std::size_t kRecordVersionWord = 15;
    static constexpr std::size_t kRecordUpgradeStatus = 17;
    static constexpr std::size_t kRecordTemperature = 18;
    static constexpr std::size_t kRecordPcbVersion = 20;
    static constexpr std::size_t kRecordCapabilities = 29;
    static constexpr std::size_t kRecordExtensionLength = 30;

    // The largest FPGA frame; a packet never exceeds it.
    static constexpr std::size_t kMaxFrame = 3456;
    // The packet count is one byte.
    static constexpr std::size_t kMaxPackets = 255;

    // One chip of one card, as its FPGA reports it.
    struct SRecord {
        uint16_t slot = 0;
        bool inPlace = true;
        uint8_t boardType = 0;  // 0: no card in the slot
        uint8_t chipIdx = 0;
        uint8_t chipType = 0;
        uint8_t minorVersion = 0;
        uint8_t majorVersion = 0;
        uint16_t programLengthHigh = 0;
        uint8_t programLengthLow = 0;
        uint16_t versionWord = 0;
        uint8_t upgradeStatus = 0;
        // bit 15 valid, bits 13-14 sensor format, bit 12 sign, bits 0-11 value
        uint16_t temperature = 0;
        uint8_t pcbVersion = 0;  // counted from 0
        uint8_t capabilities = 0;
        Bytes extension;  // card-specific bytes behind the common part
    };

    // Which FPGA answers: header bytes 1-2, 6 and 7 of every packet.
    struct SSender {
        uint16_t slot = 0x00F1;
        uint8_t boardType = 0xF1;
        uint8_t chipIdx = 0;
    };

    // The record's bytes: 32 + extension size, with its length and extension
    // length fields filled in. Empty when it would not fit in one packet.
    static Bytes record(const SRecord& record);

    // One packet holding `records` (record bytes as given, so that tests can
    // hand in damaged ones), with the records length and the body length set
    // from them. Empty when the packet would exceed kMaxFrame.
    static Bytes packet(const std::vector<Bytes>& records, uint8_t count, uint8_t index, const SSender& sender);
    static Bytes packet(const std::vector<Bytes>& records, uint8_t count, uint8_t index)
    {
        return packet(records, count, index, SSender());
    }

    // A whole answer: one packet per record, count = records.size(), indexes
    // 0, 1, 2 ... Empty when there are no records, more than kMaxPackets, or
    // a record does not fit.
    static std::vector<Bytes> burst(const std::vector<SRecord>& records, const SSender& sender);
    static std::vector<Bytes> burst(const std::vector<SRecord>& records) { return burst(records, SSender()); }

    // Little-endian helpers for tests that edit built bytes.
    static void putU16(Bytes& bytes, std::size_t offset, uint16_t value);
    static uint16_t getU16(const Bytes& bytes, std::size_t offset);
};
