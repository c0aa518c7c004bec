#pragma once

#include "runtime/message/CMessageCenter.h"
#include "runtime/message/SGroupFadeStart.h"

#include <functional>
#include <memory>

class CMesssgBase;

// Registers the system's message handlers once at start-up.
class CMessageSubscriber {
public:
    // The handlers that belong to the layers above (the event loop, the screens). The centre
    // manager hands them over at start-up; one left empty is not subscribed.
    struct SSystemHandlers {
        CMessageCenter::Handler sendDataToFPGA;                  // "MSG_SendDataToFPGA"
        std::function<void(Msg::SGroupFadeStart&)> fadeStartup;  // typed "MSG_Fade_Startup"
        CMessageCenter::Handler autoFreqMultInfoChange;          // "MSG_EXTBP_AutoFreqMultInfo_Change"
        CMessageCenter::Handler subSendCounter;                  // "MSG_Sub_SendCounter"
    };
    static void setSystemHandlers(SSystemHandlers handlers);

    bool init();

    // "MSG_SetInputEDID_Notify": no effect.
    static void msgTest(std::shared_ptr<CMesssgBase> message);
};
