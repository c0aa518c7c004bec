#pragma once

#include <memory>

// --- Card model stand-in (FPGA answer handlers) ---
#include "module/base/simulator/ESubBoardID.h"
#include "runtime/types/SIdentifierTypes.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <vector>
// --- end ---

class CDeviceSimulatorHelper;

// --- Card model stand-in (FPGA answer handlers) ---
// STAND-IN: the card model is not written yet. These classes carry only what the FPGA answer
// handlers use of it: a card's key and validity, pullOut, an IO card's output ports with their
// device-wide index, and the device's board lookups. Replace them with the real card classes.

// Every card.
class CBaseBoard {
public:
    CBaseBoard(uint16_t slot, ESubBoardID boardType);
    virtual ~CBaseBoard();
    CBaseBoard(const CBaseBoard&) = delete;
    CBaseBoard& operator=(const CBaseBoard&) = delete;

    uint16_t GetSlot() const { return m_slot; }
    ESubBoardID GetBoardType() const { return m_boardType; }
    tagSBoardKey getBoardKey() const { return {m_slot, static_cast<uint8_t>(m_boardType)}; }

    void SetBoardValid(uint8_t valid) { m_valid = valid != 0; }
    bool isBoardValid() const { return m_valid; }
    // Present (started and not pulled out) and valid.
    bool isBoardAvailable() const { return m_ready && m_valid; }

    // Treats the card as removed: invalid and not ready.
    virtual void pullOut();

protected:
    const uint16_t m_slot;
    const ESubBoardID m_boardType;
    // A stand-in card is started as soon as it is added to the device.
    std::atomic<bool> m_ready{true};
    std::atomic<bool> m_valid{true};
};

// Base of every card in a slot.
class CSubBoardSimulator : public CBaseBoard {
public:
    using CBaseBoard::CBaseBoard;
    void pullOut() override;
};

class CBackBoardSimulator : public CSubBoardSimulator {
public:
    explicit CBackBoardSimulator(uint16_t slot) : CSubBoardSimulator(slot, Board_Back) {}
};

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

// A card with video ports.
class CIOBoardSimluator : public CSubBoardSimulator {
public:
    using CSubBoardSimulator::CSubBoardSimulator;

    void addPortSimulator(std::shared_ptr<COutputPortSimulator> port);

    // The first port of class T (a pointer type) on chip `chipIdx` with index `chipPort` on that chip;
    // null when none matches.
    template <typename T>
    T getPortSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort) const
    {
        std::shared_lock<std::shared_mutex> lock(m_portLock);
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

// The process-wide device model.
class CDeviceSimulator {
public:
    static CDeviceSimulator* getInstance();
    CDeviceSimulatorHelper* getDeviceSimulatorHelper();

    // --- Card model stand-in (FPGA answer handlers) ---
    // Cards are kept in the order they were added and never destroyed while the program runs.
    void addSubBoardSimulator(std::shared_ptr<CBaseBoard> board);
    // Forgets every card; for tests only.
    void clearSubBoardSimulators();

    // The first card of class T (a pointer type); with onlyAvailable 1 only an available one.
    template <typename T>
    T getFirstSubBoardSimulator(int onlyAvailable)
    {
        std::shared_lock<std::shared_mutex> lock(m_boardLock);
        for (const auto& board : m_boards) {
            T typed = dynamic_cast<T>(board.get());
            if (typed != nullptr && (onlyAvailable != 1 || board->isBoardAvailable())) {
                return typed;
            }
        }
        return nullptr;
    }

    // Every card of class T in board order; with onlyAvailable 1 only the available ones.
    template <typename T>
    std::vector<T> getSubBoardSimulators(int onlyAvailable)
    {
        std::vector<T> boards;
        std::shared_lock<std::shared_mutex> lock(m_boardLock);
        for (const auto& board : m_boards) {
            T typed = dynamic_cast<T>(board.get());
            if (typed != nullptr && (onlyAvailable != 1 || board->isBoardAvailable())) {
                boards.push_back(typed);
            }
        }
        return boards;
    }

    // The first card of class T at `slot` (0xFFFF: any) of `boardType` (0xFF: any).
    template <typename T>
    T getSubBoardSimulator(uint16_t slot, ESubBoardID boardType, int onlyAvailable)
    {
        std::shared_lock<std::shared_mutex> lock(m_boardLock);
        for (const auto& board : m_boards) {
            if ((slot != 0xFFFF && board->GetSlot() != slot) ||
                (boardType != Board_broadcast && board->GetBoardType() != boardType)) {
                continue;
            }
            T typed = dynamic_cast<T>(board.get());
            if (typed != nullptr && (onlyAvailable != 1 || board->isBoardAvailable())) {
                return typed;
            }
        }
        return nullptr;
    }
    // --- end ---

private:
    CDeviceSimulator();
    ~CDeviceSimulator();
    std::unique_ptr<CDeviceSimulatorHelper> m_helper;

    // --- Card model stand-in (FPGA answer handlers) ---
    std::shared_mutex m_boardLock;
    std::vector<std::shared_ptr<CBaseBoard>> m_boards;
    // --- end ---
};
