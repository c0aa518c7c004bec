#pragma once

#include "runtime/message/MonitorMessage.h"

#include <cstdint>
#include <map>
#include <string>

// The payloads of the monitoring topics (codes and topic texts: runtime/message/MonitorMessage.h).
namespace MonitorMessage {

struct tagMonitorSwitch {
    uint8_t switchFlag = 0;
    uint8_t enableCaptureRecv = 0;
    uint8_t enableCaptureDevice = 0;
    uint8_t enableCaputreBoard = 0;
};

// Names one analysis pipeline; ordered by the first value, then the second.
struct PipelineType {
    int32_t first = 0;
    int32_t second = 0;

    friend auto operator<=>(const PipelineType&, const PipelineType&) = default;
};

struct tagMonitorPipelineSettings {
    bool checkFlag = false;  // true creates or updates the pipeline, false removes it
    PipelineType type;
    std::string condition;  // JSON condition of the pipeline's filter
};

struct tagMonitorBoardChange {
    uint8_t boardChanged = 0;  // bit 0: a card was added or removed
};

// The scalar part of the latest device record, filled in by the subscriber.
struct tagMonitorDeviceInfo {
    int32_t temperature = 0;
    float memoryUsage = 0;
    int32_t memoryTotal = 0;
    int32_t memoryAvailable = 0;
    float cpuUsage = 0;
};

struct tagMonitorParams {
    uint8_t flag = 0;
    uint8_t loadFlag = 0;
    uint8_t saveFlag = 0;
    std::string params;
};

}  // namespace MonitorMessage
