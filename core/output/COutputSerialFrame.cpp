/*
 * Sends a list of frames strictly in order, polling the front item until its time has come. An
 * item that is not yet due holds back all those behind it. The representative is fixed at
 * construction and owned separately, so it still answers after its item has left the list.
 */
#include "core/output/CBaseOutputThread.h"
#include "core/output/COutputBaseFrame.h"

#include <spdlog/spdlog.h>

#include <chrono>

namespace {
constexpr std::chrono::microseconds kPollPause{100};
}

COutputSerialFrame::COutputSerialFrame(const OutputFrameList& frames) : m_frames(frames)
{
    chooseRepresentative();
}

COutputSerialFrame::COutputSerialFrame(const FrameWrapperList& wrappers)
{
    for (const auto& wrapper : wrappers) {
        m_frames.push_back(std::make_shared<COutputRawFrame>(wrapper));
    }
    chooseRepresentative();
}

COutputSerialFrame::~COutputSerialFrame() = default;

void COutputSerialFrame::chooseRepresentative()
{
    // An empty list or a null first item gives an empty raw frame instead, and items added later
    // do not replace it.
    if (!m_frames.empty() && m_frames.front()) {
        m_representative = m_frames.front();
    } else {
        m_representative = std::make_shared<COutputRawFrame>(std::make_shared<SFrameWrapper>());
    }
}

void COutputSerialFrame::addOutputFrame(const std::shared_ptr<COutputBaseFrame>& frame)
{
    m_frames.push_back(frame);
}

void COutputSerialFrame::send(CBaseOutputThread* thread)
{
    // The level is checked first because getDebugString() would otherwise build its text even when
    // debug output is off.
    if (spdlog::default_logger_raw()->should_log(spdlog::level::debug)) {
        spdlog::debug("{}/{}: size {}:  {}", "COutputSerialFrame", "send", m_frames.size(), getDebugString());
    }
    while (!m_frames.empty()) {
        // State 0 ends the batch early: unsent items stay in the list, and outputFrameSent() is
        // still called below.
        if (thread->getOutputState() == 0) {
            break;
        }
        std::shared_ptr<COutputBaseFrame> item = m_frames.front();
        if (!item) {
            // Null items are dropped at once, without a pause.
            m_frames.pop_front();
            continue;
        }
        if (thread->isTimeToSend(item)) {
            if (!thread->isToDiscard(item)) {
                item->send(thread);
            }
            // Reached after sending and after discarding alike. An item that is not due stays in
            // front and is asked again after the pause.
            m_frames.pop_front();
        }
        thread->pause(kPollPause);
    }
    thread->outputFrameSent(this);
}

FrameWrapperList COutputSerialFrame::getFrameWrappers()
{
    FrameWrapperList wrappers;
    for (const auto& item : m_frames) {
        if (item) {
            wrappers.splice(wrappers.end(), item->getFrameWrappers());
        }
    }
    return wrappers;
}

std::string COutputSerialFrame::getDebugString() const
{
    std::string text = "serial: ";
    for (const auto& item : m_frames) {
        if (!item) {
            continue;
        }
        // Nested groups are flattened to their wrappers, and a null wrapper is shown as 0.
        for (const auto& wrapper : item->getFrameWrappers()) {
            text += " tm - " + std::to_string(wrapper ? wrapper->timeStamp : 0);
        }
    }
    return text;
}

std::string COutputSerialFrame::toString() const
{
    // Counts the items still waiting, so the number falls while send() runs.
    return "COutputSerialFrame: " + std::to_string(m_frames.size());
}

// The batch keeps its own progress, not the representative's.
bool COutputSerialFrame::IsNeedCalProgress() const
{
    return COutputBaseFrame::IsNeedCalProgress();
}

void COutputSerialFrame::calProgress(float fraction) const
{
    COutputBaseFrame::calProgress(fraction);
}

uint16_t COutputSerialFrame::getSendProgress() const
{
    return COutputBaseFrame::getSendProgress();
}

std::shared_ptr<CCompostieBaseFrame> COutputSerialFrame::getCpFrame() const
{
    return COutputBaseFrame::getCpFrame();
}
