#include "module/comm/CommManager.h"

#include <spdlog/spdlog.h>

void CommManager::addHttpApiInterface(HttpReqType type, const std::string& path, HttpHandler handler)
{
    m_routes.push_back(Route{type, path, std::move(handler)});
}

// Stand-in: the routes are kept; the HTTP server thread lands with the
// communication services.
void CommManager::startHttpServer(unsigned port)
{
    m_port = port;
    spdlog::info("CommManager::startHttpServer port {} routes {}", port, m_routes.size());
}

CommManager* createCommManager()
{
    return new CommManager;
}

void deleteCommManager(CommManager* manager)
{
    delete manager;
}
