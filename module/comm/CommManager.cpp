/*
 * Forwards each service call to the object that does the work, so callers need no knowledge of the
 * servers behind it. The HTTP and websocket servers exist from construction, while the e-mail
 * client and the raw socket handler are created on first use. Routes and raw interfaces are
 * registered first, then the matching start or exec call puts them to work. A port read from the
 * environment can choose where HTTP listens.
 */
#include "module/comm/CommManager.h"
#include "platform/CEnvironment.h"

#include "module/comm/CHttpServerThread.h"
#include "module/comm/LibEventSocketHandler.h"
#include "module/comm/SmtpEmail.h"
#include "module/comm/WebSocketServer.h"

#include <spdlog/spdlog.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

CommManager::CommManager()
    : m_httpServer(std::make_unique<CHttpServerThread>()), m_webSocketServer(std::make_unique<WebSocketServer>())
{
}

CommManager::~CommManager()
{
    // Goes first because its destructor stops the server and waits for its thread while the other
    // services still exist.
    m_httpServer.reset();
    m_webSocketServer.reset();
    m_email.reset();
}

void CommManager::addHttpApiInterface(HttpReqType type, const std::string& path, HttpHandler handler)
{
    m_httpServer->addRoute(type, path, std::move(handler));
}

void CommManager::addHttpApiInterface(const std::string& path, HttpContentReaderHandler handler)
{
    m_httpServer->addContentReaderRoute(path, std::move(handler));
}

void CommManager::startHttpServer(unsigned port)
{
    m_httpServer->start(port);
}

void CommManager::setWSReadCallBack(WSReadCallback callback)
{
    m_webSocketServer->setReadCallBack(std::move(callback));
}

void CommManager::setWSClientCloseCallBack(WSClientCountCallback callback)
{
    m_webSocketServer->setClientCloseCallBack(std::move(callback));
}

void CommManager::setWSClientConnectCallBack(WSClientCountCallback callback)
{
    m_webSocketServer->setClientConnectCallBack(std::move(callback));
}

void CommManager::startWebSocketServer(unsigned port)
{
    m_webSocketServer->start(static_cast<unsigned short>(port));
}

void CommManager::sendWSMsg(const std::string& text)
{
    m_webSocketServer->send(text);
}

bool CommManager::sendEmail(const __KvoEmailInfo& info)
{
    if (!m_email) {
        m_email = std::make_unique<SmtpEmail>();
    }
    return m_email->sendEmail(info);
}

void CommManager::addRawSocketInterface(const std::string& interface, RawSocketCallback callback)
{
    if (m_rawSockets == nullptr) {
        m_rawSockets = new LibEventSocketHandler;
    }
    m_rawSockets->addRawSocketInterface(interface, std::move(callback));
}

void CommManager::execSocketEvent(bool blocking)
{
    // Before the first interface is added there is no handler, and the call returns at once even
    // when blocking is asked for.
    if (m_rawSockets != nullptr) {
        m_rawSockets->exec(blocking);
    }
}

bool CommManager::sendRawData(const std::string& interface, const uint8_t* bytes, int length)
{
    return m_rawSockets != nullptr && m_rawSockets->sendRawData(interface, bytes, length);
}

void CommManager::stopHttpServer()
{
    m_httpServer->stop();
}

unsigned CommManager::httpPort()
{
    // Blocks while a started thread is still binding; before any start the bind counts as done, so
    // the answer is 0 without a wait.
    return m_httpServer->boundPort();
}

unsigned CommManager::httpPortFromEnvironment(unsigned fallback)
{
    const std::string setting = CEnvironment::text("VORA_HTTP_PORT");
    if (setting.empty()) {
        return fallback;
    }
    const char* text = setting.c_str();
    unsigned port = 0;
    const char* end = text + setting.size();
    const auto [last, error] = std::from_chars(text, end, port);
    // The whole text must be one number: "8080" passes, "8080x" stops at the x and "70000" exceeds
    // the range, so both give the fallback. "0" passes too, and start then takes any free port.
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

void deleteCommManager(CommManager* manager)
{
    delete manager;
}
