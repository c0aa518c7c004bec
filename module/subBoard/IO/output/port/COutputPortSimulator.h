#pragma once

// STAND-IN until the output cards land: an output port reduced to the
// device-wide port number that the port lookups compare. The output-card
// family replaces it in place and keeps its name.

#include "module/subBoard/IO/port/CAbstractPortSimulator.h"

#include <nlohmann/json_fwd.hpp>

class COutputPortSimulator : public CAbstractPortSimulator {
public:
    COutputPortSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort, SGlobalPort globalPort,
                         uint8_t portIdxToBoard = 0)
        : CAbstractPortSimulator(kNetworkPort, chipIdx, chipPort, nullptr), m_globalPort(globalPort)
    {
        setPortIdxToBoard(portIdxToBoard);
    }
    bool paramToJson(nlohmann::json& /*json*/) override { return true; }
    SGlobalPort GetGlobalPortIdx() const { return m_globalPort; }

private:
    static constexpr EVideoPortType kNetworkPort = 130;
    const SGlobalPort m_globalPort;
};
