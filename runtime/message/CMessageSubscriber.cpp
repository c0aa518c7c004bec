/*
 * Connects handlers stored earlier by setSystemHandlers() to their topics when init() runs. The
 * fade topic goes through SelfMessager with its typed payload, the others through CMessageCenter.
 * Because init() works on a copy, handlers set after it has taken that copy do not reach its
 * subscriptions.
 */
#include "runtime/message/CMessageSubscriber.h"

#include "runtime/message/SelfMessager.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& handlersMutex()
{
    static std::mutex guard;
    return guard;
}

CMessageSubscriber::SSystemHandlers& systemHandlers()
{
    static CMessageSubscriber::SSystemHandlers handlers;
    return handlers;
}

}  // namespace

void CMessageSubscriber::setSystemHandlers(SSystemHandlers handlers)
{
    std::lock_guard lock(handlersMutex());
    systemHandlers() = std::move(handlers);
}

// Both registries append without looking for duplicates, so a second init() would have each
// non-empty handler called twice.
bool CMessageSubscriber::init()
{
    SSystemHandlers handlers;
    {
        std::lock_guard lock(handlersMutex());
        handlers = systemHandlers();
    }
    CMessageCenter* center = CMessageCenter::instance();
    center->subscribe("MSG_SendDataToFPGA", handlers.sendDataToFPGA);
    SelfMessager::subcribeObj<Msg::SGroupFadeStart>(
        "MSG_Fade_Startup", SMsgObj<Msg::SGroupFadeStart>{SMsgObjPriority{2, 2}, nullptr, handlers.fadeStartup});
    center->subscribe("MSG_SetInputEDID_Notify", CMessageSubscriber::msgTest);
    center->subscribe("MSG_EXTBP_AutoFreqMultInfo_Change", handlers.autoFreqMultInfoChange);
    center->subscribe("MSG_Sub_SendCounter", handlers.subSendCounter);
    return true;
}

void CMessageSubscriber::msgTest(std::shared_ptr<CMesssgBase>)
{
    // The EDID notification has a listener but nothing acts on it.
}
