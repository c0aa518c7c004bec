#pragma once

#include "core/interface/SFrameWrapper.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class COutputBaseFrame;
class CBaseOutputThread;
class IOutputEnvironment;

// Owns the output threads, one per kind of link, and routes every output frame
// to the thread of its channel after stamping its wrappers with a sequence
// number and the time.
class COutputManager {
public:
    COutputManager();
    // For tests: threads that take their time base and sender from `environment`.
    explicit COutputManager(IOutputEnvironment& environment);
    virtual ~COutputManager();
    // Ends every output thread; frames handed on afterwards stay queued. At process stop.
    void stop();

    COutputManager(const COutputManager&) = delete;
    COutputManager& operator=(const COutputManager&) = delete;

    // Called only under the data manager's output lock, which orders the
    // sequence numbers.
    void setOutputBaseFrame(const std::shared_ptr<COutputBaseFrame>& frame);
    CBaseOutputThread* getOutputThread(EFrameChannelType channel);
    // Fills in the descriptor of the serial line of the wrapper's channel when
    // the producer left the handle 0.
    void updateOutputFrameInterface(const std::shared_ptr<SFrameWrapper>& frame);
    // Logs FPGA LAN wrappers too short for the link's header.
    void updateOutputFrameControlType(const std::shared_ptr<SFrameWrapper>& frame);

protected:
    // Numbers every wrapper that passes setOutputBaseFrame, process-wide. Not
    // atomic: the data manager's lock serialises all callers.
    static uint64_t frameSquence;

private:
    void updateOutputFrameTimeStamp(const std::shared_ptr<SFrameWrapper>& frame);

    IOutputEnvironment& m_environment;
    std::vector<std::unique_ptr<CBaseOutputThread>> m_threads;
    // Filled by the constructor and only read afterwards.
    std::map<EFrameChannelType, CBaseOutputThread*> m_channelThreads;
    const std::string m_className = "COutputManager";
};
