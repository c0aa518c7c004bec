#pragma once

#include "module/base/simulator/CBaseBoard.h"

#include <optional>
#include <utility>

// One chip's version record, as a copy out of those the board takes under its lock: the FPGA frame
// thread rewrites the records (under the exclusive lock) while the host-frame, upgrade and preview
// threads read them, so no reader keeps a pointer to a record. Each record carries its chip's key.
// None when the board has no such chip, the chip no record, or (`nonEmptyOnly`) an empty one.
inline std::optional<tagSEachFpgaVersion> chipVersionCopy(CBaseBoard& board, SAllChipIdx idx, bool nonEmptyOnly)
{
    for (tagSEachFpgaVersion& version : board.GetChipVersionInfos(false)) {
        if (version.allChipIdx == idx.value) {
            if (nonEmptyOnly && version.isEmpty()) {
                return std::nullopt;
            }
            return std::move(version);
        }
    }
    return std::nullopt;
}

inline std::optional<tagSEachFpgaVersion> chipVersionCopy(CBaseBoard& board, EBoardChipType type, SSameTypeChipIdx idx,
                                                          bool nonEmptyOnly)
{
    for (tagSEachFpgaVersion& version : board.GetChipVersionInfos(false)) {
        if (version.chipType == type && version.sameTypeChipIdx == idx.value) {
            if (nonEmptyOnly && version.isEmpty()) {
                return std::nullopt;
            }
            return std::move(version);
        }
    }
    return std::nullopt;
}
