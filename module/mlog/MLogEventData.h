#pragma once

#include <cstdint>
#include <string>

// The payload of "mlog_event": one device event for the pushed device log.
struct EventData {
    int32_t eventType = 0;  // an MLogEvent kind; selects the text handler
    std::string message;    // the event JSON, exactly as the analysis sink received it
};
