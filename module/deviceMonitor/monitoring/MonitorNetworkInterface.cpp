/*
 * Builds the handler groups once at construction and merges their route maps anew on each request.
 * Every group receives the owning manager, through which it can reach the rest of monitoring.
 */
#include "module/deviceMonitor/monitoring/MonitorNetworkInterface.h"

#include "module/deviceMonitor/monitoring/HttpApiDevice.h"
#include "module/deviceMonitor/monitoring/HttpApiHealth.h"
#include "module/deviceMonitor/monitoring/HttpApiReceiver.h"

MonitorNetworkInterface::MonitorNetworkInterface(MonitorManager* owner) : MonitorSubModelManagerBase(owner)
{
    init();
}

MonitorNetworkInterface::~MonitorNetworkInterface()
{
    for (auto& group : m_groups) {
        group.reset();
    }
    m_groups.clear();
}

void MonitorNetworkInterface::init()
{
    // This order decides which group wins a shared path: receiver, then device, then health.
    m_groups.push_back(std::make_unique<HttpApiReceiver>(m_monitorManager));
    m_groups.push_back(std::make_unique<HttpApiDevice>(m_monitorManager));
    m_groups.push_back(std::make_unique<HttpApiHealth>(m_monitorManager));
}

MonitorHttpRouteMap MonitorNetworkInterface::getHttpApiGetInterfaces() const
{
    MonitorHttpRouteMap merged;
    for (const auto& group : m_groups) {
        // A range insert skips keys already present, so a later group cannot replace an earlier
        // group's handler.
        merged.insert(group->getRoutes().begin(), group->getRoutes().end());
    }
    return merged;
}

MonitorHttpRouteMap MonitorNetworkInterface::getHttpApiPostInterfaces() const
{
    MonitorHttpRouteMap merged;
    for (const auto& group : m_groups) {
        merged.insert(group->postRoutes().begin(), group->postRoutes().end());
    }
    return merged;
}
