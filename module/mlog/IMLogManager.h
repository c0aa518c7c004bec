#pragma once

#include "module/mlog/ILogPrivateHandle.h"

#include <cstdint>
#include <functional>
#include <string>

// Kinds of device events; the "eventType" of the event JSON and of EventData. The device kind is
// 0x120010, not 0x12000A: the kinds were numbered as if they were decimal.
enum MLogEvent : int32_t {
    MLOG_EVENT_PROCESSOR = 0x120001,
    MLOG_EVENT_INPUT_SOURCE = 0x120002,
    MLOG_EVENT_FIBER_OUT = 0x120003,
    MLOG_EVENT_NETPORT = 0x120004,
    MLOG_EVENT_GENLOCK = 0x120005,
    MLOG_EVENT_INPUT_BOARD = 0x120006,
    MLOG_EVENT_OUTPUT_BOARD = 0x120007,
    MLOG_EVENT_BACK_BOARD = 0x120008,
    MLOG_EVENT_MAIN_BOARD = 0x120009,
    MLOG_EVENT_DEVICE = 0x120010,
    MLOG_EVENT_CUSTOM = 0x120999,
};

// The pushed device log: device events become time-stamped lines of the push-log file and of the
// push sinks.
class IMLogManager {
public:
    using SinkFunction = std::function<void(const std::string&)>;

    virtual ~IMLogManager() = default;

    // Not owned: the handle must outlive the manager.
    virtual void registerEventHandleObj(ILogPrivateHandle* handle) = 0;
    // Receives each line packed into the push JSON; replaces an earlier one.
    virtual void addWebSocketSink(SinkFunction sink) = 0;
    // Receives each bare line; replaces an earlier one.
    virtual void addTcpSink(SinkFunction sink) = 0;
    // The push-log file, rotated at `bytesPerFile` with at most `files` rotated files.
    virtual void addFileSink(const std::string& path, long long bytesPerFile, int files) = 0;
};
