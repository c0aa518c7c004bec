#include "runtime/message/CMessageSubscriber.h"

#include "runtime/message/CMessageCenter.h"
#include "runtime/message/CMessageHanlder.h"

bool CMessageSubscriber::init()
{
    CMessageCenter* center = CMessageCenter::instance();
    // Still to be registered here, in this order, once their targets exist:
    // "MSG_SendDataToFPGA" -> CLibevent::msgSendDataToFPGA first; the typed
    // "MSG_Fade_Startup" subscription of CFadeProcess::msgFadeStartup
    // ({2, 2}, no owner) second; "MSG_Sub_SendCounter" ->
    // CLibevent::msgSubSendCounter last.
    center->subscribe("MSG_SetInputEDID_Notify", CMessageSubscriber::msgTest);
    center->subscribe("MSG_EXTBP_AutoFreqMultInfo_Change", CMessageHanlder::msgEXTBPAutoFreqMultInfoChange);
    return true;
}

void CMessageSubscriber::msgTest(std::shared_ptr<CMesssgBase>)
{
    // The EDID notification has a listener but nothing acts on it.
}
