/*
 * Builds the list of every board position of a product. The card slots handed in by the derived
 * class come first, then six fixed positions, and an entry whose slot holds a board is then
 * overwritten with what that board reports. Boards are looked up through the device set with
 * setDeviceSimulator; without one the list is returned with its expected values only.
 */
#include "module/slotConfig/CDeviceSlotConfig.h"

#include "module/base/simulator/CDeviceSimulator.h"

CDeviceSlotConfig::CDeviceSlotConfig(const EDeviceID& deviceId, std::string className)
    : IDifferenceTypeItem(deviceId, std::move(className))
{
}

CDeviceSlotConfig::~CDeviceSlotConfig()
{
    // The device is not owned here, so only the pointer is dropped.
    m_deviceSimulator = nullptr;
}

std::list<uint16_t> CDeviceSlotConfig::slotRange(uint16_t first, uint16_t last, uint16_t step)
{
    std::list<uint16_t> slots;
    // The counter is wider than a slot number, so a range up to 65535 ends instead of wrapping to
    // 0. The step must be at least 1; 1 to 7 by 2 gives 1, 3, 5, 7.
    for (uint32_t slot = first; slot <= last; slot += step) {
        slots.push_back(static_cast<uint16_t>(slot));
    }
    return slots;
}

std::list<tagSEachBoardTypeAndIdx> CDeviceSlotConfig::buildBoardList(const std::vector<SCardSlot>& cardSlots,
                                                                     uint8_t backBoardFlags, uint8_t fanBoardFlags)
{
    std::list<tagSEachBoardTypeAndIdx> boards;
    for (const SCardSlot& card : cardSlots) {
        boards.push_back({card.boardSet, 0x80, card.slot, Board_Invalid, 0, card.slotKind});
    }
    boards.push_back({BoardSet_Main, 0x81, 240, Board_Main, 0, BoardSet_Main});
    boards.push_back({BoardSet_FrontPanel, 0x81, 248, Board_FrontPanel, 0, BoardSet_FrontPanel});
    boards.push_back({BoardSet_Back, backBoardFlags, 241, Board_Back, 0, BoardSet_Back});
    boards.push_back({BoardSet_Preview, 0x80, 224, Board_PreViewOut, 0, BoardSet_Preview});
    boards.push_back({BoardSet_FanControl, fanBoardFlags, 8192, Board_FanControl, 0, BoardSet_FanControl});
    boards.push_back({BoardSet_FanControl, fanBoardFlags, 8193, Board_FanControl, 0, BoardSet_FanControl});

    if (m_deviceSimulator == nullptr) {
        return boards;
    }
    for (tagSEachBoardTypeAndIdx& position : boards) {
        CSubBoardSimulator* board = m_deviceSimulator->getSubBoardSimulator<CSubBoardSimulator*>(position.slot, 0);
        if (board == nullptr) {
            // An empty position keeps its expected board set and the flags it was listed with.
            continue;
        }
        position.boardSet = board->GetBoardSet();
        position.slot = board->GetSlot();
        position.boardType = board->GetBoardType();
        // Only bit 0 is replaced, the fixed bits stay: 0x80 becomes 0x81 for a valid board, and
        // 0xA1 after the next line if it does not match its slot.
        position.flags = static_cast<uint8_t>((position.flags & ~0x01) | (board->isBoardValid() ? 0x01 : 0x00));
        position.flags = static_cast<uint8_t>(board->isSlotMatch() ? position.flags & ~0x20 : position.flags | 0x20);
        const std::set<EBoardErrorCode> errors = board->getErrorCode();
        if (!errors.empty()) {
            if (errors.count(BoardError_SlotMismatch) != 0) {
                position.flags |= 0x20;
            }
            position.flags |= 0x01;
        }
    }
    return boards;
}
