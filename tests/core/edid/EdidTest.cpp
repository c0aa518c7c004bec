// Generated EDIDs: base block, CTA extension per HDMI level, monitor names, raw records.
#include "core/edid/EDID.h"
#include "tests/core/edid/EdidTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>
#include <vector>

namespace {
using edid_test::port;
using edid_test::recordOf;

using Bytes = std::vector<uint8_t>;
using Edid = std::array<uint8_t, kEdidLength>;

// Checks generated EDIDs byte by byte. A record made by recordOf and a port described by SPort go
// through generate(), which calls CalEDID; slice() then reads from the base block and ext() from
// the second 128 bytes. Data blocks in the extension follow each other without gaps, so a block
// that grows or disappears moves the offsets of those after it. The constants here are values of
// the record's flag word: the bit width sits in the lowest bits, the timing standard starts at bit
// 8 and the blanking source at bit 12.
constexpr uint16_t kTableStandard = 2 << 8;
// When set, this bit suppresses the extension block even for EDID types that normally have one.
constexpr uint16_t kNoExtension = 1 << 11;
constexpr uint16_t kCustomBlanking = 1 << 12;
constexpr uint16_t kRawEdid = 2 << 12;

// The defaults describe an HDMI 1.4 input, and tests change only the fields they are about. An
// edidType of 3 selects the HDMI 2.0 extension and 4 the HDMI 2.1 one.
struct SPort {
    ESubBoardID board = Board_HDMIx4In;
    uint8_t portType = 16;
    uint8_t portIndex = 0;
    uint8_t edidType = 2;
    uint8_t customProductType = 0;
    bool simpleEdid = false;
};

Edid generate(const tagSVibVideoEDID& record, const SPort& p = {})
{
    Edid out;
    // CalEDID must write the whole buffer; a byte it skips keeps 0xEE and breaks the comparisons
    // or checksums.
    out.fill(0xEE);
    // EXPECT rather than ASSERT, since a GoogleTest ASSERT can only be used in a function that
    // returns void.
    EXPECT_TRUE(CalEDID(p.board, port(p.portType), p.portIndex, p.edidType, &record, out.data(), p.customProductType,
                        p.simpleEdid));
    return out;
}

Bytes slice(const Edid& edid, std::size_t from, std::size_t count)
{
    return Bytes(edid.begin() + long(from), edid.begin() + long(from + count));
}

Bytes ext(const Edid& edid, std::size_t from, std::size_t count)
{
    return slice(edid, 128 + from, count);
}

Bytes text(const char* s)
{
    return Bytes(s, s + std::strlen(s));
}

// Each 128-byte block ends in a checksum byte chosen so that the block adds up to 0 modulo 256.
void expectChecksums(const Edid& edid)
{
    EXPECT_EQ(std::accumulate(edid.begin(), edid.begin() + 128, 0U) % 256, 0U);
    EXPECT_EQ(std::accumulate(edid.begin() + 128, edid.end(), 0U) % 256, 0U);
}

// Starts with the clock in 10 kHz units, low byte first: 0x3A02 = 14850, or 148.5 MHz. The next
// bytes share their high nibbles: 0x780 = 1920 active and 0x118 = 280 blanking pixels.
const Bytes kDescriptor1080p60 = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                                  0x2C, 0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1E};

TEST(Edid, Hdmi14PortAt1080p60)
{
    SPort p;
    p.portIndex = 0x13;  // only the low nibble reaches the vendor block
    const Edid edid = generate(recordOf(1920, 1080, 6000, kTableStandard), p);

    EXPECT_EQ(slice(edid, 0, 20), (Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x6A, 0xD1,
                                         35,   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1B, 0x01, 0x03}));
    EXPECT_EQ(slice(edid, 20, 18), (Bytes{0x80, 0x00, 0x00, 0x78, 0x0A, 0xC0, 0x01, 0xAF, 0x50, 0x30, 0xB6, 0x23, 0x0D,
                                          0x50, 0x54, 0x20, 0x00, 0x00}));
    // A pair of 0x01 bytes marks a standard timing slot as unused.
    EXPECT_EQ(slice(edid, 38, 16), Bytes(16, 0x01));
    EXPECT_EQ(slice(edid, 54, 18), kDescriptor1080p60);
    EXPECT_EQ(slice(edid, 72, 18),
              (Bytes{0, 0, 0, 0xFF, 0, '0', '0', '0', 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}));
    EXPECT_EQ(slice(edid, 90, 5), (Bytes{0, 0, 0, 0xFC, 0}));
    Bytes name = text("N-HDMI\n      ");
    EXPECT_EQ(slice(edid, 95, 13), name);
    // range limits with max clock ceil(148.5 / 10) = 15
    EXPECT_EQ(slice(edid, 108, 18),
              (Bytes{0, 0, 0, 0xFD, 0, 0x17, 0x78, 0x1E, 0xFF, 15, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}));
    EXPECT_EQ(edid[126], 1);

    // The third byte is the offset of the first detailed timing: 4 header bytes + 8 video + 4
    // audio + 11 vendor = 27. It must change with the size of any block before it.
    EXPECT_EQ(ext(edid, 0, 4), (Bytes{0x02, 0x03, 27, 0xF1}));
    // A block header holds the tag in its top three bits and the length below, so 0x47 is a video
    // block of 7 bytes. 0x90 is VIC 16 with the native bit 0x80.
    EXPECT_EQ(ext(edid, 4, 8), (Bytes{0x47, 0x90, 1, 2, 4, 18, 19, 31}));
    EXPECT_EQ(ext(edid, 12, 4), (Bytes{0x23, 0x09, 0x06, 0x01}));
    // Port index 0x13 leaves nibble 3, which becomes the first digit of the physical address, 0x30
    // 0x00. The clock limit 0x1E counts in 5 MHz steps: 150 MHz.
    EXPECT_EQ(ext(edid, 16, 11), (Bytes{0x6A, 0x03, 0x0C, 0x00, 0x30, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00}));
    // At this level the extension carries a fixed-looking 1920x1200 descriptor at 154 MHz (0x3C28
    // = 15400), not a copy of the one in the base block.
    EXPECT_EQ(ext(edid, 27, 18), (Bytes{0x28, 0x3C, 0x80, 0xA0, 0x70, 0xB0, 0x23, 0x40, 0x30, 0x20, 0x36, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x1A}));
    // Padding runs up to byte 126; byte 127 is the checksum.
    EXPECT_EQ(ext(edid, 45, 82), Bytes(82, 0x00));
    expectChecksums(edid);
}

TEST(Edid, Hdmi20PortAt1080p60)
{
    SPort p;
    p.portType = 32;
    p.edidType = 3;
    const Edid edid = generate(recordOf(1920, 1080, 6000, kTableStandard), p);

    // The header byte and 30 VICs. The preferred VIC 16 comes first and is left out of the 29 that
    // follow.
    const Bytes vdb = ext(edid, 4, 31);
    EXPECT_EQ(vdb[0], 0x5E);
    EXPECT_EQ(vdb[1], 0x90);
    EXPECT_EQ(Bytes(vdb.begin() + 2, vdb.end()), (Bytes{1,  2,  4,  18, 19, 31, 68, 69, 76, 41,  47,  63,  64,  70, 71,
                                                        77, 78, 89, 90, 91, 92, 95, 96, 97, 100, 101, 102, 106, 107}));
    EXPECT_EQ(ext(edid, 35, 4), (Bytes{0x23, 0x09, 0x06, 0x01}));
    // The length is 13 instead of 10 because three HDMI VICs are added; the top bits of 0x60 hold
    // that count.
    EXPECT_EQ(ext(edid, 39, 14),
              (Bytes{0x6D, 0x03, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x78, 0x20, 0x00, 0x60, 0x01, 0x02, 0x03}));
    EXPECT_EQ(ext(edid, 53, 8), (Bytes{0x67, 0xD8, 0x5D, 0xC4, 0x01, 0x78, 0xC8, 0x00}));
    EXPECT_EQ(ext(edid, 61, 16),
              (Bytes{0xE3, 0x06, 0x0F, 0x01, 0xE3, 0x05, 0xFF, 0x80, 0xE3, 0x0E, 0xFF, 0x80, 0xE3, 0x0F, 0xFF, 0x80}));
    EXPECT_EQ(ext(edid, 2, 1), Bytes{77});
    EXPECT_EQ(ext(edid, 77, 18), kDescriptor1080p60);
    expectChecksums(edid);
}

TEST(Edid, SimpleEdidLeavesTheVideoBlockAndHdmiVicsOut)
{
    SPort p;
    p.portType = 32;
    p.edidType = 3;
    p.simpleEdid = true;
    const Edid edid = generate(recordOf(1920, 1080, 6000, kTableStandard), p);
    // Without the video block, audio moves up to offset 4, right after the header.
    EXPECT_EQ(ext(edid, 4, 4), (Bytes{0x23, 0x09, 0x06, 0x01}));
    // Three bytes shorter than the full version, as the HDMI VICs 1, 2 and 3 are missing and their
    // count is 0.
    EXPECT_EQ(ext(edid, 8, 11), (Bytes{0x6A, 0x03, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x78, 0x20, 0x00, 0x00}));
    EXPECT_EQ(ext(edid, 19, 1), Bytes{0x67});
    expectChecksums(edid);
}

TEST(Edid, DeepColourFlagsFollowTheBitWidth)
{
    const struct {
        uint16_t depth;
        uint8_t flags;
        uint8_t level0Byte7;
    } cases[] = {{0, 0x00, 0x1E}, {1, 0x18, 0x21}, {2, 0x38, 0x21}, {3, 0x00, 0x1E}};
    for (const auto& c : cases) {
        const Edid edid = generate(recordOf(1920, 1080, 6000, kTableStandard | c.depth));
        EXPECT_EQ(ext(edid, 16 + 6, 2), (Bytes{c.flags, c.level0Byte7})) << c.depth;
    }
}

TEST(Edid, Hdmi21PortAt8K60)
{
    SPort p;
    p.portType = 35;
    p.edidType = 4;
    const Edid edid = generate(recordOf(7680, 4320, 6000, kTableStandard | 2), p);

    // The descriptor cannot hold 8K: it describes 3840x2160 at 60 Hz (594 MHz).
    EXPECT_EQ(slice(edid, 54, 8), (Bytes{0x08, 0xE8, 0x00, 0x30, 0xF2, 0x70, 0x5A, 0x80}));
    // The clock limit in the range descriptor follows the 4K substitute, not 8K: 594 / 10 rounded
    // up.
    EXPECT_EQ(edid[117], 60);
    // VDB: 0x90 and the 29 other VICs of the list, then the 4:2:0 video block for VIC 199
    EXPECT_EQ(ext(edid, 4, 2), (Bytes{0x5E, 0x90}));
    EXPECT_EQ(ext(edid, 35, 3), (Bytes{0xE2, 0x0E, 199}));
    EXPECT_EQ(ext(edid, 38, 4), (Bytes{0x23, 0x09, 0x06, 0x01}));
    // The preference block names VIC 199, so the requested 8K format is still announced although
    // the descriptor and the first VIC describe others.
    EXPECT_EQ(ext(edid, 42, 3), (Bytes{0xE2, 0x0D, 199}));
    EXPECT_EQ(ext(edid, 45, 1), Bytes{0x6D});
    // Three bytes longer than on an HDMI 2.0 port, which together with the two VIC 199 blocks
    // moves the detailed timing from 77 to 86.
    EXPECT_EQ(ext(edid, 59, 11), (Bytes{0x6A, 0xD8, 0x5D, 0xC4, 0x01, 0x78, 0xC8, 0x63, 0x00, 0x18, 0x78}));
    EXPECT_EQ(ext(edid, 2, 1), Bytes{86});
    EXPECT_EQ(ext(edid, 86, 18), slice(edid, 54, 18));
    expectChecksums(edid);
}

TEST(Edid, Hdmi21PortAtAFormatOfTheHdmi21Table)
{
    SPort p;
    p.portType = 35;
    p.edidType = 4;
    // 1485 MHz from the clock table: the HDMI 2.1 table gives VIC 193, which is not in the list
    const Edid edid = generate(recordOf(5120, 2160, 12000, kTableStandard), p);
    // VIC 193 is added in front of all 30 listed ones, so the length becomes 31 (0x5F).
    EXPECT_EQ(ext(edid, 4, 2), (Bytes{0x5F, 193}));
    // A bitmap over the entries of the video block: 31 entries need four bytes, and the lowest bit
    // stands for the first entry, VIC 193.
    EXPECT_EQ(ext(edid, 36, 6), (Bytes{0xE5, 0x0F, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(ext(edid, 42, 4), (Bytes{0x23, 0x09, 0x06, 0x01}));
    EXPECT_EQ(ext(edid, 46, 3), (Bytes{0xE2, 0x0D, 193}));
    expectChecksums(edid);
}

TEST(Edid, Cinema4KDescribes2160pAndPrefersVic102)
{
    SPort p;
    p.portType = 32;
    p.edidType = 3;
    const Edid edid = generate(recordOf(4096, 2160, 6000, kTableStandard), p);
    EXPECT_EQ(slice(edid, 54, 5), (Bytes{0x08, 0xE8, 0x00, 0x30, 0xF2}));
    // 4096x2160 at 60 is VIC 102 of the HDMI 2.0 table: first SVD, left out of the rest
    EXPECT_EQ(ext(edid, 4, 2), (Bytes{0x5E, 102}));
    // 1080p60 on the same kind of port has no preference block, and its vendor block starts at
    // this offset.
    EXPECT_EQ(ext(edid, 39, 3), (Bytes{0xE2, 0x0D, 0x66}));
    expectChecksums(edid);
}

TEST(Edid, RateOutsideTheTableToleranceGetsTheDefaultVic)
{
    const Edid edid = generate(recordOf(1920, 1080, 5994, kTableStandard));
    EXPECT_EQ(ext(edid, 4, 2), (Bytes{0x47, 0x90}));
    // 59.94 Hz is not in the fixed table: the descriptor is CVT reduced blanking
    EXPECT_EQ(slice(edid, 57, 1), Bytes{160});
    expectChecksums(edid);
}

TEST(Edid, ClockAbove655MHzKeepsTheLow16BitsOfTheDescriptorClock)
{
    tagSVibVideoEDID record = recordOf(3840, 2160, 10000, kCustomBlanking);
    // Little-endian pairs: horizontal and vertical front porch, horizontal and vertical sync, one
    // byte for each polarity, then the back porches. 40, 1 is 296, so horizontal blanking is 176 +
    // 88 + 296 = 560 and vertical 8 + 10 + 72 = 90.
    const uint8_t blanking[] = {176, 0, 8, 0, 88, 0, 10, 0, 1, 1, 40, 1, 72, 0};
    std::memcpy(record.data, blanking, sizeof blanking);
    const Edid edid = generate(record);
    // 100 x 4400 x 2250 = 990 MHz = 99000 x 10 kHz = 0x182B8
    EXPECT_EQ(slice(edid, 54, 2), (Bytes{0xB8, 0x82}));
    // The range limit uses the full clock, 990 / 10 = 99. The truncated 0x82B8 would have given
    // 34.
    EXPECT_EQ(edid[117], 99);
    expectChecksums(edid);
}

// Porches and sync widths too wide for their low bits: their high bits meet in byte 11 of the
// detailed timing descriptor (EDID byte 65), and a stored EDID read back gives the same widths.
TEST(Edid, WidePorchesAndSyncWidthsFillTheHighBitsOfDescriptorByte65)
{
    tagSVibVideoEDID record = recordOf(1920, 1080, 6000, kCustomBlanking);
    // Horizontal front porch 501 (0x1F5), vertical front porch 42 (0x2A), horizontal sync 704
    // (0x2C0), vertical sync 53 (0x35), back porches 100 and 10.
    const uint8_t blanking[] = {0xF5, 0x01, 42, 0, 0xC0, 0x02, 53, 0, 1, 0, 100, 0, 10, 0};
    std::memcpy(record.data, blanking, sizeof blanking);
    const Edid edid = generate(record);

    // Blanking 1305 (0x519) and 105; then the low bits of the four widths, and byte 65:
    // 01 (porch bits 8-9) 10 (sync bits 8-9) 10 (vertical porch bits 4-5) 11 (vertical sync bits 4-5).
    EXPECT_EQ(slice(edid, 57, 9), (Bytes{0x19, 0x75, 0x38, 105, 0x40, 0xF5, 0xC0, 0xA5, 0x6B}));
    expectChecksums(edid);

    // Width, height and rate are zero in this record, so the timing read back can only come from
    // the stored bytes.
    tagSVibVideoEDID stored = recordOf(0, 0, 0, kRawEdid);
    std::memcpy(stored.data, edid.data(), kEdidLength);
    tagSBlankTiming t;
    CalVideoTiming(port(16), 0, 2, &stored, &t);
    EXPECT_EQ(t.hBlank, 1305);
    EXPECT_EQ(t.hFrontPorch, 501);
    EXPECT_EQ(t.hSync, 704);
    EXPECT_EQ(t.vBlank, 105);
    EXPECT_EQ(t.vFrontPorch, 42);
    EXPECT_EQ(t.vSync, 53);
}

TEST(Edid, MonitorNames)
{
    // The board decides between HDMI, DVI and DP, but port types 42 and 178 give HDBaseT even on
    // an HDMI board. Only customProductType 1 drops the "N-" prefix. Names fill exactly 13 bytes:
    // a line feed, then spaces.
    const struct {
        ESubBoardID board;
        uint8_t portType;
        uint8_t custom;
        const char* name;
    } cases[] = {
        {Board_HDMIx4In, 16, 0, "N-HDMI\n      "}, {Board_HDMIx4In, 16, 1, "HDMI\n        "},
        {Board_DVIx4In, 16, 0, "N-DVI\n       "},  {Board_DP1p4x4In, 50, 0, "N-DP\n        "},
        {Board_HDMIx4In, 42, 0, "N-HDBaseT\n   "}, {Board_HDMIx4In, 178, 1, "HDBaseT\n     "},
        {Board_HDMIx4In, 16, 2, "N-HDMI\n      "},
    };
    for (const auto& c : cases) {
        SPort p;
        p.board = c.board;
        p.portType = c.portType;
        p.customProductType = c.custom;
        const Edid edid = generate(recordOf(1920, 1080, 6000, kTableStandard), p);
        EXPECT_EQ(slice(edid, 95, 13), text(c.name)) << c.name;
    }
    const MonitorName full = ProductNameBySenderType(Board_DVIx4In, InputType_DVI, 0, 1);
    EXPECT_EQ(Bytes(full.begin(), full.end()), text("DVI\n         "));
}

TEST(Edid, PortsWithoutExtensionLeaveTheSecondBlockEmpty)
{
    const struct {
        uint8_t edidType;
        uint16_t flag;
    } cases[] = {{0, 0}, {1, 0}, {7, 0}, {2, kNoExtension}, {4, kNoExtension}};
    // Types 0, 1 and 7 have no extension by themselves; types 2 and 4 lose theirs through the
    // flag. The extension count must then be 0, and the second block is cleared, not left at 0xEE.
    for (const auto& c : cases) {
        SPort p;
        p.edidType = c.edidType;
        const Edid edid = generate(recordOf(1920, 1080, 6000, kTableStandard | c.flag), p);
        EXPECT_EQ(edid[126], 0);
        EXPECT_EQ(Bytes(edid.begin() + 128, edid.end()), Bytes(128, 0x00)) << int(c.edidType);
        EXPECT_EQ(std::accumulate(edid.begin(), edid.begin() + 128, 0U) % 256, 0U);
    }
}

TEST(Edid, RawRecordIsPassedThroughUnchecked)
{
    tagSVibVideoEDID record = recordOf(1920, 1080, 6000, kRawEdid);
    for (std::size_t i = 0; i < sizeof record.data; ++i) {
        // The pattern has neither an EDID header nor valid checksums, so any checking or repair of
        // the stored bytes would show.
        record.data[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    const Edid edid = generate(record);
    EXPECT_EQ(0, std::memcmp(edid.data(), record.data, kEdidLength));
}

TEST(Edid, NullPointersAreRefused)
{
    Edid out{};
    const tagSVibVideoEDID record = recordOf(1920, 1080, 6000, 0);
    EXPECT_FALSE(CalEDID(Board_HDMIx4In, port(16), 0, 2, nullptr, out.data(), 0, false));
    EXPECT_FALSE(CalEDID(Board_HDMIx4In, port(16), 0, 2, &record, nullptr, 0, false));
    EXPECT_FALSE(VideoProcessorProtocolToEDIDProtocol(35, port(16), 0, 2, &record, nullptr));
    EXPECT_FALSE(EDIDExtendBlock(1920, 1080, 60, 0, InputType_HDMI, BitWidth_None, 15, 0, 0, nullptr, false));
    // The refused call with a null record must not have touched the output.
    EXPECT_EQ(out, Edid{});
}

TEST(Edid, ConversionOfTheRecord)
{
    const struct {
        uint16_t freq;
        uint16_t flag;
        float rate;
        uint32_t standard;
        tagEnumBitWidth bitWidth;
    } cases[] = {
        {5994, 0x0000, float(60.0 / 1.001), TimingStandard_CVT, BitWidth_None},
        {2997, 0x0101, float(30.0 / 1.001), TimingStandard_CVT_RB, BitWidth_30},
        {2400, 0x0202, 24.0F, TimingStandard_Table, BitWidth_30_36},
        {5000, 0x0303, 50.0F, TimingStandard_CVT, BitWidth_None},
        {6000, 0x1700, 60.0F, TimingStandard_Custom, BitWidth_None},
    };
    // Rates of 59.94 and 29.97 become the exact 60 / 1.001 and 30 / 1.001, while 24, 50 and 60
    // stay whole. Standard 3 falls back to CVT and bit width 3 to none. 0x1700 selects custom
    // blanking at bit 12 and gives the custom standard.
    for (const auto& c : cases) {
        const tagSVibVideoEDID record = recordOf(1280, 720, c.freq, c.flag);
        tagSEDIDProtocal d;
        ASSERT_TRUE(VideoProcessorProtocolToEDIDProtocol(35, port(42), 0x25, 5, &record, &d));
        EXPECT_EQ(d.freq, c.rate);
        EXPECT_EQ(d.timingStandard, c.standard);
        EXPECT_EQ(d.bitWidth, c.bitWidth);
        EXPECT_EQ(d.inputType, InputType_HDBaseT);
        // Only the low nibble of port index 0x25 is kept.
        EXPECT_EQ(d.portNibble, 5);
        EXPECT_EQ(d.colorFormats, 15);
        EXPECT_EQ(d.hdmiLevel, 1);
        EXPECT_EQ(d.extensionEnable, 1);
    }
}

}  // namespace
