#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

class CHttpServerThread;

enum HttpReqType { HttpReqType_Get = 0, HttpReqType_Post = 1 };

using HttpHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Communication services: the shared HTTP server thread.
class CommManager {
public:
    struct Route {
        HttpReqType type;
        std::string path;
        HttpHandler handler;
    };

    CommManager();
    virtual ~CommManager();
    CommManager(const CommManager&) = delete;
    CommManager& operator=(const CommManager&) = delete;

    // Registers a route on the shared HTTP server: type 0 GET, type 1 POST.
    void addHttpApiInterface(HttpReqType type, const std::string& path, HttpHandler handler);
    // Starts serving on the port (0: any free port) on the HTTP server thread; returns at once.
    void startHttpServer(unsigned port);
    // Stops serving and ends the server's thread; the routes stay. At process stop.
    void stopHttpServer();

    // The HTTP port of the debug settings: VORA_HTTP_PORT when it holds a port number, else `fallback`.
    static unsigned httpPortFromEnvironment(unsigned fallback);

    const std::vector<Route>& routes() const { return m_routes; }
    // The port being served, 0 when the server is not listening.
    unsigned httpPort() const { return m_port; }

private:
    std::vector<Route> m_routes;
    std::unique_ptr<CHttpServerThread> m_httpServer;
    unsigned m_port = 0;
};

CommManager* createCommManager();
