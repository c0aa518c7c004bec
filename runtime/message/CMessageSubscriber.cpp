#include "runtime/message/CMessageSubscriber.h"

// Stand-in until topic messages land.
bool CMessageSubscriber::init()
{
    return true;
}
