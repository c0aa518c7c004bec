/*
 * Turns a push request into one line of text instead of packets. fillFrame joins the class name
 * with the result of describeFill, which a derived class can override, and records it.
 */
#include "module/og/outputGroup/CScreenPushStandIn.h"

#include "module/base/simulator/CStandInRequests.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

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
    std::vector<unsigned> screens;
    for (const SScreenGroupId& screen : _getOutputGroups()) {
        screens.push_back(screen.getValue());
    }
    // Screens 1 and 2 give "og1,2"; with no screens only "og" is left.
    return "og" + listText(screens);
}

std::string CScreenPushStandIn::listText(const std::vector<unsigned>& values)
{
    return fmt::format("{}", fmt::join(values, ","));
}
