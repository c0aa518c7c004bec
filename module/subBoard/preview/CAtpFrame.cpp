#include "module/subBoard/preview/CAtpFrame.h"

#include "module/base/simulator/CStandInRequests.h"

#include <string>

void CAtpFrame::sendEchoName()
{
    CStandInRequests::record("CAtpFrame::sendEchoName");
}

void CAtpFrame::sendEchoLayout(bool updateDisplays)
{
    CStandInRequests::record(std::string("CAtpFrame::sendEchoLayout ") + (updateDisplays ? "1" : "0"));
}
