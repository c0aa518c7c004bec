/*
 * Keeps a port's index on the card and its tree of owned sub-ports. Sub-ports are added and sorted
 * under the exclusive lock, while readers get a copy of the list under the shared one. Ordering
 * works down the tree, so the indexes must be set before it runs.
 */
#include "module/subBoard/IO/port/CAbstractPortSimulator.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <vector>

CAbstractPortSimulator::CAbstractPortSimulator(EVideoPortType kind, SAllChipIdx chip, SFpgaChipPort portOnChip,
                                               CSubBoardSimulator* board)
    : m_portType(kind), m_chipIdx(chip), m_portIdxToChip(portOnChip), m_board(board)
{
}

CAbstractPortSimulator::~CAbstractPortSimulator()
{
    for (CAbstractPortSimulator* port : m_subPorts) {
        delete port;
    }
}

nlohmann::json CAbstractPortSimulator::paramToJson()
{
    return nullptr;
}

bool CAbstractPortSimulator::loadParamFromJson(const nlohmann::json& /*json*/)
{
    return false;
}

bool CAbstractPortSimulator::setPortIdxToBoard(uint8_t idx)
{
    return m_portIdxToBoard.exchange(idx) != idx;
}

std::list<CAbstractPortSimulator*> CAbstractPortSimulator::getSubPorts() const
{
    // Only the list is copied; the ports in it still belong to this port.
    std::shared_lock lock(m_subPortLock);
    return m_subPorts;
}

bool CAbstractPortSimulator::addSubPort(CAbstractPortSimulator* port)
{
    std::unique_lock lock(m_subPortLock);
    // Checked under the same lock as the append, so two threads cannot both add one port. A
    // duplicate, or the port itself, would be deleted twice by the destructor.
    if (port == nullptr || port == this || std::find(m_subPorts.begin(), m_subPorts.end(), port) != m_subPorts.end()) {
        return false;
    }
    m_subPorts.push_back(port);
    return true;
}

bool CAbstractPortSimulator::updateSubPortOrder()
{
    return orderPorts(m_subPorts, m_subPortLock);
}

bool CAbstractPortSimulator::orderPorts(std::list<CAbstractPortSimulator*>& ports, std::shared_mutex& lock)
{
    // The parent's lock is held while the children order theirs: child locks after the parent's.
    std::unique_lock guard(lock);
    // stable_sort needs random access, which a list lacks.
    std::vector<CAbstractPortSimulator*> sorted(ports.begin(), ports.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CAbstractPortSimulator* a, const CAbstractPortSimulator* b) {
                         return a->GetPortIdxToBoard() < b->GetPortIdxToBoard();
                     });
    bool reordered = !std::equal(sorted.begin(), sorted.end(), ports.begin(), ports.end());
    if (reordered) {
        ports.assign(sorted.begin(), sorted.end());
    }
    for (CAbstractPortSimulator* port : ports) {
        if (port != nullptr) {
            // The call stands before the || so that it runs even when `reordered` is already true.
            reordered = port->updateSubPortOrder() || reordered;
        }
    }
    return reordered;
}
