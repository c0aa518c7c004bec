/*
 * Keeps the family type and send progress that several output frames share, and thins out a
 * family's queue so that only its newest frame stays. The worker stores progress while another
 * thread may read it, so both values are accessed under one mutex. The remaining virtual methods
 * give neutral answers: no layout, no progress to report, no conflict with detection frames.
 */
#include "core/output/CCompostieBaseFrame.h"

#include "core/output/COutputBaseFrame.h"

#include <algorithm>
#include <cmath>

CCompostieBaseFrame::CCompostieBaseFrame(_eFrameCompositeType type) : m_type(type) {}

bool CCompostieBaseFrame::IsFilterType()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_type != FrameCompositeType_NONE;
}

bool CCompostieBaseFrame::IsCompositeTypeInCompatibleWithCDAutoCard()
{
    return false;
}

tagSNetportAreaAndLayoutParam CCompostieBaseFrame::GetNetportAreaAndLayoutParam()
{
    return {};
}

// With frames 1, 2 and 3 listed, 1 and 2 leave the slot queue and the list keeps 3. The caller
// must hold the lock that guards `queues`.
void CCompostieBaseFrame::FitledWay(OutputFrameList& frames, OutputSlotQueues& queues)
{
    if (frames.size() < 2) {
        return;
    }
    std::shared_ptr<COutputBaseFrame> newest = frames.back();
    frames.pop_back();

    const auto& oldest = frames.front();
    OutputFrameList& slotQueue =
        queues[OutputTargetKey(oldest->boardType(), oldest->unsharedBandwithChipIdx())][oldest->slot()];
    for (const auto& superseded : frames) {
        const uint64_t key = superseded->frameKey();
        auto it = std::find_if(slotQueue.begin(), slotQueue.end(),
                               [key](const auto& queued) { return queued && queued->frameKey() == key; });
        // A superseded frame that is no longer in this slot queue is skipped here, but still drops
        // out of the list below.
        if (it != slotQueue.end()) {
            slotQueue.erase(it);
        }
    }
    frames.clear();
    frames.push_back(std::move(newest));
}

bool CCompostieBaseFrame::IsNeedCalProgress()
{
    return false;
}

void CCompostieBaseFrame::calProgress(float fraction)
{
    // Anything below 0 (or not a number) counts as nothing sent; a float out
    // of the 16-bit range must never reach the conversion.
    const float percent = fraction * 100.0f;
    uint16_t progress = 0;
    if (percent >= 100.0f) {
        progress = 100;
    } else if (percent > 0.0f) {
        // A fraction of 0.999 gives 99.9 and is stored as 99, so a nearly finished frame does not
        // show 100.
        progress = static_cast<uint16_t>(std::trunc(percent));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sendProgress = progress;
}

uint16_t CCompostieBaseFrame::getSendProgress()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sendProgress;
}

void CCompostieBaseFrame::timeToSendProgress() {}

void CCompostieBaseFrame::SetFrameCompositeType(_eFrameCompositeType type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_type = type;
}

_eFrameCompositeType CCompostieBaseFrame::GetFrameCompositeType()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_type;
}

void CCompostieBaseFrame::autoToSendProgress(std::shared_ptr<CCompostieBaseFrame> frame)
{
    if (frame) {
        frame->timeToSendProgress();
    }
}
