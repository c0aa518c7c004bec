/*
 * Holds a device work status with its progress and, on request, a screen, and records them as one
 * line of text when a frame is asked for. setUploadParam must run first, because fillFrame only
 * reads what it stored and returns no frames.
 */
#include "module/og/osd/CUpload008a.h"

#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CStandInRequests.h"

#include <fmt/format.h>

#include <utility>

namespace {
constexpr uint16_t kAnswerId = 0x008a;
}

CUpload008a::CUpload008a(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

void CUpload008a::setUploadParam(EDeviceWorkStatus status)
{
    m_status = status;
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    // Without a helper or basic data the status is still replaced, but m_info keeps its earlier
    // values.
    if (hub != nullptr && hub->getBasicData() != nullptr) {
        hub->getBasicData()->getDeviceWorkStatusInfo(status, m_info);
    }
}

void CUpload008a::setUploadParam(SScreenGroupId screen, EDeviceWorkStatus status)
{
    m_screen = screen;
    setUploadParam(status);
}

CBaseFrame::FrameList CUpload008a::fillFrame(bool /*last*/)
{
    CStandInRequests::record(fmt::format("{} status{} og{} state{} progress{}", getClassName(),
                                         static_cast<unsigned>(m_status), m_screen.getValue(), m_info.state,
                                         m_info.progress));
    return {};
}
