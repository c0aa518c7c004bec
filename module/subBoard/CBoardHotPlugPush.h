#pragma once

#include "core/upload/IBoardHotPlugPush.h"

// The board hot-plug push of the active upload thread: which answers tell the hosts about a card
// that was plugged in, pulled out or changed. It asks the device model which cards and screens
// there are, and hands its answers down to the upload thread. Its answers are built from the model
// when they are sent, so each is marked as one whose newest state replaces the older: a burst of
// cards that start together goes out once per card and kind, not once per change.
class CBoardHotPlugPush : public IBoardHotPlugPush {
public:
    void onBoardHotPlug(const Message::tagSBoardHotPlug& message) override;
    void setBoardVideoInfo(const std::pair<uint16_t, ESubBoardID>& board, uint16_t cmdId,
                           const tagSInterface& from) override;
    // While the device is starting (its work status "starting"), up to its push of every card.
    bool cardsStarting() override;
};
