#pragma once

// STAND-IN: the card models of the device model, reduced to their key, their
// family and their availability, so that look-ups by card class work. The
// card models proper (ports, chips, parameters, hot-plug publication) replace
// these classes and keep their names.

#include "module/base/simulator/ESubBoardID.h"
#include "module/base/simulator/SBoardHotPlug.h"

#include <atomic>
#include <cstdint>

class CSubBoardSimulator {
public:
    CSubBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set) : m_slot(slot), m_type(type), m_set(set) {}
    virtual ~CSubBoardSimulator() = default;
    CSubBoardSimulator(const CSubBoardSimulator&) = delete;
    CSubBoardSimulator& operator=(const CSubBoardSimulator&) = delete;

    uint16_t GetSlot() const { return m_slot; }
    ESubBoardID GetBoardType() const { return m_type; }
    EBoardSET GetBoardSet() const { return m_set; }
    void SetBoardValid(uint8_t valid) { m_valid = valid; }
    bool isBoardAvailable() const { return m_valid.load() != 0; }

private:
    uint16_t m_slot;
    ESubBoardID m_type;
    EBoardSET m_set;
    std::atomic<uint8_t> m_valid{1};
};

class CInputBoardSimulator : public CSubBoardSimulator {
public:
    CInputBoardSimulator(uint16_t slot, ESubBoardID type) : CSubBoardSimulator(slot, type, BoardSet_Input) {}
};

class CVideoOutputBoardSimulator : public CSubBoardSimulator {
public:
    CVideoOutputBoardSimulator(uint16_t slot, ESubBoardID type) : CSubBoardSimulator(slot, type, BoardSet_Output) {}
};

class CNetportOrFiberBoardSimulator : public CSubBoardSimulator {
public:
    CNetportOrFiberBoardSimulator(uint16_t slot, ESubBoardID type) : CSubBoardSimulator(slot, type, BoardSet_Output) {}
};

class CFiberBoardSimulator : public CNetportOrFiberBoardSimulator {
public:
    using CNetportOrFiberBoardSimulator::CNetportOrFiberBoardSimulator;
};

class CBackBoardSimulator : public CSubBoardSimulator {
public:
    CBackBoardSimulator(uint16_t slot, ESubBoardID type) : CSubBoardSimulator(slot, type, BoardSet_Back) {}
};

class CPreviewBoardSimulator : public CSubBoardSimulator {
public:
    CPreviewBoardSimulator(uint16_t slot, ESubBoardID type) : CSubBoardSimulator(slot, type, BoardSet_Preview) {}
};
