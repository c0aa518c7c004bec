/*
 * Answers questions about an output frame by passing them on to another object. The base class
 * asks the composite object that its constructor creates, so each frame starts with one of its
 * own. A group frame asks its representative, which the serial and parallel constructors choose
 * before a caller can reach an accessor. Those calls are virtual, so a representative that is
 * itself a group passes them further down.
 */
#include "core/output/COutputBaseFrame.h"

COutputBaseFrame::COutputBaseFrame() : m_cpFrame(std::make_shared<CCompostieBaseFrame>()) {}

COutputBaseFrame::~COutputBaseFrame() = default;

std::string COutputBaseFrame::getDebugString() const
{
    return {};
}

bool COutputBaseFrame::isValid()
{
    return true;
}

bool COutputBaseFrame::IsNeedCalProgress() const
{
    return m_cpFrame->IsNeedCalProgress();
}

void COutputBaseFrame::calProgress(float fraction) const
{
    m_cpFrame->calProgress(fraction);
}

uint16_t COutputBaseFrame::getSendProgress() const
{
    return m_cpFrame->getSendProgress();
}

// The caller becomes a co-owner, so the composite object stays usable after the frame itself is
// gone.
std::shared_ptr<CCompostieBaseFrame> COutputBaseFrame::getCpFrame() const
{
    return m_cpFrame;
}

void COutputBaseFrame::setCpFrameType(_eFrameCompositeType type)
{
    m_cpFrame->SetFrameCompositeType(type);
}

_eFrameCompositeType COutputBaseFrame::getCpFrameType() const
{
    return m_cpFrame->GetFrameCompositeType();
}

bool COutputBaseFrame::IsFilterType() const
{
    return m_cpFrame->IsFilterType();
}

bool COutputBaseFrame::IsCpTypeInCompatibleWithCDAutoCard() const
{
    return m_cpFrame->IsCompositeTypeInCompatibleWithCDAutoCard();
}

void COutputBaseFrame::FitledWay(OutputFrameList& frames, OutputSlotQueues& queues) const
{
    m_cpFrame->FitledWay(frames, queues);
}

bool COutputBaseFrame::IsFrameInCompatibleWithCDAutoCard() const
{
    // For a group frame ctlType() is the representative's, so that one member decides for the
    // whole group.
    return ctlType() == FrameControlType_TRANSPARENT_RCV;
}

bool COutputBaseFrame::spValueCmp(const std::shared_ptr<COutputBaseFrame>& a,
                                  const std::shared_ptr<COutputBaseFrame>& b)
{
    // The signed view keeps order when the 32 bits wrap: 0xFFFFFFFF reads as -1 and sorts before
    // 0. Equal numbers compare false both ways, which lets a stable sort keep their order. Neither
    // pointer may be null.
    return static_cast<int32_t>(a->timeStamp()) < static_cast<int32_t>(b->timeStamp());
}

std::shared_ptr<SFrameWrapper> COutputGroupFrame::getFrameWrapper()
{
    return m_representative->getFrameWrapper();
}

EFrameChannelType COutputGroupFrame::channelType() const
{
    return m_representative->channelType();
}

uint32_t COutputGroupFrame::interval() const
{
    return m_representative->interval();
}

uint32_t COutputGroupFrame::previousInterval() const
{
    return m_representative->previousInterval();
}

EFrameControlType COutputGroupFrame::ctlType() const
{
    return m_representative->ctlType();
}

int COutputGroupFrame::priority() const
{
    return m_representative->priority();
}

uint16_t COutputGroupFrame::slot() const
{
    return m_representative->slot();
}

uint8_t COutputGroupFrame::unsharedBandwithChipIdx() const
{
    return m_representative->unsharedBandwithChipIdx();
}

uint32_t COutputGroupFrame::timeStamp() const
{
    return m_representative->timeStamp();
}

uint8_t COutputGroupFrame::boardType() const
{
    return m_representative->boardType();
}

uint64_t COutputGroupFrame::frameKey() const
{
    return m_representative->frameKey();
}
