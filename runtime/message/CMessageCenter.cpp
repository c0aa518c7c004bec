#include "runtime/message/CMessageCenter.h"

// Stand-in until topic messages land: nothing is ever queued.
CMessageCenter* CMessageCenter::instance()
{
    static CMessageCenter* center = new CMessageCenter;
    return center;
}

void CMessageCenter::processMessage() {}
