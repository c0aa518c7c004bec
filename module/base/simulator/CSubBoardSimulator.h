#pragma once

// STAND-IN: the card models of the device model, reduced to their key, their
// family and their availability, so that look-ups by card class work. The
// card models proper (ports, chips, parameters, hot-plug publication) replace
// these classes and keep their names.

#include "module/base/simulator/ESubBoardID.h"
#include "module/base/simulator/SBoardHotPlug.h"

#include <atomic>
#include <cstdint>

// --- FPGA answer handlers ---
#include "runtime/types/SIdentifierTypes.h"

#include <memory>
#include <shared_mutex>
#include <vector>
// --- end ---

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

    // --- FPGA answer handlers ---
    // Treats the card as removed: it is no longer available. (The card model proper also clears
    // its error codes and chip versions and publishes "board_hot_plug".)
    virtual void pullOut();
    // --- end ---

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

// --- FPGA answer handlers ---
// One output port of a card: its chip, its index on that chip and its device-wide index.
class COutputPortSimulator {
public:
    COutputPortSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort, SGlobalPort globalPort)
        : m_chipIdx(chipIdx), m_chipPort(chipPort), m_globalPort(globalPort)
    {
    }
    virtual ~COutputPortSimulator() = default;

    SAllChipIdx GetChipIdx() const { return m_chipIdx; }
    SFpgaChipPort GetFpgaChipPort() const { return m_chipPort; }
    SGlobalPort GetGlobalPortIdx() const { return m_globalPort; }

private:
    const SAllChipIdx m_chipIdx;
    const SFpgaChipPort m_chipPort;
    const SGlobalPort m_globalPort;
};

// A card with video ports, reduced to its output ports.
class CIOBoardSimluator : public CSubBoardSimulator {
public:
    using CSubBoardSimulator::CSubBoardSimulator;

    void addPortSimulator(std::shared_ptr<COutputPortSimulator> port)
    {
        if (port) {
            std::unique_lock lock(m_portLock);
            m_ports.push_back(std::move(port));
        }
    }

    // The first port of class T (a pointer type) on chip `chipIdx` with index `chipPort` on that chip;
    // null when none matches.
    template <typename T>
    T getPortSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort) const
    {
        std::shared_lock lock(m_portLock);
        for (const auto& port : m_ports) {
            if (port->GetChipIdx() == chipIdx && port->GetFpgaChipPort() == chipPort) {
                return dynamic_cast<T>(port.get());
            }
        }
        return nullptr;
    }

private:
    mutable std::shared_mutex m_portLock;
    std::vector<std::shared_ptr<COutputPortSimulator>> m_ports;
};
// --- end ---
