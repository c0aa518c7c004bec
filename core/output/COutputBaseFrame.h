#pragma once

#include "core/interface/SFrameWrapper.h"
#include "core/output/CCompostieBaseFrame.h"
#include "core/output/OutputSlotQueues.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

class CBaseOutputThread;

using FrameWrapperList = std::list<std::shared_ptr<SFrameWrapper>>;

// A unit that the output side queues and sends: one or more frame wrappers
// together with the rule by which they leave. A frame is filled on its
// producer's thread and afterwards touched only by the worker of the output
// thread that took it, so frames take no locks; only the composite object is
// shared with a progress thread.
class COutputBaseFrame {
public:
    COutputBaseFrame();
    virtual ~COutputBaseFrame();

    COutputBaseFrame(const COutputBaseFrame&) = delete;
    COutputBaseFrame& operator=(const COutputBaseFrame&) = delete;

    // Puts the frame on `thread`'s link and reports it with outputFrameSent.
    virtual void send(CBaseOutputThread* thread) = 0;
    virtual FrameWrapperList getFrameWrappers() = 0;
    virtual std::shared_ptr<SFrameWrapper> getFrameWrapper() = 0;
    virtual std::string getDebugString() const;
    virtual bool isValid();
    virtual std::string toString() const = 0;
    virtual EFrameChannelType channelType() const = 0;
    virtual uint32_t interval() const = 0;          // microseconds
    virtual uint32_t previousInterval() const = 0;  // microseconds
    virtual EFrameControlType ctlType() const = 0;
    virtual int priority() const = 0;
    virtual uint16_t slot() const = 0;  // 0xFFFF: all slots
    virtual uint8_t unsharedBandwithChipIdx() const = 0;
    virtual uint32_t timeStamp() const = 0;  // low 32 bits of the sequence number
    virtual uint8_t boardType() const = 0;
    virtual uint64_t frameKey() const = 0;
    // The progress operations ask a composite object; the bodies use the
    // frame's own one.
    virtual bool IsNeedCalProgress() const = 0;
    virtual void calProgress(float fraction) const = 0;
    virtual uint16_t getSendProgress() const = 0;
    virtual std::shared_ptr<CCompostieBaseFrame> getCpFrame() const = 0;

    void setCpFrameType(_eFrameCompositeType type);
    _eFrameCompositeType getCpFrameType() const;
    bool IsFilterType() const;
    bool IsCpTypeInCompatibleWithCDAutoCard() const;
    void FitledWay(OutputFrameList& frames, OutputSlotQueues& queues) const;
    // Frames that talk to receiving cards in a way that automatic receiving-card
    // detection must not disturb.
    bool IsFrameInCompatibleWithCDAutoCard() const;

    // Oldest sequence number first (compared as signed 32-bit values).
    static bool spValueCmp(const std::shared_ptr<COutputBaseFrame>& a, const std::shared_ptr<COutputBaseFrame>& b);

protected:
    std::shared_ptr<CCompostieBaseFrame> m_cpFrame;
};

// Exactly one wrapper.
class COutputRawFrame : public COutputBaseFrame {
public:
    explicit COutputRawFrame(const std::shared_ptr<SFrameWrapper>& frame);
    ~COutputRawFrame() override;

    void send(CBaseOutputThread* thread) override;
    FrameWrapperList getFrameWrappers() override;
    std::shared_ptr<SFrameWrapper> getFrameWrapper() override;
    std::string toString() const override;
    EFrameChannelType channelType() const override;
    uint32_t interval() const override;
    uint32_t previousInterval() const override;
    EFrameControlType ctlType() const override;
    int priority() const override;
    uint16_t slot() const override;
    uint8_t unsharedBandwithChipIdx() const override;
    uint32_t timeStamp() const override;
    uint8_t boardType() const override;
    uint64_t frameKey() const override;
    bool IsNeedCalProgress() const override;
    void calProgress(float fraction) const override;
    uint16_t getSendProgress() const override;
    std::shared_ptr<CCompostieBaseFrame> getCpFrame() const override;

private:
    // The accessors answer from an empty wrapper when none was given.
    const SFrameWrapper& wrapper() const;

    std::shared_ptr<SFrameWrapper> m_frame;
};

// Items that leave one after the other, each when the thread's pacing lets it.
// Base of the frames that hold several frames: one of them, the
// representative, answers the accessors, also after the items have been sent.
class COutputGroupFrame : public COutputBaseFrame {
public:
    std::shared_ptr<SFrameWrapper> getFrameWrapper() override;
    EFrameChannelType channelType() const override;
    uint32_t interval() const override;
    uint32_t previousInterval() const override;
    EFrameControlType ctlType() const override;
    int priority() const override;
    uint16_t slot() const override;
    uint8_t unsharedBandwithChipIdx() const override;
    uint32_t timeStamp() const override;
    uint8_t boardType() const override;
    uint64_t frameKey() const override;

protected:
    std::shared_ptr<COutputBaseFrame> m_representative;
};

class COutputSerialFrame : public COutputGroupFrame {
public:
    explicit COutputSerialFrame(const OutputFrameList& frames);
    explicit COutputSerialFrame(const FrameWrapperList& wrappers);
    ~COutputSerialFrame() override;

    // Appends one more item; the representative stays the constructor's choice.
    void addOutputFrame(const std::shared_ptr<COutputBaseFrame>& frame);

    void send(CBaseOutputThread* thread) override;
    FrameWrapperList getFrameWrappers() override;
    std::string getDebugString() const override;
    std::string toString() const override;
    bool IsNeedCalProgress() const override;
    void calProgress(float fraction) const override;
    uint16_t getSendProgress() const override;
    std::shared_ptr<CCompostieBaseFrame> getCpFrame() const override;

private:
    void chooseRepresentative();

    OutputFrameList m_frames;
};

// Frames for several targets and slots that leave side by side: the front of
// every slot queue goes as soon as the thread's pacing for it allows.
class COutputParallelFrame : public COutputGroupFrame {
public:
    explicit COutputParallelFrame(const OutputSlotQueues& queues);
    explicit COutputParallelFrame(const FrameWrapperList& wrappers);
    ~COutputParallelFrame() override;

    void send(CBaseOutputThread* thread) override;
    FrameWrapperList getFrameWrappers() override;
    std::string getDebugString() const override;
    std::string toString() const override;
    bool IsNeedCalProgress() const override;
    void calProgress(float fraction) const override;
    uint16_t getSendProgress() const override;
    std::shared_ptr<CCompostieBaseFrame> getCpFrame() const override;

    // The frames that may go next: per target the slot fronts, oldest first;
    // a frame for all slots only alone.
    OutputFrameList getSlotFront() const;
    OutputFrameList getTimeFiltered(CBaseOutputThread* thread, const OutputFrameList& frames) const;
    void removeSent(const OutputFrameList& frames);

    const OutputSlotQueues& slotQueues() const { return m_slotQueues; }

private:
    void chooseRepresentative();
    bool hasQueuedFrames() const;

    OutputSlotQueues m_slotQueues;
};
