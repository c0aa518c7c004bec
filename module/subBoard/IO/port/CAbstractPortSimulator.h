#pragma once

// STAND-IN until the port base lands: a port reduced to the keys the port
// lookups compare (chip, index on the chip, index on the card, device-wide
// index) and its sub-ports. The port base replaces these classes in place and
// keeps their names.

#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

class CAbstractPortSimulator {
public:
    CAbstractPortSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort, uint8_t portIdxToBoard)
        : m_chipIdx(chipIdx), m_chipPort(chipPort), m_portIdxToBoard(portIdxToBoard)
    {
    }
    virtual ~CAbstractPortSimulator() = default;
    CAbstractPortSimulator(const CAbstractPortSimulator&) = delete;
    CAbstractPortSimulator& operator=(const CAbstractPortSimulator&) = delete;

    SAllChipIdx GetChipIdx() const { return m_chipIdx; }
    SFpgaChipPort GetPortIdxToChip() const { return m_chipPort; }
    uint8_t GetPortIdxToBoard() const { return m_portIdxToBoard; }

    // A port with sub-ports stands for them in every port walk.
    std::vector<CAbstractPortSimulator*> getSubPorts() const
    {
        std::vector<CAbstractPortSimulator*> ports;
        for (const auto& port : m_subPorts) {
            ports.push_back(port.get());
        }
        return ports;
    }
    void addSubPort(std::shared_ptr<CAbstractPortSimulator> port) { m_subPorts.push_back(std::move(port)); }

private:
    const SAllChipIdx m_chipIdx;
    const SFpgaChipPort m_chipPort;
    const uint8_t m_portIdxToBoard;
    std::vector<std::shared_ptr<CAbstractPortSimulator>> m_subPorts;
};

// An output port: it also has a device-wide port number.
class COutputPortSimulator : public CAbstractPortSimulator {
public:
    COutputPortSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort, SGlobalPort globalPort,
                         uint8_t portIdxToBoard = 0)
        : CAbstractPortSimulator(chipIdx, chipPort, portIdxToBoard), m_globalPort(globalPort)
    {
    }
    SGlobalPort GetGlobalPortIdx() const { return m_globalPort; }

private:
    const SGlobalPort m_globalPort;
};
