#pragma once

#include "module/base/simulator/ESubBoardID.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDeviceSimulatorHelper;

// Cards of the model: the family of a card.
enum EBoardSET : uint8_t {
    BoardSet_Main = 1,
    BoardSet_Back = 2,
    BoardSet_FrontPanel = 3,
    BoardSet_Input = 4,
    BoardSet_Output = 5,
    BoardSet_Preview = 6,
    BoardSet_FanControl = 12,
    BoardSet_FrontLight = 13,
    BoardSet_Audio = 14,
};

// Cards of the model: the key and family of a card; the card layer fills them.
class CBaseBoard {
public:
    virtual ~CBaseBoard() = default;

    uint16_t GetSlot() const { return m_slot; }
    ESubBoardID GetBoardType() const { return m_boardType; }
    EBoardSET GetBoardSet() const { return m_boardSet; }
    bool isBoardValid() const { return m_valid != 0; }

protected:
    uint16_t m_slot = 0;
    ESubBoardID m_boardType = Board_Invalid;
    EBoardSET m_boardSet = BoardSet_Main;
    uint32_t m_valid = 0;
};

class CDeviceSimulator;

// Cards of the model: a card in a slot of the chassis.
class CSubBoardSimulator : public CBaseBoard {
public:
    CSubBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid, CDeviceSimulator* device)
        : m_device(device)
    {
        m_slot = slot;
        m_boardType = type;
        m_boardSet = set;
        m_valid = valid & 0xFF;
    }

private:
    CDeviceSimulator* m_device;
};

// The process-wide device model.
class CDeviceSimulator {
public:
    static CDeviceSimulator* getInstance();
    CDeviceSimulatorHelper* getDeviceSimulatorHelper();

    // Cards of the model: the first card in service of class T in `slot` (0xFFFF: any) with board
    // type `type` (0xFF: any); with `availableOnly` set only a valid card counts. Null when none.
    template <typename T>
    T getSubBoardSimulator(uint16_t slot, ESubBoardID type, int availableOnly)
    {
        for (CSubBoardSimulator* board : m_subBoards) {
            T found = dynamic_cast<T>(board);
            if (found == nullptr || (slot != 0xFFFF && board->GetSlot() != slot) ||
                (type != Board_broadcast && board->GetBoardType() != type) ||
                (availableOnly != 0 && !board->isBoardValid())) {
                continue;
            }
            return found;
        }
        return nullptr;
    }

private:
    // Cards of the model: the cards in service. None yet: the card layer that puts cards into
    // service is still to come, so every lookup finds nothing.
    std::vector<CSubBoardSimulator*> m_subBoards;

    CDeviceSimulator();
    ~CDeviceSimulator();
    std::unique_ptr<CDeviceSimulatorHelper> m_helper;
};
