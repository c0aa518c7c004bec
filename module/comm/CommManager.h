#pragma once

#include <functional>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

enum HttpReqType { HttpReqType_Get = 0, HttpReqType_Post = 1 };

using HttpHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Communication services: the HTTP server thread, websocket server, e-mail.
class CommManager {
public:
    struct Route {
        HttpReqType type;
        std::string path;
        HttpHandler handler;
    };

    CommManager() = default;
    virtual ~CommManager() = default;

    void addHttpApiInterface(HttpReqType type, const std::string& path, HttpHandler handler);
    void startHttpServer(unsigned port);

    const std::vector<Route>& routes() const { return m_routes; }
    unsigned httpPort() const { return m_port; }

private:
    std::vector<Route> m_routes;
    unsigned m_port = 0;
};

CommManager* createCommManager();
void deleteCommManager(CommManager* manager);
