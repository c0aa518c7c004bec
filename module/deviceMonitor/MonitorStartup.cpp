/*
 * Connects the monitor to the HTTP server and, if the environment asks for it, switches monitoring
 * on. The routes are registered first, then the switch message is published on the topic that
 * MonitorManager subscribes to in init, so init must have run before.
 */
#include "module/deviceMonitor/MonitorStartup.h"

#include "module/deviceMonitor/IMonitorManager.h"
#include "platform/CPlatformPaths.h"
#include "runtime/message/SelfMessager.h"

#include <spdlog/spdlog.h>

void registerMonitorHttpRoutes(IMonitorManager& monitor, ICommManager& comm)
{
    MonitorHttpRouteMap getRoutes;
    MonitorHttpRouteMap postRoutes;
    monitor.getHttpApiGetInterfaces(getRoutes);
    monitor.getHttpApiPostInterfaces(postRoutes);
    for (auto& [path, handler] : getRoutes) {
        comm.addHttpApiInterface(HttpReqType_Get, path, handler);
    }
    for (auto& [path, handler] : postRoutes) {
        comm.addHttpApiInterface(HttpReqType_Post, path, handler);
    }
}

bool startMonitoringFromEnvironment(IMonitorManager& monitor, ICommManager& comm)
{
    if (CPlatformPaths::envNumber("VORA_MONITOR") != 1L) {
        return false;
    }
    registerMonitorHttpRoutes(monitor, comm);
    MonitorMessage::tagMonitorSwitch on{1, 1, 1, 1};
    // The message goes out by topic and not through `monitor`, which here only supplies the
    // routes.
    SelfMessager::publish_sync(MonitorMessage::getMonitorMap().at(MonitorMessage::MonitorOP_Switch), on);
    spdlog::info("monitoring switched on by VORA_MONITOR");
    return true;
}
