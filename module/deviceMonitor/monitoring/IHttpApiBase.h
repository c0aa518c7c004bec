#pragma once

#include "module/deviceMonitor/IMonitorManager.h"
#include "module/deviceMonitor/monitoring/HttpApiCommon.h"

#include <map>
#include <string>

class MonitorManager;

// Base of the monitor API's handler groups: each binds its routes, in its
// constructor, into a GET or a POST route map that never changes afterwards.
class IHttpApiBase {
public:
    explicit IHttpApiBase(MonitorManager* manager);
    virtual ~IHttpApiBase() = default;

    const MonitorHttpRouteMap& getRoutes() const { return m_getRoutes; }
    const MonitorHttpRouteMap& postRoutes() const { return m_postRoutes; }

protected:
    enum class Method { Get, Post };
    // A path already in the map keeps its handler.
    void bindRoute(HttpApiCommon::EHttpApiOP id, Method method, HttpHandler handler);

    std::map<HttpApiCommon::EHttpApiOP, std::string> m_routeTable;
    MonitorManager* m_monitorManager;
    MonitorHttpRouteMap m_getRoutes;
    MonitorHttpRouteMap m_postRoutes;
};
