// Arbitrary requests to the route handlers of the HTTP server: the settings routes and the
// monitor API's, called as the server calls them once it matched a path, without sockets.
// The input is a run of requests, each one byte choosing method and path from the routes
// registered at start-up (an index past them asks for a path no route has), a little-endian u16
// length, and that many bytes: the request's query text up to the first newline, then its body. The server's parsing of
// both into parameters is the library's own; it is repeated here as the server does it. Every input meets settings and
// monitor managers fresh from their files, so nothing one request stores changes the next.
#include "FuzzScratch.h"
#include "module/deviceMonitor/MonitorManager.h"
#include "runtime/config/CConfigParamManager.h"
#include "runtime/config/CConfigParamManagerHttpserver.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ScratchRoot : FuzzScratch {
    ScratchRoot() : FuzzScratch("http-routes-fuzz") { setenv("VORA_ROOT", folder.c_str(), 1); }
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

struct Route {
    std::string method;
    std::string path;
    // Which of the two route owners of this input answers it.
    std::function<Handler(CConfigParamManagerHttpserver&, MonitorManager&)> select;
};

// The routes as start-up registers them, in a fixed order.
std::vector<Route> routeTable()
{
    std::vector<Route> routes;
    CConfigParamManagerHttpserver settings(nullptr);
    auto addSettings = [&](const std::string& method, const CConfigParamManagerHttpserver::Routes& list, bool post) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            routes.push_back({method, list[i].first, [i, post](CConfigParamManagerHttpserver& http, MonitorManager&) {
                                  return (post ? http.postHandler() : http.getHandler())[i].second;
                              }});
        }
    };
    addSettings("GET", settings.getHandler(), false);
    addSettings("POST", settings.postHandler(), true);

    std::unique_ptr<MonitorManager, void (*)(MonitorManager*)> monitor{createMonitorManager(), deleteMonitorManager};
    MonitorHttpRouteMap gets;
    MonitorHttpRouteMap posts;
    monitor->getHttpApiGetInterfaces(gets);
    monitor->getHttpApiPostInterfaces(posts);
    for (const auto* map : {&gets, &posts}) {
        const bool post = map == &posts;
        for (const auto& entry : *map) {
            const std::string path = entry.first;
            routes.push_back(
                {post ? "POST" : "GET", path, [path, post](CConfigParamManagerHttpserver&, MonitorManager& m) {
                     MonitorHttpRouteMap current;
                     if (post) {
                         m.getHttpApiPostInterfaces(current);
                     } else {
                         m.getHttpApiGetInterfaces(current);
                     }
                     return current.at(path);
                 }});
        }
    }
    return routes;
}

void writeSettingsFile(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << R"({"spdlog_level":"6","tcpdump_enable":"0","user_defined_variable":"a"})";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ScratchRoot scratch;
    static const std::vector<Route> routes = routeTable();
    // A settings route may change the log level: every input starts silent again.
    spdlog::set_level(spdlog::level::off);
    const std::string settingsFile = (scratch.folder / "paramConfig.json").string();
    writeSettingsFile(settingsFile);
    CConfigParamManager settings(settingsFile);
    settings.loadParam();
    CConfigParamManagerHttpserver http(&settings);
    std::unique_ptr<MonitorManager, void (*)(MonitorManager*)> monitor{createMonitorManager(), deleteMonitorManager};

    size_t at = 0;
    while (size - at >= 3) {
        const std::size_t index = data[at];
        const size_t length = std::min<size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
        const std::string text(reinterpret_cast<const char*>(data + at + 3), length);
        at += 3 + length;
        if (index >= routes.size()) {
            continue;  // the server answers 404 without a handler
        }
        const Route& route = routes[index];
        const std::size_t newline = text.find('\n');
        httplib::Request request;
        request.method = route.method;
        request.path = route.path;
        request.body = newline == std::string::npos ? std::string() : text.substr(newline + 1);
        httplib::detail::parse_query_text(text.substr(0, newline), request.params);
        if (route.method == "POST") {
            // The server takes a form body's fields as parameters too.
            httplib::detail::parse_query_text(request.body, request.params);
        }
        httplib::Response response;
        route.select(http, *monitor)(request, response);
    }
    spdlog::set_level(spdlog::level::off);
    return 0;
}
