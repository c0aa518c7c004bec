#pragma once

// The card key, the board families, the kinds of card change and the payload
// of the topic "board_hot_plug" that the cards publish when they start or are
// pulled out.

#include "core/interface/ESubBoardID.h"

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>

// Key of a card: slot, then board type.
struct SBoard {
    uint16_t slot = 0;
    ESubBoardID type = Board_Invalid;

    // "SBoard slot<slot> board<type>", both in decimal.
    std::string debugStr() const
    {
        return "SBoard slot" + std::to_string(slot) + " board" + std::to_string(static_cast<unsigned>(type));
    }

    friend constexpr auto operator<=>(const SBoard&, const SBoard&) = default;
};

// Family of a board.
enum EBoardSET : uint8_t {
    BoardSet_Unknown = 0,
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

// What changed on a card.
enum ESubBoardChangeFlag : uint8_t {
    SubBoardChange_Temperature = 0,
    SubBoardChange_Version = 1,
    SubBoardChange_VideoInfo = 2,
    SubBoardChange_Signal = 6,
    SubBoardChange_Hdcp = 7,
    SubBoardChange_Video8 = 8,
    SubBoardChange_Video9 = 9,
    SubBoardChange_Video10 = 10,
    SubBoardChange_Video11 = 11,
    SubBoardChange_Video12 = 12,
    SubBoardChange_PullOut = 13,
    SubBoardChange_StartDone = 14,
    SubBoardChange_AudioInfo = 15,
    SubBoardChange_ErrorCode = 16,
};

namespace Message {
struct SBoardHotPlugChange {
    std::set<ESubBoardChangeFlag> flags;
    EBoardSET boardSet = BoardSet_Unknown;
};

// Payload of the typed topic "board_hot_plug": the cards that were plugged,
// pulled or changed, in key order.
struct tagSBoardHotPlug : std::map<SBoard, SBoardHotPlugChange> {
    using SChangeFlag = SBoardHotPlugChange;
};

// Payload of the typed topic "inputBoardPortSizeChange": an input card whose
// signal size changed.
struct SInBoardSignalSizeChange {
    SBoard board;
};
}  // namespace Message
