#pragma once

#include "core/interface/ESubBoardID.h"

#include <cstdint>
#include <utility>

struct tagSInterface;
namespace Message {
struct tagSBoardHotPlug;
}

// Builds the answers that tell the hosts about cards that were plugged in, pulled out or changed,
// and hands them to the upload thread through IDataToHost. It reads the device model, which lives
// above the upload thread: the device layer implements it and the composition root gives it to the
// upload thread at start-up.
class IBoardHotPlugPush {
public:
    virtual ~IBoardHotPlugPush() = default;

    // The answers about every card of a "board_hot_plug" message, card by card in key order.
    virtual void onBoardHotPlug(const Message::tagSBoardHotPlug& message) = 0;
    // The video-related answers of one card, stamped with the given request.
    virtual void setBoardVideoInfo(const std::pair<uint16_t, ESubBoardID>& board, uint16_t cmdId,
                                   const tagSInterface& from) = 0;
    // True while the device starts its cards: the start ends with a push of every card's whole
    // state, so the device's own pushes of card state wait until then and coalesce.
    virtual bool cardsStarting() { return false; }
};
