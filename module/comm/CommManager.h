#pragma once

#include "module/comm/ICommManager.h"

#include <memory>
#include <string>

class CHttpServerThread;
class WebSocketServer;
class SmtpEmail;
class LibEventSocketHandler;

// The one object behind ICommManager.
class CommManager : public ICommManager {
public:
    CommManager();
    ~CommManager() override;
    CommManager(const CommManager&) = delete;
    CommManager& operator=(const CommManager&) = delete;

    void addHttpApiInterface(HttpReqType type, const std::string& path, HttpHandler handler) override;
    void addHttpApiInterface(const std::string& path, HttpContentReaderHandler handler) override;
    // Restarts when a server already runs: the old one stops before the new one listens.
    void startHttpServer(unsigned port) override;
    void setWSReadCallBack(WSReadCallback callback) override;
    void setWSClientCloseCallBack(WSClientCountCallback callback) override;
    void setWSClientConnectCallBack(WSClientCountCallback callback) override;
    void startWebSocketServer(unsigned port) override;
    void sendWSMsg(const std::string& text) override;
    bool sendEmail(const __KvoEmailInfo& info) override;
    void addRawSocketInterface(const std::string& interface, RawSocketCallback callback) override;
    void execSocketEvent(bool blocking) override;
    bool sendRawData(const std::string& interface, const uint8_t* bytes, int length) override;

    // Stops serving and ends the server's thread; the routes stay. At process stop.
    void stopHttpServer();
    // The port being served (waits until the server thread has bound it), 0 when nothing listens.
    unsigned httpPort();

    // The HTTP port of the debug settings: VORA_HTTP_PORT when it holds a port number, else `fallback`.
    static unsigned httpPortFromEnvironment(unsigned fallback);

private:
    std::unique_ptr<CHttpServerThread> m_httpServer;
    std::unique_ptr<WebSocketServer> m_webSocketServer;
    std::unique_ptr<SmtpEmail> m_email;
    // Never freed: its event loop may still run on a thread the caller detached.
    LibEventSocketHandler* m_rawSockets = nullptr;
};

CommManager* createCommManager();
void deleteCommManager(CommManager* manager);
