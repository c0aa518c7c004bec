/*
 * Stores the receiver snapshot as one list that is replaced whole, and answers queries by scanning
 * it from start to end, so results keep the capture order. One mutex covers replacing and reading:
 * a query sees either the old list or the new one, never a mixture.
 */
#include "module/deviceMonitor/monitoring/RecvDataStorage.h"

namespace {
bool sameInterface(const MonitorModel::__RecvMonitorData& record, const MonitorModel::__RecvQueryInfo& query)
{
    return record.boardId() == query.boardId && record.boardType() == query.boardType &&
           record.interfaceId() == query.interfaceId;
}

bool inReceiverRange(const MonitorModel::__RecvMonitorData& record, const MonitorModel::__RecvQueryInfo& query)
{
    // Both ends belong to the range: 4 to 6 takes receivers 4, 5 and 6, and a first index above
    // the last takes none.
    return record.receiverIndex() >= query.firstReceiver && record.receiverIndex() <= query.lastReceiver;
}

bool matchesMode(const MonitorModel::__RecvMonitorData& record, const MonitorModel::__RecvQueryInfo& query)
{
    switch (query.mode) {
        case 1: return record.boardId() == query.boardId && record.boardType() == query.boardType;
        case 2: return sameInterface(record, query);
        case 3: return sameInterface(record, query) && inReceiverRange(record, query);
        // Mode 0 is answered before this function is reached; an unknown mode matches no card.
        default: return false;
    }
}
}  // namespace

void RecvDataStorage::storageData(std::vector<MonitorModel::__RecvMonitorData> records)
{
    std::lock_guard lock(m_mutex);
    // Nothing is merged, so an empty list empties the snapshot.
    m_records = std::move(records);
}

void RecvDataStorage::getRecvModel(const MonitorModel::__RecvQueryInfo& query,
                                   std::vector<MonitorModel::__RecvModel>& out)
{
    std::lock_guard lock(m_mutex);
    // Results of an earlier query are discarded, even when no card matches this one.
    out.clear();
    for (const auto& record : m_records) {
        if (sameInterface(record, query) && inReceiverRange(record, query)) {
            out.push_back(
                {record.boardId(), record.boardType(), record.interfaceId(), record.receiverIndex(), record.model()});
        }
    }
}

void RecvDataStorage::getRecvInfoAll(const MonitorModel::__RecvQueryInfo& query,
                                     std::vector<MonitorModel::__RecvMonitorData>& out)
{
    std::lock_guard lock(m_mutex);
    if (query.mode == 0) {
        out = m_records;
        return;
    }
    for (const auto& record : m_records) {
        if (matchesMode(record, query)) {
            out.push_back(record);
        }
    }
}
