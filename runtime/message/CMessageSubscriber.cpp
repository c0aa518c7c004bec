#include "runtime/message/CMessageSubscriber.h"

#include "core/libevent/CLibevent.h"
#include "runtime/message/CMessageCenter.h"
#include "runtime/message/CMessageHanlder.h"

bool CMessageSubscriber::init()
{
    CMessageCenter* center = CMessageCenter::instance();
    center->subscribe("MSG_SendDataToFPGA", CLibevent::msgSendDataToFPGA);
    // Still to be registered here once its target exists: the typed
    // "MSG_Fade_Startup" subscription of the screens' fade process ({2, 2}, no owner).
    center->subscribe("MSG_SetInputEDID_Notify", CMessageSubscriber::msgTest);
    center->subscribe("MSG_EXTBP_AutoFreqMultInfo_Change", CMessageHanlder::msgEXTBPAutoFreqMultInfoChange);
    center->subscribe("MSG_Sub_SendCounter", CLibevent::msgSubSendCounter);
    return true;
}

void CMessageSubscriber::msgTest(std::shared_ptr<CMesssgBase>)
{
    // The EDID notification has a listener but nothing acts on it.
}
