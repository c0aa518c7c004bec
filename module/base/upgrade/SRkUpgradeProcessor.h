#pragma once

#include "core/interface/ESubBoardID.h"
#include "module/base/simulator/SBoardChipTypes.h"

#include <cstdint>
#include <tuple>

// One chip selected for upgrading. The host's selection names slot, board type, chip type and
// same-type index; the card fills in the all-chip index; the last byte is only carried.
#pragma pack(push, 1)
struct SRkUpgradeProcessor {
    // The host sends 16 bits, kept zero-extended.
    int32_t slot = 0;
    ESubBoardID boardType = Board_Invalid;
    EBoardChipType chipType = BoardChipType_None;
    SSameTypeChipIdx sameTypeChipIdx;
    SAllChipIdx allChipIdx;
    uint8_t status = 0;

    friend bool operator==(const SRkUpgradeProcessor& a, const SRkUpgradeProcessor& b) { return a.key() == b.key(); }
    // Slot as a signed value, then the bytes in field order, unsigned.
    friend bool operator<(const SRkUpgradeProcessor& a, const SRkUpgradeProcessor& b) { return a.key() < b.key(); }

private:
    std::tuple<int32_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t> key() const
    {
        // A copy of the packed slot: a reference to it could be misaligned.
        return {int32_t{slot}, boardType, chipType, sameTypeChipIdx.value, allChipIdx.value, status};
    }
};
#pragma pack(pop)
static_assert(sizeof(SRkUpgradeProcessor) == 9);
