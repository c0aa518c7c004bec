#pragma once

#include "runtime/factory/CObject.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct SFrameWrapper;
class CDeviceSimulator;

// Base of every frame class. A parser keeps one object per class name and
// drives it for every frame of that name: setFrameWrapper, isReady,
// isComplete, process, then response for each frame that process returned.
class CBaseFrame : public CObject {
public:
    using FrameList = std::vector<std::shared_ptr<SFrameWrapper>>;
    using SteadyClock = std::chrono::steady_clock;
    using ClockFunction = SteadyClock::time_point (*)();

    explicit CBaseFrame(std::string className);
    ~CBaseFrame() override;

    virtual void setFrameWrapper(std::shared_ptr<SFrameWrapper> frame);
    virtual bool isComplete();
    virtual bool isReady();
    // The frames to send back.
    virtual FrameList process();
    virtual void response(const std::shared_ptr<SFrameWrapper>& frame);

    // The device model, through the slot the composition root fills at start-up; null while the
    // slot is empty (a frame layer without a device model above it).
    static CDeviceSimulator* getDeviceSimulator();
    using DeviceSimulatorHook = CDeviceSimulator* (*)();
    // Answers the hook it replaces.
    static DeviceSimulatorHook setDeviceSimulatorHook(DeviceSimulatorHook hook);

    // The clock that times handlers and parsers. Tests replace it to check
    // the slow-handler logs without waiting; null restores the steady clock.
    static SteadyClock::time_point now();
    static void setClockForTesting(ClockFunction function);

    const std::shared_ptr<SFrameWrapper>& getFrameWrapper() const { return m_frame; }

protected:
    // The frame being handled, kept until the next one arrives.
    std::shared_ptr<SFrameWrapper> m_frame;
};
