#include "module/og/backgroundImage/CBackgroundImageProcess.h"

#include "module/base/simulator/CStandInRequests.h"
#include "module/og/outputGroup/COutputGroup.h"

#include <fmt/format.h>

#include <utility>

CBackgroundImageProcess::CBackgroundImageProcess(std::shared_ptr<COutputGroup> screen, uint8_t imageId, uint16_t cmdId,
                                                 const tagSInterface& /*from*/, CEventCreator* /*creator*/)
    : m_screen(std::move(screen)), m_imageId(imageId), m_cmdId(cmdId)
{
}

void CBackgroundImageProcess::runInline()
{
    CStandInRequests::record(fmt::format("CBackgroundImageProcess og{} image{} operate{} cmd{}",
                                         m_screen != nullptr ? m_screen->getOutputGroupIdx().getValue() : -1, m_imageId,
                                         static_cast<unsigned>(m_operate), m_cmdId));
}
