#include "module/subBoard/preview/CAtpFrame.h"

#include "module/base/simulator/CStandInRequests.h"

#include <string>

void CAtpFrame::sendEchoName()
{
    CStandInRequests::record("CAtpFrame::sendEchoName");
}

void CAtpFrame::sendEchoLayout(bool updateDisplays)
{
    // Appended, not "string + literal": GCC 12 wrongly sees an overflow in that one (-Warray-bounds).
    std::string line = "CAtpFrame::sendEchoLayout ";
    line += updateDisplays ? '1' : '0';
    CStandInRequests::record(line);
}
