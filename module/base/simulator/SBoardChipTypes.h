#pragma once

#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <string>

// Kind of a chip on a card; other values are chips without a special kind.
enum EBoardChipType : uint8_t {
    BoardChipType_None = 0,
    BoardChipType_FPGA = 1,
    BoardChipType_ARM = 2,
    BoardChipType_RK = 3,
    BoardChipType_HDBaseTReceiver = 5,
};

// Key of one chip of a card: ordered by the all-chip index alone.
#pragma pack(push, 1)
struct tagSBoardAndSlotChip {
    SAllChipIdx allChipIdx;
    SSameTypeChipIdx sameTypeChipIdx;
    EBoardChipType chipType = BoardChipType_None;

    friend bool operator<(const tagSBoardAndSlotChip& a, const tagSBoardAndSlotChip& b)
    {
        return a.allChipIdx.value < b.allChipIdx.value;
    }
};

// The last temperature of a chip (17 bytes). Flags: bit 0 the reading is
// valid, bit 1 the measured value was zero or below.
struct tagSBoardTempChipInfo {
    uint8_t chipType = 0;
    uint8_t allChipIdx = 0;
    uint16_t flags = 0;
    // Absolute value in hundredths of a degree Celsius.
    uint16_t temperature = 0;
    uint8_t reserved[10] = {};
    uint8_t sameTypeChipIdx = 0;
};
#pragma pack(pop)
static_assert(sizeof(tagSBoardTempChipInfo) == 17);

// Version record of a chip as the FPGA reports it. The fixed part is 53 bytes
// on the wire; the text follows it.
struct tagSEachFpgaVersion {
    uint8_t chipType = 0;
    uint8_t allChipIdx = 0;
    uint8_t sameTypeChipIdx = 0;
    // bit 0 bCheckSuccess, bit 1 bSolidDone, bit 2 bCheckDone, bit 3 eraseDone, bits 4-7 further status.
    uint8_t upgradeStatus = 0;
    uint8_t statusFlag = 0;
    uint16_t pcbVersion16 = 0;
    uint8_t pcbVersion = 0;
    uint8_t majorVersion = 0;
    uint8_t minorVersion = 0;
    uint16_t value16 = 0;
    uint32_t programLengthHigh = 0;
    uint8_t programLengthLow = 0;
    uint32_t value32 = 0;
    uint16_t value16b = 0;
    uint8_t bytes5[5] = {};
    uint8_t updated = 0;
    std::string text;

    // Every field except the low part of the program length.
    friend bool operator==(const tagSEachFpgaVersion& a, const tagSEachFpgaVersion& b);
    // True when none of the reported values is set (the chip key, the last
    // three of the five bytes, the updated flag and the text do not count).
    bool isEmpty() const;
    // The fields after the chip key, the updated flag and the text zeroed.
    void clearContent();
};
