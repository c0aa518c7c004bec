#pragma once

// STAND-IN until the input cards land: an input port reduced to what every
// port has (chip, index on the chip and on the card), so that walks over a
// card's input ports have a class to ask for. Input cards create none yet. The
// input-card family replaces it in place and keeps its name.

#include "module/subBoard/IO/port/CAbstractPortSimulator.h"

#include <nlohmann/json_fwd.hpp>

class CInputPortSimulator : public CAbstractPortSimulator {
public:
    CInputPortSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort, CSubBoardSimulator* board,
                        uint8_t portIdxToBoard = 0)
        : CAbstractPortSimulator(kVideoInputPort, chipIdx, chipPort, board)
    {
        setPortIdxToBoard(portIdxToBoard);
    }
    bool paramToJson(nlohmann::json& /*json*/) override { return true; }

private:
    static constexpr EVideoPortType kVideoInputPort = 1;
};
