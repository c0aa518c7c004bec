#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace MonitorMessage {
// Monitoring operations; each names one typed topic (see getMonitorMap).
enum EMonitorOP : int32_t {
    MonitorOP_Switch = 0x90100,
    MonitorOP_SwitchStatusReq = 0x90101,
    MonitorOP_SwitchStatusReply = 0x90102,
    MonitorOP_RecvOriginDataReq = 0x90103,
    MonitorOP_RecvOriginDataReply = 0x90104,
    MonitorOP_Pipeline = 0x90105,
    MonitorOP_BoardChange = 0x90106,
    MonitorOP_InfoSaveParams = 0x90107,
    MonitorOP_InfoLoadParams = 0x90108,
    MonitorOP_InfoDevice = 0x90109,
};

// Topic text of every monitoring operation; filled once, never changed.
const std::map<EMonitorOP, std::string>& getMonitorMap();
}  // namespace MonitorMessage
