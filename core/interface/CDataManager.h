#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

struct SFrameWrapper;
class COutputBaseFrame;

// Hand-over point between the transports and the frame logic: received frames
// enter the parsers through setInputFrame, frames to send leave through
// setOutputFrame towards the output manager.
class CDataManager {
public:
    CDataManager();
    virtual ~CDataManager();

    int setInputFrame(const std::shared_ptr<SFrameWrapper>& frame);
    void setOutputFrame(const std::shared_ptr<SFrameWrapper>& frame);
    void setOutputFrame(const std::shared_ptr<COutputBaseFrame>& frame);

    // Microseconds since construction, on the monotonic clock.
    uint64_t getTimeStamp() const;

private:
    std::mutex m_outputMutex;
    std::chrono::steady_clock::time_point m_startTime;
};
