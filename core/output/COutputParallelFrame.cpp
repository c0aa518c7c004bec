/*
 * Sends frames for several targets and slots in rounds until all queues are empty. Each round
 * takes the fronts that may go, keeps those whose time has come, sends or discards them, removes
 * them from their queues and pauses. The queues are keyed by target and then by slot, and within
 * one slot the order is kept because only the front is offered. The representative is held
 * separately, so the accessors still answer once the queues are cleared.
 */
#include "core/output/CBaseOutputThread.h"
#include "core/output/COutputBaseFrame.h"
#include "runtime/utils/CDictUtils.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
constexpr std::chrono::microseconds kPollPause{100};
constexpr uint16_t kAllSlots = 0xFFFF;
}  // namespace

COutputParallelFrame::COutputParallelFrame(const OutputSlotQueues& queues) : m_slotQueues(queues)
{
    // A missing frame could never be offered and would keep send() polling.
    for (auto& [key, slots] : m_slotQueues) {
        for (auto& [slot, frames] : slots) {
            frames.remove(nullptr);
        }
    }
    chooseRepresentative();
}

COutputParallelFrame::COutputParallelFrame(const FrameWrapperList& wrappers)
{
    // A null wrapper is queued too: its raw frame answers from an empty wrapper, so it lands under
    // that wrapper's target and slot.
    for (const auto& wrapper : wrappers) {
        auto frame = std::make_shared<COutputRawFrame>(wrapper);
        m_slotQueues[OutputTargetKey(frame->boardType(), frame->unsharedBandwithChipIdx())][frame->slot()].push_back(
            frame);
    }
    chooseRepresentative();
}

COutputParallelFrame::~COutputParallelFrame() = default;

void COutputParallelFrame::chooseRepresentative()
{
    const OutputFrameList fronts = getSlotFront();
    if (!fronts.empty()) {
        m_representative = fronts.front();
    } else {
        // With nothing queued, an empty raw frame takes the role, so the accessors have an object
        // to ask.
        m_representative = std::make_shared<COutputRawFrame>(std::make_shared<SFrameWrapper>());
    }
}

bool COutputParallelFrame::hasQueuedFrames() const
{
    for (const auto& [key, slots] : m_slotQueues) {
        for (const auto& [slot, frames] : slots) {
            if (!frames.empty()) {
                return true;
            }
        }
    }
    return false;
}

// Looks at each target on its own. Say slot 1 has front 5, all slots 7 and slot 2 front 9: only 5
// is returned, because 7 stops the scan. Once 5 is gone and slot 1 is empty, 7 is returned alone,
// and 9 follows in a later round.
OutputFrameList COutputParallelFrame::getSlotFront() const
{
    OutputFrameList result;
    for (const auto& [key, slots] : m_slotQueues) {
        std::vector<std::shared_ptr<COutputBaseFrame>> fronts;
        for (const auto& [slot, frames] : slots) {
            if (!frames.empty() && frames.front()) {
                fronts.push_back(frames.front());
            }
        }
        std::stable_sort(fronts.begin(), fronts.end(), COutputBaseFrame::spValueCmp);
        // A frame for all slots never leaves together with single-slot frames
        // of its target: older single-slot fronts go first, then it alone.
        bool appended = false;
        for (const auto& frame : fronts) {
            if (frame->slot() == kAllSlots) {
                // Nothing appended yet means the all-slots frame is the oldest front of this
                // target, so it goes by itself.
                if (!appended) {
                    result.push_back(frame);
                }
                break;
            }
            result.push_back(frame);
            appended = true;
        }
    }
    return result;
}

OutputFrameList COutputParallelFrame::getTimeFiltered(CBaseOutputThread* thread, const OutputFrameList& frames) const
{
    OutputFrameList ready;
    for (const auto& frame : frames) {
        if (thread->isTimeToSend(frame)) {
            ready.push_back(frame);
        }
    }
    return ready;
}

void COutputParallelFrame::removeSent(const OutputFrameList& frames)
{
    for (const auto& frame : frames) {
        // The lookup uses the frame's own board type, chip index and slot, so a queue must be
        // filed under the same values as its frames. A frame that is not found stays queued and is
        // offered again.
        auto target = m_slotQueues.find(OutputTargetKey(frame->boardType(), frame->unsharedBandwithChipIdx()));
        if (target == m_slotQueues.end()) {
            continue;
        }
        auto queue = target->second.find(frame->slot());
        if (queue == target->second.end()) {
            continue;
        }
        const uint64_t key = frame->frameKey();
        // Erases just the first match. The sent frame was the front, so a later frame with the
        // same key keeps its place and gets its own turn.
        auto it = std::find_if(queue->second.begin(), queue->second.end(),
                               [key](const auto& queued) { return queued && queued->frameKey() == key; });
        if (it != queue->second.end()) {
            queue->second.erase(it);
        }
    }
}

void COutputParallelFrame::send(CBaseOutputThread* thread)
{
    while (hasQueuedFrames()) {
        const OutputFrameList ready = getTimeFiltered(thread, getSlotFront());
        OutputFrameList done;
        for (const auto& frame : ready) {
            // Asked again because frames sent earlier in this round may have changed the pacing
            // since the list was filtered.
            if (thread->isTimeToSend(frame)) {
                if (!thread->isToDiscard(frame)) {
                    frame->send(thread);
                }
                // Discarded frames count as done as well; left in the queue, they would keep the
                // loop running.
                done.push_back(frame);
            }
        }
        removeSent(done);
        thread->pause(kPollPause);
    }
    // Each frame sent has already reported itself from its own send(); this reports the group as a
    // whole.
    thread->outputFrameSent(this);
    m_slotQueues.clear();
}

FrameWrapperList COutputParallelFrame::getFrameWrappers()
{
    FrameWrapperList wrappers;
    for (auto& [key, slots] : m_slotQueues) {
        for (auto& [slot, frames] : slots) {
            for (auto& frame : frames) {
                if (frame) {
                    // Moves the list nodes over from the temporary list. Frames already removed by
                    // send() no longer appear.
                    wrappers.splice(wrappers.end(), frame->getFrameWrappers());
                }
            }
        }
    }
    return wrappers;
}

std::string COutputParallelFrame::getDebugString() const
{
    std::string text;
    char line[256];
    for (const auto& [key, slots] : m_slotQueues) {
        std::snprintf(line, sizeof(line), "--------- boardType: %s, chipIdx:%d \n",
                      CDictUtils::boardType(key.first).c_str(), static_cast<int>(key.second));
        text += line;
        for (const auto& [slot, frames] : slots) {
            if (frames.empty()) {
                continue;
            }
            std::snprintf(line, sizeof(line), "slot :%d frames: %ld\n", static_cast<int>(slot),
                          static_cast<long>(frames.size()));
            text += line;
        }
    }
    return text;
}

std::string COutputParallelFrame::toString() const
{
    return "COutputParallelFrame: " + getDebugString();
}

bool COutputParallelFrame::IsNeedCalProgress() const
{
    // Progress is the representative's here, so calProgress() and getSendProgress() work on the
    // same composite object that getCpFrame() returns.
    return m_representative->IsNeedCalProgress();
}

void COutputParallelFrame::calProgress(float fraction) const
{
    m_representative->calProgress(fraction);
}

uint16_t COutputParallelFrame::getSendProgress() const
{
    return m_representative->getSendProgress();
}

std::shared_ptr<CCompostieBaseFrame> COutputParallelFrame::getCpFrame() const
{
    return m_representative->getCpFrame();
}
