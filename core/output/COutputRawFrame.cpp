/*
 * Wraps a single frame wrapper and reads each property from it at the time of the call. The
 * wrapper is shared, so a sequence number stamped after construction shows up in timeStamp().
 */
#include "core/output/CBaseOutputThread.h"
#include "core/output/COutputBaseFrame.h"

COutputRawFrame::COutputRawFrame(const std::shared_ptr<SFrameWrapper>& frame) : m_frame(frame) {}

COutputRawFrame::~COutputRawFrame() = default;

const SFrameWrapper& COutputRawFrame::wrapper() const
{
    // Static because a reference to it is returned and must outlive the call.
    static const SFrameWrapper empty;
    return m_frame ? *m_frame : empty;
}

void COutputRawFrame::send(CBaseOutputThread* thread)
{
    thread->send(m_frame);
    thread->outputFrameSent(this);
}

FrameWrapperList COutputRawFrame::getFrameWrappers()
{
    // The list has one entry even when the wrapper is null, so callers have to check the entry.
    return {m_frame};
}

std::shared_ptr<SFrameWrapper> COutputRawFrame::getFrameWrapper()
{
    return m_frame;
}

std::string COutputRawFrame::toString() const
{
    return "COutputRawFrame: " + wrapper().toString();
}

EFrameChannelType COutputRawFrame::channelType() const
{
    return wrapper().channelType;
}

uint32_t COutputRawFrame::interval() const
{
    return wrapper().interval.getValue();
}

uint32_t COutputRawFrame::previousInterval() const
{
    return wrapper().previousInterval.getValue();
}

EFrameControlType COutputRawFrame::ctlType() const
{
    return wrapper().ctlType;
}

int COutputRawFrame::priority() const
{
    return wrapper().priority;
}

uint16_t COutputRawFrame::slot() const
{
    return wrapper().slot;
}

uint8_t COutputRawFrame::unsharedBandwithChipIdx() const
{
    return wrapper().unsharedBandwithChipIdx;
}

uint32_t COutputRawFrame::timeStamp() const
{
    // Keeps the low 32 bits: 0x100000005 becomes 5.
    return static_cast<uint32_t>(wrapper().timeStamp);
}

uint8_t COutputRawFrame::boardType() const
{
    return wrapper().boardType;
}

uint64_t COutputRawFrame::frameKey() const
{
    return wrapper().frameKey;
}

bool COutputRawFrame::IsNeedCalProgress() const
{
    // The base function is pure virtual but has a body. The qualified name reaches it; an
    // unqualified call would come back here and recurse without end.
    return COutputBaseFrame::IsNeedCalProgress();
}

void COutputRawFrame::calProgress(float fraction) const
{
    COutputBaseFrame::calProgress(fraction);
}

uint16_t COutputRawFrame::getSendProgress() const
{
    return COutputBaseFrame::getSendProgress();
}

std::shared_ptr<CCompostieBaseFrame> COutputRawFrame::getCpFrame() const
{
    return COutputBaseFrame::getCpFrame();
}
