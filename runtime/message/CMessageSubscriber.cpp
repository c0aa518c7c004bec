#include "runtime/message/CMessageSubscriber.h"

#include "core/libevent/CLibevent.h"
#include "module/og/fade/CFadeProcess.h"
#include "runtime/message/CMessageCenter.h"
#include "runtime/message/CMessageHanlder.h"
#include "runtime/message/SGroupFadeStart.h"
#include "runtime/message/SelfMessager.h"

bool CMessageSubscriber::init()
{
    CMessageCenter* center = CMessageCenter::instance();
    center->subscribe("MSG_SendDataToFPGA", CLibevent::msgSendDataToFPGA);
    SelfMessager::subcribeObj<Msg::SGroupFadeStart>(
        "MSG_Fade_Startup",
        SMsgObj<Msg::SGroupFadeStart>{SMsgObjPriority{2, 2}, nullptr, CFadeProcess::msgFadeStartup});
    center->subscribe("MSG_SetInputEDID_Notify", CMessageSubscriber::msgTest);
    center->subscribe("MSG_EXTBP_AutoFreqMultInfo_Change", CMessageHanlder::msgEXTBPAutoFreqMultInfoChange);
    center->subscribe("MSG_Sub_SendCounter", CLibevent::msgSubSendCounter);
    return true;
}

void CMessageSubscriber::msgTest(std::shared_ptr<CMesssgBase>)
{
    // The EDID notification has a listener but nothing acts on it.
}
