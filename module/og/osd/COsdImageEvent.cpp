#include "module/og/osd/COsdImageEvent.h"

#include "module/base/simulator/CStandInRequests.h"

#include <fmt/format.h>

#include <utility>

COsdImageEvent::COsdImageEvent(std::string /*text*/, std::string /*path*/, uint8_t operation,
                               uint8_t /*refreshControl*/, SScreenGroupId /*screen*/, SOsdId /*osd*/,
                               std::set<SOsdId> /*osds*/, uint16_t cmdId, const tagSInterface& /*from*/,
                               CEventCreator* /*creator*/)
    : m_operation(operation), m_cmdId(cmdId)
{
}

void COsdImageEvent::deleteOsdPic(SScreenGroupId screen, SOsdId osd)
{
    CStandInRequests::record(fmt::format("COsdImageEvent::deleteOsdPic og{} osd{} operation{} cmd{}", screen.getValue(),
                                         osd.getValue(), m_operation, m_cmdId));
}
