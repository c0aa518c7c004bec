#pragma once

#include "module/deviceMonitor/monitoring/MonitorModel.h"

#include <mutex>
#include <vector>

// The latest receiver snapshot, in capture order (port by port, receiver index rising).
class RecvDataStorage {
public:
    void storageData(std::vector<MonitorModel::__RecvMonitorData> records);
    // The cards of the query's interface whose receiver index lies in its range; the mode is not looked at.
    void getRecvModel(const MonitorModel::__RecvQueryInfo& query, std::vector<MonitorModel::__RecvModel>& out);
    // The records that match the query's detection mode, appended to `out`.
    void getRecvInfoAll(const MonitorModel::__RecvQueryInfo& query, std::vector<MonitorModel::__RecvMonitorData>& out);

private:
    std::vector<MonitorModel::__RecvMonitorData> m_records;
    std::mutex m_mutex;
};
