#pragma once

// STAND-IN until the input cards land: an input port reduced to what every
// port has (kind, chip, index on the card), so that walks over a card's input
// ports have a class to ask for. Input cards create none yet. The input-card
// family replaces it in place and keeps its name.

#include "module/subBoard/IO/port/CAbstractPortSimulator.h"

#include <nlohmann/json_fwd.hpp>

class CInputPortSimulator : public CAbstractPortSimulator {
public:
    CInputPortSimulator(EVideoPortType kind, SAllChipIdx chipIdx, SFpgaChipPort chipPort, uint8_t portIdxToBoard,
                        CSubBoardSimulator* board)
        : CAbstractPortSimulator(kind, chipIdx, chipPort, board)
    {
        setPortIdxToBoard(portIdxToBoard);
    }
    bool paramToJson(nlohmann::json& /*json*/) override { return true; }
};
