#pragma once

#include <memory>

struct SFrameWrapper;

// A unit that the output side queues and sends: one or more frame wrappers
// together with the rule by which they leave.
class COutputBaseFrame {
public:
    virtual ~COutputBaseFrame() = default;
};

// Exactly one wrapper.
class COutputRawFrame : public COutputBaseFrame {
public:
    explicit COutputRawFrame(const std::shared_ptr<SFrameWrapper>& frame) : m_frame(frame) {}

private:
    std::shared_ptr<SFrameWrapper> m_frame;
};
