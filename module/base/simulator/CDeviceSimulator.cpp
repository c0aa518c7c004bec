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

// STAND-IN board list (hot-plug push).
void CDeviceSimulator::addSubBoardSimulator(std::shared_ptr<CSubBoardSimulator> board)
{
    std::unique_lock lock(m_subBoardLock);
    m_subBoards.push_back(std::move(board));
}

void CDeviceSimulator::removeSubBoardSimulator(uint16_t slot, ESubBoardID type)
{
    std::unique_lock lock(m_subBoardLock);
    std::erase_if(m_subBoards,
                  [&](const auto& board) { return board->GetSlot() == slot && board->GetBoardType() == type; });
}

// --- FPGA answer handlers ---
#include <spdlog/spdlog.h>

void CSubBoardSimulator::pullOut()
{
    spdlog::info("CSubBoardSimulator::pullOut slot{} boardType{}", GetSlot(), static_cast<int>(GetBoardType()));
    SetBoardValid(0);
}
// --- end ---
