#pragma once

#include "module/base/simulator/CSubBoardSimulator.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <vector>

class CDeviceSimulatorHelper;

// The process-wide device model.
class CDeviceSimulator {
public:
    static CDeviceSimulator* getInstance();
    CDeviceSimulatorHelper* getDeviceSimulatorHelper();

    // STAND-IN board list (hot-plug push): the live cards, in the order they
    // were added. Until the board factory fills it from the FPGA board
    // information, cards are added and removed by hand.
    // The first live card of class T (a pointer type) with this slot (0xFFFF:
    // any) and board type (255: any), available ones only when filter is 1.
    template <class T>
    T getSubBoardSimulator(uint16_t slot, ESubBoardID type, int filter)
    {
        static_assert(std::is_pointer_v<T>, "asked for as a card pointer");
        std::shared_lock lock(m_subBoardLock);
        for (const auto& board : m_subBoards) {
            if ((slot == 0xFFFF || board->GetSlot() == slot) &&
                (type == Board_broadcast || board->GetBoardType() == type) &&
                (filter != 1 || board->isBoardAvailable())) {
                if (T card = dynamic_cast<T>(board.get())) {
                    return card;
                }
            }
        }
        return nullptr;
    }
    template <class T>
    T getFirstSubBoardSimulator(int filter)
    {
        return getSubBoardSimulator<T>(0xFFFF, Board_broadcast, filter);
    }
    void addSubBoardSimulator(std::shared_ptr<CSubBoardSimulator> board);
    void removeSubBoardSimulator(uint16_t slot, ESubBoardID type);

    // --- FPGA answer handlers ---
    // Every live card of class T (a pointer type), in board order; available ones only when filter is 1.
    template <class T>
    std::vector<T> getSubBoardSimulators(int filter)
    {
        static_assert(std::is_pointer_v<T>, "asked for as a card pointer");
        std::vector<T> cards;
        std::shared_lock lock(m_subBoardLock);
        for (const auto& board : m_subBoards) {
            T card = dynamic_cast<T>(board.get());
            if (card != nullptr && (filter != 1 || board->isBoardAvailable())) {
                cards.push_back(card);
            }
        }
        return cards;
    }
    // --- end ---

private:
    CDeviceSimulator();
    ~CDeviceSimulator();
    std::unique_ptr<CDeviceSimulatorHelper> m_helper;
    std::shared_mutex m_subBoardLock;
    std::vector<std::shared_ptr<CSubBoardSimulator>> m_subBoards;
};
