/*
 * Turns an event text from the filter into a published message. The text goes out unchanged; it is
 * parsed only to check it and to copy its event kind.
 */
#include "module/deviceMonitor/monitoring/DataSinkToMLOG.h"

#include "module/mlog/MLogEventData.h"
#include "runtime/message/SelfMessager.h"

#include <rapidjson/document.h>
#include <spdlog/spdlog.h>

void DataSinkToMLOG::transferData(const std::string& text)
{
    rapidjson::Document event;
    event.Parse(text.c_str(), text.size());
    if (event.HasParseError() || !event.IsObject() || !event.HasMember("eventType")) {
        return;
    }
    EventData data;
    // An event kind that is not an integer is published as 0, while a text without one was dropped
    // above.
    data.eventType = event["eventType"].IsInt() ? event["eventType"].GetInt() : 0;
    data.message = text;
    spdlog::info("DataSinkToMLOG publish eventType {} message:{} ....", data.eventType, data.message);
    SelfMessager::publish<EventData>("mlog_event", data);
}
