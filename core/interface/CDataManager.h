#pragma once

#include "core/interface/SFrameWrapper.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class COutputBaseFrame;
class COutputManager;

// Hand-over point between the transports and the frame logic: received frames
// enter the parsers through setInputFrame, frames to send leave through
// setOutputFrame towards the output manager. Also the program's microsecond
// time base.
class CDataManager {
public:
    using OutputManagerSource = std::function<COutputManager*()>;

    // Which parser serves a received frame's channel.
    enum class EInputParser { None, Hta, Fta, ArmToRK };

    // Sends through the centre manager's output manager.
    CDataManager();
    // For tests: sends through the output manager that `outputManager` returns.
    explicit CDataManager(OutputManagerSource outputManager);
    virtual ~CDataManager();

    CDataManager(const CDataManager&) = delete;
    CDataManager& operator=(const CDataManager&) = delete;

    // Runs the parser of the frame's channel on the calling thread and returns
    // its result; 0 when no parser serves the channel.
    int setInputFrame(const std::shared_ptr<SFrameWrapper>& frame);
    // Any thread. The output manager stamps the sequence numbers while the
    // output mutex is held, which keeps them unique and increasing.
    void setOutputFrame(const std::shared_ptr<SFrameWrapper>& frame);
    void setOutputFrame(const std::shared_ptr<COutputBaseFrame>& frame);

    // Microseconds since construction, on the monotonic clock.
    uint64_t getTimeStamp() const;

    static EInputParser inputParserOf(EFrameChannelType channel);

private:
    std::mutex m_outputMutex;
    std::chrono::steady_clock::time_point m_startTime;
    OutputManagerSource m_outputManager;
};
