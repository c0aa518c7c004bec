#pragma once

#include "runtime/factory/IDifferenceTypeItem.h"

#include <cstdint>
#include <string>

class CBaseBoard;

// The number under which a product's preview board addresses an input card's video. Each
// product registers its own under "CPreviewSlotConfig"; every input card creates one and sets
// itself in it.
class CPreviewSlotConfig : public IDifferenceTypeItem {
public:
    CPreviewSlotConfig(const EDeviceID& deviceId, std::string className);
    ~CPreviewSlotConfig() override = default;

    // The card the item numbers (not owned); null until the card sets itself.
    void setBoard(CBaseBoard* board) { m_board = board; }
    CBaseBoard* getBoard() const { return m_board; }

    // The preview input number of the card in `slot` (the card's own slot).
    virtual uint16_t getPreviewSlotByNoarmal(uint16_t& slot) = 0;

protected:
    static constexpr uint16_t kFirstCardSlot = 4096;
    static constexpr uint16_t kMainBoardSlot = 240;

private:
    CBaseBoard* m_board = nullptr;
};
