#pragma once

// STAND-IN until the IO-board base and the card families land: the IO-card
// base reduced to its port list and the port lookups, and the card families
// that the answers and pushes look cards up by. Each is replaced in place by
// its own class, under the same name.

#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/IO/port/CAbstractPortSimulator.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <vector>

class CIOBoardSimluator : public CSubBoardSimulator {
public:
    using CSubBoardSimulator::CSubBoardSimulator;

    void addPortSimulator(std::shared_ptr<CAbstractPortSimulator> port)
    {
        if (port) {
            std::unique_lock lock(m_portLock);
            m_ports.push_back(std::move(port));
        }
    }

    // The first port (sub-ports in place of their parent) with this index on the card, as a T;
    // null when that port is not a T or none matches.
    template <typename T>
    T getPortSimulator(uint8_t portIdxToBoard) const
    {
        return firstPort<T>([&](CAbstractPortSimulator* p) { return p->GetPortIdxToBoard() == portIdxToBoard; });
    }
    // The first port that is a T with this device-wide number.
    template <typename T>
    T getPortSimulator(SGlobalPort globalPort) const
    {
        static_assert(std::is_base_of_v<COutputPortSimulator, std::remove_pointer_t<T>>,
                      "device-wide numbers belong to output ports");
        T found = nullptr;
        walkPorts([&](CAbstractPortSimulator* p) {
            T typed = dynamic_cast<T>(p);
            if (typed != nullptr && typed->GetGlobalPortIdx() == globalPort) {
                found = typed;
                return true;
            }
            return false;
        });
        return found;
    }
    // The first port on chip `chipIdx` with index `chipPort` on that chip, as a T; null when that
    // port is not a T or none matches.
    template <typename T>
    T getPortSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort) const
    {
        return firstPort<T>(
            [&](CAbstractPortSimulator* p) { return p->GetChipIdx() == chipIdx && p->GetPortIdxToChip() == chipPort; });
    }
    // Every port that is a T, in walk order.
    template <typename T>
    std::vector<T> getPortSimulators() const
    {
        std::vector<T> ports;
        walkPorts([&](CAbstractPortSimulator* p) {
            if (T typed = dynamic_cast<T>(p)) {
                ports.push_back(typed);
            }
            return false;
        });
        return ports;
    }

private:
    // Calls `visit` on each port in stored order, a port's sub-ports in place
    // of the port; stops when `visit` returns true.
    template <typename F>
    void walkPorts(F&& visit) const
    {
        std::shared_lock lock(m_portLock);
        for (const auto& port : m_ports) {
            const std::vector<CAbstractPortSimulator*> subPorts = port->getSubPorts();
            if (subPorts.empty()) {
                if (visit(port.get())) {
                    return;
                }
                continue;
            }
            for (CAbstractPortSimulator* sub : subPorts) {
                if (sub != nullptr && visit(sub)) {
                    return;
                }
            }
        }
    }
    template <typename T, typename F>
    T firstPort(F&& matches) const
    {
        T found = nullptr;
        walkPorts([&](CAbstractPortSimulator* p) {
            if (matches(p)) {
                found = dynamic_cast<T>(p);
                return true;
            }
            return false;
        });
        return found;
    }

    mutable std::shared_mutex m_portLock;
    std::vector<std::shared_ptr<CAbstractPortSimulator>> m_ports;
};

class CInputBoardSimulator : public CIOBoardSimluator {
public:
    using CIOBoardSimluator::CIOBoardSimluator;
};

class CVideoOutputBoardSimulator : public CIOBoardSimluator {
public:
    using CIOBoardSimluator::CIOBoardSimluator;
};

class CNetportOrFiberBoardSimulator : public CIOBoardSimluator {
public:
    using CIOBoardSimluator::CIOBoardSimluator;
};

class CFiberBoardSimulator : public CNetportOrFiberBoardSimulator {
public:
    using CNetportOrFiberBoardSimulator::CNetportOrFiberBoardSimulator;
};

class CPreviewBoardSimulator : public CIOBoardSimluator {
public:
    using CIOBoardSimluator::CIOBoardSimluator;
};
