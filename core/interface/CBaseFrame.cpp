#include "core/interface/CBaseFrame.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"

#include <atomic>
#include <utility>

namespace {
CObjectFactory::Register1<CBaseFrame> s_register("CBaseFrame");

std::atomic<CBaseFrame::ClockFunction> g_clock{nullptr};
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
    return CDeviceSimulator::getInstance();
}

CBaseFrame::SteadyClock::time_point CBaseFrame::now()
{
    ClockFunction function = g_clock.load(std::memory_order_relaxed);
    return function != nullptr ? function() : SteadyClock::now();
}

void CBaseFrame::setClockForTesting(ClockFunction function)
{
    g_clock.store(function, std::memory_order_relaxed);
}
