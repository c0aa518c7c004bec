/*
 * Holds back a host command while a card it names is still starting. refuse asks holds and, if a
 * starting card is found, returns the list made by busy; otherwise it returns an empty optional
 * and the command may go on.
 */
#include "module/subBoard/CCardStartGate.h"

#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "module/subBoard/CSubBoardSimulator.h"

#include <spdlog/spdlog.h>

std::optional<CBaseFrame::FrameList> CCardStartGate::refuse(CHostToArmBaseFrame& frame,
                                                            const std::vector<const CSubBoardSimulator*>& cards)
{
    if (holds(frame, cards)) {
        return busy(frame);
    }
    return std::nullopt;
}

bool CCardStartGate::holds(const CHostToArmBaseFrame& frame, const std::vector<const CSubBoardSimulator*>& cards)
{
    for (const CSubBoardSimulator* card : cards) {
        if (card != nullptr && card->isStarting()) {
            spdlog::error("{} slot:{} boardType:{} is still starting, nothing is changed", frame.getClassName(),
                          card->GetSlot(), static_cast<int>(card->GetBoardType()));
            // The first starting card settles it, so a request logs one line however many cards
            // are starting.
            return true;
        }
    }
    return false;
}

CBaseFrame::FrameList CCardStartGate::busy(CHostToArmBaseFrame& frame)
{
    std::shared_ptr<SFrameWrapper> answer =
        frame.responseSuccess(static_cast<tagEReturnStatus>(kStatusCardBusy), 0, nullptr, 0, true);
    // Without an answer the list is empty, but refuse still returns a filled optional around it:
    // the command must stop all the same.
    return answer != nullptr ? CBaseFrame::FrameList{answer} : CBaseFrame::FrameList{};
}
