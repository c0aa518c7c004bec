#pragma once

#include "core/output/OutputSlotQueues.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// Family of superseding frames: of the queued frames of one non-zero type only
// the newest needs to go out. 0 means the frame belongs to no family.
enum _eFrameCompositeType : int32_t {
    FrameCompositeType_NONE = 0,
};

// Placement of a net-port area in the layout of a composite frame. The plain
// composite object has none: every field is 0.
struct tagSNetportAreaAndLayoutParam {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t layout = 0;
};

// What several output frames share: the family they belong to and the send
// progress reported to the host. Both the sending worker and a detached
// progress thread use it, hence the mutex.
class CCompostieBaseFrame final {
public:
    explicit CCompostieBaseFrame(_eFrameCompositeType type = FrameCompositeType_NONE);
    // Not virtual: nothing derives from this class (it is final).
    ~CCompostieBaseFrame() = default;

    CCompostieBaseFrame(const CCompostieBaseFrame&) = delete;
    CCompostieBaseFrame& operator=(const CCompostieBaseFrame&) = delete;

    virtual bool IsFilterType();
    virtual bool IsCompositeTypeInCompatibleWithCDAutoCard();
    virtual tagSNetportAreaAndLayoutParam GetNetportAreaAndLayoutParam();
    // Keeps only the newest frame of `frames` (the queued frames of one family,
    // oldest first, at least two) and removes the older ones from the slot
    // queue of the oldest frame's target and slot.
    virtual void FitledWay(OutputFrameList& frames, OutputSlotQueues& queues);
    virtual bool IsNeedCalProgress();
    // `fraction` of the frame has left: stores it as a percentage, 0 to 100.
    virtual void calProgress(float fraction);
    virtual uint16_t getSendProgress();
    virtual void timeToSendProgress();

    void SetFrameCompositeType(_eFrameCompositeType type);
    _eFrameCompositeType GetFrameCompositeType();
    bool GetAutoSendProgressThreadStart() const { return m_autoProgressStarted.load(); }
    void SetAutoSendProgressThreadStart() { m_autoProgressStarted = true; }

    // Body of the detached progress thread.
    static void autoToSendProgress(std::shared_ptr<CCompostieBaseFrame> frame);

private:
    _eFrameCompositeType m_type;
    uint16_t m_sendProgress = 0;
    std::atomic<bool> m_autoProgressStarted{false};
    std::mutex m_mutex;
};
