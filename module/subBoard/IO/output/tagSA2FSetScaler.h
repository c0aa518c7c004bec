#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The scaler record of one layer on one output card, 64 bytes little-endian as the card's FPGA
// takes it: the card and the input channel at 0 to 7, then from 8 the crop of the source, the
// output rectangle on the card and the phases that keep a scaled picture seamless across cards.
struct tagSA2FSetScaler {
    static constexpr std::size_t kSize = 64;
    // Offsets of the fields.
    static constexpr std::size_t kSlot = 0;
    static constexpr std::size_t kBoardType = 2;
    static constexpr std::size_t kChannel = 5;
    static constexpr std::size_t kScaling = 8;
    static constexpr std::size_t kSignal = 11;
    static constexpr std::size_t kCropX = 12;
    static constexpr std::size_t kCropWidth = 14;
    static constexpr std::size_t kCropY = 16;
    static constexpr std::size_t kCropHeight = 18;
    static constexpr std::size_t kOutX = 20;
    static constexpr std::size_t kOutWidth = 22;
    static constexpr std::size_t kOutY = 24;
    static constexpr std::size_t kOutHeight = 26;
    static constexpr std::size_t kSourceWidth = 30;
    static constexpr std::size_t kLeftGap = 33;
    static constexpr std::size_t kLayerWidth = 34;
    static constexpr std::size_t kHPhaseRemainder = 38;
    static constexpr std::size_t kHPhaseSixteenths = 40;
    static constexpr std::size_t kHPhaseSixteenthsRemainder = 42;
    static constexpr std::size_t kLeftMargin = 44;
    static constexpr std::size_t kSourceHeight = 45;
    static constexpr std::size_t kLayerHeight = 49;
    static constexpr std::size_t kVPhaseRemainder = 53;
    static constexpr std::size_t kVPhaseSixteenths = 55;
    static constexpr std::size_t kVPhaseSixteenthsRemainder = 57;
    static constexpr std::size_t kTopMoved = 59;
    static constexpr std::size_t kSignalWidth = 60;
    static constexpr std::size_t kSignalHeight = 62;

    std::array<uint8_t, kSize> bytes{};

    void u8(std::size_t offset, uint8_t value) { bytes[offset] = value; }
    void u16(std::size_t offset, uint16_t value)
    {
        bytes[offset] = static_cast<uint8_t>(value & 0xFF);
        bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
    }
    uint8_t u8(std::size_t offset) const { return bytes[offset]; }
    uint16_t u16(std::size_t offset) const
    {
        return static_cast<uint16_t>(bytes[offset] | (static_cast<uint16_t>(bytes[offset + 1]) << 8));
    }
    bool isZero() const
    {
        for (uint8_t b : bytes) {
            if (b != 0) {
                return false;
            }
        }
        return true;
    }
    bool operator==(const tagSA2FSetScaler&) const = default;
};
