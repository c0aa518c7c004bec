/*
 * Supplies the neutral defaults of a frame handler and two process-wide function slots, one for
 * the device model and one for the clock. A handler that overrides nothing counts as ready and
 * complete and sends nothing back. Both slots are atomic, so one thread can replace a function
 * while others call through it.
 */
#include "core/interface/CBaseFrame.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/SFrameWrapper.h"

#include <atomic>
#include <utility>

namespace {
CObjectFactory::Register1<CBaseFrame> s_register("CBaseFrame");

std::atomic<CBaseFrame::ClockFunction> g_clock{nullptr};
// Read by handlers on every thread; filled once by the composition root.
std::atomic<CBaseFrame::DeviceSimulatorHook> g_deviceSimulator{nullptr};
}  // namespace

CBaseFrame::CBaseFrame(std::string className) : CObject(std::move(className)) {}

CBaseFrame::~CBaseFrame() = default;

void CBaseFrame::setFrameWrapper(std::shared_ptr<SFrameWrapper> frame)
{
    m_frame = std::move(frame);
}

bool CBaseFrame::isComplete()
{
    return true;
}

bool CBaseFrame::isReady()
{
    return true;
}

CBaseFrame::FrameList CBaseFrame::process()
{
    return {};
}

void CBaseFrame::response(const std::shared_ptr<SFrameWrapper>&) {}

CDeviceSimulator* CBaseFrame::getDeviceSimulator()
{
    // The slot is read once into a local, so a hook cleared between the test and the call cannot
    // lead to a call through null.
    DeviceSimulatorHook hook = g_deviceSimulator.load(std::memory_order_acquire);
    return hook != nullptr ? hook() : nullptr;
}

CBaseFrame::DeviceSimulatorHook CBaseFrame::setDeviceSimulatorHook(DeviceSimulatorHook hook)
{
    // The old hook is returned so that a caller can put it back later.
    return g_deviceSimulator.exchange(hook, std::memory_order_acq_rel);
}

CBaseFrame::SteadyClock::time_point CBaseFrame::now()
{
    ClockFunction function = g_clock.load(std::memory_order_relaxed);
    return function != nullptr ? function() : SteadyClock::now();
}

void CBaseFrame::setClockForTesting(ClockFunction function)
{
    // Relaxed order covers the pointer alone: data that a replacement clock reads must be made
    // visible to other threads by other means.
    g_clock.store(function, std::memory_order_relaxed);
}
