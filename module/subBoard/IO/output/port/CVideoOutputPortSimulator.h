#pragma once

// STAND-IN until the output cards land: a port of a video output card (HDMI,
// DVI, HDBaseT), an output port of its own port type that keeps its speed code.
// Replaced in place by the class of this name.

#include "module/subBoard/IO/output/port/COutputPortSimulator.h"

#include <atomic>

class CVideoOutputPortSimulator : public COutputPortSimulator {
public:
    CVideoOutputPortSimulator(EVideoPortType portType, SAllChipIdx chipIdx, SFpgaChipPort chipPort,
                              SGlobalPort globalPort, uint8_t portIdxToBoard = 0)
        : COutputPortSimulator(portType, chipIdx, chipPort, globalPort, portIdxToBoard)
    {
    }
    uint8_t getPortSpeed() const { return m_speed; }
    void setPortSpeed(uint8_t speed) { m_speed = speed; }

private:
    std::atomic<uint8_t> m_speed{0};
};
