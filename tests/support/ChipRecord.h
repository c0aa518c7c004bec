#pragma once

// A chip's version record itself, for a test that sets a card up or looks at it on one thread:
// the program takes copies (chipVersionCopy), since its frame thread rewrites records meanwhile.
#include "module/base/simulator/CBaseBoard.h"

inline tagSEachFpgaVersion* chipRecord(CBaseBoard& board, SAllChipIdx idx)
{
    CChipSimulator* chip = board.GetChipSimluator(idx);
    return chip != nullptr ? chip->GetChipVersionInfo() : nullptr;
}

inline tagSEachFpgaVersion* chipRecord(CBaseBoard& board, EBoardChipType type, SSameTypeChipIdx idx)
{
    CChipSimulator* chip = board.GetChipSimluator(type, idx);
    return chip != nullptr ? chip->GetChipVersionInfo() : nullptr;
}
