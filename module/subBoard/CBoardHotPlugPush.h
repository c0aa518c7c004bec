#pragma once

#include "core/upload/IBoardHotPlugPush.h"

// The board hot-plug push of the active upload thread: which answers tell the hosts about a card
// that was plugged in, pulled out or changed. It asks the device model which cards and screens
// there are, and hands its answers down to the upload thread.
class CBoardHotPlugPush : public IBoardHotPlugPush {
public:
    void onBoardHotPlug(const Message::tagSBoardHotPlug& message) override;
    void setBoardVideoInfo(const std::pair<uint16_t, ESubBoardID>& board, uint16_t cmdId,
                           const tagSInterface& from) override;
};
