#include "module/base/simulator/CDeviceSimulator.h"

#include "module/base/simulator/CDeviceSimulatorHelper.h"

CDeviceSimulator::CDeviceSimulator() : m_helper(std::make_unique<CDeviceSimulatorHelper>()) {}

CDeviceSimulator::~CDeviceSimulator() = default;

CDeviceSimulator* CDeviceSimulator::getInstance()
{
    static CDeviceSimulator instance;
    return &instance;
}

CDeviceSimulatorHelper* CDeviceSimulator::getDeviceSimulatorHelper()
{
    return m_helper.get();
}

// --- Card model stand-in (FPGA answer handlers) ---
#include <spdlog/spdlog.h>

CBaseBoard::CBaseBoard(uint16_t slot, ESubBoardID boardType) : m_slot(slot), m_boardType(boardType) {}

CBaseBoard::~CBaseBoard() = default;

void CBaseBoard::pullOut()
{
    m_ready = false;
    m_valid = false;
}

void CSubBoardSimulator::pullOut()
{
    spdlog::info("CSubBoardSimulator::pullOut slot{} boardType{}", GetSlot(), static_cast<int>(GetBoardType()));
    CBaseBoard::pullOut();
}

void CIOBoardSimluator::addPortSimulator(std::shared_ptr<COutputPortSimulator> port)
{
    if (!port) {
        return;
    }
    std::unique_lock<std::shared_mutex> lock(m_portLock);
    m_ports.push_back(std::move(port));
}

void CDeviceSimulator::addSubBoardSimulator(std::shared_ptr<CBaseBoard> board)
{
    if (!board) {
        return;
    }
    std::unique_lock<std::shared_mutex> lock(m_boardLock);
    m_boards.push_back(std::move(board));
}

void CDeviceSimulator::clearSubBoardSimulators()
{
    std::unique_lock<std::shared_mutex> lock(m_boardLock);
    m_boards.clear();
}
// --- end ---
