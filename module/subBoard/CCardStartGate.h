#pragma once

#include "core/interface/CBaseFrame.h"

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

class CHostToArmBaseFrame;
class CSubBoardSimulator;

// The one readiness check of every host command that changes a card or its file. A card loads its
// file when it starts, over whatever was set before: a change taken while it starts would be
// answered, pushed and then lost. Such a request is refused as a whole before anything changes,
// with the busy status 13 when the host asked for an answer. A card held back by a board error is
// not starting and is served as before. A command that never answers asks `holds` instead: it
// stops as silently as it does for any other refusal.
class CCardStartGate {
public:
    // Status of the standard answer for a request that must wait for a card.
    static constexpr uint16_t kStatusCardBusy = 13;

    // Empty when every named card may be changed now (null entries are skipped); otherwise the
    // answer to return from the command (the busy answer, or nothing when none was asked for).
    static std::optional<CBaseFrame::FrameList> refuse(CHostToArmBaseFrame& frame,
                                                       const std::vector<const CSubBoardSimulator*>& cards);
    static std::optional<CBaseFrame::FrameList> refuse(CHostToArmBaseFrame& frame, const CSubBoardSimulator* card)
    {
        return refuse(frame, std::vector<const CSubBoardSimulator*>{card});
    }
    // The same for a list of (card, new value) pairs, the form a command collects before it changes
    // anything.
    template <class Value, class Card>
    static std::optional<CBaseFrame::FrameList> refuse(CHostToArmBaseFrame& frame,
                                                       const std::vector<std::pair<Card*, Value>>& changes)
    {
        std::vector<const CSubBoardSimulator*> cards;
        cards.reserve(changes.size());
        for (const auto& change : changes) {
            cards.push_back(change.first);
        }
        return refuse(frame, cards);
    }
    // True (with the log line) when a named card is still starting; null entries are skipped.
    static bool holds(const CHostToArmBaseFrame& frame, const std::vector<const CSubBoardSimulator*>& cards);
    // The busy answer alone, for a command that found a starting card by its own walk.
    static CBaseFrame::FrameList busy(CHostToArmBaseFrame& frame);
};
