#include "module/subBoard/IO/input/stationLogo/CStationLogoEvent.h"

#include <spdlog/spdlog.h>

#include <deque>
#include <mutex>

namespace {
std::mutex s_recordMutex;
std::deque<CStationLogoEvent::SRecord> s_records;
}  // namespace

CStationLogoEvent::CStationLogoEvent(EStationLogoOp op, const tagSStationLogoVideoSourceInfo& source,
                                     CEventCreator* creator)
    : CBaseEvent(EVENT_TYPE_STATION_LOGO, creator), m_op(op), m_source(source)
{
    spdlog::info("CStationLogoEvent stand-in op{} slot{} board{} videoIdx{} logoType{}", static_cast<int>(op),
                 source.slot, source.boardType, source.videoIdx, source.logoType);
    std::lock_guard lock(s_recordMutex);
    s_records.push_back({op, source});
    if (s_records.size() > kRecordLimit) {
        s_records.pop_front();
    }
}

std::vector<CStationLogoEvent::SRecord> CStationLogoEvent::recorded()
{
    std::lock_guard lock(s_recordMutex);
    return {s_records.begin(), s_records.end()};
}

void CStationLogoEvent::clearRecorded()
{
    std::lock_guard lock(s_recordMutex);
    s_records.clear();
}
