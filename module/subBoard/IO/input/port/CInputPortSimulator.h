#pragma once

// STAND-IN until the input cards land: an input port reduced to the two flags
// the FPGA input-video frames read, whether the port is enabled and whether its
// signal is valid. The input-card family replaces it in place and keeps its name.

#include "core/edid/EDID.h"
#include "module/subBoard/IO/port/CAbstractPortSimulator.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <mutex>

class CInputPortSimulator : public CAbstractPortSimulator {
public:
    CInputPortSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort, CSubBoardSimulator* board,
                        uint8_t portIdxToBoard = 0)
        : CInputPortSimulator(kVideoInputPort, chipIdx, chipPort, board, portIdxToBoard)
    {
    }
    using CAbstractPortSimulator::paramToJson;
    bool paramToJson(nlohmann::json& /*json*/) override { return true; }

    // 1: a host enabled the port's input.
    uint8_t getProtEnable() const { return m_enable; }
    void setProtEnable(uint8_t enable) { m_enable = enable; }
    // 1: the port receives a valid signal.
    uint8_t getPortValid() const { return m_valid; }
    void setPortValid(uint8_t valid) { m_valid = valid; }

    // STAND-IN (input EDID frames) until the video source lands: a port of a given kind, and the
    // EDID record of the port's video source kept on the port. The input-card family moves the
    // record into the port's CVideoSource (getVideoEDID / setVideoEDID there).
    CInputPortSimulator(EVideoPortType kind, SAllChipIdx chipIdx, SFpgaChipPort chipPort, CSubBoardSimulator* board,
                        uint8_t portIdxToBoard)
        : CAbstractPortSimulator(kind, chipIdx, chipPort, board)
    {
        setPortIdxToBoard(portIdxToBoard);
    }
    tagSVibVideoEDID getVideoEDID() const
    {
        std::lock_guard<std::mutex> lock(m_edidMutex);
        return m_edid;
    }
    void setVideoEDID(const tagSVibVideoEDID& record)
    {
        std::lock_guard<std::mutex> lock(m_edidMutex);
        m_edid = record;
    }

private:
    static constexpr EVideoPortType kVideoInputPort = 1;
    std::atomic<uint8_t> m_enable{1};
    std::atomic<uint8_t> m_valid{0};
    mutable std::mutex m_edidMutex;
    tagSVibVideoEDID m_edid;
};
