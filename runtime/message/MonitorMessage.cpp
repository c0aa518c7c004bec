/*
 * Gives the topic texts of monitoring operations from one table, built on the first call and
 * shared by later ones.
 */
#include "runtime/message/MonitorMessage.h"

namespace MonitorMessage {
const std::map<EMonitorOP, std::string>& getMonitorMap()
{
    static const std::map<EMonitorOP, std::string> s_MonitorMsgMap = {
        {MonitorOP_Switch, "MonitorSwitch"},
        {MonitorOP_SwitchStatusReq, "MonitorSwitchStatusReq"},
        {MonitorOP_SwitchStatusReply, "MonitorSwitchStatusReply"},
        {MonitorOP_RecvOriginDataReq, "MonitorRecvOriginDataReq"},
        {MonitorOP_RecvOriginDataReply, "MonitorRecvOriginDataReply"},
        {MonitorOP_Pipeline, "MonitorPipeline"},
        {MonitorOP_BoardChange, "MonitorBoardChange"},
        {MonitorOP_InfoSaveParams, "MonitorInfoSaveParams"},
        {MonitorOP_InfoLoadParams, "MonitorInfoLoadParams"},
        {MonitorOP_InfoDevice, "MonitorInfoDevice"},
    };
    // Being const, the map has no usable operator[]: use find(), or at(), which throws for a value
    // without an entry.
    return s_MonitorMsgMap;
}
}  // namespace MonitorMessage
