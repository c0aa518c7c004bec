/*
 * Files each handler under the path the route table holds for its id; an id missing there throws
 * std::out_of_range.
 */
#include "module/deviceMonitor/monitoring/IHttpApiBase.h"

IHttpApiBase::IHttpApiBase(MonitorManager* manager)
    : m_routeTable(HttpApiCommon::getHttpCmdMap()), m_monitorManager(manager)
{
}

void IHttpApiBase::bindRoute(HttpApiCommon::EHttpApiOP id, Method method, HttpHandler handler)
{
    auto& routes = method == Method::Get ? m_getRoutes : m_postRoutes;
    routes.emplace(m_routeTable.at(id), std::move(handler));
}
