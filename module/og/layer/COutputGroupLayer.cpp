#include "module/og/layer/COutputGroupLayer.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"

#include <algorithm>

std::list<CInputBoardSimulator*> COutputGroupLayer::getInputBoardsInLayer()
{
    std::list<CInputBoardSimulator*> boards;
    for (const SBoard& key : getInputBoardKeysInLayerInfo()) {
        auto* board =
            CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardSimulator*>(key.slot, key.type, 1);
        if (board != nullptr && std::find(boards.begin(), boards.end(), board) == boards.end()) {
            boards.push_back(board);
        }
    }
    return boards;
}

bool COutputGroupLayer::isInputPortInLayer(const CInputPortSimulator* port)
{
    if (port == nullptr || port->getBoard() == nullptr) {
        return false;
    }
    const CSubBoardSimulator* board = port->getBoard();
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_layersToFpga.begin(), m_layersToFpga.end(), [&](const LayerSource& source) {
        const auto slot = static_cast<uint16_t>(source[0] | (source[1] << 8));
        return slot == board->GetSlot() && source[2] == static_cast<uint8_t>(board->GetBoardType()) &&
               source[5] == port->GetPortIdxToBoard();
    });
}
