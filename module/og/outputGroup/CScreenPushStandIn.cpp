#include "module/og/outputGroup/CScreenPushStandIn.h"

#include "module/base/simulator/CStandInRequests.h"

#include <fmt/format.h>

#include <utility>

CScreenPushStandIn::CScreenPushStandIn(std::string className, uint16_t answerId) : IDataToHost(std::move(className))
{
    m_answerId = answerId;
}

CBaseFrame::FrameList CScreenPushStandIn::fillFrame(bool /*last*/)
{
    CStandInRequests::record(getClassName() + " " + describeFill());
    return {};
}

std::string CScreenPushStandIn::describeFill() const
{
    std::string text = "og";
    const char* separator = "";
    for (const SScreenGroupId& screen : _getOutputGroups()) {
        text += separator + std::to_string(screen.getValue());
        separator = ",";
    }
    return text;
}

std::string CScreenPushStandIn::screenText(SScreenGroupId screen)
{
    return fmt::format("og{}", screen.getValue());
}
