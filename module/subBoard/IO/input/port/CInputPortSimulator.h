#pragma once

// STAND-IN until the input cards land: an input port reduced to the two flags
// the FPGA input-video frames read, whether the port is enabled and whether its
// signal is valid. The input-card family replaces it in place and keeps its name.

#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/IO/port/CAbstractPortSimulator.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>

class CInputPortSimulator : public CAbstractPortSimulator {
public:
    CInputPortSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort, CSubBoardSimulator* board,
                        uint8_t portIdxToBoard = 0)
        : CAbstractPortSimulator(kVideoInputPort, chipIdx, chipPort, board)
    {
        setPortIdxToBoard(portIdxToBoard);
    }
    using CAbstractPortSimulator::paramToJson;
    bool paramToJson(nlohmann::json& /*json*/) override { return true; }

    // 1: a host enabled the port's input.
    uint8_t getProtEnable() const { return m_enable; }
    void setProtEnable(uint8_t enable) { m_enable = enable; }
    // 1: the port receives a valid signal.
    uint8_t getPortValid() const { return m_valid; }
    void setPortValid(uint8_t valid) { m_valid = valid; }

    // Added for the output HDR and gamut frames: the port's video source
    // (every port has one; the input cards keep it).
    CVideoSource* getVideoSource() { return &m_videoSource; }

private:
    static constexpr EVideoPortType kVideoInputPort = 1;
    std::atomic<uint8_t> m_enable{1};
    std::atomic<uint8_t> m_valid{0};
    CVideoSource m_videoSource;
};
