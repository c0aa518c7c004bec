#include "module/comm/CommManager.h"

#include "module/comm/CHttpServerThread.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

CommManager::CommManager() : m_httpServer(std::make_unique<CHttpServerThread>()) {}

CommManager::~CommManager() = default;

void CommManager::addHttpApiInterface(HttpReqType type, const std::string& path, HttpHandler handler)
{
    m_routes.push_back(Route{type, path, handler});
    if (type == HttpReqType_Get) {
        m_httpServer->server().Get(path, std::move(handler));
    } else if (type == HttpReqType_Post) {
        m_httpServer->server().Post(path, std::move(handler));
    }
}

void CommManager::startHttpServer(unsigned port)
{
    if (m_port != 0) {
        spdlog::warn("CommManager::startHttpServer already listening on {}", m_port);
        return;
    }
    m_port = m_httpServer->start("0.0.0.0", port);
    spdlog::info("CommManager::startHttpServer port {} routes {}", m_port, m_routes.size());
}

void CommManager::stopHttpServer()
{
    m_httpServer->stop();
}

unsigned CommManager::httpPortFromEnvironment(unsigned fallback)
{
    const char* text = std::getenv("VORA_HTTP_PORT");
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    unsigned port = 0;
    const char* end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, port);
    if (error != std::errc() || last != end || port > 65535) {
        spdlog::warn("VORA_HTTP_PORT {} is not a port, using {}", text, fallback);
        return fallback;
    }
    return port;
}

CommManager* createCommManager()
{
    return new CommManager;
}
